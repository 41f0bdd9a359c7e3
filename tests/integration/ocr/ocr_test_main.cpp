// The recognisers' suites: the OpenMP thread limit must hold before Tesseract's
// runtime loads, and the rendered frames need fonts, hence a QGuiApplication on
// the offscreen platform.
#include <gtest/gtest.h>
#include <QGuiApplication>

#include "core/ocr/process_setup.h"

int main(int argc, char** argv) {
    kestrow::prepare_ocr_process(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
