/*
 * Looks up, edits and serialises the JSON tree behind the document's lock. Lookups return copies,
 * so callers hold nothing that a later edit could change. Serialising walks the tree recursively
 * under the same lock, formatting reals here and leaving strings, integers, booleans and null to
 * the JSON library.
 */
#include "core/config/document.h"

#include <charconv>
#include <cmath>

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

// `node` points into the tree and is valid only under the lock; the copy is made before it is
// released. Arrays cannot be stepped into, and an empty path yields the whole document.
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
        // Replaces whatever blocks the path: setting {"timing", "x"} to 1 in {"timing": 3} gives
        // {"timing": {"x": 1}}. An empty path skips the loop and replaces the whole document.
        if (!node->is_object()) *node = Json::object();
        // A missing key is inserted as null, which the next round turns into an object or the
        // final assignment overwrites.
        node = &(*node)[key];
    }
    *node = std::move(value);
}

std::string Document::dump() const {
    std::lock_guard lock(mutex_);
    return dump_document(data_);
}

namespace {

// A real in its shortest exact form, always with a decimal point or an exponent:
// positional between 1e-4 and 1e16 ("0.0001", "1000000000000000.0"), else
// scientific with a signed two-digit exponent ("1e-05", "1e+16").
std::string format_real(double d) {
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(d)) return "null";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string sci(buf, end);
    auto e_pos = sci.find('e');
    std::string mantissa = sci.substr(0, e_pos);
    int exponent = std::stoi(sci.substr(e_pos + 1));
    bool negative = mantissa.starts_with('-');
    // Digits without sign or point; `exponent` places the point again. 12.5 arrives as "1.25e+01",
    // giving "125" and 1, hence two integer digits and "12.5".
    std::string digits;
    for (char c : mantissa)
        if (c >= '0' && c <= '9') digits += c;
    std::string out = negative ? "-" : "";
    if (exponent < -4 || exponent >= 16) {
        out += digits.substr(0, 1);
        if (digits.size() > 1) out += "." + digits.substr(1);
        out += exponent < 0 ? "e-" : "e+";
        std::string e = std::to_string(std::abs(exponent));
        if (e.size() < 2) e = "0" + e;
        return out + e;
    }
    // 0.05 has the digit "5" and exponent -2, so one zero goes between the point and the digit.
    if (exponent < 0) return out + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    const auto int_len = static_cast<std::size_t>(exponent) + 1;
    // 120.0 has the digits "12" and exponent 2, so one zero pads it to "120" before ".0". Without
    // the ".0" the next parse would yield an integer.
    if (digits.size() <= int_len) return out + digits + std::string(int_len - digits.size(), '0') + ".0";
    return out + digits.substr(0, int_len) + "." + digits.substr(int_len);
}

// Appends `v` at the current position; the caller has already written the indentation or key
// before it. `depth` is the level of the closing bracket, and members sit one level deeper.
void write_value(const Json& v, int depth, std::string& out) {
    const std::string indent(static_cast<std::size_t>(depth + 1) * 2, ' ');
    const std::string closing(static_cast<std::size_t>(depth) * 2, ' ');
    if (v.is_object()) {
        if (v.empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ",\n";
            first = false;
            out += indent;
            // Wrapping the key in a Json value gives it the library's quoting and escaping.
            out += Json(it.key()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            out += ": ";
            write_value(it.value(), depth + 1, out);
        }
        out += "\n" + closing + "}";
    } else if (v.is_array()) {
        if (v.empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        bool first = true;
        for (const auto& item : v) {
            if (!first) out += ",\n";
            first = false;
            out += indent;
            write_value(item, depth + 1, out);
        }
        out += "\n" + closing + "]";
    } else if (v.is_number_float()) {
        out += format_real(v.get<double>());
    } else {
        // Strings that came from a parse are valid UTF-8; replacing is only a guard so
        // that a save can never throw half-way.
        out += v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}

}  // namespace

std::string dump_document(const Json& json) {
    std::string out;
    write_value(json, 0, out);
    return out;
}

}  // namespace kestrow
