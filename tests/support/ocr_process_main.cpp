// The OCR suites' entry: the OpenMP thread limit must hold before Tesseract's
// runtime loads, exactly as in the programs.
#include <gtest/gtest.h>

#include "core/ocr/process_setup.h"

int main(int argc, char** argv) {
    kestrow::prepare_ocr_process(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
