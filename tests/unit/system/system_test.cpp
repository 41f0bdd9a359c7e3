#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <sched.h>
#include <unistd.h>

#include "core/system/system.h"
#include "tests/support/process_stand_in.h"

namespace kestrow::sys {
namespace {

using test::WindowsStyleProcess;

TEST(PlatformSystem, ExecutablePathNamesThisProgram) {
    const auto path = executable_path();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(path.is_absolute());
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(path.filename(), "kestrow_system_tests");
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

TEST(PlatformSystem, UsableProcessorsFollowTheAffinityMask) {
    cpu_set_t original;
    ASSERT_EQ(::sched_getaffinity(0, sizeof original, &original), 0);
    EXPECT_EQ(usable_processors(), CPU_COUNT(&original));
    // One processor of the mask alone, as `taskset -c N` gives; the whole mask back after.
    int first = 0;
    while (!CPU_ISSET(first, &original))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const int narrowed = usable_processors();
    ASSERT_EQ(::sched_setaffinity(0, sizeof original, &original), 0);
    EXPECT_EQ(narrowed, 1);
}

// Sets or clears an environment variable for one test and gives the old value back.
class EnvironmentScope {
  public:
    EnvironmentScope(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentScope() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

  private:
    std::string name_;
    std::optional<std::string> old_;
};

TEST(PlatformSystem, UserCacheFollowsTheBaseDirectoryRules) {
    const EnvironmentScope home("HOME", "/home/farmer");
    {
        const EnvironmentScope xdg("XDG_CACHE_HOME", "/var/cache/farmer");
        EXPECT_EQ(user_cache_dir(), std::filesystem::path("/var/cache/farmer/kestrow"));
    }
    {
        const EnvironmentScope xdg("XDG_CACHE_HOME", "relative/cache");  // ignored: not absolute
        EXPECT_EQ(user_cache_dir(), std::filesystem::path("/home/farmer/.cache/kestrow"));
    }
    {
        const EnvironmentScope xdg("XDG_CACHE_HOME", nullptr);
        EXPECT_EQ(user_cache_dir(), std::filesystem::path("/home/farmer/.cache/kestrow"));
        const EnvironmentScope no_home("HOME", nullptr);
        EXPECT_TRUE(user_cache_dir().empty());
    }
}

TEST(PlatformSystem, ReadOnlyMappingShowsTheFilesBytes) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("kestrow_mapping_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string content = "template spectra, read-only";
    {
        std::ofstream out(dir / "file.bin", std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        std::ofstream empty(dir / "empty.bin", std::ios::binary);
    }
    ReadOnlyMapping mapping(dir / "file.bin");
    ASSERT_TRUE(mapping.mapped());
    ASSERT_EQ(mapping.size(), content.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapping.data()), mapping.size()), content);
    ReadOnlyMapping moved = std::move(mapping);
    EXPECT_FALSE(mapping.mapped());
    EXPECT_TRUE(moved.mapped());
    EXPECT_FALSE(ReadOnlyMapping(dir / "empty.bin").mapped());
    EXPECT_FALSE(ReadOnlyMapping(dir / "missing.bin").mapped());
    std::filesystem::remove_all(dir);
    limit_heap_arenas(2);  // a setting of the C library: nothing to observe but that it returns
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
}  // namespace kestrow::sys
