#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>
#include <filesystem>

#include "core/config/paths.h"
#include "tests/support/temp_dir.h"

namespace kestrow::test {

// A program folder and a user cache of the test program's own, for all its tests: the
// transform plans' cache goes to the user cache, so no test reads or leaves one of the
// machine's. Each program registers it once:
//   const auto* const kProgramFolder = ::testing::AddGlobalTestEnvironment(new ProgramFolderEnvironment);
class ProgramFolderEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        set_base_dir(dir_.path());
        // $XDG_CACHE_HOME on Linux, %LOCALAPPDATA% on Windows (sys::user_cache_dir).
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(user_cache().string()));
        qputenv("LOCALAPPDATA", QByteArray::fromStdString(user_cache().string()));
    }
    void TearDown() override { set_base_dir({}); }
    static std::filesystem::path user_cache() { return dir_.path() / "user-cache"; }

  private:
    static inline TempDir dir_;
};

}  // namespace kestrow::test
