#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "core/system/system.h"

// The Windows side of the process and naming facts.
namespace kestrow::sys {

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

namespace {

// The file version of `file`'s version resource: {major, minor, build, revision}; empty
// when it has none.
std::vector<unsigned> file_version(const std::wstring& file) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(file.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<unsigned char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!::GetFileVersionInfoW(file.c_str(), 0, size, data.data()) ||
        !::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
        length < sizeof(VS_FIXEDFILEINFO))
        return {};
    return {HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
            LOWORD(info->dwFileVersionLS)};
}

std::wstring module_file(HMODULE module) {
    std::wstring buffer(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(n < buffer.size() ? n : 0);
    return buffer;
}

}  // namespace

CppRuntimeFit cpp_runtime_fit(const std::filesystem::path& library) {
    CppRuntimeFit fit;
    HMODULE module = ::GetModuleHandleW(library.c_str());
    HMODULE runtime = ::GetModuleHandleW(L"msvcp140.dll");
    if (!module || !runtime) return fit;
    // The linker's version in the DLL's own header is the toolset's: 14.44 for Visual
    // Studio 2022 17.14.
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        reinterpret_cast<const unsigned char*>(module) + dos->e_lfanew);
    const unsigned major = nt->OptionalHeader.MajorLinkerVersion;
    const unsigned minor = nt->OptionalHeader.MinorLinkerVersion;
    if (major != 14) return fit;  // not a toolset of the msvcp140.dll family
    fit.needed = std::to_string(major) + "." + std::to_string(minor);
    const std::wstring path = module_file(runtime);
    const auto utf8 = std::filesystem::path(path).u8string();
    fit.runtime.assign(utf8.begin(), utf8.end());
    const std::vector<unsigned> version = file_version(path);
    if (version.size() == 4)
        fit.version = std::to_string(version[0]) + "." + std::to_string(version[1]) + "." +
                      std::to_string(version[2]) + "." + std::to_string(version[3]);
    fit.fits = version.size() == 4 && (version[0] > major || (version[0] == major && version[1] >= minor));
    return fit;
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

// The Windows heap has no such settings.
void keep_freed_memory(int, int) {}

int end_process(int status) {
    std::fflush(nullptr);
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
    return status;
}

int usable_processors() {
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
        int count = 0;
        for (DWORD_PTR m = process_mask; m != 0; m &= m - 1)
            ++count;
        return count;
    }
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    return std::max<int>(1, static_cast<int>(info.dwNumberOfProcessors));
}

std::filesystem::path user_cache_dir() {
    const DWORD n = ::GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    const DWORD written = ::GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), n);
    if (written == 0 || written >= n) return {};
    value.resize(written);
    const std::filesystem::path base(value);
    if (!base.is_absolute()) return {};
    return base / L"Kestrow";
}

// The Windows heap has no arenas to bound.
void limit_heap_arenas(int) {}

ReadOnlyMapping::ReadOnlyMapping(const std::filesystem::path& file) {
    HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER length{};
    if (::GetFileSizeEx(handle, &length) && length.QuadPart > 0) {
        HANDLE mapping = ::CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping != nullptr) {
            if (void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0)) {
                data_ = static_cast<const unsigned char*>(view);
                size_ = static_cast<std::size_t>(length.QuadPart);
            }
            ::CloseHandle(mapping);  // the view keeps the mapping
        }
    }
    ::CloseHandle(handle);
}

ReadOnlyMapping::~ReadOnlyMapping() {
    release();
}

void ReadOnlyMapping::release() {
    if (data_ != nullptr) ::UnmapViewOfFile(data_);
    data_ = nullptr;
    size_ = 0;
}

std::uint32_t no_console_window_flag() {
    return CREATE_NO_WINDOW;
}

}  // namespace kestrow::sys
