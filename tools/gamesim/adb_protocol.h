#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The ADB transport protocol as a device speaks it: 24-byte little-endian
// headers (command, arg0, arg1, payload length, payload checksum, magic), then
// the payload. No authentication.
namespace kestrow::gamesim::adb {

inline constexpr std::uint32_t A_CNXN = 0x4e584e43;
inline constexpr std::uint32_t A_OPEN = 0x4e45504f;
inline constexpr std::uint32_t A_OKAY = 0x59414b4f;
inline constexpr std::uint32_t A_WRTE = 0x45545257;
inline constexpr std::uint32_t A_CLSE = 0x45534c43;
inline constexpr std::uint32_t A_AUTH = 0x48545541;

// The version that lets both sides skip the payload checksum; we fill it anyway.
inline constexpr std::uint32_t kVersion = 0x01000001;
inline constexpr std::uint32_t kMaxPayload = 256 * 1024;
inline constexpr std::size_t kHeaderSize = 24;

struct Packet {
    std::uint32_t command = 0;
    std::uint32_t arg0 = 0;
    std::uint32_t arg1 = 0;
    std::string payload;
};

std::string encode(const Packet& packet);

enum class Decode { Packet, NeedMore, Bad };

// Takes one complete packet off the front of `buffer`. Bad: the magic does not
// match the command, or the payload is longer than `max_payload`.
Decode decode(std::string& buffer, Packet& out, std::uint32_t max_payload = 1024 * 1024);

// "CNXN", "OPEN", ... for logs and tests.
std::string command_name(std::uint32_t command);

// A service the host opens: "exec:screencap '-p'" or "shell:input tap 10 20".
struct Service {
    std::string kind;               // "exec" or "shell"
    std::vector<std::string> argv;  // split as a shell would, quotes removed
};
std::optional<Service> parse_service(std::string_view text);

// Splits a command line into words: blanks separate, single quotes keep
// everything, double quotes and backslashes work as in sh.
std::vector<std::string> split_words(std::string_view line);

}  // namespace kestrow::gamesim::adb
