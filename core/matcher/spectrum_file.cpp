#include "core/matcher/spectrum_file.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string_view>
#include <system_error>

#include <fftw3.h>

#include "core/config/paths.h"

// The file, all numbers in the byte order of the machine that wrote it (a mark says
// which):
//   0   "kestrow-spectra\n"; u32 byte-order mark; u32 layout version; u64 file size;
//       u64 checksum of every byte from offset 64 on; zeros up to 64
//   64  FFTW's version, 64 bytes zero-padded; u32 transform width, height, run length,
//       template count; u64 complex values per spectrum
//       per template: u32 name length, rows, cols, 0; the name and then the pixels
//       (rows x cols bytes), each padded with zeros to 8 bytes; u64 offset of the values,
//       u64 offset of the scales; f64 error_l2
//   then per template, each at an offset that is a multiple of 64: the values, the scales
namespace kestrow::fastmatch {
namespace {

constexpr std::string_view kMagic = "kestrow-spectra\n";
constexpr std::uint32_t kByteOrderMark = 0x01020304;
constexpr std::size_t kPreambleBytes = 64;
constexpr std::size_t kChecksumOffset = 32;
constexpr std::size_t kVersionBytes = 64;
constexpr std::size_t kDataAlignment = 64;

std::size_t padded(std::size_t n, std::size_t to) {
    return (n + to - 1) / to * to;
}

std::size_t complex_count(cv::Size fft_size) {
    return static_cast<std::size_t>(fft_size.height) * (fft_size.width / 2 + 1);
}

std::size_t value_bytes(cv::Size fft_size) {
    return 2 * complex_count(fft_size) * sizeof(std::int16_t);
}

std::size_t scale_bytes(cv::Size fft_size, std::size_t block) {
    return (complex_count(fft_size) + block - 1) / block * sizeof(float);
}

std::string fftw_version_field() {
    std::string v(fftwf_version);
    v.resize(kVersionBytes, '\0');
    return v;
}

template <typename T>
void put(std::string& out, T value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void put_padded(std::string& out, const void* data, std::size_t bytes) {
    out.append(static_cast<const char*>(data), bytes);
    out.append(padded(bytes, 8) - bytes, '\0');
}

// The header after the preamble, and where each template's values and scales go.
struct Layout {
    std::string header;
    std::vector<std::size_t> value_offsets, scale_offsets;
    std::size_t file_size = 0;
};

Layout layout_for(cv::Size fft_size, std::size_t block, const std::vector<SpectrumFileTemplate>& templates,
                  const std::vector<double>& errors) {
    Layout l;
    std::string& h = l.header;
    h = fftw_version_field();
    put<std::uint32_t>(h, static_cast<std::uint32_t>(fft_size.width));
    put<std::uint32_t>(h, static_cast<std::uint32_t>(fft_size.height));
    put<std::uint32_t>(h, static_cast<std::uint32_t>(block));
    put<std::uint32_t>(h, static_cast<std::uint32_t>(templates.size()));
    put<std::uint64_t>(h, complex_count(fft_size));
    // The table's size does not depend on the offsets it holds.
    std::size_t table = h.size();
    for (const auto& t : templates)
        table += 16 + padded(t.name.size(), 8) + padded(t.pixels.total(), 8) + 24;
    std::size_t at = padded(kPreambleBytes + table, kDataAlignment);
    for (std::size_t i = 0; i < templates.size(); ++i) {
        l.value_offsets.push_back(at);
        at = padded(at + value_bytes(fft_size), kDataAlignment);
        l.scale_offsets.push_back(at);
        at = padded(at + scale_bytes(fft_size, block), kDataAlignment);
    }
    l.file_size = at;
    for (std::size_t i = 0; i < templates.size(); ++i) {
        const auto& t = templates[i];
        put<std::uint32_t>(h, static_cast<std::uint32_t>(t.name.size()));
        put<std::uint32_t>(h, static_cast<std::uint32_t>(t.pixels.rows));
        put<std::uint32_t>(h, static_cast<std::uint32_t>(t.pixels.cols));
        put<std::uint32_t>(h, 0);
        put_padded(h, t.name.data(), t.name.size());
        const cv::Mat pixels = t.pixels.isContinuous() ? t.pixels : t.pixels.clone();
        put_padded(h, pixels.data, pixels.total());
        put<std::uint64_t>(h, l.value_offsets[i]);
        put<std::uint64_t>(h, l.scale_offsets[i]);
        put<double>(h, i < errors.size() ? errors[i] : 0.0);
    }
    return l;
}

std::string preamble(std::uint64_t file_size, std::uint64_t checksum) {
    std::string p(kMagic);
    put<std::uint32_t>(p, kByteOrderMark);
    put<std::uint32_t>(p, SpectrumFile::kLayoutVersion);
    put<std::uint64_t>(p, file_size);
    put<std::uint64_t>(p, checksum);
    p.resize(kPreambleBytes, '\0');
    return p;
}

std::uint64_t rotate(std::uint64_t x, int by) {
    return (x << by) | (x >> (64 - by));
}

std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
    h ^= word * 0x9E3779B97F4A7C15ull;
    return rotate(h, 31) * 0xC2B2AE3D27D4EB4Full;
}

}  // namespace

std::uint64_t spectrum_file_checksum(const unsigned char* data, std::size_t size) {
    // Four independent lanes, so that the multiplications overlap.
    std::uint64_t lanes[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                              0x082EFA98EC4E6C89ull};
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32)
        for (int k = 0; k < 4; ++k) {
            std::uint64_t w;
            std::memcpy(&w, data + i + 8 * k, 8);
            lanes[k] = mix(lanes[k], w);
        }
    std::uint64_t tail = 0;
    std::memcpy(&tail, data + i, size - i);
    std::uint64_t h = mix(size, tail);
    for (std::uint64_t lane : lanes)
        h = mix(h, lane);
    return h ^ (h >> 29);
}

bool SpectrumFile::write(const std::filesystem::path& path, cv::Size fft_size, std::size_t block,
                         const std::vector<SpectrumFileTemplate>& templates, const Maker& make,
                         std::string* why_not) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    auto tmp = path;
    tmp += ".tmp" + std::to_string(std::random_device{}());
    auto fail = [&](std::string reason) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        if (why_not) *why_not = std::move(reason);
        return false;
    };
    const std::vector<double> no_errors;
    Layout layout = layout_for(fft_size, block, templates, no_errors);
    std::vector<double> errors;
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return fail("cannot create " + path_to_utf8(tmp.filename()));
        out << preamble(layout.file_size, 0) << layout.header;
        std::vector<std::int16_t> values(value_bytes(fft_size) / sizeof(std::int16_t));
        std::vector<float> scales(scale_bytes(fft_size, block) / sizeof(float));
        for (std::size_t i = 0; i < templates.size() && out; ++i) {
            errors.push_back(make(i, values.data(), scales.data()));
            const std::string gap(layout.value_offsets[i] - static_cast<std::size_t>(out.tellp()), '\0');
            out << gap;
            out.write(reinterpret_cast<const char*>(values.data()),
                      static_cast<std::streamsize>(value_bytes(fft_size)));
            out << std::string(layout.scale_offsets[i] - static_cast<std::size_t>(out.tellp()), '\0');
            out.write(reinterpret_cast<const char*>(scales.data()),
                      static_cast<std::streamsize>(scale_bytes(fft_size, block)));
        }
        if (out) out << std::string(layout.file_size - static_cast<std::size_t>(out.tellp()), '\0');
        // The table again, now with the spectra's errors.
        layout = layout_for(fft_size, block, templates, errors);
        out.seekp(static_cast<std::streamoff>(kPreambleBytes));
        out << layout.header;
        if (!out.flush()) return fail("cannot write " + path_to_utf8(tmp.filename()));
    }
    std::uint64_t checksum = 0;
    {
        const sys::ReadOnlyMapping written(tmp);
        if (written.size() != layout.file_size)
            return fail("cannot read back " + path_to_utf8(tmp.filename()));
        checksum = spectrum_file_checksum(written.data() + kPreambleBytes, written.size() - kPreambleBytes);
    }
    {
        std::fstream out(tmp, std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(0);
        out << preamble(layout.file_size, checksum);
        if (!out.flush()) return fail("cannot write " + path_to_utf8(tmp.filename()));
    }
    // Processes that start together each make the file; one that finds another's
    // complete file in place keeps that one, so that they all map the same copy.
    std::string unfit;
    if (open(path, fft_size, block, templates, &unfit)) {
        std::filesystem::remove(tmp, ec);
        return true;
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) return fail(ec.message());
    return true;
}

std::optional<SpectrumFile> SpectrumFile::open(const std::filesystem::path& path, cv::Size fft_size,
                                               std::size_t block,
                                               const std::vector<SpectrumFileTemplate>& templates,
                                               std::string* why_not) {
    auto refuse = [&](const char* reason) -> std::optional<SpectrumFile> {
        if (why_not) *why_not = reason;
        return std::nullopt;
    };
    if (why_not) why_not->clear();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    auto mapping = std::make_shared<const sys::ReadOnlyMapping>(path);
    if (!mapping->mapped()) return refuse("cannot be mapped");
    const unsigned char* data = mapping->data();
    const std::size_t size = mapping->size();
    if (size < kPreambleBytes || std::memcmp(data, kMagic.data(), kMagic.size()) != 0)
        return refuse("not a spectrum file");
    auto number = [&](std::size_t at, auto type) {
        decltype(type) v;
        std::memcpy(&v, data + at, sizeof v);
        return v;
    };
    if (number(16, std::uint32_t{}) != kByteOrderMark) return refuse("written on another byte order");
    if (number(20, std::uint32_t{}) != kLayoutVersion) return refuse("another layout");
    if (number(24, std::uint64_t{}) != size) return refuse("cut short or extended");
    if (number(kChecksumOffset, std::uint64_t{}) !=
        spectrum_file_checksum(data + kPreambleBytes, size - kPreambleBytes))
        return refuse("damaged (checksum)");
    // Intact as written: now what it was written for.
    if (size < kPreambleBytes + kVersionBytes ||
        std::memcmp(data + kPreambleBytes, fftw_version_field().data(), kVersionBytes) != 0)
        return refuse("made with another FFTW");
    const Layout expected = layout_for(fft_size, block, templates, {});
    if (size != expected.file_size) return refuse("made for other templates or another size");
    // The table holds the errors, which only the file knows; everything else must be
    // exactly what these templates give.
    std::vector<std::size_t> error_offsets;
    {
        std::size_t p = kVersionBytes + 24;
        for (const auto& t : templates) {
            p += 16 + padded(t.name.size(), 8) + padded(t.pixels.total(), 8) + 16;
            error_offsets.push_back(p);
            p += 8;
        }
    }
    std::size_t from = 0;
    for (std::size_t e : error_offsets) {
        if (std::memcmp(data + kPreambleBytes + from, expected.header.data() + from, e - from) != 0)
            return refuse("made for other templates or another size");
        from = e + 8;
    }
    if (std::memcmp(data + kPreambleBytes + from, expected.header.data() + from,
                    expected.header.size() - from) != 0)
        return refuse("made for other templates or another size");
    SpectrumFile file;
    for (std::size_t i = 0; i < templates.size(); ++i) {
        MappedSpectrum s;
        s.values = reinterpret_cast<const std::int16_t*>(data + expected.value_offsets[i]);
        s.scales = reinterpret_cast<const float*>(data + expected.scale_offsets[i]);
        s.error_l2 = number(kPreambleBytes + error_offsets[i], double{});
        if (!std::isfinite(s.error_l2) || s.error_l2 < 0.0) return refuse("damaged (error bound)");
        file.spectra_.push_back(s);
    }
    file.mapping_ = std::move(mapping);
    return file;
}

}  // namespace kestrow::fastmatch
