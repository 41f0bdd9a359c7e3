/*
 * Writes events as flushed JSON lines; without an open file write() does nothing, and invalid
 * UTF-8 is replaced because dump() would otherwise throw on it.
 */
#include "tools/gamesim/event_log.h"

namespace kestrow::gamesim {

bool EventLog::open(const std::string& path) {
    if (path == "-") {
        file_.reset(stdout);
        return true;
    }
    file_.reset(std::fopen(path.c_str(), "w"));
    return file_ != nullptr;
}

void EventLog::write(const Json& event) {
    if (!file_) return;
    const std::string line = event.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), file_.get());
    std::fflush(file_.get());
}

}  // namespace kestrow::gamesim
