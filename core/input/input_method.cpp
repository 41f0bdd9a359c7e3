#include "core/input/input_method.h"

#include "core/config/method_name.h"

namespace kestrow::input {

std::string_view value_of(InputMethod method) {
    switch (method) {
        case InputMethod::SENDINPUT:
            return "sendinput";
        case InputMethod::SENDMESSAGE:
            return "sendmessage";
        case InputMethod::POSTMESSAGE:
            return "postmessage";
        case InputMethod::ADB:
            return "adb";
    }
    // Reached only by a value outside the enumerators, such as a cast integer; the text matches
    // DEFAULT.
    return "postmessage";
}

std::string normalize(std::string_view value) {
    return normalize_method_name(value, value_of(DEFAULT));
}

std::string normalize(InputMethod method) {
    return std::string(value_of(method));
}

std::string normalize(const std::optional<std::string>& value) {
    return value ? normalize(std::string_view(*value)) : std::string(value_of(DEFAULT));
}

// The first text of each pair equals a value_of result, so create_backend accepts it as it stands.
const std::vector<std::pair<std::string, std::string>> AVAILABLE_METHODS = {
    {"sendinput", "SendInput (前台)"},
    {"sendmessage", "SendMessage (后台)"},
    {"postmessage", "PostMessage (后台/不碰鼠标，推荐)"},
    {"adb", "ADB (安卓设备)"},
};

}  // namespace kestrow::input
