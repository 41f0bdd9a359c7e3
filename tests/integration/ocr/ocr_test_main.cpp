// The recognisers' suites: the OpenMP thread limit must hold before Tesseract's
// runtime loads, and the rendered frames need fonts, hence a QGuiApplication (on the
// offscreen platform on Linux).
#include <gtest/gtest.h>
#include <QGuiApplication>

#include "core/ocr/process_setup.h"

int main(int argc, char** argv) {
    kestrow::prepare_ocr_process(argc, argv);
#ifndef _WIN32
    // On Windows the platform's own plugin draws with the system's fonts and needs no
    // window; the offscreen one there knows only the fonts of Qt's own fonts folder.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
