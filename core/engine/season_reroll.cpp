#include "core/engine/season_reroll.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include "core/config/paths.h"
#include "core/config/settings_table.h"
#include "core/log/log.h"
#include "core/matcher/image_io.h"
#include "core/matcher/state_detector.h"
#include "core/ocr/ocr_error.h"
#include "core/ocr/simplified.h"
#include "core/ocr/text_search.h"

namespace kestrow {

namespace {

using settings::Reader;
namespace keys = settings::keys;

// Shared by entry and exit steps. The waiting messages in both spell out "/5", so a new value has
// to be changed there as well.
constexpr int kMaxKeywordMisses = 5;
constexpr int kMaxBuffMisses = 2;
// Waited on top of sr_delay after a click that advances the entry phase, so the next turn does not
// judge the screen while it is still changing.
constexpr double kEntryWait = 5.0;
constexpr double kLeftoverWait = 1.0;
constexpr double kBetweenBuffClicks = 0.5;
constexpr double kAfterNotice = 0.5;
constexpr std::size_t kJoinedLogChars = 120;
constexpr const char* kBlankTargetText = "目标关键词 ocr.keyword 为空（空关键词会匹配任意文字）";

cv::Point centre(const TextBox& b) {
    // Box sizes are never negative, so / floors here.
    return {b.x + b.w / 2, b.y + b.h / 2};
}

// A value that is not text throws instead of being converted, and `what` names the key, with its
// index for a list entry. The result is simplified so that it can be compared with simplified box
// texts.
std::string keyword_text(const Json& value, const std::string& what) {
    if (!value.is_string()) throw std::runtime_error(what + " 不是文本: " + value.dump());
    return to_simplified(value.get<std::string>());
}

std::vector<std::string> keyword_list(const Document& cfg, const settings::Key& key, bool global) {
    const auto raw = settings::stored(cfg, key);
    if (!raw) {
        auto def = settings::default_value<std::vector<std::string>>(key, Reader::SeasonReroll, global);
        for (auto& k : def)
            k = to_simplified(k);
        return def;
    }
    if (!raw->is_array()) throw std::runtime_error(key.text() + " 不是列表");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < raw->size(); ++i)
        out.push_back(keyword_text((*raw)[i], key.text() + "[" + std::to_string(i) + "]"));
    return out;
}

// The first `n` characters of the joined text, quoted as the log shows texts.
std::string quoted_head(const std::string& joined) {
    // Cuts by characters, not bytes, so a multi-byte Chinese character is never split in the log.
    const auto chars = utf8_chars(joined);
    std::string head;
    for (std::size_t i = 0; i < chars.size() && i < kJoinedLogChars; ++i)
        head += chars[i];
    return "'" + head + "'";
}

std::vector<TextBox> simplified_boxes(std::vector<TextBox> boxes) {
    for (auto& b : boxes)
        b.text = to_simplified(b.text);
    return boxes;
}

// Single-character boxes spelling `chars` one by one, in (top, left) order and along
// one text line: the first box of the first such run.
std::optional<std::size_t> first_of_spelled_run(const std::vector<TextBox>& boxes,
                                                const std::vector<std::string>& chars) {
    // Sorts indexes instead of the boxes, so the value returned still refers to the caller's
    // vector. `chars` must not be empty: an empty list would match at the first position.
    // locate_target passes two characters or more.
    std::vector<std::size_t> order(boxes.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return boxes[a].y != boxes[b].y ? boxes[a].y < boxes[b].y : boxes[a].x < boxes[b].x;
    });
    // Written as a sum because the sizes are unsigned: with 2 boxes and 3 characters, 0 + 3 <= 2
    // ends the loop at once, while 2 - 3 would wrap to a huge bound.
    for (std::size_t i = 0; i + chars.size() <= order.size(); ++i) {
        bool match = true;
        for (std::size_t j = 0; j < chars.size() && match; ++j) {
            const TextBox& b = boxes[order[i + j]];
            // The text must equal the character exactly, so a box holding two characters breaks
            // the run. Testing j == 0 first keeps the look at the previous box from reaching
            // before the start of `order`.
            match = b.text == chars[j] && (j == 0 || continues_line(boxes[order[i + j - 1]], b));
        }
        if (match) return order[i];
    }
    return std::nullopt;
}

// The configured bound on the time away from the season map; a value that is not a
// non-negative number takes the default.
double season_map_seconds(const Document& cfg) {
    const auto stored = settings::stored(cfg, keys::OCR_SEASON_MAP_SECONDS);
    if (stored && settings::accepts(keys::OCR_SEASON_MAP_SECONDS, *stored)) return stored->get<double>();
    return settings::default_value<double>(keys::OCR_SEASON_MAP_SECONDS, Reader::SeasonReroll);
}

bool one_of(GameState s, std::initializer_list<GameState> states) {
    return std::find(states.begin(), states.end(), s) != states.end();
}

// Throws when the detector holds no position. Callers fetch the point before they touch a counter
// or index, so a turn that fails here leaves the attempt where it was.
cv::Point detected_pos(const StateDetector& detector) {
    if (!detector.last_pos) throw std::runtime_error("没有可点击的匹配位置");
    return *detector.last_pos;
}

cv::Point exit_offset(const Document& cfg, int exit_idx) {
    const auto raw = settings::shown(cfg, keys::OCR_EXIT_KEYWORD_OFFSETS, Reader::SeasonReroll);
    if (!raw || !raw->is_array() || static_cast<std::size_t>(exit_idx) >= raw->size()) return {0, 0};
    const Json& entry = (*raw)[static_cast<std::size_t>(exit_idx)];
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_number() || !entry[1].is_number())
        throw std::runtime_error("ocr.exit_keyword_offsets[" + std::to_string(exit_idx) +
                                 "] 不是 [dx, dy]: " + entry.dump());
    return {static_cast<int>(entry[0].get<double>()), static_cast<int>(entry[1].get<double>())};
}

class Step {
  public:
    Step(const Document& cfg, const cv::Mat& frame, GameState state, const StateDetector& detector,
         OcrState& st, const SeasonRerollHooks& hooks, double sr_delay, SeasonKeywords kw)
        : cfg_(cfg),
          frame_(frame),
          state_(state),
          detector_(detector),
          st_(st),
          hooks_(hooks),
          sr_delay_(sr_delay),
          kw_(std::move(kw)) {}

    void run() {
        if (away_too_long()) return;
        const int n = static_cast<int>(kw_.entry.size());
        const int m = static_cast<int>(kw_.exit.size());
        if (!st_.exiting && st_.entry_idx < n) {
            entry_step();
        } else if (!st_.exiting) {
            buff_step();
        } else if (st_.exit_idx < m) {
            exit_step();
        } else {
            leftover_step();
        }
    }

  private:
    const Document& cfg_;
    const cv::Mat& frame_;
    GameState state_;
    const StateDetector& detector_;
    OcrState& st_;
    const SeasonRerollHooks& hooks_;
    double sr_delay_;
    SeasonKeywords kw_;

    // An empty keyword is never searched: every text contains it, so the first text
    // on screen would take the click.
    std::optional<cv::Point> find(const std::string& keyword) {
        if (is_blank_keyword(keyword)) return std::nullopt;
        return find_in_boxes(read_simplified(*st_.ocr, frame_), keyword, true);
    }

    void saw_season_map() {
        if (hooks_.now) st_.season_seen_at = hooks_.now();
    }

    // A reroll started away from the season map (on the main menu, say) would enter
    // and play whatever its known screens lead to; it ends instead once the map has
    // not been seen for the configured time.
    bool away_too_long() {
        if (!hooks_.now) return false;
        const double now = hooks_.now();
        if (one_of(state_, {GameState::IN1, GameState::IN2, GameState::ESC})) st_.season_seen_at = now;
        if (!st_.season_seen_at) st_.season_seen_at = now;
        const double bound = season_map_seconds(cfg_);
        if (bound <= 0 || now - *st_.season_seen_at < bound) return false;
        const std::string text = fmt::format(
            "{:.0f} 秒内未到达赛季图（当前画面 {}），结束运行：赛季图初始刷取须在赛季图入口画面开始", bound,
            value(state_));
        log_error("{}", text);
        if (hooks_.end_run) {
            hooks_.end_run(text);
        } else {
            hooks_.request_stop();
        }
        return true;
    }

    void entry_step() {
        const std::string& kw = kw_.entry[static_cast<std::size_t>(st_.entry_idx)];
        const int total = static_cast<int>(kw_.entry.size());
        for (GameState pixel_state : {GameState::IN1, GameState::IN2}) {
            const PixelRule* rule = detector_.pixel_checker.first_rule_of(pixel_state);
            if (!rule) continue;
            const PixelMatch hit = PixelChecker::match(frame_, *rule);
            if (!hit.hit || !hit.pos) continue;
            st_.entry_fail = 0;
            saw_season_map();
            log_info("入口像素 {} ({}/{})", value(rule->state), st_.entry_idx + 1, total);
            hooks_.click(hit.pos->x, hit.pos->y);
            ++st_.entry_idx;
            hooks_.sleep(kEntryWait);
            hooks_.sleep(sr_delay_);
            return;
        }
        if (one_of(state_, {GameState::TEAM_ENTER, GameState::MAIN_MENU, GameState::CODEX_SELECT,
                            GameState::ZERO_SYSTEM_ENTRY, GameState::CHAOS_CENTER, GameState::BUFF_SELECT})) {
            const cv::Point p = detected_pos(detector_);
            st_.entry_fail = 0;
            log_info("模板已到 {}，直接点击", value(state_));
            hooks_.click(p.x, p.y);
            ++st_.entry_idx;
            hooks_.sleep(kEntryWait);
        } else if (auto p = find(kw)) {
            st_.entry_fail = 0;
            saw_season_map();
            log_info("入口找到 {} ({}/{})", kw, st_.entry_idx + 1, total);
            hooks_.click(p->x, p->y);
            ++st_.entry_idx;
            hooks_.sleep(kEntryWait);
        } else if (++st_.entry_fail >= kMaxKeywordMisses) {
            log_info("入口{} 连续{}次未匹配，强制跳过", kw, st_.entry_fail);
            ++st_.entry_idx;
            st_.entry_fail = 0;
        } else {
            log_info("入口等待 {} ({}/5)", kw, st_.entry_fail);
        }
        hooks_.sleep(sr_delay_);
    }

    void buff_step() {
        const std::string& kw = kw_.target;
        if (is_blank_keyword(kw)) {
            // Edited to blank during the run: any text would match, so nothing is clicked.
            log_error("{}，停止运行", kBlankTargetText);
            hooks_.request_stop();
            return;
        }
        const BuffScan scan = scan_for_target(*st_.ocr, frame_, kw, buff_scan_region(cfg_, frame_.size()));
        if (hooks_.count_scan) hooks_.count_scan();
        std::string joined;
        for (const auto& b : scan.boxes)
            joined += b.text;
        if (const auto& hit = scan.hit) {
            const cv::Point point = hit->point;
            if (hit->joined) {
                log_info("找到关键词: {} (OCR: {}) 坐标 ({},{})", kw, quoted_head(joined), point.x, point.y);
            } else {
                log_info("找到目标Buff: {}", kw);
            }
            hooks_.click(point.x, point.y);
            hooks_.sleep(kBetweenBuffClicks);
            hooks_.click(point.x, point.y);
            if (hooks_.count_attempt) hooks_.count_attempt();
            hooks_.notify(kw);
            hooks_.sleep(kAfterNotice);
            hooks_.request_stop();
            hooks_.sleep(sr_delay_);
            return;
        }
        save_diagnostic(joined);
        if (++st_.buff_miss >= kMaxBuffMisses) {
            log_info("{}次未找到，退出", st_.buff_miss);
            if (hooks_.count_attempt) hooks_.count_attempt();
            st_.exiting = true;
            st_.exit_idx = 0;
            st_.buff_miss = 0;
        } else {
            log_info("未找到目标Buff({}次，继续)", st_.buff_miss);
        }
        hooks_.sleep(sr_delay_);
    }

    // What the operator needs to see why a scan missed: the text as read and the
    // frame it was read from.
    void save_diagnostic(const std::string& joined) {
        log_info("OCR原文: {}", quoted_head(joined));
        const std::filesystem::path dir = DEBUG_DIR();
        std::error_code ec;
        // With the error code a folder that cannot be created does not throw: the picture is
        // skipped and the turn goes on. The fixed file name means each miss replaces the picture
        // of the last.
        std::filesystem::create_directories(dir, ec);
        const std::filesystem::path path = dir / "buff_scan_fail.png";
        if (!ec && imwrite_unicode(path, frame_)) log_info("已保存 {}", path_to_utf8(path));
    }

    void exit_step() {
        const std::string& kw = kw_.exit[static_cast<std::size_t>(st_.exit_idx)];
        const cv::Point offset = exit_offset(cfg_, st_.exit_idx);
        const bool target =
            (st_.exit_idx == 1 && one_of(state_, {GameState::RETREAT, GameState::RETREAT1})) ||
            (st_.exit_idx >= 2 && one_of(state_, {GameState::SKIP_CONFIRM, GameState::CONFIRM_ORANGE}));
        if (target) {
            const cv::Point p = detected_pos(detector_) + offset;
            st_.exit_fail = 0;
            log_info("匹配 {} ({},{})", kw, p.x, p.y);
            hooks_.click(p.x, p.y);
            ++st_.exit_idx;
            hooks_.sleep(sr_delay_);
            return;
        }
        if (st_.exit_idx == 0) {
            if (const PixelRule* rule = detector_.pixel_checker.first_rule_of(GameState::ESC)) {
                const PixelMatch hit = PixelChecker::match(frame_, *rule);
                if (hit.hit && hit.pos) {
                    st_.exit_fail = 0;
                    saw_season_map();
                    log_info("像素ESC，点击 ({},{})", hit.pos->x, hit.pos->y);
                    hooks_.click(hit.pos->x, hit.pos->y);
                    ++st_.exit_idx;
                    hooks_.sleep(sr_delay_);
                    return;
                }
            }
        }
        if (auto found = find(kw)) {
            const cv::Point p = *found + offset;
            st_.exit_fail = 0;
            saw_season_map();
            log_info("找到 {} ({},{})", kw, p.x, p.y);
            hooks_.click(p.x, p.y);
            ++st_.exit_idx;
        } else if (!one_of(state_, {GameState::UNKNOWN, GameState::ESC, GameState::RETREAT1,
                                    GameState::CONFIRM_ORANGE})) {
            const cv::Point p = detected_pos(detector_) + offset;
            st_.exit_fail = 0;
            log_info("画面已到 {}，点击 ({},{})", value(state_), p.x, p.y);
            hooks_.click(p.x, p.y);
            ++st_.exit_idx;
        } else if (++st_.exit_fail >= kMaxKeywordMisses) {
            log_info("退出{} 连续{}次未匹配，强制跳过", kw, st_.exit_fail);
            ++st_.exit_idx;
            st_.exit_fail = 0;
        } else {
            log_info("等待 {} ({}/5)", kw, st_.exit_fail);
        }
        hooks_.sleep(sr_delay_);
    }

    // Runs after the last exit keyword. exit_idx stays at the end of the list, so turns keep
    // coming back here and click one remaining dialog each until none of these states is detected.
    void leftover_step() {
        if (one_of(state_, {GameState::CONFIRM_ORANGE, GameState::CONFIRM_PURPLE, GameState::CONFIRM_OPTION,
                            GameState::CONFIRM, GameState::RETREAT1, GameState::RETREAT})) {
            const cv::Point p = detected_pos(detector_);
            log_info("退出阶段残留{}，点击 ({},{})", value(state_), p.x, p.y);
            hooks_.click(p.x, p.y);
            hooks_.sleep(kLeftoverWait);
            return;
        }
        // Clears the exiting flag, the indexes and the miss counters but keeps the reader, so the
        // next turn starts at the first entry keyword.
        st_.reset_round();
        log_info("退出完成准备下一轮");
    }
};

}  // namespace

SeasonKeywords read_season_keywords(const Document& cfg) {
    SeasonKeywords kw;
    kw.global = settings::global_server(cfg);
    const auto target = settings::shown(cfg, keys::OCR_KEYWORD, Reader::SeasonReroll);
    kw.target = keyword_text(target.value_or(Json()), keys::OCR_KEYWORD.text());
    kw.entry = keyword_list(cfg, keys::OCR_ENTRY_KEYWORDS, kw.global);
    kw.exit = keyword_list(cfg, keys::OCR_EXIT_KEYWORDS, kw.global);
    return kw;
}

// Works in byte offsets throughout. For the texts "AB", "CD", "EF" and the keyword "DE", the
// starts are 0, 2, 4 and the match is at 3; the first start above 3 is at index 2, so the answer
// is box 1, "CD".
std::optional<std::size_t> box_of_joined_match(const std::vector<TextBox>& boxes,
                                               const std::string& keyword) {
    std::string joined;
    std::vector<std::size_t> starts;
    for (const auto& b : boxes) {
        starts.push_back(joined.size());
        joined += b.text;
    }
    const std::size_t at = joined.find(keyword);
    // The empty check matters for an empty keyword, which is found at 0 even in an empty text;
    // without it the index below would be -1 turned into a huge number.
    if (at == std::string::npos || boxes.empty()) return std::nullopt;
    // The last box starting at or before the match; boxes are never empty, so the
    // match's first byte lies inside it.
    const auto it = std::upper_bound(starts.begin(), starts.end(), at);
    return static_cast<std::size_t>(std::distance(starts.begin(), it) - 1);
}

std::optional<TargetHit> locate_target(const std::vector<TextBox>& boxes, const std::string& keyword) {
    if (is_blank_keyword(keyword)) return std::nullopt;
    if (const auto hit = box_containing(boxes, keyword)) return TargetHit{centre(boxes[*hit]), false};
    // A one-character keyword skips the spelled search, since the search for a containing box has
    // already covered it.
    const auto chars = utf8_chars(keyword);
    if (chars.size() > 1)
        if (const auto first = first_of_spelled_run(boxes, chars))
            return TargetHit{centre(boxes[*first]), false};
    // The keyword spans boxes of one text: click the box where its match begins.
    // Texts are joined only along a line, so two cards side by side never make one.
    for (const auto& run : text_runs(boxes)) {
        // A copy of the run's boxes, so the index found below belongs to `line`, not to `boxes`.
        // The first run with a match wins.
        std::vector<TextBox> line;
        for (std::size_t i : run)
            line.push_back(boxes[i]);
        if (const auto at = box_of_joined_match(line, keyword)) return TargetHit{centre(line[*at]), true};
    }
    return std::nullopt;
}

std::vector<TextBox> read_simplified(OcrReader& reader, const cv::Mat& frame, const OcrRegion& region) {
    return simplified_boxes(reader.scan(frame, region));
}

BuffScan scan_for_target(OcrReader& reader, const cv::Mat& frame, const std::string& keyword,
                         const OcrRegion& region) {
    BuffScan scan;
    scan.boxes = read_simplified(reader, frame, region);
    scan.hit = locate_target(scan.boxes, keyword);
    return scan;
}

OcrRegion buff_scan_region(const Document& cfg, const cv::Size& frame_size) {
    const auto stored = settings::stored(cfg, keys::OCR_BUFF_REGION);
    if (!stored) return std::nullopt;
    if (auto why = settings::refusal(keys::OCR_BUFF_REGION, *stored))
        throw ConfigKeyError(keys::OCR_BUFF_REGION.text(), "配置项 " + keys::OCR_BUFF_REGION.text() +
                                                               " 无效（" + *why + "）: " + stored->dump());
    // Given in the 1920x1080 game area, like the click points; the frame of a window
    // may have another size.
    // A region reaching past the frame is cut at its edge (a stored width may be any
    // number); the corner lies inside the 1920x1080 area, so inside the frame.
    const double sx = frame_size.width / 1920.0, sy = frame_size.height / 1080.0;
    const auto at = [&](std::size_t i) { return (*stored)[i].get<double>(); };
    const auto edge = [](double v, int limit) { return static_cast<int>(std::clamp(v, 0.0, double(limit))); };
    const int x = edge(std::floor(at(0) * sx), frame_size.width);
    const int y = edge(std::floor(at(1) * sy), frame_size.height);
    const int right = edge(std::ceil((at(0) + at(2)) * sx), frame_size.width);
    const int bottom = edge(std::ceil((at(1) + at(3)) * sy), frame_size.height);
    return cv::Rect(x, y, std::max(1, right - x), std::max(1, bottom - y));
}

std::optional<std::string> season_reroll_start_problem(const Document& cfg, OcrState& st,
                                                       const OcrReaderFactory& make_reader) {
    if (settings::refusal(keys::OCR_KEYWORD, Json(read_season_keywords(cfg).target)))
        return std::string(kBlankTargetText) + "，无法开始运行";
    if (const auto region = settings::stored(cfg, keys::OCR_BUFF_REGION))
        if (auto why = settings::refusal(keys::OCR_BUFF_REGION, *region))
            return "配置项 " + keys::OCR_BUFF_REGION.text() + " 无效（" + *why + "），无法开始运行";
    if (st.ocr) return std::nullopt;
    const std::string backend = settings::value<std::string>(cfg, keys::OCR_BACKEND, Reader::SeasonReroll);
    const std::string failed = "OCR 后端 " + backend + " 无法使用，无法开始运行: ";
    try {
        st.ocr = make_reader(backend);
    } catch (const OcrError& e) {
        return failed + e.what();
    }
    if (auto lack = st.ocr->backend().missing()) {
        st.ocr.reset();
        return failed + *lack;
    }
    return std::nullopt;
}

void season_reroll_step(const Document& cfg, const cv::Mat& frame, GameState state,
                        const StateDetector& detector, OcrState& st, const SeasonRerollHooks& hooks,
                        double sr_delay) {
    if (!st.ocr)
        st.ocr =
            hooks.make_reader(settings::value<std::string>(cfg, keys::OCR_BACKEND, Reader::SeasonReroll));
    Step(cfg, frame, state, detector, st, hooks, sr_delay, read_season_keywords(cfg)).run();
}

}  // namespace kestrow
