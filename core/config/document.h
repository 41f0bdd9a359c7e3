#pragma once

#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrow {

// Members keep their order, so unknown keys survive a load and a save in place.
using Json = nlohmann::ordered_json;

// A key path from the top of the document, e.g. {"timing", "post_click_wait"}.
using KeyPath = std::vector<std::string>;

std::string key_path_text(const KeyPath& path);  // "timing.post_click_wait"

// Raised by Document::require when a required key is absent or has the wrong
// type. The worker's turn handler catches it; nothing else lets it through.
class ConfigKeyError : public std::runtime_error {
  public:
    ConfigKeyError(std::string key, const std::string& what)
        : std::runtime_error(what), key_(std::move(key)) {}
    const std::string& key() const { return key_; }

  private:
    std::string key_;
};

// The configuration document. Every read and write of the JSON tree goes through
// the document's own lock, so the worker may read while a page writes.
class Document {
  public:
    explicit Document(Json data = Json::object()) : data_(std::move(data)) {}

    // Runs f(const Json&) under the lock and returns its result.
    template <class F>
    auto read(F&& f) const {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(std::as_const(data_));
    }

    // Runs f(Json&) under the lock and returns its result.
    template <class F>
    auto write(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(data_);
    }

    Json snapshot() const;

    // The value at `path`, or nothing when a step is missing or not an object.
    std::optional<Json> find(const KeyPath& path) const;
    bool contains(const KeyPath& path) const { return find(path).has_value(); }

    // The value at `path` converted to T; `def` when absent or not convertible.
    template <class T>
    T value(const KeyPath& path, T def) const {
        auto found = find(path);
        if (!found) return def;
        try {
            if constexpr (std::is_same_v<T, bool>) {
                if (!found->is_boolean()) return def;
            } else if constexpr (std::is_arithmetic_v<T>) {
                if (!found->is_number()) return def;
            } else if constexpr (std::is_same_v<T, std::string>) {
                if (!found->is_string()) return def;
            }
            return found->template get<T>();
        } catch (const nlohmann::json::exception&) {
            return def;
        }
    }

    // The value at `path` converted to T; throws ConfigKeyError naming the key when
    // it is absent or not convertible.
    template <class T>
    T require(const KeyPath& path) const {
        auto found = find(path);
        if (!found) throw ConfigKeyError(key_path_text(path), "缺少配置项 " + key_path_text(path));
        try {
            if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
                if (!found->is_number())
                    throw nlohmann::json::type_error::create(302, "not a number", nullptr);
            }
            return found->template get<T>();
        } catch (const nlohmann::json::exception& e) {
            throw ConfigKeyError(key_path_text(path),
                                 "配置项 " + key_path_text(path) + " 类型错误: " + e.what());
        }
    }

    // Sets the value at `path`, creating missing objects on the way. Unchecked: the
    // program writes a setting by its key (settings::write, settings_write.h); this raw
    // form is for documents that tests and tools put together.
    void set(const KeyPath& path, Json value);

    // The document in its file format: two-space indentation, members in order,
    // non-ASCII characters as themselves, no line break at the end.
    std::string dump() const;

  private:
    mutable std::mutex mutex_;
    Json data_;
};

// Formats a JSON value the way the configuration file is written.
std::string dump_document(const Json& json);

}  // namespace kestrow
