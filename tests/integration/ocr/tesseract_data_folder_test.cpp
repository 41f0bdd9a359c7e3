#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/config/paths.h"
#include "core/ocr/ocr_error.h"
#include "core/ocr/simplified.h"
#include "core/ocr/tesseract_ocr_backend.h"
#include "tests/integration/ocr/text_scenes.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

// The language data beside the program (the portable Windows folder's tessdata/), read
// by its UTF-8 name, so that a program folder with a Chinese name works.
namespace kestrow {
namespace {

// Debian's language data (under Wine, through the drive that maps the root folder).
#ifdef _WIN32
const std::filesystem::path kSystemData = "Z:/usr/share/tesseract-ocr/5/tessdata";
#else
const std::filesystem::path kSystemData = "/usr/share/tesseract-ocr/5/tessdata";
#endif

// A program folder named in Chinese, made the program's folder for the test's scope.
class ProgramFolderData : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = dir_.path() / path_from_utf8("游戏 程序");
        std::filesystem::create_directories(folder_ / "tessdata");
        set_base_dir(folder_);
    }
    void TearDown() override { set_base_dir({}); }

    test::TempDir dir_;
    std::filesystem::path folder_;
    test::ScopedEnv no_prefix_{"TESSDATA_PREFIX", std::nullopt};
};

TEST_F(ProgramFolderData, TheDataBesideTheProgramIsReadUnderAChineseFolderName) {
    for (const char* lang : {"chi_sim", "chi_tra", "eng"}) {
        const auto name = std::string(lang) + ".traineddata";
        ASSERT_TRUE(std::filesystem::exists(kSystemData / name)) << "scripts/install-deps installs " << name;
        // A copy: Wine's file system has no symbolic links.
        std::filesystem::copy_file(kSystemData / name, folder_ / "tessdata" / name);
    }
    TesseractOcrBackend backend("zh-cn");
    const auto scene = ocrtest::render_scene({"移除所有诅咒卡牌"}, {ocrtest::cjk_fonts().at(0)}, {40},
                                             {ocrtest::Style::DarkPanel}, 5);
    bool read = false;
    for (const auto& box : backend.scan(scene.frame))
        read = read || to_simplified(box.text) == "移除所有诅咒卡牌";
    EXPECT_TRUE(read);
}

TEST_F(ProgramFolderData, DataThatDoesNotLoadIsNamedWithItsFolder) {
    std::ofstream(folder_ / "tessdata" / "chi_sim.traineddata") << "not a model";
    try {
        TesseractOcrBackend backend("zh-cn");
        FAIL() << "a broken model was accepted";
    } catch (const OcrError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("chi_sim"), std::string::npos) << message;
        EXPECT_NE(message.find(path_to_utf8(folder_ / "tessdata")), std::string::npos) << message;
    }
}

}  // namespace
}  // namespace kestrow
