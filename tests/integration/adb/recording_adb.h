#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/config/paths.h"
#include "tests/support/temp_dir.h"

namespace kestrow::test {

// A stand-in for the adb program that only records that it was started: while it is
// the program folder's adb (for this object's life), whatever reaches the device went
// through the adb server's socket.
class RecordingAdb {
  public:
    RecordingAdb() {
        folder_.write("bin/adb/adb",
                      "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$(dirname \"$0\")/calls.log\"\nexit 1\n");
        std::filesystem::permissions(folder_ / "bin/adb/adb", std::filesystem::perms::owner_all);
        set_base_dir(folder_.path());
    }
    ~RecordingAdb() { set_base_dir({}); }
    RecordingAdb(const RecordingAdb&) = delete;
    RecordingAdb& operator=(const RecordingAdb&) = delete;

    // The command lines it was started with, one a line.
    std::string calls() const {
        std::ifstream in(folder_ / "bin/adb/calls.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

  private:
    TempDir folder_;
};

}  // namespace kestrow::test
