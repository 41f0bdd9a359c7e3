// The recognisers' suites: the OpenMP thread limit must hold before Tesseract's
// runtime loads, and the rendered frames need fonts, hence a QGuiApplication on
// the offscreen platform.
#include <gtest/gtest.h>
#include <QDirIterator>
#include <QFontDatabase>
#include <QGuiApplication>

#include "core/ocr/process_setup.h"
#include "core/system/system.h"

int main(int argc, char** argv) {
    kestrow::prepare_ocr_process(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
#ifdef _WIN32
    // Under Wine the scenes are drawn as on Linux: with Debian's fonts and FreeType
    // (Qt's offscreen platform on Windows knows only the fonts of Qt's own fonts
    // folder; Windows' own rasteriser draws other pixels, which read otherwise).
    QDirIterator fonts(QStringLiteral("Z:/usr/share/fonts"), QDir::Files, QDirIterator::Subdirectories);
    while (fonts.hasNext())
        QFontDatabase::addApplicationFont(fonts.next());
#endif
    // Ends as the programs do (tests/support/test_main.cpp says why).
    return kestrow::sys::end_process(RUN_ALL_TESTS());
}
