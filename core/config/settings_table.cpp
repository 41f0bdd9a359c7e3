#include "core/config/settings_table.h"

#include <algorithm>
#include <cmath>

#include "core/config/display_tables.h"
#include "core/config/method_name.h"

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
        {CARD_HAND, Type::Object, is_object, {required(R::Run)}},
        {COMBAT, Type::Object, is_object, {required(R::Run)}},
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
         {use(R::SeasonReroll, season_target), use(R::SettingsPage, season_target)}},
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
        {OCR_BUFF_REGION, Type::Region, is_region, {use(R::SettingsPage, Json::array({100, 300, 800, 300}))}},
        {OCR_BUFF_OCR_KEYWORD, Type::Text, is_text, {use(R::SettingsPage, "")}},
        // Seconds without progress before a run counts as stuck; 0 turns the watchdog off.
        {WATCHDOG_STUCK_SECONDS, Type::Real, is_seconds, {use(R::Watchdog, 180), use(R::SettingsPage, 180)}},
        // The Android package restarted when a device run is stuck; empty restarts
        // nothing. Whether a text is a package name is the adb client's to say.
        {WATCHDOG_RESTART_PACKAGE, Type::Text, is_text, {use(R::Watchdog, ""), use(R::SettingsPage, "")}},
        {NOTIFY_WEBHOOK_URL, Type::Text, is_text, {use(R::Notifier, ""), use(R::SettingsPage, "")}},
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
    return row && row->check(value);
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
