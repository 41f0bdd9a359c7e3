#include "core/config/config_manager.h"

#include <QFile>
#include <QSaveFile>
#include <system_error>

#include "core/config/json_depth.h"
#include "core/config/settings_table.h"
#include "core/config/whole_file.h"

namespace kestrow {
namespace {

constexpr const char* kDefaultResource = ":/kestrow/config/config.json";

QString qpath(const std::filesystem::path& path) {
    return QString::fromStdString(path_to_utf8(path));
}

std::string describe_parse_error(const std::string& text, const nlohmann::json::parse_error& e) {
    // Count lines and columns ourselves so the position is the same whatever the
    // library's wording.
    std::size_t end = std::min<std::size_t>(e.byte == 0 ? 0 : e.byte - 1, text.size());
    int line = 1;
    int column = 1;
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            // UTF-8 continuation bytes (10xxxxxx) are skipped, so a three-byte Chinese character
            // moves the column by one.
            ++column;
        }
    }
    std::string reason = e.what();
    // Cuts the library's prefix, which carries its own position, up to the first ": ".
    if (auto colon = reason.find(": "); colon != std::string::npos) reason = reason.substr(colon + 2);
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reason;
}

// The library's error text without its "[json.exception.<kind>.<id>] " prefix.
std::string without_error_id(std::string what) {
    if (what.starts_with("[json.exception.")) {
        if (auto end = what.find("] "); end != std::string::npos) what.erase(0, end + 2);
    }
    return what;
}

}  // namespace

std::string default_config_text() {
    QFile file(kDefaultResource);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

bool install_default_config(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return true;
    if (!QFile::exists(kDefaultResource)) return false;
    std::filesystem::create_directories(path.parent_path(), ec);
    // QFile::copy does not overwrite, so a file created since the check above survives. A folder
    // that could not be made also ends here as false.
    if (!QFile::copy(kDefaultResource, qpath(path))) return false;
    // Resource files are read-only; the copy must be editable.
    QFile::setPermissions(qpath(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return true;
}

namespace {

// The document of `path`, or nothing and why (the reason without the path).
std::shared_ptr<Document> parse_config_file(const std::filesystem::path& path, ReadFailure& failure) {
    auto text = read_whole_file(path, &failure);
    if (!text) return nullptr;
    if (text->starts_with("\xEF\xBB\xBF")) {
        failure.reason = "line 1, column 1: the file starts with a byte-order mark";
        return nullptr;
    }
    if (json_nested_deeper_than(*text)) {
        failure.reason = "the document is nested more than " + std::to_string(kMaxJsonDepth) + " levels deep";
        return nullptr;
    }
    try {
        Json json = Json::parse(*text);
        // Every reader takes the document as an object of sections; anything else would
        // be replaced by the first edit.
        if (!json.is_object()) {
            failure.reason = std::string("the document is ") + json.type_name() + ", not an object {...}";
            return nullptr;
        }
        return std::make_shared<Document>(std::move(json));
    } catch (const nlohmann::json::parse_error& e) {
        failure.reason = describe_parse_error(*text, e);
        return nullptr;
    } catch (const nlohmann::json::exception& e) {
        // A number too large for a double ("1e400") stops the parse with an error of
        // another kind, which carries no position; its text names the number.
        failure.reason = without_error_id(e.what());
        return nullptr;
    }
}

}  // namespace

std::shared_ptr<Document> read_config_file(const std::filesystem::path& path, ConfigError* error) {
    ReadFailure failure;
    auto doc = parse_config_file(path, failure);
    if (!doc && error) error->message = path_to_utf8(path) + ": " + failure.reason;
    return doc;
}

ConfigManager::ConfigManager(std::filesystem::path p, bool packaged)
    : path(std::move(p)), packaged_(packaged), data_(std::make_shared<Document>()) {
    load();
}

std::shared_ptr<Document> ConfigManager::data() const {
    std::lock_guard lock(mutex_);
    return data_;
}

void ConfigManager::set_error(std::optional<ConfigError> error) {
    std::lock_guard lock(mutex_);
    last_error_ = std::move(error);
}

std::optional<ConfigError> ConfigManager::last_error() const {
    std::lock_guard lock(mutex_);
    return last_error_;
}

std::shared_ptr<Document> ConfigManager::load() {
    // The result is ignored because a file that could not be installed makes the read below fail
    // and report.
    if (packaged_) install_default_config(path);
    ConfigError error;
    auto doc = read_config_file(path, &error);
    if (!doc) {
        set_error(error);
        return nullptr;
    }
    // Locked only after the file work, so data() does not wait for the disk. The failure branch
    // calls set_error before this point because the mutex is not recursive.
    std::lock_guard lock(mutex_);
    data_ = doc;
    loaded_ = true;
    last_error_.reset();
    return doc;
}

std::optional<ConfigError> ConfigManager::save_refusal() const {
    // The file on disk is checked at every save, not only at load: an operator may
    // be half-way through an edit, and that text must survive until it parses.
    ReadFailure failure;
    // A missing file is no reason to refuse, since there is no text to lose and the save creates
    // it.
    if (!parse_config_file(path, failure) && !failure.missing)
        return ConfigError{path_to_utf8(path) + ": not saved, the file is left as it is because it " +
                           "cannot be used: " + failure.reason + "; repair it and reload"};
    std::lock_guard lock(mutex_);
    // A file repaired on disk after a failed first load passes the check above but stops here
    // until a load succeeds; otherwise the empty document would replace it.
    if (!loaded_) {
        std::string reason = last_error_ ? " (" + last_error_->message + ")" : std::string();
        return ConfigError{path_to_utf8(path) + ": not saved, no document has been loaded" + reason};
    }
    return std::nullopt;
}

bool ConfigManager::save() {
    if (auto refusal = save_refusal()) {
        set_error(std::move(refusal));
        return false;
    }
    const std::string text = data()->dump();
    QSaveFile file(qpath(path));
    // The write lands in the device's buffer and reaches the file only when flushed, and
    // a flush that commit makes itself may fail unseen (a full disk): commit would then
    // rename the short file over the old one and report success. Flushed here, a failure
    // stops before commit, and the unfinished file is discarded with `file`.
    bool ok = file.open(QIODevice::WriteOnly) &&
              file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
              file.flush() && file.commit();
    if (!ok) {
        set_error(ConfigError{path_to_utf8(path) + ": " + file.errorString().toStdString()});
        return false;
    }
    set_error(std::nullopt);
    return true;
}

// The check and the insertion share one lock. The Section stays tied to this document, so after a
// reload an older Section edits a document that save() no longer writes.
Section ConfigManager::section(const std::string& name) {
    auto doc = data();
    doc->write([&](Json& json) {
        if (!json.is_object()) return;
        if (!json.contains(name)) json[name] = Json::object();
    });
    return Section(doc, name);
}

std::string ConfigManager::profile() const {
    return settings::value<std::string>(*data(), settings::keys::TEMPLATE_PROFILE, settings::Reader::Profile);
}

void ConfigManager::set_profile(const std::string& name) {
    write(settings::keys::TEMPLATE_PROFILE, name);
}

settings::Written ConfigManager::write(const settings::Key& key, Json value) {
    return settings::write(*data(), key, std::move(value));
}

std::filesystem::path ConfigManager::profile_dir(std::string_view name) const {
    std::string chosen = name.empty() ? profile() : std::string(name);
    return BASE_DIR() / "templates" / path_from_utf8(chosen);
}

int ConfigManager::template_count(std::string_view name) const {
    std::error_code ec;
    auto dir = profile_dir(name);
    if (!std::filesystem::is_directory(dir, ec)) return 0;
    int count = 0;
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        ++count;
    }
    return count;
}

}  // namespace kestrow
