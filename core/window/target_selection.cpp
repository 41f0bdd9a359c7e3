#include "core/window/target_selection.h"

#include <QString>

#include <exception>
#include <mutex>
#include <set>
#include <tuple>

#include "core/adb/adb_client.h"
#include "core/adb/device_names.h"
#include "core/window/window_utils.h"

namespace kestrow {

namespace {

std::vector<std::shared_ptr<WindowProvider>> default_providers() {
    return {std::make_shared<GameWindowProvider>(), std::make_shared<AdbDeviceProvider>()};
}

std::vector<std::shared_ptr<WindowProvider>>& registry() {
    // Built on first use, so it is ready even for a call made while other files' globals are being
    // initialised.
    static std::vector<std::shared_ptr<WindowProvider>> providers = default_providers();
    return providers;
}

// The selection: readers and writers always handle the whole record under the lock.
std::mutex& selection_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::optional<WindowTarget>& selection() {
    static std::optional<WindowTarget> selected;
    return selected;
}

// Unicode-aware lower case, so titles in any letter case match.
std::string lower(const std::string& text) {
    return QString::fromStdString(text).toLower().toStdString();
}

}  // namespace

bool GameWindowProvider::matches(const std::string& title) {
    const std::string haystack = lower(title);
    for (std::string_view known : TITLES) {
        // Both sides are lowered, so "CHAOS ZERO NIGHTMARE - 2" matches the English title.
        if (haystack.find(lower(std::string(known))) != std::string::npos) return true;
    }
    return false;
}

std::vector<WindowTarget> GameWindowProvider::discover() {
    std::vector<WindowTarget> targets;
    for (auto& [hwnd, title] : enum_top_windows()) {
        if (matches(title)) targets.push_back({hwnd, title, key(), label(), {}});
    }
    return targets;
}

std::vector<WindowTarget> AdbDeviceProvider::discover() {
    std::vector<WindowTarget> targets;
    // One entry per device, though adb may name one device twice.
    for (const auto& serial : adb::one_name_per_device(adb::list_devices(true)))
        targets.push_back({0, serial, key(), label(), serial});
    return targets;
}

void register_provider(std::shared_ptr<WindowProvider> provider) {
    if (!provider) return;
    for (const auto& existing : registry()) {
        if (existing->key() == provider->key()) return;
    }
    registry().push_back(std::move(provider));
}

std::vector<std::shared_ptr<WindowProvider>> available_providers() {
    return registry();
}

void set_providers(std::vector<std::shared_ptr<WindowProvider>> providers) {
    registry() = providers.empty() ? default_providers() : std::move(providers);
}

std::vector<WindowTarget> discover_windows() {
    std::vector<WindowTarget> result;
    std::set<std::tuple<std::string, WindowHandle, std::string>> seen;
    // Loops over a copy of the registry, so a provider registered during a discovery doesn't
    // disturb the loop.
    for (const auto& provider : available_providers()) {
        std::vector<WindowTarget> found;
        try {
            found = provider->discover();
        } catch (const std::exception&) {
            continue;  // a failing provider contributes nothing
        }
        for (auto& target : found) {
            // The insertion succeeds only for a new triple. Devices share handle 0, so the serial
            // keeps them apart: ("adb", 0, "A") and ("adb", 0, "B") both stay. The set holds its
            // own strings, so the target can be moved afterwards.
            if (seen.emplace(target.provider_key, target.hwnd, target.device_id).second) {
                result.push_back(std::move(target));
            }
        }
    }
    return result;
}

void select_window(std::optional<WindowTarget> target) {
    std::lock_guard lock(selection_mutex());
    selection() = std::move(target);
}

std::optional<WindowTarget> get_selected() {
    std::lock_guard lock(selection_mutex());
    // The returned copy is made before the lock is released.
    return selection();
}

std::optional<std::string> get_selected_device() {
    // Works on one copy, so the checks and the returned serial belong to the same selection.
    auto selected = get_selected();
    if (selected && selected->provider_key == "adb" && !selected->device_id.empty())
        return selected->device_id;
    return std::nullopt;
}

WindowHandle resolve_hwnd() {
    const auto selected = get_selected();
    if (selected && is_window(selected->hwnd)) return selected->hwnd;

    const auto candidates = discover_windows();
    if (selected) {
        const WindowTarget* found = nullptr;
        for (const auto& c : candidates) {
            if (c.title == selected->title && c.provider_key == selected->provider_key) {
                found = &c;
                break;
            }
        }
        if (!found) {
            for (const auto& c : candidates) {
                if (c.title == selected->title) {
                    found = &c;
                    break;
                }
            }
        }
        if (!found && selected->provider_key == AdbDeviceProvider().key()) {
            // The device is listed under its other name (an emulator's "emulator-5554"
            // for "127.0.0.1:5555"): it is the same device.
            for (const auto& c : candidates) {
                if (c.provider_key == selected->provider_key &&
                    adb::same_device(c.device_id, selected->device_id)) {
                    found = &c;
                    break;
                }
            }
        }
        if (!found) return 0;
        select_window(*found);
        return found->hwnd;
    }
    if (candidates.empty()) return 0;
    select_window(candidates.front());
    return candidates.front().hwnd;
}

}  // namespace kestrow
