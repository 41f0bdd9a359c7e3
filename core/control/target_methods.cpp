#include "core/control/target_methods.h"

namespace kestrow {

namespace {

constexpr std::string_view kAdb = "adb";

// The text one side of a target uses, and the configured text it came from.
struct SideText {
    std::string used;
    std::string configured;
};

SideText side_for_target(const Document& doc, bool device, const settings::Key& key,
                         const settings::Key& remembered_key, settings::Reader reader) {
    SideText side;
    side.configured = settings::value<std::string>(doc, key, reader);
    side.used = switched_method(device, side.configured, settings::stored_text(doc, remembered_key),
                                settings::default_value<std::string>(key, reader))
                    .value_or(side.configured);
    return side;
}

}  // namespace

bool is_device_target(const std::optional<WindowTarget>& target) {
    return target && target->provider_key == kAdb;
}

std::optional<std::string> switched_method(bool device, const std::optional<std::string>& configured,
                                           const std::optional<std::string>& remembered,
                                           std::string_view fallback) {
    // Both method settings name their adb method "adb"; it is recognised however the
    // document spells it.
    const bool adb = configured && normalize_method_name(*configured, "") == kAdb;
    if (device) {
        if (adb) return std::nullopt;
        return std::string(kAdb);
    }
    if (!adb) return std::nullopt;
    return remembered.value_or(std::string(fallback));
}

screencap::ChosenCapture capture_for_target(const Document& doc, bool device, settings::Reader reader) {
    namespace keys = settings::keys;
    return screencap::parse(
        side_for_target(doc, device, keys::CAPTURE_METHOD, keys::PREV_CAPTURE_METHOD, reader).used);
}

TargetMethods methods_for_target(const Document& doc, bool device, settings::Reader reader) {
    namespace keys = settings::keys;
    const SideText capture =
        side_for_target(doc, device, keys::CAPTURE_METHOD, keys::PREV_CAPTURE_METHOD, reader);
    const SideText input =
        side_for_target(doc, device, keys::INPUT_BACKEND, keys::PREV_INPUT_BACKEND, reader);
    return {screencap::parse(capture.used), input::parse(input.used), screencap::parse(capture.configured),
            input::parse(input.configured)};
}

}  // namespace kestrow
