#include "core/gui/entry.h"
#include "core/log/log.h"
#include "core/ocr/process_setup.h"
#include "core/system/system.h"

int main(int argc, char** argv) {
    // Before anything loads the OCR library's OpenMP runtime or starts a thread.
    kestrow::prepare_ocr_process(argc, argv);
    const int code = kestrow::gui::run(argc, argv);
    kestrow::logger().flush();
    return kestrow::sys::end_process(code);
}
