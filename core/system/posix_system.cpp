#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <utility>

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/system/system.h"

// The Linux side of the process and naming facts.
namespace kestrow::sys {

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

// Linux libraries carry no Microsoft C++ runtime.
CppRuntimeFit cpp_runtime_fit(const std::filesystem::path&) {
    return {};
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

void keep_freed_memory([[maybe_unused]] int map_above, [[maybe_unused]] int trim_above) {
#if defined(__GLIBC__)
    ::mallopt(M_MMAP_THRESHOLD, map_above);
    ::mallopt(M_TRIM_THRESHOLD, trim_above);
#endif
}

int end_process(int status) {
    return status;
}

int usable_processors() {
    // A mask as large as the kernel's own, for machines with more than CPU_SETSIZE
    // processors.
    for (int capacity = CPU_SETSIZE;; capacity *= 2) {
        cpu_set_t* set = CPU_ALLOC(capacity);
        if (set == nullptr) break;
        const std::size_t bytes = CPU_ALLOC_SIZE(capacity);
        CPU_ZERO_S(bytes, set);
        const int status = ::sched_getaffinity(0, bytes, set);
        const int count = status == 0 ? CPU_COUNT_S(bytes, set) : 0;
        const bool too_small = status != 0 && errno == EINVAL && capacity < (1 << 16);
        CPU_FREE(set);
        if (count > 0) return count;
        if (!too_small) break;
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::filesystem::path user_cache_dir() {
    // The XDG base directory rules: an XDG_CACHE_HOME that is not absolute is ignored.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/')
        return std::filesystem::path(xdg) / "kestrow";
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return std::filesystem::path(home) / ".cache" / "kestrow";
    return {};
}

void limit_heap_arenas([[maybe_unused]] int count) {
#if defined(__GLIBC__)
    if (count > 0) ::mallopt(M_ARENA_MAX, count);
#endif
}

ReadOnlyMapping::ReadOnlyMapping(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
        void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (p != MAP_FAILED) {
            data_ = static_cast<const unsigned char*>(p);
            size_ = static_cast<std::size_t>(st.st_size);
        }
    }
    ::close(fd);  // the mapping keeps the file
}

ReadOnlyMapping::~ReadOnlyMapping() {
    release();
}

void ReadOnlyMapping::release() {
    if (data_ != nullptr) ::munmap(const_cast<unsigned char*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}

std::uint32_t no_console_window_flag() {
    return 0;
}

}  // namespace kestrow::sys
