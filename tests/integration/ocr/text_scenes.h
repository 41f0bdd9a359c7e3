#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

// Frames with known text for the recognisers' tests and benchmarks: texts in
// several CJK fonts and sizes on textured backgrounds, on dark panels, on coloured
// buttons and bare, with the rectangle where each text was drawn.
namespace kestrow::ocrtest {

enum class Style { DarkPanel, Button, Bare, Card };

struct DrawnText {
    std::string text;
    std::string font;
    int px = 36;
    Style style = Style::DarkPanel;
    cv::Rect ink;    // the drawn glyphs' bounds, in frame pixels
    cv::Rect plate;  // the panel or button behind them (the ink itself when bare)
};

struct TextScene {
    cv::Mat frame;  // 1920x1080 BGR
    std::vector<DrawnText> texts;
};

// The CJK font families found on this machine among those the set uses.
std::vector<std::string> cjk_fonts();

// One frame: `texts` laid out top to bottom, two columns, each with its font, size
// and style taken in turn from the lists; `seed` varies the background.
TextScene render_scene(const std::vector<std::string>& texts, const std::vector<std::string>& fonts,
                       const std::vector<int>& sizes, const std::vector<Style>& styles, unsigned seed);

// The rendered set the accuracy floors are measured on: buff texts in simplified
// and traditional forms, button labels and Latin labels, in every font.
std::vector<TextScene> accuracy_set();

}  // namespace kestrow::ocrtest
