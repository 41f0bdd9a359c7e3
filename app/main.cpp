#include "core/gui/entry.h"
#include "core/ocr/process_setup.h"

int main(int argc, char** argv) {
    // Before anything loads the OCR library's OpenMP runtime or starts a thread.
    kestrow::prepare_ocr_process(argc, argv);
    return kestrow::gui::run(argc, argv);
}
