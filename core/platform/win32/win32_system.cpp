#include <windows.h>

#include <ctime>

#include "core/platform/system.h"

// The Windows side of the process and naming facts.
namespace kestrow::platform {

std::filesystem::path executable_path() {
    // The longest path the wide API can spell.
    std::wstring buffer(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0 || n >= buffer.size()) return {};
    buffer.resize(n);
    return std::filesystem::path(buffer);
}

std::string executable_file_name(std::string_view stem) {
    return std::string(stem) + ".exe";
}

std::string shared_library_file_name(std::string_view stem, int) {
    return std::string(stem) + ".dll";
}

void* library_symbol(const std::filesystem::path& library, const char* symbol) {
    // The library's own folder is searched for the DLLs it needs (ocr_engine/ holds
    // ONNX Runtime's), instead of only the program's folder and the system's.
    HMODULE module = ::GetModuleHandleW(library.c_str());
    if (!module) module = ::LoadLibraryExW(library.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return module ? reinterpret_cast<void*>(::GetProcAddress(module, symbol)) : nullptr;
}

const char* null_device() {
    return "NUL";
}

std::tm local_time(std::time_t time) {
    std::tm tm{};
    ::localtime_s(&tm, &time);
    return tm;
}

std::vector<std::string> system_font_families(FontRole) {
    return {};
}

// Windows cannot replace a process's image; OpenMP's thread count there needs no restart.
void rerun_with_environment(const char*, const char*, char**) {}

// The Windows heap has no such settings.
void keep_freed_memory(int, int) {}

std::uint32_t no_console_window_flag() {
    return CREATE_NO_WINDOW;
}

}  // namespace kestrow::platform
