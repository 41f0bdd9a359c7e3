#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/system/system.h"
#include "tests/support/process_stand_in.h"
#include "tests/win32/test_window.h"

// The Windows side of the process and naming facts (core/system/system.h).
namespace kestrow::sys {
namespace {

using test::WindowsStyleProcess;

TEST(Win32System, ExecutablePathNamesThisProgram) {
    const auto path = executable_path();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(path.is_absolute());
    EXPECT_EQ(path.filename(), "kestrow_win32_tests.exe");
}

TEST(Win32System, FileNamesFollowTheSystemsRules) {
    EXPECT_EQ(executable_file_name("adb"), "adb.exe");
    EXPECT_EQ(shared_library_file_name("onnxruntime", 1), "onnxruntime.dll");
}

TEST(Win32System, LibrarySymbolIsFoundAndMissingOnesAreNull) {
    using TickCount = DWORD(WINAPI*)();
    const auto tick_count = reinterpret_cast<TickCount>(library_symbol("kernel32.dll", "GetTickCount"));
    ASSERT_NE(tick_count, nullptr);
    EXPECT_NE(tick_count(), 0u);
    EXPECT_EQ(library_symbol("kernel32.dll", "NoSuchFunctionAnywhere"), nullptr);
    EXPECT_EQ(library_symbol("C:\\no\\such\\library.dll", "GetTickCount"), nullptr);
}

TEST(Win32System, ALibrarysOwnFolderIsSearchedForTheLibrariesItNeeds) {
    using Value = int (*)();
    const std::filesystem::path library = std::filesystem::path(KESTROW_TEST_LIBRARY).make_preferred();
    const auto value = reinterpret_cast<Value>(library_symbol(library, "kestrow_library_value"));
    ASSERT_NE(value, nullptr) << "not loaded: " << library.string();
    EXPECT_EQ(value(), 42);
}

// A DLL of Microsoft's toolset 14.44 needs msvcp140.dll 14.44 or newer. Wine's own
// msvcp140.dll carries no version (and lays std::mutex out as the old runtimes did), so it
// never fits; Windows' is judged by its file version.
TEST(Win32System, ADllOfMicrosoftsToolsetIsJudgedByTheLoadedCppRuntime) {
    const std::filesystem::path library =
        std::filesystem::path(KESTROW_TEST_TOOLSET_LIBRARY).make_preferred();
    ASSERT_NE(library_symbol(library, "kestrow_library_value"), nullptr) << library.string();
    if (!::GetModuleHandleW(L"msvcp140.dll"))
        EXPECT_TRUE(cpp_runtime_fit(library).fits) << "no msvcp140.dll loaded: nothing to judge";
    if (!::LoadLibraryW(L"msvcp140.dll")) GTEST_SKIP() << "no msvcp140.dll on this system";
    const CppRuntimeFit fit = cpp_runtime_fit(library);
    EXPECT_EQ(fit.needed, "14.44");
    EXPECT_NE(fit.runtime.find("msvcp140"), std::string::npos) << fit.runtime;
    if (win32_test::running_under_wine()) {
        EXPECT_FALSE(fit.fits);
        EXPECT_EQ(fit.version, "");
    } else {
        EXPECT_FALSE(fit.version.empty());
    }
}

TEST(Win32System, ADllOfAnotherToolsetIsNotJudged) {
    const std::filesystem::path library = std::filesystem::path(KESTROW_TEST_LIBRARY).make_preferred();
    ASSERT_NE(library_symbol(library, "kestrow_library_value"), nullptr);
    ::LoadLibraryW(L"msvcp140.dll");
    const CppRuntimeFit fit = cpp_runtime_fit(library);  // linked by GNU ld
    EXPECT_TRUE(fit.fits);
    EXPECT_EQ(fit.needed, "");
    EXPECT_TRUE(cpp_runtime_fit("kestrow-not-loaded.dll").fits);
}

TEST(Win32System, TheNullDeviceSwallowsWrites) {
    EXPECT_STREQ(null_device(), "NUL");
    std::FILE* file = std::fopen(null_device(), "w");
    ASSERT_NE(file, nullptr);
    EXPECT_GE(std::fputs("nothing", file), 0);
    std::fclose(file);
}

TEST(Win32System, LocalTimeIsInTheLocalZone) {
    ::_putenv_s("TZ", "CST-8");  // eight hours east of UTC, no daylight saving
    ::_tzset();
    const std::tm tm = local_time(0);
    EXPECT_EQ(tm.tm_year, 70);
    EXPECT_EQ(tm.tm_mday, 1);
    EXPECT_EQ(tm.tm_hour, 8);
    ::_putenv_s("TZ", "");
    ::_tzset();
}

TEST(Win32System, NothingIsAddedOrRestarted) {
    EXPECT_TRUE(system_font_families(FontRole::Text).empty());
    EXPECT_TRUE(system_font_families(FontRole::Monospace).empty());
    keep_freed_memory(32 << 20, 64 << 20);
    limit_heap_arenas(2);
}

TEST(Win32System, UsableProcessorsAreTheProcessAffinityMask) {
    DWORD_PTR process_mask = 0, system_mask = 0;
    ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask));
    int expected = 0;
    for (DWORD_PTR m = process_mask; m != 0; m &= m - 1)
        ++expected;
    EXPECT_EQ(usable_processors(), expected);
}

TEST(Win32System, UserCacheIsUnderLocalAppData) {
    ::_putenv_s("LOCALAPPDATA", "C:\\Users\\farmer\\AppData\\Local");
    EXPECT_EQ(user_cache_dir(), std::filesystem::path(L"C:\\Users\\farmer\\AppData\\Local\\Kestrow"));
    ::_putenv_s("LOCALAPPDATA", "");
    EXPECT_TRUE(user_cache_dir().empty());
}

TEST(Win32System, ReadOnlyMappingShowsTheFilesBytes) {
    const auto dir = std::filesystem::temp_directory_path() / "kestrow_mapping_test";
    std::filesystem::create_directories(dir);
    const std::string content = "template spectra, read-only";
    {
        std::ofstream out(dir / "file.bin", std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    {
        ReadOnlyMapping mapping(dir / "file.bin");
        ASSERT_TRUE(mapping.mapped());
        ASSERT_EQ(mapping.size(), content.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapping.data()), mapping.size()), content);
        EXPECT_FALSE(ReadOnlyMapping(dir / "missing.bin").mapped());
    }
    std::filesystem::remove_all(dir);  // the view is gone, so the file can go too
}

TEST(Win32System, ConsolelessChildGetsCreateNoWindow) {
    EXPECT_EQ(no_console_window_flag(), static_cast<std::uint32_t>(CREATE_NO_WINDOW));
    WindowsStyleProcess process;
    start_without_console(process);
    ASSERT_TRUE(process.modifier);
    WindowsStyleProcess::CreateProcessArguments arguments{CREATE_UNICODE_ENVIRONMENT};
    process.modifier(&arguments);
    EXPECT_EQ(arguments.flags, static_cast<unsigned long>(CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW));
}

}  // namespace
}  // namespace kestrow::sys
