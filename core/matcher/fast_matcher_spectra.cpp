#include "core/matcher/fast_matcher_spectra.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/matcher/game_state.h"

namespace kestrow {
namespace fastmatch {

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
    for (std::size_t i = 0; i < STATE_CHECKS.size(); ++i)
        if (STATE_CHECKS[i].template_name == name) return static_cast<int>(i);
    return static_cast<int>(STATE_CHECKS.size());
}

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

void FastMatcher::drop_spectra_beyond_budget() {
    std::vector<Entry*> stored;
    for (auto& [name, e] : entries_)
        if (e->spectrum) stored.push_back(e.get());
    std::stable_sort(stored.begin(), stored.end(),
                     [](auto* a, auto* b) { return a->priority < b->priority; });
    std::size_t used = 0;
    for (Entry* e : stored) {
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
    e->flat = variance < DBL_EPSILON;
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

FastMatcher::SpectrumRef FastMatcher::spectrum_of(Entry& entry, cv::Size fft_size, Workspace& ws) {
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
    const cv::Rect dirty = ws.template_dirty;
    for (int y = dirty.y; y < dirty.y + dirty.height; ++y)
        std::fill_n(ws.template_real.get() + static_cast<std::size_t>(y) * fft_size.width + dirty.x,
                    dirty.width, 0.0f);
    for (int y = 0; y < entry.centred.rows; ++y)
        std::copy_n(entry.centred.ptr<float>(y), entry.centred.cols,
                    ws.template_real.get() + static_cast<std::size_t>(y) * fft_size.width);
    ws.template_dirty = cv::Rect(0, 0, entry.centred.cols, entry.centred.rows);
    plans.forward(ws.template_real.get(), ws.template_spectrum.get());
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
    const std::size_t half_width = static_cast<std::size_t>(size.width / 2 + 1);
    c->size = size;
    c->count = static_cast<std::size_t>(size.height) * half_width;
    const std::size_t blocks = (c->count + kBlock - 1) / kBlock;
    c->values = std::make_unique<std::int16_t[]>(2 * c->count);
    c->scales = std::make_unique<float[]>(blocks);
    const float* in = &spectrum[0][0];
    // What the product will use, exactly as it computes it.
    auto error_at = [&](std::size_t i) {
        return static_cast<double>(static_cast<float>(c->values[i]) * c->scales[i / (2 * kBlock)]) - in[i];
    };
    double all2 = 0.0;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t first = 2 * b * kBlock, last = std::min(2 * (b + 1) * kBlock, 2 * c->count);
        float largest = 0.0f;
        for (std::size_t i = first; i < last; ++i)
            largest = std::max(largest, std::abs(in[i]));
        const float scale = largest / 32767.0f;
        const float inverse = scale > 0.0f ? 1.0f / scale : 0.0f;
        c->scales[b] = scale;
        for (std::size_t i = first; i < last; ++i) {
            // Rounded half away from zero; any rounding would do, since its effect is
            // measured below.
            const float scaled = in[i] * inverse;
            const int q = static_cast<int>(scaled + (scaled < 0 ? -0.5f : 0.5f));
            c->values[i] = static_cast<std::int16_t>(std::clamp(q, -32767, 32767));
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
    c->error_l2 = std::sqrt(std::max(2.0 * all2 - alone2, 0.0));
    return c;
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
    std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a->priority < b->priority; });
    WorkspaceLease ws(*this, fft_size);
    for (const auto& e : order) {
        if (e->flat) continue;
        spectrum_of(*e, fft_size, *ws);
        std::lock_guard lock(mutex_);
        if (!e->spectrum) break;  // the budget is spent
    }
}

}  // namespace kestrow
