// A typical turn of a farming run: the simulated game's screens, each weighted by how
// often a farming run took a screenshot of it, detected by Kestrow's matcher and by the
// literal algorithm (one whole-frame cv::matchTemplate per row of the detection order,
// first match wins), next to the floor of the same pass (one forward transform of the
// frame and one inverse per distinct template tried until the decision, with the
// matcher's own plans). One thread, processor time, the median of alternating rounds.
//
// The folder (bench/fastmatch/typical-turn makes it) holds the simulated game's program
// folder in program/ (templates/templates_cn), one frame per screen in frames/SCREEN.png
// and weights.txt: lines "SCREEN WEIGHT", the screenshots a farming run took of each.
#include "bench/fastmatch/typical_turn.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "bench/fastmatch/bench_support.h"
#include "core/matcher/fast_matcher.h"
#include "core/matcher/image_io.h"
#include "core/matcher/state_detector.h"

namespace kestrow::bench {
namespace {

struct Screen {
    std::string name;
    double weight = 0.0;
    cv::Mat frame;
    double kestrow = 0.0, literal = 0.0, floor = 0.0;
    std::string state;
};

// The literal pass, and the distinct templates it tried until it decided.
GameState literal_pass(const TemplateMatcher& m, const cv::Mat& frame, std::size_t* tried) {
    std::set<std::string_view> distinct;
    for (const auto& row : STATE_CHECKS) {
        if (!m.exists(row.template_name)) continue;
        distinct.insert(row.template_name);
        if (m.literal_match(frame, row.template_name, threshold_for(row.template_name)).found) {
            if (tried) *tried = distinct.size();
            return row.state;
        }
    }
    if (tried) *tried = distinct.size();
    return GameState::UNKNOWN;
}

std::vector<Screen> load_screens(const std::filesystem::path& dir) {
    std::vector<Screen> screens;
    std::ifstream in(dir / "weights.txt");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Screen s;
        if (!(fields >> s.name >> s.weight) || s.weight <= 0) continue;
        s.frame = imread_unicode(dir / "frames" / (s.name + ".png"));
        if (s.frame.empty()) {
            std::fprintf(stderr, "no frame for %s\n", s.name.c_str());
            continue;
        }
        screens.push_back(std::move(s));
    }
    if (screens.empty()) return screens;
    // The textured frame that matches nothing, with the game's templates: shown, not
    // part of the turn.
    Screen noise;
    noise.name = "noise";
    noise.frame.create(screens.front().frame.size(), CV_8UC3);
    cv::RNG rng(1);
    rng.fill(noise.frame, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(noise.frame, noise.frame, cv::Size(5, 5), 1.5);
    screens.push_back(std::move(noise));
    return screens;
}

}  // namespace

int print_typical_turn(const std::filesystem::path& dir, int rounds) {
    std::vector<Screen> screens = load_screens(dir);
    if (screens.empty()) {
        std::fprintf(stderr, "no screens in %s (weights.txt, frames/)\n", dir.string().c_str());
        return 1;
    }
    TemplateMatcher matcher(dir / "program" / "templates" / "templates_cn");
    FastMatcher& fast = matcher.fast_matcher();
    fast.set_worker_threads(0);  // one thread, as on the 2-core reference machine
    fast.preload(matcher.templates, screens.front().frame.size());
    StateDetector detector(matcher);
    for (Screen& s : screens)
        detector.detect(fresh_copy(s.frame));  // plans, spectra: nothing left to make

    int differ = 0;
    for (Screen& s : screens) {
        std::size_t tried = 0;
        const GameState literal_state = literal_pass(matcher, s.frame, &tried);
        std::vector<double> kestrow, literal, floor;
        for (int r = 0; r < rounds; ++r) {
            const cv::Mat frame = fresh_copy(s.frame);
            double c0 = cpu_ms();
            const GameState got = detector.detect(frame);
            kestrow.push_back(cpu_ms() - c0);
            if (got != literal_state) ++differ;
            c0 = cpu_ms();
            literal_pass(matcher, frame, nullptr);
            literal.push_back(cpu_ms() - c0);
            floor.push_back(floor_cpu_ms(frame, tried));
        }
        s.kestrow = median(kestrow);
        s.literal = median(literal);
        s.floor = median(floor);
        s.state = std::string(value(literal_state));
    }

    double total = 0.0, kestrow = 0.0, literal = 0.0, floor = 0.0;
    const Screen* worst = &screens.front();  // among the turn's screens
    std::printf(
        "\nscreen                 weight  state                 Kestrow ms  literal ms  floor ms  "
        "Kestrow/floor\n");
    for (const Screen& s : screens) {
        std::printf("%-22s %6.0f  %-20s %11.1f %11.1f %9.1f %10.2fx\n", s.name.c_str(), s.weight,
                    s.state.c_str(), s.kestrow, s.literal, s.floor, s.kestrow / s.floor);
        if (s.weight <= 0) continue;
        total += s.weight;
        kestrow += s.weight * s.kestrow;
        literal += s.weight * s.literal;
        floor += s.weight * s.floor;
        if (s.kestrow / s.floor > worst->kestrow / worst->floor) worst = &s;
    }
    std::printf("%-22s %6.0f  %-20s %11.1f %11.1f %9.1f %10.2fx\n", "typical turn", total, "(weighted mean)",
                kestrow / total, literal / total, floor / total, kestrow / floor);
    std::printf("worst screen: %s, %.2fx its floor; decisions different from the literal pass: %d of %zu\n",
                worst->name.c_str(), worst->kestrow / worst->floor, differ, screens.size() * rounds);
    return differ == 0 ? 0 : 2;
}

}  // namespace kestrow::bench
