#include "core/ocr/process_setup.h"

#include <cstdlib>

#include "core/platform/system.h"

namespace kestrow {

namespace {

// Reading a frame allocates and frees working buffers of several megabytes (pictures,
// label maps, the recognisers' per-line outputs). By default glibc serves such sizes
// with fresh mappings, or trims them off the heap as soon as they are free, so every
// frame faults the same memory in again: measured on a full frame, that cost about a
// quarter of the recogniser's CPU time. Kept in the heap, they are reused; the
// process holds at most the trim threshold of free memory more.
void keep_working_buffers() {
    constexpr int kMapAbove = 32 << 20;
    constexpr int kTrimAbove = 64 << 20;
    platform::keep_freed_memory(kMapAbove, kTrimAbove);
}

}  // namespace

void prepare_ocr_process(int argc, char** argv) {
    keep_working_buffers();
    if (argc < 1 || argv == nullptr || argv[0] == nullptr) return;
    if (std::getenv("OMP_THREAD_LIMIT") != nullptr) return;
    platform::rerun_with_environment("OMP_THREAD_LIMIT", "1", argv);
    // Still here: no re-execution on this system, or it failed; carry on with the
    // threads OpenMP chose, only speed suffers.
}

}  // namespace kestrow
