#include <climits>
#include <cstdlib>
#include <system_error>

#include <dlfcn.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/platform/system.h"

// The Linux side of the process and naming facts.
namespace kestrow::platform {

std::filesystem::path executable_path() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return exe;
}

std::string executable_file_name(std::string_view stem) {
    return std::string(stem);
}

std::string shared_library_file_name(std::string_view stem, int major) {
    return "lib" + std::string(stem) + ".so." + std::to_string(major);
}

void* library_symbol(const std::filesystem::path& library, const char* symbol) {
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    return handle ? ::dlsym(handle, symbol) : nullptr;
}

const char* null_device() {
    return "/dev/null";
}

std::tm local_time(std::time_t time) {
    std::tm tm{};
    ::localtime_r(&time, &tm);
    return tm;
}

std::vector<std::string> system_font_families(FontRole role) {
    if (role == FontRole::Monospace) return {"DejaVu Sans Mono", "Noto Sans Mono CJK SC"};
    return {"Noto Sans CJK SC"};
}

void rerun_with_environment(const char* name, const char* value, char** argv) {
    if (::setenv(name, value, 1) != 0) return;
    // The program's own path rather than /proc/self/exe, so the process keeps its name
    // (ps, pgrep and debuggers would otherwise call it "exe").
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return;
    self[length] = '\0';
    ::execv(self, argv);
}

void keep_freed_memory([[maybe_unused]] int map_above, [[maybe_unused]] int trim_above) {
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, map_above);
    ::mallopt(M_TRIM_THRESHOLD, trim_above);
#endif
}

std::uint32_t no_console_window_flag() {
    return 0;
}

}  // namespace kestrow::platform
