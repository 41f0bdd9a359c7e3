#pragma once

// The process's peak resident memory so far, in KiB: what a bounded-memory check
// compares before and after a step (the peak only grows).
#ifdef _WIN32
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace kestrow::test {

inline long peak_memory_kib() {
#ifdef _WIN32
    // The peak working set: Windows' counterpart of the peak resident set.
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!::K32GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
#endif
}

}  // namespace kestrow::test
