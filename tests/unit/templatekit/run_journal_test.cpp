// The run journal: frames of a new look only, written with their metadata on the
// journal's own thread, within the bounds in count and bytes.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "core/matcher/image_io.h"
#include "core/templatekit/run_journal.h"
#include "tests/support/temp_dir.h"
#include "tests/unit/templatekit/kit_frames.h"

namespace kestrow {
namespace {

using test::kit_frame;
using test::kit_patch;

std::vector<std::filesystem::path> files(const std::filesystem::path& dir, const std::string& ext) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ext) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// A frame whose whole look is its own: a flat grey level.
cv::Mat flat(int level) {
    return cv::Mat(test::kKitHeight, test::kKitWidth, CV_8UC3, cv::Scalar::all(level));
}

TEST(RunJournal, KeepsOnlyFramesOfANewLookWithWhatDecidedThem) {
    test::TempDir dir;
    const auto journal_dir = dir / "journal";
    {
        RunJournal journal(journal_dir, {});
        const cv::Mat menu = kit_frame({{kit_patch(1), {100, 100}}});
        EXPECT_TRUE(journal.offer(menu, GameState::MAIN_MENU, std::string("main_menu"), 0.97));
        EXPECT_FALSE(journal.offer(menu, GameState::MAIN_MENU, std::string("main_menu"), 0.97));
        cv::Mat noisy = menu.clone();
        noisy.at<cv::Vec3b>(5, 5) = cv::Vec3b(255, 0, 0);  // a blinking pixel is the same look
        EXPECT_FALSE(journal.offer(noisy, GameState::MAIN_MENU, std::string("main_menu"), 0.97));
        EXPECT_TRUE(journal.offer(flat(40), GameState::UNKNOWN, std::nullopt, 0.0));
        journal.flush();
    }
    const auto pngs = files(journal_dir, ".png");
    const auto metas = files(journal_dir, ".json");
    ASSERT_EQ(pngs.size(), 2u);
    ASSERT_EQ(metas.size(), 2u);
    EXPECT_NE(pngs[0].filename().string().find("_main_menu"), std::string::npos);
    std::ifstream in(metas[0]);
    const auto meta = nlohmann::json::parse(in);
    EXPECT_EQ(meta["state"], "main_menu");
    EXPECT_EQ(meta["decided"], "main_menu");
    EXPECT_DOUBLE_EQ(meta["score"].get<double>(), 0.97);
    EXPECT_EQ(meta["frame"], pngs[0].filename().string());
    EXPECT_EQ(meta["time"].get<std::string>().size(), 23u);  // 2027-01-04 01:15:30.123
    std::ifstream second(metas[1]);
    EXPECT_TRUE(nlohmann::json::parse(second)["decided"].is_null());
    EXPECT_FALSE(imread_unicode(pngs[1]).empty());
}

TEST(RunJournal, AnotherStateOrAnElementAppearingIsANewLook) {
    test::TempDir dir;
    RunJournal journal(dir / "journal", {});
    const cv::Mat map = flat(90);
    EXPECT_TRUE(journal.offer(map, GameState::MAP_SCREEN, std::string("map_screen"), 0.9));
    // The same picture detected otherwise (a misdetection is what the journal is for).
    EXPECT_TRUE(journal.offer(map, GameState::UNKNOWN, std::nullopt, 0.0));
    // A small bright button in a corner: little on average, much in its cells.
    cv::Mat with_button = map.clone();
    with_button(cv::Rect(560, 300, 60, 40)).setTo(cv::Scalar::all(250));
    EXPECT_TRUE(journal.offer(with_button, GameState::MAP_SCREEN, std::string("map_screen"), 0.9));
    EXPECT_FALSE(journal.offer(with_button, GameState::MAP_SCREEN, std::string("map_screen"), 0.9));
    journal.flush();
    EXPECT_EQ(files(dir / "journal", ".png").size(), 3u);
}

TEST(RunJournal, TheOldestFramesGoWhenTheCountOrTheBytesPassTheBounds) {
    test::TempDir dir;
    const auto journal_dir = dir / "journal";
    {
        RunJournal journal(journal_dir, {3, 1ull << 30});
        for (int level = 0; level < 6; ++level) {
            EXPECT_TRUE(journal.offer(flat(level * 40), GameState::UNKNOWN, std::nullopt, 0.0));
            journal.flush();
        }
    }
    auto pngs = files(journal_dir, ".png");
    ASSERT_EQ(pngs.size(), 3u);
    EXPECT_EQ(files(journal_dir, ".json").size(), 3u);
    EXPECT_EQ(imread_unicode(pngs[0]).at<cv::Vec3b>(0, 0)[0], 120) << "the newest three stay";

    // A later run counts what an earlier one left, and a byte bound below two frames keeps one.
    const auto one = std::filesystem::file_size(pngs[0]) + 400;
    {
        RunJournal journal(journal_dir, {100, one});
        journal.offer(kit_frame({}), GameState::UNKNOWN, std::nullopt, 0.0);
        journal.flush();
    }
    EXPECT_LE(files(journal_dir, ".png").size(), 1u);
}

TEST(RunJournal, BoundsOfNothingKeepNothing) {
    test::TempDir dir;
    RunJournal journal(dir / "journal", {0, 1000});
    EXPECT_FALSE(journal.offer(flat(10), GameState::UNKNOWN, std::nullopt, 0.0));
    journal.flush();
    EXPECT_FALSE(std::filesystem::exists(dir / "journal"));
}

TEST(RunJournal, AFullQueueDropsAFrameRatherThanWait) {
    test::TempDir dir;
    RunJournal journal(dir / "journal", {});
    int taken = 0;
    for (int level = 0; level < 40; ++level)
        taken += journal.offer(kit_frame({{kit_patch(level), {level * 10, 0}}}, level), GameState::UNKNOWN,
                               std::nullopt, 0.0);
    journal.flush();
    EXPECT_GE(taken, 1);
    EXPECT_EQ(files(dir / "journal", ".png").size(), static_cast<std::size_t>(taken));
}

}  // namespace
}  // namespace kestrow
