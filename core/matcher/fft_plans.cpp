#include "core/matcher/fft_plans.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "core/config/paths.h"
#include "core/config/whole_file.h"
#include "core/log/log.h"
#include "core/system/system.h"

namespace kestrow {
namespace {

// Planning without wisdom measures candidate algorithms for at most this long per
// plan, so a first start on a new machine waits about a second, never tens.
constexpr double kPlanningSeconds = 0.4;

std::mutex& planner_mutex() {
    static std::mutex m;
    return m;
}

// The planner's findings depend on the machine and on FFTW's build, not on the program
// folder: they are kept in the user's cache, where every program folder finds them,
// under a name that carries FFTW's version. A program folder's own cache (where they
// were kept before, and where they go when the system names no user cache) is read too.
std::filesystem::path program_folder_wisdom() {
    return BASE_DIR() / "cache" / "fftw_wisdom";
}

std::filesystem::path user_wisdom() {
    const auto dir = sys::user_cache_dir();
    if (dir.empty()) return {};
    std::string name = "fftw_wisdom-";
    for (const char* c = fftwf_version; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) || *c == '.' || *c == '-' ? *c : '_';
    return dir / name;
}

// Wisdom goes through our own file input and output (not FFTW's, which takes a
// narrow path) so that folders with non-ASCII names work everywhere.
void import_wisdom(const std::filesystem::path& path) {
    if (path.empty()) return;
    ReadFailure failure;
    const auto text = read_whole_file(path, &failure);
    if (!text) {
        if (!failure.missing)
            log_warning("FFT 计划缓存无法读取，将重新测量: {} ({})", path_to_utf8(path), failure.reason);
        return;
    }
    if (!text->empty() && !fftwf_import_wisdom_from_string(text->c_str()))
        log_warning("FFT 计划缓存无法读取，将重新测量: {}", path_to_utf8(path));
}

// Written to a temporary file of this writer's own and renamed, so that a crash never
// leaves half a file and processes that plan at the same time never mix their files.
bool write_atomically(const std::filesystem::path& path, const std::string& content) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    auto tmp = path;
    tmp += ".tmp" + std::to_string(std::random_device{}());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << content;
        if (!out.flush()) {
            out.close();
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) std::filesystem::remove(tmp, ec);
    return !ec;
}

void export_wisdom() {
    char* text = fftwf_export_wisdom_to_string();
    if (!text) return;
    const std::string wisdom(text);
    // FFTW hands out this string from malloc, not from its own allocator; on Windows the
    // two are different heaps, and fftwf_free on it kills the process.
    std::free(text);
    const auto user = user_wisdom();
    if (!user.empty() && write_atomically(user, wisdom)) return;
    write_atomically(program_folder_wisdom(), wisdom);
}

std::map<std::pair<int, int>, std::unique_ptr<FftPlans>>& plan_table() {
    static std::map<std::pair<int, int>, std::unique_ptr<FftPlans>> table;
    return table;
}

}  // namespace

RealBuffer make_real_buffer(std::size_t count) {
    auto* p = static_cast<float*>(fftwf_malloc(sizeof(float) * count));
    if (!p) throw std::bad_alloc();
    return RealBuffer(p);
}

ComplexBuffer make_complex_buffer(std::size_t count) {
    auto* p = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * count));
    if (!p) throw std::bad_alloc();
    return ComplexBuffer(p);
}

FftPlans::FftPlans(cv::Size size, fftwf_plan forward, fftwf_plan inverse, Inverse2 staged)
    : size_(size), forward_(forward), inverse_(inverse), staged_(staged) {}

FftPlans::~FftPlans() {
    std::lock_guard lock(planner_mutex());
    fftwf_destroy_plan(forward_);
    fftwf_destroy_plan(inverse_);
    if (staged_.columns) fftwf_destroy_plan(staged_.columns);
    if (staged_.rows) fftwf_destroy_plan(staged_.rows);
    if (staged_.row) fftwf_destroy_plan(staged_.row);
}

const FftPlans& plans_for(cv::Size size) {
    std::lock_guard lock(planner_mutex());
    static bool wisdom_loaded = false;
    if (!wisdom_loaded) {
        wisdom_loaded = true;
        import_wisdom(program_folder_wisdom());
        import_wisdom(user_wisdom());
    }
    auto& table = plan_table();
    auto key = std::make_pair(size.width, size.height);
    if (auto it = table.find(key); it != table.end()) return *it->second;

    // Plans are made on scratch arrays of the same alignment as every buffer that
    // later runs through them (all come from fftwf_malloc).
    const std::size_t reals = static_cast<std::size_t>(size.area());
    const std::size_t complexes = static_cast<std::size_t>(size.height) * (size.width / 2 + 1);
    RealBuffer real = make_real_buffer(reals);
    ComplexBuffer spectrum = make_complex_buffer(complexes);

    auto make = [&](unsigned flags) {
        fftwf_plan f = fftwf_plan_dft_r2c_2d(size.height, size.width, real.get(), spectrum.get(), flags);
        fftwf_plan i = fftwf_plan_dft_c2r_2d(size.height, size.width, spectrum.get(), real.get(), flags);
        if (f && i) return std::make_pair(f, i);
        if (f) fftwf_destroy_plan(f);
        if (i) fftwf_destroy_plan(i);
        return std::make_pair(fftwf_plan{}, fftwf_plan{});
    };
    // The staged inverse needs whole chunks of rows, and gains only on tall sizes.
    const bool staged = size.height >= 4 * FftPlans::kRowChunk;
    auto make_staged = [&](unsigned flags) {
        FftPlans::Inverse2 p;
        if (!staged) return p;
        const int column_length[] = {size.height};
        const int half_width = size.width / 2 + 1;
        p.columns = fftwf_plan_many_dft(1, column_length, half_width, spectrum.get(), nullptr, half_width, 1,
                                        spectrum.get(), nullptr, half_width, 1, FFTW_BACKWARD, flags);
        const int row_length[] = {size.width};
        p.rows = fftwf_plan_many_dft_c2r(1, row_length, FftPlans::kRowChunk, spectrum.get(), nullptr, 1,
                                         half_width, real.get(), nullptr, 1, size.width, flags);
        p.row = fftwf_plan_dft_c2r_1d(size.width, spectrum.get(), real.get(), flags | FFTW_UNALIGNED);
        if (p.columns && p.rows && p.row) return p;
        for (fftwf_plan plan : {p.columns, p.rows, p.row})
            if (plan) fftwf_destroy_plan(plan);
        return FftPlans::Inverse2{};
    };
    auto plans = make(FFTW_MEASURE | FFTW_WISDOM_ONLY);
    FftPlans::Inverse2 stages = make_staged(FFTW_MEASURE | FFTW_WISDOM_ONLY);
    if (!plans.first || (staged && !stages.columns)) {
        fftwf_set_timelimit(kPlanningSeconds);
        if (!plans.first) plans = make(FFTW_MEASURE);
        if (staged && !stages.columns) stages = make_staged(FFTW_MEASURE);
        fftwf_set_timelimit(FFTW_NO_TIMELIMIT);
        if (!plans.first) plans = make(FFTW_ESTIMATE);
        if (staged && !stages.columns) stages = make_staged(FFTW_ESTIMATE);
        export_wisdom();
    }
    auto [it, inserted] =
        table.emplace(key, std::make_unique<FftPlans>(size, plans.first, plans.second, stages));
    (void)inserted;
    return *it->second;
}

cv::Size fft_size_for(cv::Size size) {
    auto smooth = [](int n) {
        for (int m = std::max(n, 1);; ++m) {
            int r = m;
            for (int p : {2, 3, 5})
                while (r % p == 0)
                    r /= p;
            if (r == 1) return m;
        }
    };
    return {smooth(size.width), smooth(size.height)};
}

}  // namespace kestrow
