#include "core/config/settings_write.h"

namespace kestrow::settings {

namespace {

// Exactly the same value, number kinds included: a real where a whole number was
// stored is a change of the file.
bool same_value(const Json& a, const Json& b) {
    return a.type() == b.type() && a.dump() == b.dump();
}

// The node at `path` in `data`, making objects on the way (as Document::set does).
Json& node_at(Json& data, const KeyPath& path) {
    Json* node = &data;
    for (const auto& step : path) {
        if (!node->is_object()) *node = Json::object();
        node = &(*node)[step];
    }
    return *node;
}

Written answer(const Key& key, std::string member, WriteOutcome outcome) {
    return {key, std::move(member), outcome, std::nullopt};
}

Written refused(const Key& key, std::string member, std::string why) {
    return {key, std::move(member), WriteOutcome::Refused, std::move(why)};
}

}  // namespace

std::string Written::text() const {
    return member.empty() ? key.text() : key.text() + "." + member;
}

Written write(Json& data, const Key& key, Json value) {
    const Setting* row = find(key);
    if (!row) return refused(key, {}, "不是已知的配置项");
    if (!row->check(value)) return refused(key, {}, refusal(key, value).value_or(std::string()));
    if (const auto now = stored(data, key); now && same_value(*now, value))
        return answer(key, {}, WriteOutcome::Unchanged);
    node_at(data, key.path()) = std::move(value);
    return answer(key, {}, WriteOutcome::Changed);
}

Written write(Document& doc, const Key& key, Json value) {
    return doc.write([&](Json& data) { return write(data, key, std::move(value)); });
}

Written write_member(Json& data, const Key& key, const std::string& member, Json value) {
    const Setting* row = find(key);
    if (!row || row->type != Type::Object) return refused(key, member, "不是可以逐项写入的对象");
    Json& object = node_at(data, key.path());
    bool changed = false;
    if (!object.is_object()) {
        object = Json::object();
        changed = true;
    }
    const auto it = object.find(member);
    if (it != object.end() && same_value(*it, value))
        return answer(key, member, changed ? WriteOutcome::Changed : WriteOutcome::Unchanged);
    object[member] = std::move(value);
    return answer(key, member, WriteOutcome::Changed);
}

Written ensure_object(Json& data, const Key& key) {
    const Setting* row = find(key);
    if (!row || row->type != Type::Object) return refused(key, {}, "不是对象配置项");
    if (const auto now = stored(data, key); now && now->is_object())
        return answer(key, {}, WriteOutcome::Unchanged);
    return write(data, key, Json::object());
}

}  // namespace kestrow::settings
