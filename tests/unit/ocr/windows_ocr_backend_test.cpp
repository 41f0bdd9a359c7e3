// The system recogniser's own logic (engine choice by language, boxes from the engine's
// words) against a scripted stand-in for Windows.Media.Ocr; the Windows Runtime side is
// only compiled on Windows with the SDK.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>

#include "core/ocr/ocr_error.h"
#include "core/ocr/windows_ocr_backend.h"
#include "tests/support/log_capture.h"

namespace kestrow {
namespace {

// What the scripted runtime was asked and what its engines answer.
struct Script {
    std::set<std::string> supported{"zh-cn", "en-us"};
    std::vector<std::string> created;  // tags asked for, in order
    std::vector<SystemOcrLine> lines;
    std::string failure;      // recognition throws this when set
    cv::Size last_picture{};  // the size of the last PNG handed over
};

class ScriptedEngine : public SystemOcrEngine {
  public:
    explicit ScriptedEngine(Script& script) : script_(script) {}
    std::vector<SystemOcrLine> recognize(const std::vector<unsigned char>& png) override {
        script_.last_picture = cv::imdecode(png, cv::IMREAD_COLOR).size();
        if (!script_.failure.empty()) throw std::runtime_error(script_.failure);
        return script_.lines;
    }

  private:
    Script& script_;
};

class ScriptedRuntime : public SystemOcrRuntime {
  public:
    explicit ScriptedRuntime(Script& script) : script_(script) {}
    std::unique_ptr<SystemOcrEngine> try_create(const std::string& tag) override {
        script_.created.push_back(tag);
        if (!script_.supported.count(tag)) return nullptr;
        return std::make_unique<ScriptedEngine>(script_);
    }

  private:
    Script& script_;
};

class WindowsOcrBackendTest : public ::testing::Test {
  protected:
    WindowsOcrBackend make(const std::string& lang) {
        return WindowsOcrBackend(lang, std::make_shared<ScriptedRuntime>(script));
    }
    Script script;
    cv::Mat frame{1080, 1920, CV_8UC3, cv::Scalar(30, 40, 50)};
};

TEST_F(WindowsOcrBackendTest, SupportedLanguageGetsItsEngine) {
    test::LogCapture log;
    auto backend = make("en-us");
    EXPECT_TRUE(backend.has_engine());
    EXPECT_EQ(script.created, (std::vector<std::string>{"en-us"}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"INFO Windows OCR 已初始化: en-us"}));
}

TEST_F(WindowsOcrBackendTest, UnsupportedLanguageFallsBackToChineseAndKeepsItsTag) {
    test::LogCapture log;
    auto backend = make("xx-yy");
    EXPECT_TRUE(backend.has_engine());
    EXPECT_EQ(backend.lang(), "xx-yy");
    EXPECT_EQ(script.created, (std::vector<std::string>{"xx-yy", "zh-cn"}));
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"WARNING Windows OCR 语言 xx-yy 不受支持，用 zh-cn 兜底"}));

    // The same tag again changes nothing and says nothing.
    log.clear();
    backend.set_lang("xx-yy");
    EXPECT_EQ(script.created.size(), 2u);
    EXPECT_TRUE(log.messages().empty());

    // Another tag creates the engine again.
    backend.set_lang("zh-cn");
    EXPECT_EQ(script.created.back(), "zh-cn");
    EXPECT_EQ(script.created.size(), 3u);
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"INFO Windows OCR 已初始化: zh-cn"}));
    EXPECT_EQ(backend.lang(), "zh-cn");
}

TEST_F(WindowsOcrBackendTest, NoEngineAtAllReadsNothingSilently) {
    script.supported.clear();
    script.lines = {{"移除", {{"移除", 1, 2, 3, 4}}}};
    auto backend = make("zh-cn");
    EXPECT_FALSE(backend.has_engine());
    test::LogCapture log;
    EXPECT_TRUE(backend.scan(frame).empty());
    EXPECT_FALSE(backend.find_text(frame, "移除").has_value());
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(script.last_picture, cv::Size()) << "nothing was handed to an engine";
}

// A run checks this at its start, instead of missing every text on every turn.
TEST_F(WindowsOcrBackendTest, NoEngineAtAllSaysWhatIsMissing) {
    EXPECT_FALSE(make("zh-cn").missing());
    script.supported.clear();
    const auto missing = make("zh-tw").missing();
    ASSERT_TRUE(missing);
    EXPECT_NE(missing->find("zh-tw"), std::string::npos) << *missing;
    EXPECT_NE(missing->find("中文(简体)"), std::string::npos) << *missing;
}

TEST_F(WindowsOcrBackendTest, OneBoxPerWordWithBlankLinesAndWordsSkipped) {
    script.lines = {
        {"  ", {{"幽灵", 10, 10, 40, 20}}},  // a blank line: its words are skipped too
        {"移 除 2",
         {{" 移 ", 12.7, 300.9, 20.99, 24.5}, {"\u3000", 40, 300, 5, 24}, {"除", 45.2, 301, 20, 24}}},
        {"ESC", {{"ESC", 1800, 50, 60.5, 30}}},
    };
    auto backend = make("zh-cn");
    const std::vector<TextBox> expected = {
        {"移", 12, 300, 20, 24}, {"除", 45, 301, 20, 24}, {"ESC", 1800, 50, 60, 30}};
    EXPECT_EQ(backend.scan(frame), expected);
    EXPECT_EQ(script.last_picture, cv::Size(1920, 1080));
    // Characters read one by one are found by the consecutive search.
    EXPECT_EQ(backend.find_text(frame, "移除", std::nullopt, true), cv::Point(38, 312));
}

TEST_F(WindowsOcrBackendTest, RegionIsCutAndItsOriginAddedAfterTruncation) {
    script.lines = {{"移除", {{"移除", 0.9, 0.5, 80.7, 30.2}, {"卡牌", 700.2, 250, 60, 30}}}};
    auto backend = make("zh-cn");
    const auto boxes = backend.scan(frame, cv::Rect(100, 300, 800, 300));
    EXPECT_EQ(script.last_picture, cv::Size(800, 300));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], (TextBox{"移除", 100, 300, 80, 30}));
    EXPECT_EQ(boxes[1], (TextBox{"卡牌", 800, 550, 60, 30}));
    // A region cut at the frame's edge hands over only what lies inside the frame.
    backend.scan(frame, cv::Rect(1800, 1000, 400, 300));
    EXPECT_EQ(script.last_picture, cv::Size(120, 80));
}

TEST_F(WindowsOcrBackendTest, RecognitionFailureIsOneErrorLineAndNoBoxes) {
    script.lines = {{"移除", {{"移除", 1, 1, 10, 10}}}};
    script.failure = "0x88982F50 component not found";
    auto backend = make("zh-cn");
    test::LogCapture log;
    EXPECT_TRUE(backend.scan(frame).empty());
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"ERROR Windows OCR 识别失败: 0x88982F50 component not found"}));
    // A region wholly outside the frame cannot be converted: the same kind of failure.
    log.clear();
    script.failure.clear();
    EXPECT_TRUE(backend.scan(frame, cv::Rect(3000, 3000, 10, 10)).empty());
    EXPECT_EQ(log.count("ERROR Windows OCR 识别失败: "), 1u);
}

TEST(WindowsOcrBackend, WithoutTheWindowsRuntimeConstructionFails) {
    EXPECT_THROW(WindowsOcrBackend("zh-cn", nullptr), OcrError);
#if !KESTROW_HAVE_WINRT_OCR
    EXPECT_EQ(windows_ocr_runtime(), nullptr) << "this build has no Windows Runtime";
#endif
}

}  // namespace
}  // namespace kestrow
