// GoogleTest's main for the Windows build of the suites: the process ends through
// sys::end_process, as the programs do. With threads of OpenMP's pool still about at
// exit (the matcher's and the recognisers' helpers), the mingw runtime's teardown after
// main returns can wait forever on threads the system has already ended: every case
// passed, and the suite hung until its time-out.
#include <gtest/gtest.h>

#include "core/system/system.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return kestrow::sys::end_process(RUN_ALL_TESTS());
}
