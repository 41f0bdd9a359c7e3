#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The three method settings (game.capture_method, game.input_backend, ocr.backend) are
// text-valued enumerations: this file holds, for each, its values, its default and the
// labels its choosers show, and the one way a configured name is read.
namespace kestrow {

// A method name as the configuration may hold it: trimmed and lower-cased;
// `fallback` when nothing is left.
std::string normalize_method_name(std::string_view value, std::string_view fallback);

// Text a method name may be given as: a view, a string, a literal, or nothing
// (an absent key), so that one normalize() per method setting takes all of them.
class MethodText {
  public:
    MethodText(std::string_view text) : text_(text) {}
    MethodText(const char* text) : text_(std::string_view(text)) {}
    MethodText(const std::string& text) : text_(std::string_view(text)) {}
    MethodText(const std::optional<std::string>& text) {
        if (text) text_ = std::string_view(*text);
    }
    const std::optional<std::string_view>& text() const { return text_; }

  private:
    std::optional<std::string_view> text_;
};

// A method setting's value read once, where a run or a grab starts: the method the
// factory builds and the name the log lines give it.
template <class Method>
struct ChosenMethod {
    Method method;
    std::string name;   // trimmed and lower-cased as configured; kept when it names no method
    bool known = true;  // false: `name` is none of the setting's values, `method` the factory's fall-back
    bool operator==(const ChosenMethod&) const = default;
};

template <class Method>
struct MethodRow {
    Method method;
    std::string_view value;  // as the configuration holds it
    std::string_view label;  // empty: the choosers do not offer it
};

// One method setting: its rows in display order and its default.
template <class Method, std::size_t N>
struct MethodNames {
    std::array<MethodRow<Method>, N> rows;
    Method fallback;

    constexpr std::string_view value_of(Method method) const {
        for (const auto& row : rows)
            if (row.method == method) return row.value;
        return value_of_fallback();
    }

    // Trimmed, lower-cased text; empty text and nothing give the default. Unknown
    // text passes through (the factory deals with it).
    std::string normalize(const MethodText& text) const {
        const auto& given = text.text();
        return given ? normalize_method_name(*given, value_of_fallback()) : std::string(value_of_fallback());
    }

    // The method a configured text names; `unknown` (marked so) when it names none.
    ChosenMethod<Method> parse(const MethodText& text, Method unknown) const {
        std::string name = normalize(text);
        for (const auto& row : rows)
            if (row.value == name) return {row.method, std::move(name), true};
        return {unknown, std::move(name), false};
    }

    // Method value to label, in display order; methods without a label are left out.
    std::vector<std::pair<std::string, std::string>> labels() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& row : rows)
            if (!row.label.empty()) out.emplace_back(row.value, row.label);
        return out;
    }

  private:
    constexpr std::string_view value_of_fallback() const {
        for (const auto& row : rows)
            if (row.method == fallback) return row.value;
        return {};
    }
};

// A method setting's functions as objects, so that each package names them in its own
// namespace with one line each: screencap::normalize(" FramePool ") is "framepool",
// input::normalize("") is "postmessage".
template <class Method, std::size_t N>
struct NormalizeMethod {
    const MethodNames<Method, N>* names;
    std::string operator()(const MethodText& text) const { return names->normalize(text); }
    std::string operator()(Method method) const { return std::string(names->value_of(method)); }
};

template <class Method, std::size_t N>
struct MethodValue {
    const MethodNames<Method, N>* names;
    constexpr std::string_view operator()(Method method) const { return names->value_of(method); }
};

}  // namespace kestrow

namespace kestrow::screencap {

enum class CaptureMethod { AUTO, DXGI, FRAMEPOOL, PRINTWINDOW, ADB };
inline constexpr CaptureMethod DEFAULT = CaptureMethod::FRAMEPOOL;

// The Settings page offers every capture method but "dxgi", which only tests and
// tools ask for by name.
inline constexpr MethodNames<CaptureMethod, 5> CAPTURE_METHODS = {
    {{
        {CaptureMethod::FRAMEPOOL, "framepool", "FramePool (后台/遮挡可截, 默认)"},
        {CaptureMethod::PRINTWINDOW, "printwindow", "PrintWindow (后台/遮挡可截)"},
        {CaptureMethod::AUTO, "auto", "自动 (DXGI 前台)"},
        {CaptureMethod::ADB, "adb", "ADB (安卓设备截屏)"},
        {CaptureMethod::DXGI, "dxgi", ""},
    }},
    DEFAULT};

}  // namespace kestrow::screencap

namespace kestrow::input {

enum class InputMethod { SENDINPUT, SENDMESSAGE, POSTMESSAGE, ADB };
inline constexpr InputMethod DEFAULT = InputMethod::POSTMESSAGE;

// Every page that offers the input methods shows these labels.
inline constexpr MethodNames<InputMethod, 4> INPUT_METHODS = {
    {{
        {InputMethod::SENDINPUT, "sendinput", "SendInput (前台)"},
        {InputMethod::SENDMESSAGE, "sendmessage", "SendMessage (后台)"},
        {InputMethod::POSTMESSAGE, "postmessage", "PostMessage (后台推荐)"},
        {InputMethod::ADB, "adb", "ADB (安卓设备)"},
    }},
    DEFAULT};

}  // namespace kestrow::input

namespace kestrow {

// The text recognisers of ocr.backend: the system's own engine, or the optional
// deep-learning engine (its label names PaddleOcrBackend::kEngineName).
enum class OcrMethod { WINDOWS, PADDLE };

inline constexpr MethodNames<OcrMethod, 2> OCR_METHODS = {
    {{
        {OcrMethod::WINDOWS, "windows", "Windows OCR (系统自带)"},
        {OcrMethod::PADDLE, "paddle", "PaddleOCR (需安装)"},
    }},
    OcrMethod::WINDOWS};

}  // namespace kestrow
