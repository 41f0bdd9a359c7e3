#include "core/config/settings_table.h"

#include <algorithm>
#include <cmath>

#include <QString>

#include "core/config/display_tables.h"
#include "core/config/method_name.h"
#include "core/config/value_checks.h"

namespace kestrow::settings {

namespace {

bool is_object(const Json& v) {
    return v.is_object();
}
bool is_text(const Json& v) {
    return v.is_string();
}
bool is_boolean(const Json& v) {
    return v.is_boolean();
}
bool is_number(const Json& v) {
    return v.is_number();
}
bool is_numbers(const Json& v, std::size_t n) {
    return v.is_array() && v.size() == n &&
           std::all_of(v.begin(), v.end(), [](const Json& e) { return e.is_number(); });
}
bool is_number_pair(const Json& v) {
    return is_numbers(v, 2);
}
bool is_region(const Json& v) {
    return is_numbers(v, 4);
}
bool is_text_list(const Json& v) {
    return v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& e) { return e.is_string(); });
}
bool is_pair_list(const Json& v) {
    return v.is_array() && std::all_of(v.begin(), v.end(), is_number_pair);
}
bool is_count(const Json& v) {
    return v.is_number_integer() && v.get<long long>() >= 0;
}
bool is_seconds(const Json& v) {
    return v.is_number() && std::isfinite(v.get<double>()) && v.get<double>() >= 0;
}
// A number of restarts: a whole number up to 1000 (written 3 or 3.0).
bool is_restart_count(const Json& v) {
    return (v.is_number_integer() || (v.is_number() && std::floor(v.get<double>()) == v.get<double>())) &&
           is_seconds(v) && v.get<double>() <= 1000;
}

bool is_port(const Json& v) {
    return v.is_number_integer() && v.get<long long>() >= 1 && v.get<long long>() <= 65535;
}
// "HH:MM" on a 24-hour clock, or empty for none.
bool is_clock_time(const Json& v) {
    if (!v.is_string()) return false;
    const std::string t = v.get<std::string>();
    if (t.empty()) return true;
    if (t.size() != 5 || t[2] != ':') return false;
    for (int i : {0, 1, 3, 4})
        if (t[static_cast<std::size_t>(i)] < '0' || t[static_cast<std::size_t>(i)] > '9') return false;
    return std::stoi(t.substr(0, 2)) < 24 && std::stoi(t.substr(3, 2)) < 60;
}

std::optional<std::string> refuse_package(const Json& v) {
    const auto& text = v.get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;  // no restart
    return package_name_problem(text);
}
std::optional<std::string> refuse_webhook(const Json& v) {
    return webhook_url_problem(v.get_ref<const std::string&>());
}
std::optional<std::string> refuse_blank_target(const Json& v) {
    if (!QString::fromStdString(v.get_ref<const std::string&>()).trimmed().isEmpty()) return std::nullopt;
    return std::string("目标关键词为空（空关键词会匹配任意文字），赛季图初始刷取无法开始");
}
std::optional<std::string> refuse_scan_region(const Json& v) {
    return scan_region_problem(v[0].get<double>(), v[1].get<double>(), v[2].get<double>(),
                               v[3].get<double>());
}

// What a value of the wrong type is, as the reason for its refusal.
std::string type_problem(Type type) {
    switch (type) {
        case Type::Object:
            return "不是对象";
        case Type::Text:
            return "不是文本";
        case Type::Boolean:
            return "不是 true 或 false";
        case Type::WholeNumber:
            return "不是整数";
        case Type::Real:
            return "不是有效的数字";
        case Type::WholePair:
            return "不是 [x, y]";
        case Type::Region:
            return "不是 [x, y, 宽, 高]";
        case Type::TextList:
            return "不是文本列表";
        case Type::PairList:
            return "不是 [x, y] 列表";
    }
    return "类型不对";
}

ReaderDefault use(Reader who, Json value) {
    return {who, Absent::UseDefault, std::move(value), std::nullopt};
}
ReaderDefault per_server(Reader who, Json other, Json global) {
    return {who, Absent::UseDefault, std::move(other), std::move(global)};
}
ReaderDefault required(Reader who) {
    return {who, Absent::Required, Json(), std::nullopt};
}
ReaderDefault nothing(Reader who) {
    return {who, Absent::Nothing, Json(), std::nullopt};
}

Json words(std::initializer_list<const char*> list) {
    Json out = Json::array();
    for (const char* w : list)
        out.push_back(w);
    return out;
}

Json room_priority_default() {
    Json out = Json::array();
    for (auto name : DEFAULT_ROOM_PRIORITY)
        out.push_back(std::string(name));
    return out;
}

std::vector<Setting> make_table() {
    using namespace keys;
    using R = Reader;
    const Json season_target = "移除2张所选卡牌";
    // Every reader of a method setting takes the method's own default.
    const Json capture_default = std::string(screencap::CAPTURE_METHODS.value_of(screencap::DEFAULT));
    const Json input_default = std::string(input::INPUT_METHODS.value_of(input::DEFAULT));
    const Json ocr_default = std::string(OCR_METHODS.value_of(OCR_METHODS.fallback));
    return {
        // The pages' profile is the global server's; the run loop and kestrow-cli look
        // for templates of the CN server. Pixel rules take the stored value only (the
        // shared rule file when it is absent), and the season reroll and the pages
        // compare it with "templates_global" (see global_server).
        {TEMPLATE_PROFILE,
         Type::Text,
         is_text,
         {use(R::Profile, "templates_global"), use(R::Run, "templates_cn"), use(R::Cli, "templates_cn"),
          nothing(R::SeasonReroll), nothing(R::SettingsPage), nothing(R::DebugGrabber)}},
        {GAME, Type::Object, is_object, {required(R::Run)}},
        // The base resolution until the first frame is captured.
        {RESOLUTION, Type::WholePair, is_number_pair, {required(R::Run)}},
        {CAPTURE_METHOD,
         Type::Text,
         is_text,
         {use(R::Run, capture_default), use(R::DebugGrabber, capture_default),
          use(R::SettingsPage, capture_default), use(R::RunPage, capture_default),
          use(R::Cli, capture_default)}},
        {INPUT_BACKEND,
         Type::Text,
         is_text,
         {use(R::Run, input_default), use(R::SettingsPage, input_default), use(R::RunPage, input_default),
          use(R::Cli, input_default)}},
        // The methods a window target returns to when a device target leaves them.
        {PREV_INPUT_BACKEND,
         Type::Text,
         is_text,
         {use(R::RunPage, input_default), use(R::Cli, input_default)}},
        {PREV_CAPTURE_METHOD,
         Type::Text,
         is_text,
         {use(R::RunPage, capture_default), use(R::Cli, capture_default)}},
        {MISSION, Type::Text, is_text, {use(R::Run, "zero_system"), use(R::RunPage, "zero_system")}},
        {MODE, Type::Text, is_text, {use(R::SettingsPage, "pc")}},
        {RETREAT_ON_FIRST_FLOOR,
         Type::Boolean,
         is_boolean,
         {use(R::Run, false), use(R::StateActions, false), use(R::SettingsPage, false)}},
        {PREVENT_LOCK, Type::Boolean, is_boolean, {use(R::Run, true), use(R::SettingsPage, true)}},
        {KEEP_MOUSE,
         Type::Boolean,
         is_boolean,
         {use(R::Run, false), use(R::SettingsPage, false), use(R::Cli, false)}},
        {CODEX_USE_BTN1, Type::Boolean, is_boolean, {use(R::Run, true), use(R::SettingsPage, true)}},
        {ROOM_PRIORITY,
         Type::TextList,
         is_text_list,
         {use(R::StateActions, room_priority_default()), use(R::SettingsPage, room_priority_default())}},
        // The Settings page shows exactly the members present.
        {CLICK_POINTS, Type::Object, is_object, {required(R::Run), nothing(R::SettingsPage)}},
        // The buff choice clicks the centre of this region when it is present.
        {BUFF_FIRST_REGION, Type::Region, is_region, {nothing(R::StateActions)}},
        // Template name -> [dx, dy]: a click on that template's position moves by it.
        {CLICK_OFFSETS, Type::Object, is_object, {use(R::Run, Json::object())}},
        // Neither is read by any run: the game's own auto-battle plays the battles.
        {CARD_HAND, Type::Object, is_object, {}},
        {COMBAT, Type::Object, is_object, {}},
        {MAX_TURNS_PER_BATTLE, Type::WholeNumber, is_number, {nothing(R::SettingsPage)}},
        {CARD_PLAY_DELAY, Type::Real, is_number, {nothing(R::SettingsPage)}},
        {TARGET_DELAY, Type::Real, is_number, {nothing(R::SettingsPage)}},
        {END_TURN_DELAY, Type::Real, is_number, {nothing(R::SettingsPage)}},
        {TIMING, Type::Object, is_object, {required(R::Run)}},
        // The pause when a state has no action and while the buff choice cools down.
        {SCREENSHOT_INTERVAL, Type::Real, is_number, {required(R::StateActions), nothing(R::SettingsPage)}},
        // After each handled state and each codex click; required after a battle
        // victory. A value of the wrong type falls back to the run loop's default.
        {POST_CLICK_WAIT,
         Type::Real,
         is_number,
         {use(R::Run, 1.0), required(R::StateActions), use(R::SettingsPage, 1.0)}},
        // Whole, but stored as a real once the Settings page has saved it.
        {STATE_CHECK_RETRIES, Type::WholeNumber, is_number, {nothing(R::SettingsPage)}},
        {OCR_BACKEND,
         Type::Text,
         is_text,
         {use(R::SeasonReroll, ocr_default), use(R::SettingsPage, ocr_default), use(R::Cli, ocr_default)}},
        // The Settings page shows what the season reroll would use, so that its first
        // save writes that rather than an empty value.
        {OCR_KEYWORD,
         Type::Text,
         is_text,
         {use(R::SeasonReroll, season_target), use(R::SettingsPage, season_target)},
         refuse_blank_target},
        {OCR_ENTRY_KEYWORDS,
         Type::TextList,
         is_text_list,
         {per_server(R::SeasonReroll, words({""}), words({"M"})),
          per_server(R::SettingsPage, words({""}), words({"M"}))}},
        {OCR_EXIT_KEYWORDS,
         Type::TextList,
         is_text_list,
         {per_server(R::SeasonReroll, words({"ESC", "返回", "关闭"}), words({"ESC", "退出", "_J"})),
          per_server(R::SettingsPage, words({"ESC", "返回", "关闭"}), words({"ESC", "退出", "_J"}))}},
        {OCR_EXIT_KEYWORD_OFFSETS,
         Type::PairList,
         is_pair_list,
         {use(R::SeasonReroll, Json::array()), use(R::SettingsPage, Json::array())}},
        // The part of the game area (1920x1080 base) the buff scan reads; absent: all of it.
        {OCR_BUFF_REGION,
         Type::Region,
         is_region,
         {nothing(R::SeasonReroll), use(R::SettingsPage, Json::array({0, 0, 1920, 1080}))},
         refuse_scan_region},
        {OCR_BUFF_OCR_KEYWORD, Type::Text, is_text, {use(R::SettingsPage, "")}},
        // Seconds a season reroll may go without reaching the season map before it
        // ends; 0: no bound.
        {OCR_SEASON_MAP_SECONDS,
         Type::Real,
         is_seconds,
         {use(R::SeasonReroll, 60), use(R::SettingsPage, 60)}},
        // Seconds without progress before a run counts as stuck; 0 turns the watchdog off.
        {WATCHDOG_STUCK_SECONDS, Type::Real, is_seconds, {use(R::Watchdog, 180), use(R::SettingsPage, 180)}},
        // The Android package restarted when a device run is stuck; empty restarts
        // nothing. A text that is no Android package name never reaches the device's shell.
        {WATCHDOG_RESTART_PACKAGE,
         Type::Text,
         is_text,
         {use(R::Watchdog, ""), use(R::SettingsPage, "")},
         refuse_package},
        // How long a screen the run gives no clicks may keep moving before it counts as
        // stuck all the same: a battle (it may last minutes), and any other such screen
        // (a loading screen with its spinner).
        {WATCHDOG_BATTLE_SECONDS, Type::Real, is_seconds, {use(R::Watchdog, 900), use(R::SettingsPage, 900)}},
        {WATCHDOG_LOADING_SECONDS,
         Type::Real,
         is_seconds,
         {use(R::Watchdog, 300), use(R::SettingsPage, 300)}},
        // Restarts of the game with no run completed between them before the run ends
        // as stuck.
        {WATCHDOG_MAX_RESTARTS,
         Type::WholeNumber,
         is_restart_count,
         {use(R::Watchdog, 3), use(R::SettingsPage, 3)}},
        // Empty: no webhook. Only http and https addresses with a host are posted to.
        {NOTIFY_WEBHOOK_URL,
         Type::Text,
         is_text,
         {use(R::Notifier, ""), use(R::SettingsPage, "")},
         refuse_webhook},
        // Stop conditions of a run, read at its start: after this many runs (0: no
        // limit), after this many minutes of running (pauses left out; 0: no limit), at
        // this clock time ("HH:MM"; empty: none).
        {STOP_MAX_RUNS,
         Type::WholeNumber,
         is_count,
         {use(R::Run, 0), use(R::SettingsPage, 0), use(R::Cli, 0)}},
        {STOP_MAX_MINUTES, Type::Real, is_seconds, {use(R::Run, 0), use(R::SettingsPage, 0), use(R::Cli, 0)}},
        {STOP_AT, Type::Text, is_clock_time, {use(R::Run, ""), use(R::SettingsPage, "")}},
        // The window starts a run at this clock time each day ("HH:MM"; empty: never).
        {SCHEDULE_START_AT, Type::Text, is_clock_time, {use(R::RunPage, ""), use(R::SettingsPage, "")}},
        // The webhook body's shape (generic, discord, telegram, serverchan, bark,
        // dingtalk) and the events that notify.
        {NOTIFY_PRESET, Type::Text, is_text, {use(R::Notifier, "generic"), use(R::SettingsPage, "generic")}},
        {NOTIFY_EVENTS,
         Type::TextList,
         is_text_list,
         {use(R::Notifier, words({"run_ended", "stuck", "target_found"})),
          use(R::SettingsPage, words({"run_ended", "stuck", "target_found"}))}},
        // The status page in the browser: off unless enabled; on the loopback address
        // unless another is set; every request carries the token (generated when the
        // page is first enabled).
        {STATUS_PAGE_ENABLED,
         Type::Boolean,
         is_boolean,
         {use(R::RunPage, false), use(R::SettingsPage, false)}},
        {STATUS_PAGE_ADDRESS,
         Type::Text,
         is_text,
         {use(R::RunPage, "127.0.0.1"), use(R::SettingsPage, "127.0.0.1")}},
        {STATUS_PAGE_PORT, Type::WholeNumber, is_port, {use(R::RunPage, 8765), use(R::SettingsPage, 8765)}},
        {STATUS_PAGE_TOKEN, Type::Text, is_text, {use(R::RunPage, ""), use(R::SettingsPage, "")}},
        // The run journal's bounds: the frames kept and their megabytes; 0 frames keeps none.
        {JOURNAL_MAX_FRAMES, Type::WholeNumber, is_count, {use(R::Run, 200)}},
        {JOURNAL_MAX_MEGABYTES, Type::Real, is_seconds, {use(R::Run, 200)}},
    };
}

}  // namespace

KeyPath Key::path() const {
    if (section.empty()) return {std::string(name)};
    return {std::string(section), std::string(name)};
}

std::string Key::text() const {
    return key_path_text(path());
}

const ReaderDefault* Setting::reader(Reader who) const {
    for (const auto& r : readers)
        if (r.reader == who) return &r;
    return nullptr;
}

const std::vector<Setting>& table() {
    static const std::vector<Setting> rows = make_table();
    return rows;
}

const Setting* find(const Key& key) {
    for (const auto& row : table())
        if (row.key == key) return &row;
    return nullptr;
}

ConfigKeyError missing(const Key& key) {
    return ConfigKeyError(key.text(), "缺少配置项 " + key.text());
}

Absent absent_rule(const Key& key, Reader who) {
    const Setting* row = find(key);
    const ReaderDefault* r = row ? row->reader(who) : nullptr;
    return r ? r->absent : Absent::Nothing;
}

std::optional<Json> default_of(const Key& key, Reader who, bool global) {
    const Setting* row = find(key);
    const ReaderDefault* r = row ? row->reader(who) : nullptr;
    if (!r || r->absent != Absent::UseDefault) return std::nullopt;
    return global && r->global ? *r->global : r->value;
}

bool accepts(const Key& key, const Json& value) {
    const Setting* row = find(key);
    return row && !refusal(key, value);
}

std::optional<std::string> refusal(const Key& key, const Json& value) {
    const Setting* row = find(key);
    if (!row) return std::string("不是已知的配置项");
    if (!row->check(value)) return type_problem(row->type);
    if (row->refuse) return row->refuse(value);
    return std::nullopt;
}

std::optional<Json> stored(const Document& doc, const Key& key) {
    return doc.find(key.path());
}

std::optional<Json> stored(const Json& data, const Key& key) {
    const Json* node = &data;
    for (const auto& step : key.path()) {
        if (!node->is_object()) return std::nullopt;
        const auto it = node->find(step);
        if (it == node->end()) return std::nullopt;
        node = &*it;
    }
    return *node;
}

std::optional<std::string> stored_text(const Document& doc, const Key& key) {
    const auto found = stored(doc, key);
    if (found && found->is_string()) return found->get<std::string>();
    return std::nullopt;
}

std::optional<Json> shown(const Document& doc, const Key& key, Reader who, bool global) {
    if (auto found = stored(doc, key)) return found;
    return default_of(key, who, global);
}

std::vector<KeyPath> required_keys(std::initializer_list<Reader> readers) {
    std::vector<KeyPath> out;
    for (const auto& row : table()) {
        const bool needed = std::any_of(readers.begin(), readers.end(), [&](Reader who) {
            const ReaderDefault* r = row.reader(who);
            return r && r->absent == Absent::Required;
        });
        if (needed) out.push_back(row.key.path());
    }
    return out;
}

bool global_server(const Document& doc) {
    return stored_text(doc, keys::TEMPLATE_PROFILE) == "templates_global";
}

}  // namespace kestrow::settings
