#pragma once

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "core/matcher/fft_plans.h"
#include "core/matcher/template_matcher.h"

// Normalised cross-correlation (TM_CCOEFF_NORMED) of many templates over one frame,
// with exactly the results of cv::matchTemplate + minMaxLoc, at a fraction of the
// cost. The frame's gray image, running sums and spectrum are made once per frame;
// per template there remain a spectrum product, one inverse transform and the
// normalisation. Those single-precision scores only filter: every position whose
// score could reach the threshold (or the maximum) within the error bound is
// scored again by OpenCV itself on the block that holds it, and only those exact
// scores are ever reported.
namespace kestrow {

struct MatchResult;
struct MatchHit;
namespace fastmatch {
struct Candidate;
}

// Frame-wide work of one frame, shared by all templates. Immutable once made.
class PreparedFrame {
  public:
    // False when the frame was empty; every match on it is then a miss.
    bool valid() const { return !gray_.empty(); }
    const cv::Mat& gray() const { return gray_; }
    // The side of the cells, and of the groups of positions the scan tests at once.
    static constexpr int kCell = 8;

  private:
    friend class FastMatcher;
    cv::Mat gray_;               // 8-bit, owned
    cv::Mat sum_;                // running sums (int: exact, as OpenCV's doubles are)
    cv::Mat sqsum_;              // running sums of squares (double)
    cv::Size fft_size_;          // padded transform size
    ComplexBuffer spectrum_;     // of gray - centre, zero-padded to fft_size_
    double raw_peak_ = 0.0;      // largest gray value
    double centred_peak_ = 0.0;  // largest |gray - centre|
    double centred_l2_ = 0.0;    // 2-norm of gray - centre over the whole frame
    double spectrum_l2_ = 0.0;   // 2-norm of the whole spectrum (both halves) as computed
    // Running sums over the grid of kCell x kCell cells of each cell's own sum of
    // squared deviations from its mean (exact: multiples of 1/64 far below 2^53). A
    // window's sum of squared deviations is at least that of the cells wholly inside
    // it: a first bound of the score's denominator for whole groups of positions, from
    // a grid small enough to stay in the cache.
    cv::Mat cell_ss_;  // CV_64F, (rows / kCell + 1) x (cols / kCell + 1)

    // What match_if_found answered on this frame, by template and threshold: a
    // template that stands in two rows of the table is tried twice on a frame that
    // shows neither, and the second try can only repeat the first.
    struct Answer {
        std::shared_ptr<const void> entry;  // kept, so that its address stays its own
        double threshold;
        std::optional<MatchResult> result;
    };
    mutable std::mutex answers_mutex_;
    mutable std::vector<Answer> answers_;
};

// How the filter bounds the difference between its single-precision scores and
// OpenCV's own.
enum class ErrorBound {
    // The error model fitted to measured errors (what matching uses).
    Typical,
    // The worst case of the round-off analysis of both correlations.
    Rigorous,
};

// The single-precision scores of a template with their error bound, for tests and
// the benchmark: |literal score - scores| <= bounds at every position.
struct ApproximateScores {
    cv::Mat scores;  // CV_32F score map
    cv::Mat bounds;  // CV_32F, per position
    // CV_64F: the score's denominator (0 where OpenCV takes the window as flat), and the
    // two parts of the rigorous bound in numerator units: the fast correlation's and the
    // largest of OpenCV's blocks.
    cv::Mat denominators;
    double rigorous_fast = 0.0;
    double rigorous_opencv = 0.0;
};

class FastMatcher {
  public:
    // The size every frame of the desktop and device paths has.
    static inline const cv::Size kNormalFrameSize{1920, 1080};
    // Stored template spectra cost about 4.2 MiB each at the normal frame size; up to
    // this many bytes of them are kept as the first frame computes them, the rest are
    // transformed again for every frame (which doubles their cost).
    // The default keeps the spectra of 76 templates, the whole detection table.
    static constexpr std::size_t kDefaultSpectrumBudget = std::size_t{320} << 20;

    using Library = std::map<std::string, cv::Mat, std::less<>>;

    // The default threads, with the default budget less their scratch.
    FastMatcher();
    explicit FastMatcher(std::size_t spectrum_budget, int worker_threads = 0);
    ~FastMatcher();

    // Threads that evaluate later templates of a detection pass ahead of the caller:
    // one fewer than the cores this process may run on (its CPU affinity mask), at most 3,
    // and none on 2 cores or fewer,
    // where a second thread gained nothing reliable. Each costs kWorkspaceBytes of
    // scratch at the normal frame size, and the spectra it would have stored.
    static int default_worker_threads();
    static const std::size_t kWorkspaceBytes;
    // Not while a detection pass runs on this matcher.
    void set_worker_threads(int count) { worker_threads_ = std::max(count, 0); }
    int worker_threads() const { return worker_threads_; }

    // Not while a detection pass runs on this matcher.
    void set_error_bound(ErrorBound bound) { error_bound_ = bound; }
    ErrorBound error_bound() const { return error_bound_; }

    // Computes and keeps the spectra of `library` for frames of `frame_size` ahead of
    // the first frame, those of the detection table first (in table order), within
    // the budget. Optional: matching keeps them as it computes them.
    void preload(const Library& library, cv::Size frame_size);

    // Keeps the stored spectra of `library` in a file in `cache_dir` that every process
    // maps read-only, so that processes with the same templates hold one copy between
    // them. At the first frame of a size the file is checked against the templates, FFTW's
    // version and its own layout, and used; one that does not match (or is damaged) is
    // made again, and where none can be written the spectra are kept in memory as
    // without a file. Either way every result is the same. Before the first match.
    void keep_spectra_in(const std::filesystem::path& cache_dir, const Library& library);

    // Changes the budget; spectra beyond it are dropped, missing ones come with the
    // next preload.
    void set_spectrum_budget(std::size_t bytes);
    std::size_t spectrum_budget() const;
    std::size_t stored_spectra() const;
    std::size_t stored_spectrum_bytes() const;
    // What one stored spectrum takes for frames of `frame_size`.
    static std::size_t spectrum_bytes(cv::Size frame_size);

    // The frame-wide work for `frame` (BGR, BGRA or gray). A frame equal in content
    // to the previous one reuses its work.
    std::shared_ptr<const PreparedFrame> prepare(const cv::Mat& frame);

    // The literal matcher's answers; `templ` is the 8-bit gray template named `name`.
    // Any number of threads may match at once, each with scratch of its own.
    MatchResult match(const PreparedFrame& frame, std::string_view name, const cv::Mat& templ,
                      double threshold);
    // The same as match when it finds the template, nothing otherwise. Cheaper: on a
    // miss no exact best score is needed.
    std::optional<MatchResult> match_if_found(const PreparedFrame& frame, std::string_view name,
                                              const cv::Mat& templ, double threshold);
    std::vector<MatchHit> match_all(const PreparedFrame& frame, std::string_view name, const cv::Mat& templ,
                                    double threshold);

    ApproximateScores approximate_scores(const PreparedFrame& frame, std::string_view name,
                                         const cv::Mat& templ);

  private:
    struct Entry;
    struct Scan;
    struct Workspace;
    class WorkspaceLease;
    class TileScores;
    struct CompactSpectrum;
    // A template's spectrum for one call: stored in its entry (compact), or made in the
    // workspace (single precision).
    struct SpectrumRef {
        std::shared_ptr<const CompactSpectrum> stored;
        const fftwf_complex* computed = nullptr;
    };

    std::shared_ptr<Entry> entry_for(std::string_view name, const cv::Mat& templ);
    SpectrumRef spectrum_of(Entry& entry, cv::Size fft_size, Workspace& ws);
    // Puts the template's spectrum (single precision) into the workspace.
    static void transform_template(const Entry& entry, cv::Size fft_size, Workspace& ws);
    // Gives the templates of the spectrum file their mapped spectra for `fft_size`,
    // making the file first where it is missing or does not match; once per size.
    void use_spectrum_file(cv::Size fft_size, Workspace& ws);
    // Runs the correlation of `entry` over `frame` into the workspace's output
    // (unscaled). Returns the bound, in numerator units, of what the stored spectrum's
    // compact form adds to the numerators' error (0 for a spectrum made afresh).
    double correlate(const PreparedFrame& frame, Entry& entry, Workspace& ws);
    static void cell_deviations(PreparedFrame& frame);
    bool fast_path_applies(const PreparedFrame& frame, const cv::Mat& templ) const;
    void drop_spectra_beyond_budget();
    std::size_t stored_bytes_for(cv::Size fft_size) const;

    std::optional<MatchResult> fast_match_if_found(const PreparedFrame& frame,
                                                   const std::shared_ptr<Entry>& entry, const cv::Mat& templ,
                                                   double threshold, double floor);
    // The first exact maximum in row order.
    MatchResult best_of(const Scan& scan, const cv::Mat& templ, double threshold, TileScores& tiles);
    // The first exact maximum in row order when it reaches the threshold, nothing
    // otherwise; only the blocks whose candidates (positions that could reach the
    // floor, `candidates` of the scan) could decide are computed.
    std::optional<MatchResult> found_best(const Scan& scan, std::vector<fastmatch::Candidate>& candidates,
                                          const cv::Mat& templ, double threshold, double floor,
                                          TileScores& tiles);

    // Guards the entries' map, their stored spectra, the budget and the idle workspaces.
    // Transforms and scoring run outside it, so several threads can match at once.
    mutable std::mutex mutex_;
    std::size_t budget_;
    std::map<std::string, std::shared_ptr<Entry>, std::less<>> entries_;
    std::vector<std::unique_ptr<Workspace>> idle_workspaces_;

    // The spectrum file's folder and templates, and the sizes it was tried for. The
    // mutex is taken before mutex_, never while holding it.
    std::mutex file_mutex_;
    std::filesystem::path spectra_dir_;
    Library file_library_;
    std::vector<cv::Size> file_sizes_tried_;

    int worker_threads_ = 0;
    ErrorBound error_bound_ = ErrorBound::Typical;

    std::mutex prepare_mutex_;  // the last prepared frame
    cv::Mat last_source_;
    std::shared_ptr<const PreparedFrame> last_prepared_;
    // The buffers of a frame nobody holds any more, for the next frame to reuse.
    // Shared with the frames, which may outlive the matcher.
    struct FramePool {
        std::mutex mutex;
        std::unique_ptr<PreparedFrame> spare;
    };
    std::shared_ptr<FramePool> frame_pool_ = std::make_shared<FramePool>();
};

}  // namespace kestrow
