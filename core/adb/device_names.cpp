#include "core/adb/device_names.h"

#include <charconv>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "core/adb/adb_client.h"

namespace kestrow::adb {

namespace {

std::mutex g_mutex;
// Each name met in a group of two or more, with every name of its group.
std::map<std::string, std::set<std::string>> g_aliases;

int number_after(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return 0;
    int value = 0;
    const std::string_view digits = text.substr(prefix.size());
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value < 1 || value > 65535) return 0;
    return value;
}

bool is_network_name(const std::string& serial) {
    return serial.find(':') != std::string::npos;
}

}  // namespace

int emulator_console_port(const std::string& serial) {
    if (const int console = number_after(serial, "emulator-")) return console;
    for (std::string_view host : {"127.0.0.1:", "localhost:"}) {
        if (const int adb_port = number_after(serial, host)) return adb_port > 1 ? adb_port - 1 : 0;
    }
    return 0;
}

std::vector<std::string> one_name_per_device(const std::vector<std::string>& serials) {
    if (serials.size() < 2) return serials;
    std::vector<std::string> identities;
    identities.reserve(serials.size());
    for (const auto& serial : serials)
        identities.push_back(device_identity(serial));
    const auto same = [&](std::size_t i, std::size_t j) {
        if (!identities[i].empty() && identities[i] == identities[j]) return true;
        const int console = emulator_console_port(serials[i]);
        // A loopback name is the emulator only when the other is adb's own console
        // name for it: two loopback names of one port are the same name.
        return console != 0 && console == emulator_console_port(serials[j]) &&
               is_network_name(serials[i]) != is_network_name(serials[j]);
    };

    // Groups in adb's order; group[i] is the index of the first name of i's device.
    std::vector<std::size_t> group(serials.size());
    for (std::size_t i = 0; i < serials.size(); ++i) {
        group[i] = i;
        for (std::size_t j = 0; j < i; ++j) {
            if (group[j] == j && same(i, j)) {
                group[i] = j;
                break;
            }
        }
    }
    std::vector<std::string> kept;
    std::lock_guard lock(g_mutex);
    for (std::size_t first = 0; first < serials.size(); ++first) {
        if (group[first] != first) continue;
        std::set<std::string> names;
        std::size_t chosen = first;
        for (std::size_t i = first; i < serials.size(); ++i) {
            if (group[i] != first) continue;
            names.insert(serials[i]);
            if (is_network_name(serials[chosen]) && !is_network_name(serials[i])) chosen = i;
        }
        kept.push_back(serials[chosen]);
        for (const auto& name : names) {
            if (names.size() > 1)
                g_aliases[name] = names;
            else
                g_aliases.erase(name);
        }
    }
    return kept;
}

bool same_device(const std::string& a, const std::string& b) {
    if (a == b) return true;
    std::lock_guard lock(g_mutex);
    const auto it = g_aliases.find(a);
    return it != g_aliases.end() && it->second.count(b) != 0;
}

}  // namespace kestrow::adb
