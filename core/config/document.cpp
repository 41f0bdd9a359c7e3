#include "core/config/document.h"

namespace kestrow {

std::string key_path_text(const KeyPath& path) {
    std::string text;
    for (const auto& key : path) {
        if (!text.empty()) text += '.';
        text += key;
    }
    return text;
}

Json Document::snapshot() const {
    std::lock_guard lock(mutex_);
    return data_;
}

std::optional<Json> Document::find(const KeyPath& path) const {
    std::lock_guard lock(mutex_);
    const Json* node = &data_;
    for (const auto& key : path) {
        if (!node->is_object()) return std::nullopt;
        auto it = node->find(key);
        if (it == node->end()) return std::nullopt;
        node = &*it;
    }
    return *node;
}

void Document::set(const KeyPath& path, Json value) {
    std::lock_guard lock(mutex_);
    Json* node = &data_;
    for (const auto& key : path) {
        if (!node->is_object()) *node = Json::object();
        node = &(*node)[key];
    }
    *node = std::move(value);
}

std::string Document::dump() const {
    std::lock_guard lock(mutex_);
    return dump_document(data_);
}

std::string dump_document(const Json& json) {
    // Strings that came from a parse are valid UTF-8; replacing is only a guard so
    // that a save can never throw half-way.
    return json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kestrow
