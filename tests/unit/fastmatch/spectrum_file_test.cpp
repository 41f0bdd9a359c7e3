#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "core/matcher/fast_matcher.h"
#include "core/matcher/spectrum_file.h"
#include "core/matcher/template_matcher.h"
#include "core/system/system.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_images.h"

namespace kestrow {
namespace {

const cv::Size kFrame{480, 270};  // its own transform size: 2^5 3 5 x 2 3^3 5
const char* const kMade = "模板频谱缓存已生成";
const char* const kRebuilt = "模板频谱缓存不可用，将重新生成";
const char* const kInMemory = "模板频谱缓存无法写入，频谱改存内存";

std::filesystem::path spectra_file(const std::filesystem::path& cache) {
    return cache / ("template_spectra-" + std::to_string(kFrame.width) + "x" + std::to_string(kFrame.height));
}

std::vector<cv::Mat> frames() {
    std::vector<cv::Mat> out;
    for (std::uint32_t seed : {11u, 12u, 13u})
        out.push_back(test::noise_image(kFrame.width, kFrame.height, seed));
    return out;
}

// Templates cut from the first frame (found there, missed on the others) and one of
// noise of its own; `changed` alters one pixel of "b".
void load_templates(TemplateMatcher& m, bool changed = false) {
    cv::Mat frame_gray;
    cv::cvtColor(frames()[0], frame_gray, cv::COLOR_BGR2GRAY);
    m.templates["a"] = frame_gray(cv::Rect(40, 30, 48, 32)).clone();
    m.templates["b"] = frame_gray(cv::Rect(300, 200, 40, 40)).clone();
    m.templates["c"] = test::noise_gray(36, 28, 99);
    if (changed) m.templates["b"].at<std::uint8_t>(3, 5) ^= 0x40;
}

struct Answer {
    MatchResult best;
    std::vector<MatchHit> all;
};

// Every answer of `m` on the frames, each checked against the literal algorithm's.
std::vector<Answer> answers(const TemplateMatcher& m) {
    std::vector<Answer> out;
    for (const cv::Mat& frame : frames())
        for (const auto& [name, templ] : m.templates) {
            const MatchResult best = m.match(frame, name, 0.8);
            const MatchResult literal = m.literal_match(frame, name, 0.8);
            EXPECT_EQ(best.found, literal.found) << name;
            EXPECT_EQ(best.score, literal.score) << name;
            EXPECT_EQ(best.center, literal.center) << name;
            auto all = m.match_all(frame, name, 0.5);
            EXPECT_EQ(all, m.literal_match_all(frame, name, 0.5)) << name;
            out.push_back({best, std::move(all)});
        }
    return out;
}

void expect_same_answers(const std::vector<Answer>& a, const std::vector<Answer>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].best.found, b[i].best.found);
        EXPECT_EQ(a[i].best.score, b[i].best.score);
        EXPECT_EQ(a[i].best.center, b[i].best.center);
        EXPECT_EQ(a[i].all, b[i].all);
    }
}

// The answers without any file: the reference every case must give.
const std::vector<Answer>& reference() {
    static const std::vector<Answer> r = [] {
        TemplateMatcher m;
        load_templates(m);
        return answers(m);
    }();
    return r;
}

// A matcher that keeps its spectra in `cache`, after its answers on the frames.
struct Farmed {
    TemplateMatcher matcher;
    std::vector<Answer> result;
    explicit Farmed(const std::filesystem::path& cache, bool changed = false) {
        load_templates(matcher, changed);
        matcher.keep_spectra_in(cache);
        result = answers(matcher);
    }
};

std::string bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The checksum made right again after a change behind it: the file is intact, only
// made for something else.
void reseal(std::string& file) {
    const auto sum = fastmatch::spectrum_file_checksum(
        reinterpret_cast<const unsigned char*>(file.data()) + 64, file.size() - 64);
    std::memcpy(file.data() + 32, &sum, sizeof sum);
}

TEST(SpectrumFile, TheFirstMatcherWritesItAndTheNextOnesMapIt) {
    test::TempDir dir;
    test::LogCapture log;
    const Farmed first(dir / "cache");
    expect_same_answers(first.result, reference());
    EXPECT_TRUE(std::filesystem::exists(spectra_file(dir / "cache")));
    EXPECT_EQ(log.count(kMade), 1u);
    EXPECT_EQ(first.matcher.fast_matcher().stored_spectra(), 3u);

    log.clear();
    const Farmed second(dir / "cache");
    expect_same_answers(second.result, reference());
    EXPECT_EQ(second.matcher.fast_matcher().stored_spectra(), 3u);
    EXPECT_EQ(log.count(kMade), 0u);
    EXPECT_EQ(log.count(kRebuilt), 0u);
    // No temporary file is left behind.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "cache")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST(SpectrumFile, MappedSpectraGiveTheScoresOfSpectraMadeInMemory) {
    test::TempDir dir;
    const Farmed writer(dir / "cache");
    const Farmed mapped(dir / "cache");
    TemplateMatcher in_memory;
    load_templates(in_memory);
    for (const cv::Mat& frame : frames())
        for (const auto& [name, templ] : in_memory.templates) {
            const auto a =
                in_memory.fast_matcher().approximate_scores(*in_memory.prepare(frame), name, templ);
            const auto b =
                mapped.matcher.fast_matcher().approximate_scores(*mapped.matcher.prepare(frame), name, templ);
            ASSERT_FALSE(a.scores.empty());
            EXPECT_EQ(cv::norm(a.scores, b.scores, cv::NORM_INF), 0.0) << name;
            EXPECT_EQ(cv::norm(a.bounds, b.bounds, cv::NORM_INF), 0.0) << name;
        }
}

// Every way a file can be unfit: each is made again, with a log line that says why, and
// no answer changes.
TEST(SpectrumFile, AnUnfitFileIsMadeAgainAndChangesNoAnswer) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"a flipped bit in a spectrum", [](std::string& f) { f[f.size() - 5000] ^= 0x10; }, "checksum"},
        {"a flipped bit in the table", [](std::string& f) { f[200] ^= 0x01; }, "checksum"},
        {"cut short", [](std::string& f) { f.resize(f.size() / 2); }, "cut short"},
        {"cut to nothing", [](std::string& f) { f.clear(); }, "cannot be mapped"},
        {"not a spectrum file", [](std::string& f) { f.assign(4096, 'x'); }, "not a spectrum file"},
        {"another layout", [](std::string& f) { f[20] ^= 0x02; }, "another layout"},
        {"another FFTW",
         [](std::string& f) {
             f[64 + 6] ^= 0x01;
             reseal(f);
         },
         "another FFTW"},
        {"another transform size",
         [](std::string& f) {
             f[64 + 64] ^= 0x02;
             reseal(f);
         },
         "other templates"},
        {"another template's pixels",
         [](std::string& f) {
             // The first template's first pixel, after its name ("a", padded to 8).
             f[64 + 64 + 24 + 16 + 8] ^= 0x01;
             reseal(f);
         },
         "other templates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        { const Farmed writer(dir / "cache"); }
        std::string file = bytes_of(spectra_file(dir / "cache"));
        c.damage(file);
        put_bytes(spectra_file(dir / "cache"), file);

        test::LogCapture log;
        const Farmed damaged(dir / "cache");
        expect_same_answers(damaged.result, reference());
        EXPECT_EQ(log.count(kRebuilt), 1u);
        EXPECT_TRUE(log.contains(c.reason)) << (log.messages().empty() ? "" : log.messages().front());
        EXPECT_EQ(log.count(kMade), 1u);

        log.clear();
        const Farmed after(dir / "cache");
        expect_same_answers(after.result, reference());
        EXPECT_EQ(log.count(kRebuilt), 0u);
        EXPECT_EQ(log.count(kMade), 0u);
    }
}

TEST(SpectrumFile, ChangedOrAddedTemplatesMakeItAgain) {
    test::TempDir dir;
    { const Farmed writer(dir / "cache"); }
    test::LogCapture log;
    {
        const Farmed changed(dir / "cache", true);
        EXPECT_EQ(log.count(kRebuilt), 1u);
        TemplateMatcher plain;
        load_templates(plain, true);
        expect_same_answers(changed.result, answers(plain));
    }
    log.clear();
    TemplateMatcher more;
    load_templates(more);
    more.templates["d"] = test::noise_gray(30, 30, 7);
    more.keep_spectra_in(dir / "cache");
    answers(more);
    EXPECT_EQ(log.count(kRebuilt), 1u);
    EXPECT_EQ(more.fast_matcher().stored_spectra(), 4u);
}

TEST(SpectrumFile, WhereNoneCanBeWrittenTheSpectraStayInMemory) {
    test::TempDir dir;
    // A folder that cannot be made: a file stands where it would be (root may write
    // anywhere else).
    const auto blocked = dir.write("cache", "a file, not a folder");
    test::LogCapture log;
    const Farmed farmed(blocked / "spectra");
    expect_same_answers(farmed.result, reference());
    EXPECT_EQ(log.count(kInMemory), 1u);
    EXPECT_EQ(farmed.matcher.fast_matcher().stored_spectra(), 3u);
}

// The file's own writing and reading, with spectra of made-up values.
TEST(SpectrumFile, AWriterKeepsAFitFileAnotherOnePutThereAndReplacesAnUnfitOne) {
    test::TempDir dir;
    const cv::Size size(64, 48);
    const std::vector<fastmatch::SpectrumFileTemplate> templates = {{"t", test::noise_gray(8, 6, 3)}};
    const std::vector<fastmatch::SpectrumFileTemplate> others = {{"t", test::noise_gray(8, 6, 4)}};
    const auto make = [](std::size_t, std::int16_t* values, float* scales) {
        values[0] = 7;
        scales[0] = 0.5f;
        return 0.25;
    };
    const auto path = dir / "spectra";
    std::string why_not;
    ASSERT_TRUE(fastmatch::SpectrumFile::write(path, size, 16, templates, make, &why_not)) << why_not;
    std::filesystem::create_hard_link(path, dir / "first");

    // Another process's complete file for the same templates is in place: kept.
    ASSERT_TRUE(fastmatch::SpectrumFile::write(path, size, 16, templates, make, &why_not)) << why_not;
    EXPECT_TRUE(std::filesystem::equivalent(path, dir / "first"));
    auto file = fastmatch::SpectrumFile::open(path, size, 16, templates, &why_not);
    ASSERT_TRUE(file.has_value()) << why_not;
    EXPECT_EQ(file->spectrum(0).values[0], 7);
    EXPECT_EQ(file->spectrum(0).scales[0], 0.5f);
    EXPECT_EQ(file->spectrum(0).error_l2, 0.25);

#ifdef _WIN32
    // Windows refuses to replace a file that a process maps: the writer says why, and
    // replaces it once the mapping is gone (Linux replaces it under the mapping).
    EXPECT_FALSE(fastmatch::SpectrumFile::write(path, size, 16, others, make, &why_not));
    EXPECT_FALSE(why_not.empty());
    EXPECT_TRUE(std::filesystem::equivalent(path, dir / "first"));
    file.reset();
#endif
    // One for other templates: replaced.
    ASSERT_TRUE(fastmatch::SpectrumFile::write(path, size, 16, others, make, &why_not)) << why_not;
    EXPECT_FALSE(std::filesystem::equivalent(path, dir / "first"));
    EXPECT_TRUE(fastmatch::SpectrumFile::open(path, size, 16, others, &why_not).has_value());
    EXPECT_FALSE(fastmatch::SpectrumFile::open(path, size, 16, templates, &why_not).has_value());
    EXPECT_EQ(why_not, "made for other templates or another size");
}

TEST(SpectrumFile, OnlyTheSpectraTheBudgetKeepsAreInIt) {
    test::TempDir dir;
    TemplateMatcher m;
    load_templates(m);
    m.fast_matcher().set_spectrum_budget(FastMatcher::spectrum_bytes(kFrame) * 2);
    m.keep_spectra_in(dir / "cache");
    expect_same_answers(answers(m), reference());
    EXPECT_EQ(m.fast_matcher().stored_spectra(), 2u);
    const sys::ReadOnlyMapping file(spectra_file(dir / "cache"));
    EXPECT_GT(file.size(), 2 * FastMatcher::spectrum_bytes(kFrame));
    EXPECT_LT(file.size(), 3 * FastMatcher::spectrum_bytes(kFrame));
}

}  // namespace
}  // namespace kestrow
