#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kestrow {

// Why a file could not be read.
struct ReadFailure {
    bool missing = false;  // there is no file at the path
    std::string reason;    // "file not found", "cannot be opened (...)" or "cannot be read (...)"
};

// The whole content of a file as bytes, or nothing and, in `failure`, why. Never
// throws: a folder under the file's name, or a read error half-way, is a failure too.
std::optional<std::string> read_whole_file(const std::filesystem::path& path, ReadFailure* failure = nullptr);

}  // namespace kestrow
