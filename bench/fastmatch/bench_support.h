#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

// What the fast-matching benchmarks share: processor time, frames of new content, and
// the floor of a detection pass.
namespace kestrow::bench {

// Process CPU time: on a machine shared with other builds, wall time mostly measures
// the others; the ratio of CPU times is the stable figure.
double cpu_ms();
// The median of `v` (0 for none).
double median(std::vector<double> v);

// A copy of `frame` whose content differs from the last copy made (in its first pixel,
// away from every placed template), as a new capture's would: the matcher reuses a
// frame's work, and its answers, for a frame equal to the last one.
cv::Mat fresh_copy(const cv::Mat& frame);

// The floor of a detection pass on `frame`: the transforms it cannot avoid, with the
// plans the matcher itself uses. One forward transform of the frame, then one inverse
// per distinct template the pass tries (a template standing in two rows counts once:
// the second row can only repeat the first one's answer). The inverse destroys its
// input, so each one gets a fresh copy of a product spectrum first, outside the time
// taken. `staged`: each inverse in the two stages of FftPlans::inverse_rows, for all
// rows, as the matcher runs them (the one-call inverse otherwise). Processor ms.
double floor_cpu_ms(const cv::Mat& frame, std::size_t inverses, bool staged = false);

}  // namespace kestrow::bench
