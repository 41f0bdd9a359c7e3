#include "core/matcher/fast_matcher_spectra.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "core/config/paths.h"
#include "core/log/log.h"
#include "core/matcher/game_state.h"
#include "core/matcher/spectrum_file.h"

namespace kestrow {
namespace fastmatch {

// Rows are compared one at a time because a matrix may have gaps between rows, as a view into a
// larger image does.
bool same_pixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != b.type()) return false;
    const std::size_t row_bytes = a.cols * a.elemSize();
    for (int y = 0; y < a.rows; ++y)
        if (std::memcmp(a.ptr(y), b.ptr(y), row_bytes) != 0) return false;
    return true;
}

}  // namespace fastmatch

namespace {

using fastmatch::same_pixels;

// Detection-table templates first, in table order; the rest after them.
int priority_of(std::string_view name) {
    // The first matching row counts: select_character stands in rows 6 and 64 and gets priority 6.
    for (std::size_t i = 0; i < STATE_CHECKS.size(); ++i)
        if (STATE_CHECKS[i].template_name == name) return static_cast<int>(i);
    return static_cast<int>(STATE_CHECKS.size());
}

// Mirrors the four buffers of Workspace::ensure, two real and two complex, and must change with
// them. A 1920 x 1080 frame needs no padding: 2 * 2073600 * 4 + 2 * 1037880 * 8 = 33194880 bytes.
std::size_t workspace_bytes(cv::Size frame_size) {
    const cv::Size fft = fft_size_for(frame_size);
    const std::size_t reals = static_cast<std::size_t>(fft.area());
    const std::size_t complexes = static_cast<std::size_t>(fft.height) * (fft.width / 2 + 1);
    return 2 * reals * sizeof(float) + 2 * complexes * sizeof(fftwf_complex);
}

}  // namespace

const std::size_t FastMatcher::kWorkspaceBytes = workspace_bytes(FastMatcher::kNormalFrameSize);

std::size_t FastMatcher::spectrum_bytes(cv::Size frame_size) {
    const cv::Size fft = fft_size_for(frame_size);
    return CompactSpectrum::bytes_for(static_cast<std::size_t>(fft.height) * (fft.width / 2 + 1));
}

std::size_t FastMatcher::spectrum_budget() const {
    std::lock_guard lock(mutex_);
    return budget_;
}

std::size_t FastMatcher::stored_spectra() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [name, e] : entries_)
        n += e->spectrum ? 1 : 0;
    return n;
}

std::size_t FastMatcher::stored_spectrum_bytes() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [name, e] : entries_)
        n += e->spectrum_bytes();
    return n;
}

void FastMatcher::set_spectrum_budget(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    budget_ = bytes;
    drop_spectra_beyond_budget();
}

// The caller must hold mutex_, as set_spectrum_budget does.
void FastMatcher::drop_spectra_beyond_budget() {
    std::vector<Entry*> stored;
    for (auto& [name, e] : entries_)
        if (e->spectrum) stored.push_back(e.get());
    std::stable_sort(stored.begin(), stored.end(),
                     [](auto* a, auto* b) { return a->priority < b->priority; });
    std::size_t used = 0;
    for (Entry* e : stored) {
        // The sum also counts dropped spectra, so what stays is an unbroken run from the highest
        // priority. With a budget of 100 and sizes 60, 50 and 30, only the first stays, although
        // 60 + 30 would fit.
        used += e->spectrum_bytes();
        if (used > budget_) e->spectrum.reset();
    }
}

std::shared_ptr<FastMatcher::Entry> FastMatcher::entry_for(std::string_view name, const cv::Mat& templ) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(name);
    if (it != entries_.end() && same_pixels(it->second->pixels, templ)) return it->second;
    // A template replaced or edited in place gets a new entry; a match still using the
    // old one keeps it alive.
    auto e = std::make_shared<Entry>();
    e->pixels = templ.clone();
    e->priority = priority_of(name);
    cv::Scalar mean, sdv;
    cv::meanStdDev(templ, mean, sdv);
    const double variance = sdv[0] * sdv[0];
    // In 8-bit pixels a single differing value already gives a variance near 1/n, far above this
    // limit, so flat means a constant image.
    e->flat = variance < DBL_EPSILON;
    // Equals deviation * sqrt(n): a 40 x 40 template with deviation 12 gives 12 * 40 = 480.
    e->norm = std::sqrt(variance) / std::sqrt(1.0 / (static_cast<double>(templ.rows) * templ.cols));
    templ.convertTo(e->centred, CV_32F, 1.0, -mean[0]);
    e->raw_l1 = cv::norm(templ, cv::NORM_L1);
    e->centred_l1 = cv::norm(e->centred, cv::NORM_L1);
    e->raw_l2 = cv::norm(templ, cv::NORM_L2);
    e->centred_l2 = cv::norm(e->centred, cv::NORM_L2);
    if (it != entries_.end()) {
        it->second = std::move(e);
        return it->second;
    }
    return entries_.emplace(std::string(name), std::move(e)).first->second;
}

void FastMatcher::transform_template(const Entry& entry, cv::Size fft_size, Workspace& ws) {
    ws.ensure_template_buffers();
    const cv::Rect dirty = ws.template_dirty;
    for (int y = dirty.y; y < dirty.y + dirty.height; ++y)
        std::fill_n(ws.template_real.get() + static_cast<std::size_t>(y) * fft_size.width + dirty.x,
                    dirty.width, 0.0f);
    for (int y = 0; y < entry.centred.rows; ++y)
        std::copy_n(entry.centred.ptr<float>(y), entry.centred.cols,
                    ws.template_real.get() + static_cast<std::size_t>(y) * fft_size.width);
    ws.template_dirty = cv::Rect(0, 0, entry.centred.cols, entry.centred.rows);
    plans_for(fft_size).forward(ws.template_real.get(), ws.template_spectrum.get());
}

FastMatcher::SpectrumRef FastMatcher::spectrum_of(Entry& entry, cv::Size fft_size, Workspace& ws) {
    use_spectrum_file(fft_size, ws);
    const FftPlans& plans = plans_for(fft_size);
    const std::size_t bytes = CompactSpectrum::bytes_for(plans.complex_count());
    bool keep = false;
    {
        std::lock_guard lock(mutex_);
        if (entry.has_spectrum(fft_size)) return {entry.spectrum, nullptr};
        // A spectrum of another size is dropped: frames keep one size for a long time.
        if (entry.spectrum) entry.spectrum.reset();
        // Kept while the budget allows: a frame's pass reaches templates in table
        // order, so the rows tried on every frame are the ones kept.
        keep = !entry.flat && stored_bytes_for(fft_size) + bytes <= budget_;
    }
    transform_template(entry, fft_size, ws);
    if (!keep) return {nullptr, ws.template_spectrum.get()};
    auto stored = CompactSpectrum::from(ws.template_spectrum.get(), fft_size);
    {
        // Another thread may have stored one meanwhile, or spent the budget.
        std::lock_guard lock(mutex_);
        if (entry.has_spectrum(fft_size)) return {entry.spectrum, nullptr};
        if (stored_bytes_for(fft_size) + bytes <= budget_) entry.spectrum = stored;
    }
    return {stored, nullptr};
}

std::shared_ptr<const FastMatcher::CompactSpectrum> FastMatcher::CompactSpectrum::from(
    const fftwf_complex* spectrum, cv::Size size) {
    auto c = std::make_shared<CompactSpectrum>();
    c->size = size;
    c->count = static_cast<std::size_t>(size.height) * (size.width / 2 + 1);
    auto values = std::make_unique<std::int16_t[]>(2 * c->count);
    auto scales = std::make_unique<float[]>((c->count + kBlock - 1) / kBlock);
    c->error_l2 = quantize(spectrum, size, values.get(), scales.get());
    c->values = Array<const std::int16_t>(values.release());
    c->scales = Array<const float>(scales.release());
    return c;
}

double FastMatcher::CompactSpectrum::quantize(const fftwf_complex* spectrum, cv::Size size,
                                              std::int16_t* values, float* scales) {
    const std::size_t half_width = static_cast<std::size_t>(size.width / 2 + 1);
    const std::size_t count = static_cast<std::size_t>(size.height) * half_width;
    const std::size_t blocks = (count + kBlock - 1) / kBlock;
    const float* in = &spectrum[0][0];
    // What the product will use, exactly as it computes it.
    auto error_at = [&](std::size_t i) {
        return static_cast<double>(static_cast<float>(values[i]) * scales[i / (2 * kBlock)]) - in[i];
    };
    double all2 = 0.0;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t first = 2 * b * kBlock, last = std::min(2 * (b + 1) * kBlock, 2 * count);
        float largest = 0.0f;
        for (std::size_t i = first; i < last; ++i)
            largest = std::max(largest, std::abs(in[i]));
        const float scale = largest / 32767.0f;
        const float inverse = scale > 0.0f ? 1.0f / scale : 0.0f;
        scales[b] = scale;
        for (std::size_t i = first; i < last; ++i) {
            // Rounded half away from zero; any rounding would do, since its effect is
            // measured below.
            const float scaled = in[i] * inverse;
            const int q = static_cast<int>(scaled + (scaled < 0 ? -0.5f : 0.5f));
            values[i] = static_cast<std::int16_t>(std::clamp(q, -32767, 32767));
            const double error = error_at(i);
            all2 += error * error;
        }
    }
    // Columns 0 and cols / 2 of the half spectrum stand for themselves only; the
    // others for their mirror image too.
    double alone2 = 0.0;
    for (std::size_t row = 0; row < static_cast<std::size_t>(size.height); ++row)
        for (std::size_t column : {std::size_t{0}, half_width - 1}) {
            if (column == half_width - 1 && size.width % 2 != 0) continue;
            for (std::size_t part = 0; part < 2; ++part) {
                const double error = error_at(2 * (row * half_width + column) + part);
                alone2 += error * error;
            }
        }
    return std::sqrt(std::max(2.0 * all2 - alone2, 0.0));
}

void FastMatcher::keep_spectra_in(const std::filesystem::path& cache_dir, const Library& library) {
    std::lock_guard file_lock(file_mutex_);
    spectra_dir_ = cache_dir;
    file_library_ = library;  // the pictures' buffers are shared, not copied
    file_sizes_tried_.clear();
}

void FastMatcher::use_spectrum_file(cv::Size fft_size, Workspace& ws) {
    std::lock_guard file_lock(file_mutex_);
    if (spectra_dir_.empty()) return;
    if (std::find(file_sizes_tried_.begin(), file_sizes_tried_.end(), fft_size) != file_sizes_tried_.end())
        return;
    file_sizes_tried_.push_back(fft_size);
    // The templates the budget keeps, in the order it keeps them.
    std::vector<std::pair<std::string, std::shared_ptr<Entry>>> order;
    for (const auto& [name, templ] : file_library_) {
        if (templ.empty() || templ.type() != CV_8UC1) continue;
        if (templ.cols > fft_size.width || templ.rows > fft_size.height) continue;
        auto e = entry_for(name, templ);
        if (!e->flat) order.emplace_back(name, std::move(e));
    }
    std::stable_sort(order.begin(), order.end(),
                     [](auto& a, auto& b) { return a.second->priority < b.second->priority; });
    const std::size_t each = CompactSpectrum::bytes_for(plans_for(fft_size).complex_count());
    {
        std::lock_guard lock(mutex_);
        order.resize(std::min(order.size(), each > 0 ? budget_ / each : 0));
    }
    if (order.empty()) return;
    std::vector<fastmatch::SpectrumFileTemplate> templates;
    for (const auto& [name, e] : order)
        templates.push_back({name, e->pixels});

    const auto path = spectra_dir_ / ("template_spectra-" + std::to_string(fft_size.width) + "x" +
                                      std::to_string(fft_size.height));
    std::string why_not;
    auto file = fastmatch::SpectrumFile::open(path, fft_size, CompactSpectrum::kBlock, templates, &why_not);
    if (!file) {
        if (!why_not.empty())
            log_warning("模板频谱缓存不可用，将重新生成: {} ({})", path_to_utf8(path), why_not);
        const auto make = [&](std::size_t i, std::int16_t* values, float* scales) {
            transform_template(*order[i].second, fft_size, ws);
            return CompactSpectrum::quantize(ws.template_spectrum.get(), fft_size, values, scales);
        };
        const bool written = fastmatch::SpectrumFile::write(path, fft_size, CompactSpectrum::kBlock,
                                                            templates, make, &why_not);
        if (written)
            file =
                fastmatch::SpectrumFile::open(path, fft_size, CompactSpectrum::kBlock, templates, &why_not);
        if (!file) {
            log_warning("模板频谱缓存无法写入，频谱改存内存: {} ({})", path_to_utf8(path), why_not);
            return;
        }
        log_info("模板频谱缓存已生成: {} ({} 个模板)", path_to_utf8(path), templates.size());
    }
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const fastmatch::MappedSpectrum& m = file->spectrum(i);
        auto c = std::make_shared<CompactSpectrum>();
        c->size = fft_size;
        c->count = plans_for(fft_size).complex_count();
        c->values = CompactSpectrum::Array<const std::int16_t>(m.values, {false});
        c->scales = CompactSpectrum::Array<const float>(m.scales, {false});
        c->error_l2 = m.error_l2;
        c->mapping = file->mapping();
        order[i].second->spectrum = std::move(c);
    }
}

std::size_t FastMatcher::stored_bytes_for(cv::Size fft_size) const {
    std::size_t used = 0;
    for (const auto& [name, e] : entries_)
        if (e->has_spectrum(fft_size)) used += e->spectrum_bytes();
    return used;
}

void FastMatcher::preload(const Library& library, cv::Size frame_size) {
    const cv::Size fft_size = fft_size_for(frame_size);
    std::vector<std::shared_ptr<Entry>> order;
    for (const auto& [name, templ] : library) {
        if (templ.empty() || templ.type() != CV_8UC1) continue;
        if (templ.cols > frame_size.width || templ.rows > frame_size.height) continue;
        order.push_back(entry_for(name, templ));
    }
    // Space is given first come, first served, so the entries must be in table order before the
    // loop.
    std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a->priority < b->priority; });
    WorkspaceLease ws(*this, fft_size);
    for (const auto& e : order) {
        if (e->flat) continue;
        spectrum_of(*e, fft_size, *ws);
        std::lock_guard lock(mutex_);
        // Spectra of one transform size take equal bytes, so once one does not fit, no later one
        // will.
        if (!e->spectrum) break;  // the budget is spent
    }
}

}  // namespace kestrow
