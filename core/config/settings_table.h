#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/document.h"

// The settings table: every key of config.json that the program reads, written once
// with its type, the check a stored value must pass, and what each reader does when
// the key is absent. Readers differ on purpose (the run loop's template folder is the
// CN server's while the pages' profile is the global one; a turn fails without
// timing.screenshot_interval while the Settings page shows an empty box for it), so
// the table keeps one default per reader instead of one per key. Every read goes
// through here; no reader types a default of its own.
namespace kestrow::settings {

// A key: a top-level member (`section` empty) or a member of a top-level object.
struct Key {
    std::string_view section;
    std::string_view name;

    KeyPath path() const;
    std::string text() const;  // "game.capture_method"
    friend constexpr bool operator==(const Key&, const Key&) = default;
};

// Who reads the document.
enum class Reader {
    Profile,       // ConfigManager::profile: the pages' server and template folder
    Run,           // the worker: its set-up, its turns, codex synthesis
    StateActions,  // the worker's action for each game state
    SeasonReroll,  // the season-map reroll
    Watchdog,      // the progress watchdog
    RunPage,       // the Run page's mission and method switches
    SettingsPage,  // what the Settings page shows for a key
    DebugGrabber,  // the Debug page's frame grabber and rule diagnosis
    Notifier,      // the end-of-run notice of the window and of kestrow-cli run
    Cli,           // kestrow-cli's commands
};

// What a reader does with an absent key.
enum class Absent {
    UseDefault,  // takes the reader's default
    Required,    // fails with ConfigKeyError naming the key
    Nothing,     // takes nothing: the stored value only (an empty box, no rule file, ...)
};

enum class Type { Object, Text, Boolean, WholeNumber, Real, WholePair, Region, TextList, PairList };

struct ReaderDefault {
    Reader reader;
    Absent absent;
    Json value;                  // the default, with Absent::UseDefault
    std::optional<Json> global;  // the default on the global server, where it differs
};

struct Setting {
    Key key;
    Type type;
    bool (*check)(const Json&);  // a stored value a reader takes as it is
    std::vector<ReaderDefault> readers;
    // Why a value that passes `check` is still refused by its readers (a text that is
    // no package name, an address nothing is posted to); nothing when it is taken.
    std::optional<std::string> (*refuse)(const Json&) = nullptr;

    const ReaderDefault* reader(Reader who) const;  // nothing: `who` does not read the key
};

// Every row, in document order (the order required keys are reported in).
const std::vector<Setting>& table();
// The row of `key`, or nothing for a key the table does not hold.
const Setting* find(const Key& key);

namespace keys {
inline constexpr Key TEMPLATE_PROFILE{"", "template_profile"};
inline constexpr Key GAME{"", "game"};
inline constexpr Key RESOLUTION{"game", "resolution"};
inline constexpr Key CAPTURE_METHOD{"game", "capture_method"};
inline constexpr Key INPUT_BACKEND{"game", "input_backend"};
inline constexpr Key PREV_INPUT_BACKEND{"game", "prev_input_backend"};
inline constexpr Key PREV_CAPTURE_METHOD{"game", "prev_capture_method"};
inline constexpr Key MISSION{"game", "mission"};
inline constexpr Key MODE{"game", "mode"};
inline constexpr Key RETREAT_ON_FIRST_FLOOR{"game", "retreat_on_first_floor"};
inline constexpr Key PREVENT_LOCK{"game", "prevent_lock"};
inline constexpr Key KEEP_MOUSE{"debug", "keep_mouse"};
inline constexpr Key CODEX_USE_BTN1{"", "codex_use_btn1"};
inline constexpr Key ROOM_PRIORITY{"", "room_priority"};
inline constexpr Key CLICK_POINTS{"", "click_points"};
inline constexpr Key BUFF_FIRST_REGION{"click_points", "buff_first_region"};
inline constexpr Key CLICK_OFFSETS{"", "click_offsets"};
inline constexpr Key CARD_HAND{"", "card_hand"};
inline constexpr Key COMBAT{"", "combat"};
inline constexpr Key MAX_TURNS_PER_BATTLE{"combat", "max_turns_per_battle"};
inline constexpr Key CARD_PLAY_DELAY{"combat", "card_play_delay"};
inline constexpr Key TARGET_DELAY{"combat", "target_delay"};
inline constexpr Key END_TURN_DELAY{"combat", "end_turn_delay"};
inline constexpr Key TIMING{"", "timing"};
inline constexpr Key SCREENSHOT_INTERVAL{"timing", "screenshot_interval"};
inline constexpr Key POST_CLICK_WAIT{"timing", "post_click_wait"};
inline constexpr Key STATE_CHECK_RETRIES{"timing", "state_check_retries"};
inline constexpr Key OCR_BACKEND{"ocr", "backend"};
inline constexpr Key OCR_KEYWORD{"ocr", "keyword"};
inline constexpr Key OCR_ENTRY_KEYWORDS{"ocr", "entry_keywords"};
inline constexpr Key OCR_EXIT_KEYWORDS{"ocr", "exit_keywords"};
inline constexpr Key OCR_EXIT_KEYWORD_OFFSETS{"ocr", "exit_keyword_offsets"};
inline constexpr Key OCR_BUFF_REGION{"ocr", "buff_region"};
inline constexpr Key OCR_BUFF_OCR_KEYWORD{"ocr", "buff_ocr_keyword"};
inline constexpr Key OCR_SEASON_MAP_SECONDS{"ocr", "season_map_seconds"};
inline constexpr Key WATCHDOG_STUCK_SECONDS{"watchdog", "stuck_seconds"};
inline constexpr Key WATCHDOG_RESTART_PACKAGE{"watchdog", "restart_package"};
inline constexpr Key WATCHDOG_BATTLE_SECONDS{"watchdog", "battle_seconds"};
inline constexpr Key WATCHDOG_LOADING_SECONDS{"watchdog", "loading_seconds"};
inline constexpr Key WATCHDOG_MAX_RESTARTS{"watchdog", "max_restarts"};
inline constexpr Key NOTIFY_WEBHOOK_URL{"notify", "webhook_url"};
// Stop conditions, the daily start, what notifies and how the webhook's body looks.
inline constexpr Key STOP_MAX_RUNS{"stop", "max_runs"};
inline constexpr Key STOP_MAX_MINUTES{"stop", "max_minutes"};
inline constexpr Key STOP_AT{"stop", "at"};
inline constexpr Key SCHEDULE_START_AT{"schedule", "start_at"};
inline constexpr Key NOTIFY_PRESET{"notify", "preset"};
inline constexpr Key NOTIFY_EVENTS{"notify", "events"};
// The optional status page in the browser.
inline constexpr Key STATUS_PAGE_ENABLED{"status_page", "enabled"};
inline constexpr Key STATUS_PAGE_ADDRESS{"status_page", "address"};
inline constexpr Key STATUS_PAGE_PORT{"status_page", "port"};
inline constexpr Key STATUS_PAGE_TOKEN{"status_page", "token"};
// The run journal's bounds.
inline constexpr Key JOURNAL_MAX_FRAMES{"journal", "max_frames"};
inline constexpr Key JOURNAL_MAX_MEGABYTES{"journal", "max_megabytes"};
}  // namespace keys

// The error of a required read: "缺少配置项 timing.post_click_wait".
ConfigKeyError missing(const Key& key);

// How `who` treats an absent `key`; Absent::Nothing when `who` does not read it.
Absent absent_rule(const Key& key, Reader who);

// The default of `who` for `key` (on the global server when `global`); nothing when
// that reader has none.
std::optional<Json> default_of(const Key& key, Reader who, bool global = false);

// The default of `who` for `key` as T; ConfigKeyError naming the key when it has none.
template <class T>
T default_value(const Key& key, Reader who, bool global = false);

// Whether a stored value passes the key's check (its type and its refusal).
bool accepts(const Key& key, const Json& value);

// Why the readers of `key` refuse `value`, in the words the log and the Settings page
// show ("不是文本", "第 4 个字符不是英文字母、数字、下划线或点"); nothing when they take it.
std::optional<std::string> refusal(const Key& key, const Json& value);

// The stored value, or nothing when absent.
std::optional<Json> stored(const Document& doc, const Key& key);
std::optional<Json> stored(const Json& data, const Key& key);

// The stored value when it is a text, else nothing.
std::optional<std::string> stored_text(const Document& doc, const Key& key);

// What `who` shows for `key`: the stored value, else its default, else nothing.
std::optional<Json> shown(const Document& doc, const Key& key, Reader who, bool global = false);

// The value `who` reads as T: the stored value when it is of T's kind, else the
// reader's default. A reader that requires the key (or has no default) gets
// ConfigKeyError naming it when the key is absent.
template <class T>
T value(const Document& doc, const Key& key, Reader who, bool global = false) {
    const auto def = default_of(key, who, global);
    if (!def) return doc.require<T>(key.path());
    return doc.value<T>(key.path(), def->get<T>());
}

template <class T>
T default_value(const Key& key, Reader who, bool global) {
    const auto def = default_of(key, who, global);
    if (!def) throw missing(key);
    return def->get<T>();
}

// The keys that any of `readers` require, in document order.
std::vector<KeyPath> required_keys(std::initializer_list<Reader> readers);

// The season reroll and the pages that show its defaults treat the document as the
// global server's only when template_profile is exactly "templates_global".
bool global_server(const Document& doc);

}  // namespace kestrow::settings
