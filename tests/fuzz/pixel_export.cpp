// The Debug page's export to pixel_debugger.json over any existing file. The export
// always writes; the file is then a JSON array ending with the new entry. An old
// array keeps its entries in front of it; any other old content is kept, byte for
// byte, in a backup beside the file, and the file starts over with the one entry
// (an array nested too deep to be handled counts as such content).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include <nlohmann/json.hpp>

#include "core/config/json_depth.h"
#include "core/gui/pages/pixel_export.h"
#include "tests/fuzz/fuzz_support.h"

using namespace kestrow;
using Json = nlohmann::ordered_json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string old_bytes(reinterpret_cast<const char*>(data), size);
    const auto folder = fuzz::scratch_dir() / "templates_colors";
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    const auto path = folder / "pixel_debugger.json";
    fuzz::write_bytes(path, old_bytes);

    // The old content as the export should read it: an array to append to, or not.
    std::optional<Json> old_rules;
    try {
        Json parsed = Json::parse(old_bytes);
        if (parsed.is_array() && !json_nested_deeper_than(old_bytes)) old_rules = std::move(parsed);
    } catch (const Json::exception&) {
    }

    const std::vector<gui::PixelSample> samples = {{0.5, 0.25, {255, 0, 17}}, {0.1234, 0.9876, {1, 2, 3}}};
    const QDateTime now(QDate(2026, 5, 1), QTime(12, 30, 5));
    const auto result = gui::export_pixel_rule(path, "main_menu", samples, now);
    FUZZ_CHECK(result.written, "the export writes");
    FUZZ_CHECK(result.error.empty(), "a written export has no error");

    const Json written = Json::parse(fuzz::read_bytes(path));
    FUZZ_CHECK(written.is_array() && !written.empty(), "the file is an array");
    FUZZ_CHECK(static_cast<std::size_t>(result.total) == written.size(),
               "the total counts the file's entries");
    const Json& entry = written.back();
    FUZZ_CHECK(entry.is_object() && entry.size() == 3 && entry["state"] == "main_menu" &&
                   entry["mode"] == "all" && entry["points"].size() == samples.size(),
               "the last entry is the new one");

    if (old_rules) {
        FUZZ_CHECK(!result.backup, "an array needs no backup");
        FUZZ_CHECK(written.size() == old_rules->size() + 1, "the entry is appended");
        for (std::size_t i = 0; i < old_rules->size(); ++i)
            FUZZ_CHECK(written[i] == (*old_rules)[i], "the old entries stay as they were");
    } else {
        FUZZ_CHECK(result.backup.has_value(), "content that is no array is kept aside");
        FUZZ_CHECK(fuzz::read_bytes(*result.backup) == old_bytes, "the backup holds the old bytes");
        FUZZ_CHECK(written.size() == 1, "the file starts over");
    }
    return 0;
}
