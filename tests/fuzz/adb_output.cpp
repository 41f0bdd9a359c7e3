// adb's outputs: any bytes as the output of "adb devices" and of "adb connect". The
// device list is the first field of every line after the first whose second field is
// exactly "device", in order; a connect counts when its output says "connected" in
// any letter case. Both are compared with a plain reading of those rules.

#include <QString>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <sstream>
#include <vector>

#include "core/adb/adb_client.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kestrow;

namespace {

std::string valid_utf8(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
        .remove(QChar::ReplacementCharacter)
        .toStdString();
}

bool is_blank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The fields of a line split on runs of white space.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_blank(line[i]))
            ++i;
        std::size_t end = i;
        while (end < line.size() && !is_blank(line[end]))
            ++end;
        if (end > i) fields.push_back(line.substr(i, end - i));
        i = end;
    }
    return fields;
}

std::vector<std::string> expected_devices(const std::string& output) {
    const std::string text = valid_utf8(output);
    std::vector<std::string> serials;
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (first) {
            first = false;
            continue;
        }
        const auto fields = fields_of(line);
        if (fields.size() >= 2 && fields[1] == "device") serials.push_back(fields[0]);
    }
    return serials;
}

bool expected_connected(const std::string& output) {
    std::string text = valid_utf8(output);
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text.find("connected") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::discard_logging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string output(reinterpret_cast<const char*>(data), size);
    const auto serials = adb::parse_devices_output(output);
    FUZZ_CHECK(serials == expected_devices(output), "the serials of the lines in the state \"device\"");
    for (const auto& serial : serials)
        FUZZ_CHECK(!serial.empty() && std::none_of(serial.begin(), serial.end(), is_blank),
                   "a serial is one field");
    FUZZ_CHECK(adb::connect_reported(output) == expected_connected(output),
               "a connect counts when its output says \"connected\"");
    return 0;
}
