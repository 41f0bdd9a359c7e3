#include "core/ocr/process_setup.h"

#include "core/system/system.h"

#if defined(_OPENMP)
#include <omp.h>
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
    constexpr int kMapAbove = 32 << 20;
    constexpr int kTrimAbove = 64 << 20;
    sys::keep_freed_memory(kMapAbove, kTrimAbove);
}

// Every thread that allocates while another one does gets an arena of its own from
// glibc (up to 8 per core), and each arena keeps up to the trim threshold of freed
// memory: the matcher's helpers, the capture and recognition threads held several times
// the memory in use. Two arenas serve them all; threads that allocate at the very same
// moment wait for each other a little.
constexpr int kHeapArenas = 2;

}  // namespace

void prepare_ocr_process(int, char**) {
    keep_working_buffers();
    sys::limit_heap_arenas(kHeapArenas);
}

void run_openmp_serially_on_this_thread() {
#if defined(_OPENMP)
    // No level of parallel regions may be active: every region this thread starts, and
    // every region nested in one, runs on this thread alone, whatever its num_threads
    // clause asks for (OMP_THREAD_LIMIT, the only other cap of such clauses, is read
    // once when the runtime loads, before main: setting it then took a second start of
    // the program). The setting belongs to the calling thread, and costs nothing once
    // made.
    if (omp_get_max_active_levels() != 0) omp_set_max_active_levels(0);
#endif
}

}  // namespace kestrow
