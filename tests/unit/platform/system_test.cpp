#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/platform/system.h"
#include "tests/support/process_stand_in.h"

namespace kestrow::platform {
namespace {

using test::WindowsStyleProcess;

TEST(PlatformSystem, ExecutablePathNamesThisProgram) {
    const auto path = executable_path();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(path.is_absolute());
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(path.filename(), "kestrow_platform_system_tests");
}

TEST(PlatformSystem, FileNamesFollowTheSystemsRules) {
    EXPECT_EQ(executable_file_name("adb"), "adb");
    EXPECT_EQ(shared_library_file_name("onnxruntime", 1), "libonnxruntime.so.1");
}

TEST(PlatformSystem, TheNullDeviceSwallowsWrites) {
    EXPECT_STREQ(null_device(), "/dev/null");
    std::FILE* file = std::fopen(null_device(), "w");
    ASSERT_NE(file, nullptr);
    EXPECT_GE(std::fputs("nothing", file), 0);
    std::fclose(file);
}

TEST(PlatformSystem, LibrarySymbolIsFoundAndMissingOnesAreNull) {
    using Cosine = double (*)(double);
    const auto cosine = reinterpret_cast<Cosine>(library_symbol("libm.so.6", "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(library_symbol("libm.so.6", "no_such_symbol_anywhere"), nullptr);
    EXPECT_EQ(library_symbol("/nonexistent/libnothing.so.1", "cos"), nullptr);
}

// Sets TZ for one test and gives the old value back.
class ZoneScope {
  public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

  private:
    std::optional<std::string> old_;
};

TEST(PlatformSystem, LocalTimeIsInTheLocalZone) {
    const ZoneScope zone("CST-8");  // eight hours east of UTC, no daylight saving
    const std::tm tm = local_time(0);
    EXPECT_EQ(tm.tm_year, 70);
    EXPECT_EQ(tm.tm_mon, 0);
    EXPECT_EQ(tm.tm_mday, 1);
    EXPECT_EQ(tm.tm_hour, 8);
    EXPECT_EQ(tm.tm_min, 0);
}

TEST(PlatformSystem, FontFamiliesCarryDebiansNames) {
    const auto text = system_font_families(FontRole::Text);
    EXPECT_NE(std::find(text.begin(), text.end(), "Noto Sans CJK SC"), text.end());
    const auto mono = system_font_families(FontRole::Monospace);
    EXPECT_NE(std::find(mono.begin(), mono.end(), "DejaVu Sans Mono"), mono.end());
}

// QProcess as its builds other than Windows declare it.
struct PlainProcess {};

TEST(PlatformSystem, ConsolelessChildOrsTheSystemsFlag) {
    EXPECT_EQ(no_console_window_flag(), 0u);
    WindowsStyleProcess process;
    start_without_console(process);
    ASSERT_TRUE(process.modifier) << "the modifier is installed where the process type has one";
    WindowsStyleProcess::CreateProcessArguments arguments{0x10};
    process.modifier(&arguments);
    EXPECT_EQ(arguments.flags, 0x10u | no_console_window_flag()) << "the other flags are kept";
    PlainProcess plain;
    start_without_console(plain);  // compiles, and does nothing
}

}  // namespace
}  // namespace kestrow::platform
