/*
 * Turns packets into bytes and back, and takes apart the service text of an OPEN. encode and
 * decode share one header layout: command at 0, arg0 at 4, arg1 at 8, length at 12, checksum at 16
 * and magic at 20. parse_service hands the part after the colon to split_words to get the argument
 * list.
 */
#include "tools/gamesim/adb_protocol.h"

namespace kestrow::gamesim::adb {
namespace {

// The low byte goes first, so A_CNXN, 0x4e584e43, is sent as 43 4e 58 4e, which reads "CNXN".
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Needs four bytes from `at` on. The cast to unsigned char stops a byte such as 0xff from being
// sign-extended over the higher bits.
std::uint32_t get32(const std::string& in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return v;
}

// A plain sum of unsigned bytes: "abc" gives 97 + 98 + 99 = 294.
std::uint32_t checksum(const std::string& payload) {
    std::uint32_t sum = 0;
    for (unsigned char c : payload)
        sum += c;
    return sum;
}

}  // namespace

std::string encode(const Packet& packet) {
    std::string out;
    out.reserve(kHeaderSize + packet.payload.size());
    put32(out, packet.command);
    put32(out, packet.arg0);
    put32(out, packet.arg1);
    put32(out, static_cast<std::uint32_t>(packet.payload.size()));
    put32(out, checksum(packet.payload));
    put32(out, packet.command ^ 0xffffffffu);
    out += packet.payload;
    return out;
}

Decode decode(std::string& buffer, Packet& out, std::uint32_t max_payload) {
    if (buffer.size() < kHeaderSize) return Decode::NeedMore;
    const std::uint32_t command = get32(buffer, 0);
    const std::uint32_t length = get32(buffer, 12);
    // Checked before waiting for the payload, so a broken header fails at once instead of waiting
    // for a length that means nothing.
    if (get32(buffer, 20) != (command ^ 0xffffffffu) || length > max_payload) return Decode::Bad;
    // Up to here neither buffer nor out has changed, so the caller can append more bytes and call
    // again.
    if (buffer.size() < kHeaderSize + length) return Decode::NeedMore;
    out.command = command;
    out.arg0 = get32(buffer, 4);
    out.arg1 = get32(buffer, 8);
    out.payload = buffer.substr(kHeaderSize, length);
    buffer.erase(0, kHeaderSize + length);
    return Decode::Packet;
}

std::string command_name(std::uint32_t command) {
    std::string name;
    for (int i = 0; i < 4; ++i)
        name.push_back(static_cast<char>((command >> (8 * i)) & 0xff));
    return name;
}

std::vector<std::string> split_words(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word.empty() so that '' still yields an empty word.
    bool in_word = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) words.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else if (c == '\'') {
            in_word = true;
            // Stops on the closing quote, which the outer loop then steps over. Quotes don't end a
            // word: a'b c'd becomes "ab cd".
            for (++i; i < line.size() && line[i] != '\''; ++i)
                word.push_back(line[i]);
        } else if (c == '"') {
            in_word = true;
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) ++i;
                word.push_back(line[i]);
            }
        } else if (c == '\\' && i + 1 < line.size()) {
            in_word = true;
            word.push_back(line[++i]);
        } else {
            in_word = true;
            word.push_back(c);
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

std::optional<Service> parse_service(std::string_view text) {
    // Trailing NULs that end the service string would otherwise stick to the last word.
    while (!text.empty() && text.back() == '\0')
        text.remove_suffix(1);
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    Service service;
    service.kind = std::string(text.substr(0, colon));
    // The whole text before the colon must match, so "shell,v2:ls" is refused. "shell:" passes
    // with an empty argv.
    if (service.kind != "exec" && service.kind != "shell") return std::nullopt;
    service.argv = split_words(text.substr(colon + 1));
    return service;
}

}  // namespace kestrow::gamesim::adb
