#include <gtest/gtest.h>

#include <thread>

#if defined(_OPENMP)
#include <omp.h>
#endif

#include <cstdlib>
#include <filesystem>

#include "core/ocr/ocr_error.h"
#include "core/ocr/ocr_reader.h"
#include "core/ocr/paddle_ocr_backend.h"
#include "core/ocr/process_setup.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace kestrow {
namespace {

TEST(CreateBackend, SystemRecogniserForWindowsInAnySpelling) {
    for (const char* name : {"windows", "  Windows ", "WINDOWS", "", "  "}) {
        test::LogCapture log;
        auto backend = create_backend(name, "zh-cn");
        ASSERT_TRUE(backend) << name;
        EXPECT_EQ(backend->name(), "windows") << name;
        EXPECT_FALSE(log.contains("未知 OCR 后端")) << name;
    }
}

TEST(CreateBackend, UnknownNameWarnsWithTheNameAsGiven) {
    test::LogCapture log;
    auto backend = create_backend(" Tess ", "ja");
    EXPECT_EQ(backend->name(), "windows");
    EXPECT_TRUE(log.contains("WARNING 未知 OCR 后端 ' Tess '，回退到 windows"));
}

TEST(CreateBackend, PaddleWithoutItsEngineFailsNamingTheInstaller) {
    if (std::filesystem::exists(PaddleOcrBackend::engine_dir()))
        GTEST_SKIP() << "the deep-learning engine is installed in " << PaddleOcrBackend::engine_dir();
    for (const char* name : {"paddle", " PADDLE "}) {
        try {
            create_backend(name, "zh-cn");
            FAIL() << "paddle without its engine must not be built";
        } catch (const OcrError& e) {
            EXPECT_NE(std::string(e.what()).find("scripts/install-deps --ocr"), std::string::npos)
                << e.what();
        }
    }
    EXPECT_THROW(OcrReader("zh-cn", "paddle"), OcrError);
}

TEST(OcrReader, KeepsTagAndBackendName) {
    OcrReader reader("zh-cn", " Windows");
    EXPECT_EQ(reader.lang(), "zh-cn");
    EXPECT_EQ(reader.backend_name(), " Windows");
    EXPECT_EQ(reader.backend().name(), "windows");
    reader.set_lang("en-us");
    EXPECT_EQ(reader.lang(), "en-us");
    EXPECT_EQ(AVAILABLE_BACKENDS.at(0),
              std::make_pair(std::string("windows"), std::string("Windows OCR (系统自带)")));
    EXPECT_EQ(AVAILABLE_BACKENDS.at(1).first, "paddle");
    EXPECT_EQ(AVAILABLE_BACKENDS.at(1).second, "PaddleOCR (需安装)");
}

}  // namespace
}  // namespace kestrow

namespace kestrow {
namespace {

// Tesseract's parallel regions ask for several threads by their num_threads clauses;
// on a thread that reads they run on that thread alone, and other threads are left as
// they were.
TEST(ProcessSetup, OpenMpRegionsOfAReadingThreadRunOnItAlone) {
    auto team_size = [] {
        int threads = 0;
#if defined(_OPENMP)
#pragma omp parallel num_threads(4)
        {
#pragma omp single
            threads = omp_get_num_threads();
        }
#else
        threads = 1;
#endif
        return threads;
    };
    int before = 0, after = 0, nested = 0;
    std::thread reader([&] {
        before = team_size();
        run_openmp_serially_on_this_thread();
        after = team_size();
        run_openmp_serially_on_this_thread();  // again: no change
        nested = team_size();
    });
    reader.join();
    EXPECT_EQ(after, 1);
    EXPECT_EQ(nested, 1);
    int elsewhere = 0;
    std::thread other([&] { elsewhere = team_size(); });
    other.join();
    EXPECT_EQ(elsewhere, before) << "another thread keeps its own setting";
}

#if defined(__linux__)
TEST(ProcessSetup, TheReExecutedProgramKeepsItsName) {
    // The kernel's name for the process is its executable's file name, cut to 15 bytes.
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    std::string comm = test::read_text("/proc/self/comm");
    while (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    EXPECT_EQ(comm, program.substr(0, 15));
}
#endif

}  // namespace
}  // namespace kestrow
