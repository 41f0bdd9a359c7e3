#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "core/log/log.h"
#include "tests/support/temp_dir.h"

namespace kestrow {
namespace {

using test::read_text;
using test::TempDir;

class Collect : public LineSink {
  public:
    void on_line(const std::string& line, int levelno, bool is_state) override {
        std::lock_guard lock(mutex);
        lines.push_back(line);
        levels.push_back(levelno);
        states.push_back(is_state);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<int> levels;
    std::vector<bool> states;
};

std::chrono::system_clock::time_point local(int h, int m, int s) {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 14;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(999);
}

TEST(LogLine, FormatIsTimeLevelMessage) {
    EXPECT_EQ(format_line(local(14, 3, 27), LogLevel::Info, "热键已注册 F6=开始 F8=停止 F9=暂停"),
              "[14:03:27] INFO 热键已注册 F6=开始 F8=停止 F9=暂停");
    EXPECT_EQ(format_line(local(0, 0, 5), LogLevel::Debug, "x"), "[00:00:05] DEBUG x");
    EXPECT_EQ(format_line(local(23, 59, 59), LogLevel::Warning, "w"), "[23:59:59] WARNING w");
    EXPECT_EQ(format_line(local(9, 1, 2), LogLevel::Error, "e"), "[09:01:02] ERROR e");
}

TEST(LogLine, StateLinesAreRecognised) {
    EXPECT_TRUE(is_state_line("[12:00:00] INFO 状态 main_menu -> zero_system_entry"));
    EXPECT_TRUE(is_state_line("[12:00:00] DEBUG State: unknown"));
    EXPECT_FALSE(is_state_line("[12:00:00] DEBUG state: lower case"));
    EXPECT_FALSE(is_state_line("[12:00:00] INFO 配置已自动保存"));
}

TEST(Logging, EveryLevelReachesBothSinksWithLevelNumbers) {
    TempDir dir;
    auto ui = std::make_shared<Collect>();
    auto path = install_logging(ui, dir / "logs");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->parent_path(), dir / "logs");
    EXPECT_TRUE(std::regex_match(path->filename().string(), std::regex(R"(kestrow_\d{8}_\d{6}\.log)")));

    log_debug("配置已自动保存");
    log_info("State: {} (conf={:.3f})", "main_menu", 0.98765);
    log_warning("状态 <b> & \"q\"");
    log_error("运行错误: {}", "boom");

    ASSERT_EQ(ui->lines.size(), 4u);
    EXPECT_EQ(ui->levels, (std::vector<int>{10, 20, 30, 40}));
    EXPECT_EQ(ui->states, (std::vector<bool>{false, true, true, false}));
    EXPECT_EQ(ui->lines[1].substr(11), "INFO State: main_menu (conf=0.988)");
    // The file holds the same lines, flushed per record, UTF-8.
    std::string file = read_text(*path);
    std::string expected;
    for (const auto& l : ui->lines)
        expected += l + "\n";
    EXPECT_EQ(file, expected);
}

TEST(Logging, InstallingAgainReplacesTheSinksAndAppendsToAnExistingFile) {
    TempDir dir;
    auto first = std::make_shared<Collect>();
    auto second = std::make_shared<Collect>();
    auto path1 = install_logging(first, dir.path());
    log_info("one");
    auto path2 = install_logging(second, dir.path());
    log_info("two");
    EXPECT_EQ(first->lines.size(), 1u);
    ASSERT_EQ(second->lines.size(), 1u);
    ASSERT_TRUE(path1 && path2);
    if (*path1 == *path2) {
        // Two starts in the same second share a file, one after the other.
        std::string text = read_text(*path1);
        EXPECT_NE(text.find("INFO one\n"), std::string::npos);
        EXPECT_NE(text.find("INFO two\n"), std::string::npos);
    } else {
        EXPECT_EQ(read_text(*path1).find("two"), std::string::npos);
    }
}

TEST(Logging, AnUnwritableLogFolderKeepsTheOtherSink) {
    TempDir dir;
    dir.write("logs", "a file where the folder should be");
    auto ui = std::make_shared<Collect>();
    testing::internal::CaptureStderr();
    auto path = install_logging(ui, dir / "logs");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(path);
    EXPECT_NE(err.find("log file"), std::string::npos);
    log_info("still here");
    ASSERT_EQ(ui->lines.size(), 1u);
}

TEST(Logging, LinesFromManyThreadsNeverInterleave) {
    TempDir dir;
    auto ui = std::make_shared<Collect>();
    auto path = install_logging(ui, dir.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                log_info("thread {} line {} {}", t, i, std::string(64, 'x'));
        });
    for (auto& th : threads)
        th.join();
    std::string text = read_text(*path);
    std::regex line(R"(\[\d\d:\d\d:\d\d\] INFO thread \d line \d+ x{64})");
    std::size_t count = 0;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1, ++count)
        EXPECT_TRUE(std::regex_match(text.substr(start, nl - start), line));
    EXPECT_EQ(count, 800u);
    EXPECT_EQ(ui->lines.size(), 800u);
}

}  // namespace
}  // namespace kestrow
