#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The few facts of the program's own process and of the system's naming rules that
// portable code needs (where the program file is, how executables and libraries are
// named, local time, a child's console, the C library's heap), as plain functions.
// They sit below everything of ours: the configuration's paths and the log's clock use
// them, so this library (kestrow_system) depends on nothing but the system. Standard
// library only; posix_system.cpp is the Linux side, win32_system.cpp the Windows side.
// They answer for the system the program was built for, so tests need no fake of them.
namespace kestrow::sys {

// The running program's own file, absolute; empty when the system cannot say.
std::filesystem::path executable_path();

// The file name of the executable `stem`: "adb.exe" on Windows, "adb" elsewhere.
std::string executable_file_name(std::string_view stem);

// The file name of shared library `stem` of ABI version `major`:
// "onnxruntime.dll" on Windows (which does not name versions), "libonnxruntime.so.1" on Linux.
std::string shared_library_file_name(std::string_view stem, int major);

// The address of `symbol` in the shared library at `library`, which is loaded (and its
// dependencies resolved at once) when it is not yet; null when either cannot be found.
// The library is never unloaded: one that starts threads of its own (ONNX Runtime)
// cannot safely be taken away from under them, so it stays until the process ends.
void* library_symbol(const std::filesystem::path& library, const char* symbol);

// Whether the C++ runtime this process loaded for `library` (a DLL built with Microsoft's
// toolset that links msvcp140.dll, as ONNX Runtime's does) is new enough for it.
// Microsoft's rule for mixing them: the runtime must be at least as new as the toolset
// that linked the DLL. An older one (the Visual C++ Redistributable of an older Visual
// Studio, or Wine's own msvcp140.dll, which carries no version) lays std::mutex out
// differently from the DLL's inlined code, and its first lock crashes or never returns.
struct CppRuntimeFit {
    bool fits = true;     // also when nothing can be told: not Windows, library not loaded, no msvcp140.dll
    std::string runtime;  // the msvcp140.dll the process loaded
    std::string version;  // its file version ("14.44.35211.0"); empty when it has none
    std::string needed;   // the toolset version that linked `library` ("14.44")
};
CppRuntimeFit cpp_runtime_fit(const std::filesystem::path& library);

// The file that swallows what is written to it: "/dev/null", "NUL" on Windows.
const char* null_device();

// `time` broken down in the local time zone; safe on any thread.
std::tm local_time(std::time_t time);

// Font families under the names this system's own fonts carry, for the theme to try
// after its portable list. Debian's fonts-noto-cjk names its family "Noto Sans CJK SC";
// Windows' fonts are in the portable list already, so it adds none.
enum class FontRole { Text, Monospace };
std::vector<std::string> system_font_families(FontRole role);

// Has the C library keep freed blocks for reuse: blocks up to `map_above` bytes come from
// the heap rather than fresh mappings, and up to `trim_above` bytes of free heap stay
// with the process. Nothing where the C library has no such settings.
void keep_freed_memory(int map_above, int trim_above);

// The processors this process may run on: its CPU affinity mask (sched_getaffinity on
// Linux, the process affinity mask on Windows), which taskset, cgroups' cpusets and job
// objects narrow, unlike the machine's count of cores. At least 1.
int usable_processors();

// The status a program's main returns, once its output is written. On Windows the
// process ends here, at once, without the libraries' own teardown: with threads of
// OpenMP's pool still about at exit, the mingw runtime's teardown waits on threads the
// system has already ended, and the process never exits. Elsewhere it only returns
// `status`, so the usual end (and a sanitizer's report at exit) follows.
int end_process(int status);

// The per-user cache folder that every program folder of this user shares, for what
// depends on the machine alone (FFT plans): $XDG_CACHE_HOME/kestrow, or ~/.cache/kestrow,
// on Linux; %LOCALAPPDATA%\Kestrow on Windows. Not created; empty when the system names
// none.
std::filesystem::path user_cache_dir();

// Limits the C library's heap to `count` arenas. glibc gives each thread that allocates
// at once with another one an arena of its own (up to 8 per core), and every arena keeps
// its freed memory; a few threads that allocate large buffers then hold several times
// what they use. Nothing where the C library has no such setting.
void limit_heap_arenas(int count);

// A file's whole content mapped read-only into the process: the system's page cache
// holds one copy for every process that maps the same file. Empty (data() null) when the
// file cannot be opened or mapped, or is empty.
class ReadOnlyMapping {
  public:
    ReadOnlyMapping() = default;
    explicit ReadOnlyMapping(const std::filesystem::path& file);
    ~ReadOnlyMapping();
    ReadOnlyMapping(ReadOnlyMapping&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    ReadOnlyMapping& operator=(ReadOnlyMapping&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ReadOnlyMapping(const ReadOnlyMapping&) = delete;
    ReadOnlyMapping& operator=(const ReadOnlyMapping&) = delete;

    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool mapped() const { return data_ != nullptr; }

  private:
    void release();
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};

// The process-creation flag that starts a console program without a console window of
// its own (CREATE_NO_WINDOW on Windows); 0 where children get no window anyway.
std::uint32_t no_console_window_flag();

// Has `process` (a QProcess) start its child without a console window. QProcess takes
// Windows' creation flags through a modifier that only its Windows build declares; a
// template, so that this header needs no Qt, and the call compiles where that modifier
// exists. Elsewhere nothing is needed and nothing is done.
template <typename Process>
void start_without_console(Process& process) {
    if constexpr (requires { typename Process::CreateProcessArguments; }) {
        process.setCreateProcessArgumentsModifier([](typename Process::CreateProcessArguments* arguments) {
            arguments->flags |= no_console_window_flag();
        });
    }
}

}  // namespace kestrow::sys
