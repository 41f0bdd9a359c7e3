// The missions on their own, over a context that records what they ask of the run:
// which mission a key gives, the start checks, and the contract of a turn (the
// watchdog's turn is left alone, the per-visit flags and the game's restart).
#include <gtest/gtest.h>

#include <deque>

#include "core/engine/missions/mission.h"
#include "core/engine/missions/season_reroll_mission.h"
#include "core/engine/missions/zero_system_mission.h"
#include "tests/support/log_capture.h"
#include "tests/unit/engine/scripted_reader.h"

namespace kestrow::engine {
namespace {

using test::ScriptedReaderBackend;

// The run as a test scripts it: detect() answers the next scripted state (at `pos`),
// and every request of the mission is one entry of `events`.
class RecordingContext : public MissionContext {
  public:
    explicit RecordingContext(Json doc = Json::object()) : doc_(std::move(doc)) {}

    Document doc_;
    TemplateMatcher matcher_{std::nullopt};
    StateDetector detector_{matcher_};
    std::deque<GameState> states;
    cv::Point pos{960, 540};
    bool watchdog_takes_turn = false;
    std::deque<std::vector<TextBox>> reads;
    std::vector<std::string> events;
    double clock = 100.0;

    const Document& config() const override { return doc_; }
    const TemplateMatcher& matcher() const override { return matcher_; }
    StateDetector& detector() override { return detector_; }
    Resolution resolution() const override { return {}; }
    GameState detect(const cv::Mat&) override {
        const GameState state = states.empty() ? GameState::UNKNOWN : states.front();
        if (!states.empty()) states.pop_front();
        detector_.last_pos = pos;
        events.push_back("detect " + std::string(value(state)));
        last_ = state;
        return state;
    }
    std::optional<GameState> last_state() const override { return last_; }
    bool watch_progress(const cv::Mat&, std::optional<GameState>) override {
        events.push_back("watch");
        return watchdog_takes_turn;
    }
    void run_completed() override { events.push_back("run_completed"); }
    bool run_limit_reached(GameState) override { return false; }
    void click_point(int x, int y) override {
        events.push_back("click " + std::to_string(x) + "," + std::to_string(y));
    }
    void sleep(double seconds) override { events.push_back(fmt::format("sleep {}", seconds)); }
    double now() const override { return clock; }
    double timing(const settings::Key&, settings::Reader) override { return 1.0; }
    void raise_stat(const std::string& key, bool) override { events.push_back("stat " + key); }
    void notify(const std::string& text) override { events.push_back("notify " + text); }
    void report_end(const std::string& event, const std::string& text) override {
        events.push_back("end " + event + " " + text);
    }
    void request_stop(RunEnd reason) override {
        events.push_back("stop " + std::string(run_end_key(reason)));
    }
    std::unique_ptr<OcrReader> make_ocr_reader(const std::string& backend) override {
        events.push_back("reader " + backend);
        return std::make_unique<OcrReader>(std::make_unique<ScriptedReaderBackend>(&reads));
    }

    int count(const std::string& event) const {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }

  private:
    std::optional<GameState> last_;
};

const cv::Mat kFrame(1080, 1920, CV_8UC3, cv::Scalar::all(30));

TEST(MissionKey, SeasonRerollIsItsOwnMissionAndEveryOtherKeyTheZeroSystemRun) {
    RecordingContext run;
    EXPECT_TRUE(dynamic_cast<SeasonRerollMission*>(make_mission("season_reroll", run.doc_, run).get()));
    for (const char* key : {"zero_system", "", "anything"})
        EXPECT_TRUE(dynamic_cast<ZeroSystemMission*>(make_mission(key, run.doc_, run).get())) << key;
}

TEST(MissionKey, EveryStartTellsOfAClickOffsetThatIsNotAPair) {
    for (const char* key : {"zero_system", "season_reroll"}) {
        RecordingContext run(Json{{"click_offsets", {{"card_reward", {0, 40}}, {"wrong_page", "left"}}}});
        test::LogCapture log;
        make_mission(key, run.doc_, run);
        EXPECT_TRUE(log.contains("WARNING click_offsets.wrong_page 不是 [dx, dy]，已忽略")) << key;
        EXPECT_FALSE(log.contains("card_reward")) << key;
    }
}

TEST(ZeroSystemStart, StartsAndNamesTheModesThatNothingCouldEnd) {
    RecordingContext retreat_on(Json{{"game", {{"retreat_on_first_floor", true}}}});
    const StartCheck on = make_mission("zero_system", retreat_on.doc_, retreat_on)->start_check();
    EXPECT_FALSE(on.problem);
    ASSERT_EQ(on.warnings.size(), 2u);
    EXPECT_EQ(
        on.warnings[0],
        "模板中没有 settle_done_1 或 settle_done_2：法典合成模式一旦进入，要等 20 秒无按钮可点才会退出");
    EXPECT_EQ(on.warnings[1],
              "已开启首层撤退，但没有状态为 retreat_btn 的像素规则：撤退保底模式一旦进入，要等 20 "
              "秒无可点击项才会退出");

    RecordingContext retreat_off(Json{{"game", {{"retreat_on_first_floor", false}}}});
    const StartCheck off = make_mission("zero_system", retreat_off.doc_, retreat_off)->start_check();
    EXPECT_FALSE(off.problem);
    EXPECT_EQ(off.warnings.size(), 1u);
}

TEST(MissionTurn, TheWatchdogsTurnIsLeftAlone) {
    for (const char* key : {"zero_system", "season_reroll"}) {
        RecordingContext run(Json{{"ocr", {{"entry_keywords", Json::array()}}}});
        run.watchdog_takes_turn = true;
        run.states = {GameState::MAIN_MENU};
        auto mission = make_mission(key, run.doc_, run);
        mission->turn(kFrame);
        EXPECT_EQ(run.events, (std::vector<std::string>{"detect main_menu", "watch"})) << key;
    }
}

TEST(ZeroSystemTurn, ARunIsCountedOnceUntilTheGameIsRestarted) {
    RecordingContext run;
    auto mission = make_mission("zero_system", run.doc_, run);
    run.states = {GameState::CODEX_SELECT, GameState::CODEX_SELECT, GameState::CODEX_SELECT};
    mission->turn(kFrame);
    mission->turn(kFrame);  // the click was swallowed: the same run
    EXPECT_EQ(run.count("stat runs"), 1);
    mission->clear_visit_flags();  // a recovery keeps the count
    mission->turn(kFrame);
    EXPECT_EQ(run.count("stat runs"), 1);
    mission->game_restarted();
    run.states = {GameState::CODEX_SELECT};
    mission->turn(kFrame);
    EXPECT_EQ(run.count("stat runs"), 2);
    EXPECT_EQ(run.count("click 960,540"), 4);
}

TEST(ZeroSystemTurn, ClearingTheVisitFlagsSelectsTheBuffAgain) {
    RecordingContext run;
    auto mission = make_mission("zero_system", run.doc_, run);
    run.states = {GameState::BUFF_SELECT, GameState::BUFF_SELECT};
    mission->turn(kFrame);  // the first buff
    EXPECT_EQ(run.count("click 960,540"), 1);
    mission->clear_visit_flags();
    mission->turn(kFrame);
    EXPECT_EQ(run.count("click 960,540"), 2) << "the buff is selected afresh";
}

TEST(SeasonRerollStart, TheStartCheckRefusesABlankTargetBeforeAReaderIsMade) {
    RecordingContext run(Json{{"ocr", {{"keyword", ""}}}});
    const StartCheck check = make_mission("season_reroll", run.doc_, run)->start_check();
    ASSERT_TRUE(check.problem);
    EXPECT_NE(check.problem->find("目标关键词 ocr.keyword 为空"), std::string::npos) << *check.problem;
    EXPECT_TRUE(check.warnings.empty());
    EXPECT_EQ(run.count("reader windows"), 0);
}

TEST(SeasonRerollTurn, AFoundTargetIsToldThenTheRunStopsAfterTheNotice) {
    RecordingContext run(Json{{"ocr", {{"entry_keywords", Json::array()}, {"backend", "windows"}}}});
    auto mission = make_mission("season_reroll", run.doc_, run);
    ASSERT_FALSE(mission->start_check().problem);
    run.reads = {{{"移除2张所选卡牌", 100, 200, 200, 40}}};
    mission->turn(kFrame);
    EXPECT_EQ(run.events, (std::vector<std::string>{"reader windows", "detect unknown", "watch", "stat scans",
                                                    "click 200,220", "sleep 0.5", "click 200,220",
                                                    "stat attempts", "notify 移除2张所选卡牌",
                                                    "end target_found 找到目标Buff - 移除2张所选卡牌",
                                                    "sleep 0.5", "stop target_found", "sleep 0.05"}));
}

}  // namespace
}  // namespace kestrow::engine
