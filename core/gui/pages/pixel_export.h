#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kestrow::gui {

struct PixelSample {
    double rx = 0.0;  // rounded to four decimals
    double ry = 0.0;
    std::array<int, 3> rgb{};
};

struct ExportResult {
    bool written = false;
    int total = 0;                                // entries in the file after the export
    std::string error;                            // why the write failed
    std::string read_error;                       // why the old file could not be read (it was kept aside)
    std::optional<std::filesystem::path> backup;  // where the old file was kept
};

// Appends one rule entry {"state", "mode": "all", "points"} to the debugger's file. A file
// that holds no array, or cannot be read or parsed, is first kept beside it as
// "<name>.bak-YYYYmmdd_HHMMSS", so an operator's earlier samples are never lost. The
// file is replaced atomically.
ExportResult export_pixel_rule(const std::filesystem::path& path, const std::string& state,
                               const std::vector<PixelSample>& samples,
                               const QDateTime& now = QDateTime::currentDateTime());

}  // namespace kestrow::gui
