// The OCR suites' entry: the OpenMP thread limit must hold before Tesseract's
// runtime loads, exactly as in the programs.
#include <gtest/gtest.h>

#include "core/ocr/process_setup.h"
#include "core/system/system.h"

int main(int argc, char** argv) {
    kestrow::prepare_ocr_process(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Ends as the programs do (tests/support/test_main.cpp says why).
    return kestrow::sys::end_process(RUN_ALL_TESTS());
}
