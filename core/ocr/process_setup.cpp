#include "core/ocr/process_setup.h"

#include <cstdlib>

#if defined(__linux__)
#include <climits>

#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kestrow {

namespace {

// Reading a frame allocates and frees working buffers of several megabytes (pictures,
// label maps, the recognisers' per-line outputs). By default glibc serves such sizes
// with fresh mappings, or trims them off the heap as soon as they are free, so every
// frame faults the same memory in again: measured on a full frame, that cost about a
// quarter of the recogniser's CPU time. Kept in the heap, they are reused; the
// process holds at most the trim threshold of free memory more.
void keep_working_buffers() {
#if defined(__GLIBC__)
    constexpr int kMapAbove = 32 << 20;
    constexpr int kTrimAbove = 64 << 20;
    ::mallopt(M_MMAP_THRESHOLD, kMapAbove);
    ::mallopt(M_TRIM_THRESHOLD, kTrimAbove);
#endif
}

}  // namespace

void prepare_ocr_process(int argc, char** argv) {
    keep_working_buffers();
#if defined(__linux__)
    if (argc < 1 || argv == nullptr || argv[0] == nullptr) return;
    if (std::getenv("OMP_THREAD_LIMIT") != nullptr) return;
    if (::setenv("OMP_THREAD_LIMIT", "1", 1) != 0) return;
    // The program's own path rather than /proc/self/exe, so the process keeps its name
    // (ps, pgrep and debuggers would otherwise call it "exe").
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return;
    self[length] = '\0';
    ::execv(self, argv);
    // exec failed: carry on with the threads OpenMP chose; only speed suffers.
#else
    (void)argc;
    (void)argv;
#endif
}

}  // namespace kestrow
