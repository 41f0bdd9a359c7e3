#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/config/document.h"
#include "core/config/paths.h"
#include "core/config/settings_write.h"

namespace kestrow {

// Why a load or a save failed, in words for the operator.
struct ConfigError {
    std::string message;  // names the file and, for a parse error, the line and column

    const std::string& what() const { return message; }
};

// A top-level object of the document, reached through the document's lock.
class Section {
  public:
    Section(std::shared_ptr<Document> doc, std::string name) : doc_(std::move(doc)), name_(std::move(name)) {}

    template <class T>
    T value(std::string_view key, T def) const {
        return doc_->value<T>({name_, std::string(key)}, std::move(def));
    }
    // Writes member `key` through the settings table (settings::write).
    settings::Written set(std::string_view key, Json value) {
        return settings::write(*doc_, settings::Key{name_, key}, std::move(value));
    }
    Json snapshot() const { return doc_->find({name_}).value_or(Json::object()); }
    const std::string& name() const { return name_; }

  private:
    std::shared_ptr<Document> doc_;
    std::string name_;
};

// Loads and saves config.json. The current document is held by a shared pointer:
// a reload swaps in a new document and leaves the old one to whoever still holds
// it (a running worker keeps the document it started with).
class ConfigManager {
  public:
    // Keeps the path, starts with an empty document and loads. A failed load leaves
    // the empty document and is reported by last_error().
    explicit ConfigManager(std::filesystem::path path = CONFIG_PATH(), bool packaged = true);

    const std::filesystem::path path;

    // The current document.
    std::shared_ptr<Document> data() const;

    // First-run copy of the built-in default (when packaged), then read and parse the
    // file. On success the new document replaces the current one and is returned; on
    // failure the current document stays and nothing is returned.
    std::shared_ptr<Document> load();
    std::shared_ptr<Document> reload() { return load(); }

    // Writes the current document to a temporary file beside config.json and renames
    // it over the old one. False (and last_error()) on failure; the file is unchanged.
    // Refused while no load has succeeded (the empty stand-in document is nobody's
    // choice) and while the file on disk exists but cannot be read or parsed: such a
    // file is the operator's, and is never overwritten.
    bool save();

    // Writes `value` at `key` in the current document, through the settings table
    // (settings::write: refused when the key's check refuses it, unchanged when equal
    // to the stored value). Nothing is saved: save() writes the file.
    settings::Written write(const settings::Key& key, Json value);

    // The top-level object `name`; an empty object is inserted first when absent.
    Section section(const std::string& name);

    std::string profile() const;
    void set_profile(const std::string& name);
    std::filesystem::path profile_dir(std::string_view name = {}) const;
    int template_count(std::string_view name = {}) const;

    std::optional<ConfigError> last_error() const;

  private:
    bool packaged_;
    mutable std::mutex mutex_;
    std::shared_ptr<Document> data_;
    bool loaded_ = false;  // data_ came from a successful load
    std::optional<ConfigError> last_error_;

    void set_error(std::optional<ConfigError> error);
    std::optional<ConfigError> save_refusal() const;
};

// Reads and parses a configuration file without any first-run copy. Used by load
// and by tools that must not create files.
std::shared_ptr<Document> read_config_file(const std::filesystem::path& path, ConfigError* error);

// Copies the built-in default document to `path` (creating its folders) when the
// file does not exist. True when the file exists afterwards.
bool install_default_config(const std::filesystem::path& path);

// The built-in default document's text.
std::string default_config_text();

}  // namespace kestrow
