#include "core/ocr/process_setup.h"

#include <cstdlib>

#if defined(__linux__)
#include <unistd.h>
#endif

namespace kestrow {

void prepare_ocr_process(int argc, char** argv) {
#if defined(__linux__)
    if (argc < 1 || argv == nullptr || argv[0] == nullptr) return;
    if (std::getenv("OMP_THREAD_LIMIT") != nullptr) return;
    if (::setenv("OMP_THREAD_LIMIT", "1", 1) != 0) return;
    ::execv("/proc/self/exe", argv);
    // exec failed: carry on with the threads OpenMP chose; only speed suffers.
#else
    (void)argc;
    (void)argv;
#endif
}

}  // namespace kestrow
