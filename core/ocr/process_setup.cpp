#include "core/ocr/process_setup.h"

#include <cstdlib>

#if defined(__linux__)
#include <climits>

#include <unistd.h>
#endif

namespace kestrow {

void prepare_ocr_process(int argc, char** argv) {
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
