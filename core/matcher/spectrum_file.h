#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "core/system/system.h"

// The stored template spectra of one transform size in a file that every process
// maps read-only, so that the system's page cache holds one copy for all of them.
// The file carries what its spectra depend on (the layout of the file, FFTW's version,
// the transform size, the run length of the compact form, and each template's name
// and pixels) and a checksum of all of it: a file that differs in any of them, or is
// cut short or damaged, is never used.
namespace kestrow::fastmatch {

// One template the file holds, in the file's order.
struct SpectrumFileTemplate {
    std::string name;
    cv::Mat pixels;  // 8-bit gray
};

// One stored spectrum inside the mapping: 2 * count 16-bit values (real and
// imaginary parts interleaved) and one scale per run of `block` values.
struct MappedSpectrum {
    const std::int16_t* values = nullptr;
    const float* scales = nullptr;
    double error_l2 = 0.0;
};

class SpectrumFile {
  public:
    // The layout this build writes and reads; raised whenever the layout changes.
    static constexpr std::uint32_t kLayoutVersion = 1;

    // Makes the compact spectrum of template `index` into `values` and `scales`
    // (room for the transform size's counts) and returns its error_l2.
    using Maker = std::function<double(std::size_t index, std::int16_t* values, float* scales)>;

    // Maps `path` and checks it against everything its spectra depend on. Nothing, with
    // the reason in `why_not` (empty when the file is simply missing), when it does not
    // hold exactly these templates for this size.
    static std::optional<SpectrumFile> open(const std::filesystem::path& path, cv::Size fft_size,
                                            std::size_t block,
                                            const std::vector<SpectrumFileTemplate>& templates,
                                            std::string* why_not);

    // Writes the file for `templates`, one spectrum at a time, to a temporary file of
    // this writer's own that is renamed over `path` once complete: readers see the old
    // file or the whole new one, never a part. A file fit for these templates that
    // another process put there meanwhile is kept instead. False, with the reason, when
    // it cannot.
    static bool write(const std::filesystem::path& path, cv::Size fft_size, std::size_t block,
                      const std::vector<SpectrumFileTemplate>& templates, const Maker& make,
                      std::string* why_not);

    std::size_t size() const { return spectra_.size(); }
    const MappedSpectrum& spectrum(std::size_t index) const { return spectra_[index]; }
    // Keeps the mapping alive for as long as a spectrum in it is used.
    const std::shared_ptr<const sys::ReadOnlyMapping>& mapping() const { return mapping_; }

  private:
    std::shared_ptr<const sys::ReadOnlyMapping> mapping_;
    std::vector<MappedSpectrum> spectra_;
};

// The checksum of the file's content (64 bits, every byte counts).
std::uint64_t spectrum_file_checksum(const unsigned char* data, std::size_t size);

}  // namespace kestrow::fastmatch
