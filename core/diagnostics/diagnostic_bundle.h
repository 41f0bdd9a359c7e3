#pragma once

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <optional>

#include "core/config/document.h"

// The diagnostic bundle an operator attaches to a bug report: one zip of the current
// log, config.json with every secret replaced, the last frames of the journal where
// there is one, the tail of the run history, and the version and platform.
namespace kestrow::diagnostics {

// The document with every secret replaced: a webhook address keeps only its scheme
// and host; a member whose name holds "token", "secret" or "password" becomes
// "***". Everything else stays, so the bundle still shows the settings of the bug.
Json redact_secrets(Json data);

// The text of version.txt: program version, Qt version, operating system, CPU.
QString version_text();

struct BundleInputs {
    std::filesystem::path base_dir;                 // the program folder
    std::optional<std::filesystem::path> log_file;  // the current log; else the newest in logs/
    int journal_frames = 20;                        // the newest this many journal files
};

// The bundle's bytes.
QByteArray make_bundle(const BundleInputs& inputs);

// Writes the bundle as debug/kestrow_diagnostics_YYYYmmdd_HHMMSS.zip under the
// program folder and returns its path; nothing (and an ERROR line) when it cannot be
// written.
std::optional<std::filesystem::path> write_bundle(const BundleInputs& inputs);

}  // namespace kestrow::diagnostics
