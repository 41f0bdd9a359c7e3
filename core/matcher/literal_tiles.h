#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

// Exact scores of the literal correlation (cv::matchTemplate with TM_CCOEFF_NORMED)
// for part of a frame, identical bit for bit to what a whole-frame call gives.
//
// OpenCV correlates in blocks: the score map is cut into tiles of one size, each
// tile is correlated by its own transform, and rounding depends on the tile's size
// and on where a position sits inside its tile. A call on a cut-out therefore gives
// slightly different floats than the whole-frame call unless the cut-out reproduces
// the tile exactly. LiteralLayout computes the whole-frame tiling the same way OpenCV
// does, and literal_tile_scores re-runs one tile alone so that OpenCV takes the same
// path with the same data: a right-hand tile narrower than the others is padded
// with zeros to the full width (OpenCV pads it with zeros itself), and a bottom tile
// lower than the others is run under a full-height tile (OpenCV transforms such a
// tile by a different call, which only a second tile row reproduces). The
// normalisation uses running sums of whole pixels, which are exact in double
// whatever the cut-out, so it agrees too.
namespace kestrow {

struct LiteralLayout {
    cv::Size corr;   // the score map: frame - template + 1
    cv::Size block;  // the tile size of the score map
    cv::Size dft;    // the transform size of every tile
    int tiles_x = 0;
    int tiles_y = 0;

    LiteralLayout(cv::Size frame, cv::Size templ);

    int tile_x_of(int x) const { return x / block.width; }
    int tile_y_of(int y) const { return y / block.height; }
    // The score-map rectangle of tile (tx, ty).
    cv::Rect tile_rect(int tx, int ty) const;
};

// The literal scores of tile (tx, ty) of `layout`, as a CV_32F Mat of the tile's size.
// `gray` is the whole 8-bit frame, `templ` the 8-bit template.
cv::Mat literal_tile_scores(const cv::Mat& gray, const cv::Mat& templ, const LiteralLayout& layout, int tx,
                            int ty);

// The same scores as literal_tile_scores, made by the very steps OpenCV's correlation
// takes for one tile of the whole-frame call, without its whole-frame set-up: the
// template's transform (at the tiles' transform size, made once and kept for every
// tile of this scorer), the tile's forward transform, the spectrum product, the inverse
// transform, and OpenCV's normalisation from running sums of the whole frame (exact,
// like OpenCV's own of any cut-out). A tile costs two transforms of the tiles' size
// instead of a call that transforms the template again, sums its cut-out afresh and,
// for a lower bottom tile, correlates the tile above it too.
class LiteralTileScorer {
  public:
    // `sum` and `sqsum` are the running sums of `gray` (cv::integral: CV_32S or CV_64F
    // sums, CV_64F squares). All are kept by reference and must outlive the scorer.
    LiteralTileScorer(const cv::Mat& gray, const cv::Mat& sum, const cv::Mat& sqsum, const cv::Mat& templ,
                      const LiteralLayout& layout);
    // The CV_32F scores of tile (tx, ty), of the tile's size.
    cv::Mat tile(int tx, int ty);
    // The tile's correlation before OpenCV's normalisation, of the tile's width and its
    // first `rows` rows (all for 0): a view of the scorer's scratch, valid until the next
    // tile or correlation. The inverse transform stops after those rows, whose values
    // are the same bit for bit (it computes each output row alone, after the columns).
    // Not for a flat template (whose scores are all 1).
    cv::Mat correlation(int tx, int ty, int rows = 0);
    // OpenCV's score at score-map position (x, y) from its correlation value: the
    // normalisation of one position, the same steps as for a whole tile.
    float score(float correlation, int x, int y) const;

  private:
    double window_sum(int x, int y) const;
    const cv::Mat& gray_;
    const cv::Mat& sum_;
    const cv::Mat& sqsum_;
    const cv::Mat& templ_;
    const LiteralLayout& layout_;
    double templ_mean_ = 0.0;
    double templ_norm_ = 0.0;
    bool templ_flat_ = false;
    cv::Mat templ_spectrum_;  // made at the first tile
    cv::Mat scratch_;         // the tile's transform, reused from tile to tile
};

// OpenCV builds with Intel IPP (the usual Windows builds) answer matchTemplate by
// another algorithm for some sizes, so a whole frame and its tiles no longer agree
// bit for bit. Every matching call holds one of these: it turns IPP off on its
// thread (OpenCV 4 keeps the switch per thread) and puts back what the thread had.
class IppOffScope {
  public:
    IppOffScope();
    ~IppOffScope();
    IppOffScope(const IppOffScope&) = delete;
    IppOffScope& operator=(const IppOffScope&) = delete;

  private:
    bool was_on_;
};

// For tests: called inside every IppOffScope, on its thread, with what
// cv::ipp::useIPP() reads there. Null (the default) calls nothing.
using IppProbe = void (*)(bool ipp_in_use);
void set_ipp_probe(IppProbe probe);

// The OpenCV release whose matchTemplate tiling LiteralLayout reproduces.
inline constexpr int kTilingRulesOpenCv[3] = {4, 6, 0};

// The warnings the start-up check gives for an OpenCV of `version` ("4.6.0") whose
// IPP version reads `ipp_version` ("disabled" without IPP): one when IPP is built
// in, one when the version is not the tiling rules' own.
std::vector<std::string> opencv_build_warnings(std::string_view version, std::string_view ipp_version);
// Logs the running OpenCV's warnings, once per process.
void check_opencv_build();

}  // namespace kestrow

namespace kestrow {

struct MatchResult;
struct MatchHit;

// The literal answers from a whole score map: the first maximum in row order, and
// every position at least the threshold ordered by centre x, stable over row order.
MatchResult literal_best(const cv::Mat& scores, cv::Size templ, double threshold);
std::vector<MatchHit> literal_hits(const cv::Mat& scores, cv::Size templ, double threshold);

}  // namespace kestrow
