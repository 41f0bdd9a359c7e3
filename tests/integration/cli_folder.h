#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <string>

#include <opencv2/imgproc.hpp>

#include "core/config/document.h"
#include "core/config/paths.h"
#include "core/matcher/image_io.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

// kestrow-cli as a process, on a program folder of the test's own: the suites of the
// companion's commands and of its command line share it.
namespace kestrow::test {

struct CliResult {
    int status;
    std::string out;
    std::string err;
    Json json() const { return Json::parse(out); }
};

// A console program's text output: on Windows its lines end in CR LF.
inline std::string text_lines(QByteArray bytes) {
#ifdef _WIN32
    bytes.replace("\r\n", "\n");
#endif
    return bytes.toStdString();
}

// A folder where a file should be: Linux opens it and fails the read, Windows refuses to
// open it.
#ifdef _WIN32
inline constexpr const char* kFolderAsFile = "cannot be opened";
#else
inline constexpr const char* kFolderAsFile = "cannot be read";
#endif

inline CliResult run_cli(const QStringList& args, const std::filesystem::path& cwd = {}) {
    QProcess process;
    if (!cwd.empty()) process.setWorkingDirectory(QString::fromStdString(path_to_utf8(cwd)));
    process.start(KESTROW_CLI, args);
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            text_lines(process.readAllStandardOutput()), text_lines(process.readAllStandardError())};
}

inline QString q(const std::filesystem::path& p) {
    return QString::fromStdString(path_to_utf8(p));
}

// A program folder (with a non-ASCII name) holding two templates, a rule file and a
// frame that shows one template.
class CliFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        base = dir / "程序";
        auto tdir = base / "templates/templates_cn";
        std::filesystem::create_directories(tdir);
        cv::Mat btn = test::noise_image(31, 20, 5);
        ASSERT_TRUE(imwrite_unicode(tdir / "main_menu.png", btn));
        ASSERT_TRUE(imwrite_unicode(tdir / "combat_screen.png", test::noise_image(50, 40, 6)));
        frame = test::noise_image(320, 200, 7);
        test::paste(frame, btn, 100, 40);
        frame.at<cv::Vec3b>(100, 160) = cv::Vec3b(50, 100, 200);  // row 100, column 160
        ASSERT_TRUE(imwrite_unicode(dir / "frame.png", frame));
        dir.write("程序/templates/templates_colors/templates_cn.json", R"({"pixel_checks": [
            {"state": "esc", "name": "esc-dot", "points": [{"rx": 0.5, "ry": 0.5, "rgb": [200, 100, 50], "tol": 0}]},
            {"state": "in1", "mode": "any", "points": [{"rx": 1.5, "ry": 0.5, "rgb": [0, 0, 0]},
                                                         {"rx": 0.5, "ry": 0.5, "rgb": [0, 0, 0], "tol": 5}]},
            {"state": "nope", "points": []}
        ]})");
        dir.write("程序/config.json", R"({"template_profile": "templates_cn"})");
    }
    QStringList with_base(QStringList args) { return QStringList{"--base", q(base)} + args; }

    TempDir dir;
    std::filesystem::path base;
    cv::Mat frame;
};

}  // namespace kestrow::test
