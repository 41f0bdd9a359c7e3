#pragma once

// What every fuzz target shares: a private scratch folder, whole-file input and
// output, a discarding log sink (so that every log line is still formatted), and a
// check that reports the broken property and aborts, which libFuzzer records as a
// crash with the input that caused it.

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "core/config/whole_file.h"
#include "core/log/log.h"

#define FUZZ_CHECK(condition, what)                                                                    \
    do {                                                                                               \
        if (!(condition)) {                                                                            \
            std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n  (%s)\n", __FILE__, __LINE__, what, \
                         #condition);                                                                  \
            std::abort();                                                                              \
        }                                                                                              \
    } while (false)

namespace kestrow::fuzz {

// Formats every record and drops it.
class DiscardLines : public LineSink {
  public:
    void on_line(const std::string&, int, bool) override {}
};

inline void discard_logging() {
    static const auto sink = std::make_shared<DiscardLines>();
    attach_line_sink(sink);
}

// A folder of this process's own (several fuzzing processes run side by side), in
// memory when /dev/shm is there, removed when the process ends normally.
inline const std::filesystem::path& scratch_dir() {
    struct Scratch {
        std::filesystem::path path;
        Scratch() {
            std::string pattern =
                (std::filesystem::exists("/dev/shm") ? std::string("/dev/shm")
                                                     : std::filesystem::temp_directory_path().string()) +
                "/kestrow-fuzz-XXXXXX";
            if (char* made = mkdtemp(pattern.data())) path = made;
            FUZZ_CHECK(!path.empty(), "a scratch folder could be made");
        }
        ~Scratch() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Scratch scratch;
    return scratch.path;
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    FUZZ_CHECK(out.good(), "the scratch file could be written");
}

inline std::string read_bytes(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    FUZZ_CHECK(bytes.has_value(), "a file the target wrote can be read back");
    return *bytes;
}

}  // namespace kestrow::fuzz
