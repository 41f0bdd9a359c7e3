#pragma once

#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

// What one screen of the simulated game looks like and how it reacts: drawn
// elements, clickable controls with the screen each leads to, the template crops
// that the export cuts from it and the pixel rules that recognise it.
namespace kestrow::gamesim {

inline constexpr int kSceneWidth = 1920;
inline constexpr int kSceneHeight = 1080;

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

struct Element {
    enum class Kind {
        Panel,   // rounded rectangle, flat fill, optional text at its top
        Button,  // rounded rectangle with a vertical sheen and centred text
        Flat,    // rounded rectangle, flat fill, centred text (safe for pixel sampling)
        Badge,   // circle with a large glyph and a caption below it
        Text,    // text only
        Card,    // rounded rectangle with a paper texture and centred text, whose drawn box is reported
    };
    Kind kind = Kind::Panel;
    cv::Rect rect;
    std::string text;  // UTF-8; for a badge "glyph|caption"
    Rgb fill;
    Rgb ink{255, 255, 255};
    int font_px = 40;
    std::string font;  // font family; empty: the game's own (Noto Sans CJK SC)
    bool bold = true;
};

// A click inside `rect` leads to `target`: a scene id, "@next_floor" (the next
// floor of the run, or the end of the run), or empty (the scene stays).
struct Control {
    std::string name;
    cv::Rect rect;
    std::string target;
    std::string counter;  // raised by one when the control is hit
};

// A template picture that the export cuts from this scene.
struct Crop {
    std::string name;
    cv::Rect rect;
};

// A pixel rule that recognises this scene: its colours are sampled from the
// rendered scene at `points` when the rule file is written.
struct PixelRuleSpec {
    std::string state;
    std::string name;
    std::vector<cv::Point> points;
    std::optional<cv::Point> click;
    std::string before;  // template name the rule must be tried before; empty: before all
};

struct Scene {
    std::string id;
    std::string state;  // the state value Kestrow is meant to detect on this scene
    std::string look;   // scenes with the same look share their background texture
    Rgb sky;            // background gradient, top
    Rgb ground;         // background gradient, bottom
    std::vector<Element> elements;
    std::vector<Control> controls;
    std::vector<Crop> crops;
    std::vector<PixelRuleSpec> rules;
    std::string auto_target;   // moves on by itself to this target after the advance delay
    std::string auto_counter;  // raised when it does

    // Key of the picture: two scenes with the same key render the same pixels.
    std::string render_key() const;
};

}  // namespace kestrow::gamesim
