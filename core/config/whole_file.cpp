#include "core/config/whole_file.h"

#include <cerrno>
#include <fstream>
#include <system_error>
#include <vector>

namespace kestrow {
namespace {

// The system's words for the last failed call, when it left any.
std::string errno_reason(int error) {
    return error == 0 ? std::string() : " (" + std::generic_category().message(error) + ")";
}

}  // namespace

std::optional<std::string> read_whole_file(const std::filesystem::path& path, ReadFailure* failure) {
    auto fail = [&](std::string reason, bool missing = false) -> std::optional<std::string> {
        if (failure) *failure = ReadFailure{missing, std::move(reason)};
        return std::nullopt;
    };
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int error = errno;
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) return fail("file not found", true);
        return fail("cannot be opened" + errno_reason(error));
    }
    // istream::read turns an exception of the file buffer (a folder opened as a file
    // reports its read error that way) into the bad state instead of passing it on.
    std::string text;
    std::vector<char> buffer(64 * 1024);
    errno = 0;
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
        if (!in) break;
    }
    if (in.bad()) return fail("cannot be read" + errno_reason(errno));
    return text;
}

}  // namespace kestrow
