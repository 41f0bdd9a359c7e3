#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/platform/platform.h"
#include "core/platform/x11/xcb_handles.h"

// Linking this support also holds one connection to $DISPLAY open for the whole test program.
// Windows painted by the X server itself (background colours, no client drawing), so a
// test knows every pixel without a toolkit; and X servers of a test's own.
namespace kestrow::test::x11 {

using platform::x11::Connection;

// 0xRRGGBB
struct Colour {
    uint8_t r = 0, g = 0, b = 0;
    static Colour of(uint32_t rgb) {
        return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)};
    }
    friend bool operator==(const Colour&, const Colour&) = default;
};

// A titled top-level window of one background colour, optionally with a child of another
// colour; destroyed with its own connection.
class ColourWindow {
  public:
    ColourWindow(const std::string& title, Rect rect, uint32_t rgb);
    bool ok() const { return window_ != 0; }
    WindowHandle handle() const { return window_; }
    // A child window (server painted) at `rect` in client coordinates, listening for pointer buttons.
    WindowHandle add_child(Rect rect, uint32_t rgb);
    void set_colour(uint32_t rgb);
    void move(int x, int y);
    void raise();
    // Button presses and releases received so far by the window or its children:
    // window, type (4 press, 5 release) and the point in that window.
    struct Button {
        WindowHandle window;
        int type;
        Point at;
    };
    std::vector<Button> buttons();
    void sync();

  private:
    Connection connection_;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
    std::vector<Button> seen_;
};

// The pixel of an Image at (x, y).
Colour pixel(const Image& image, int x, int y);

// An Xvfb of the test's own on a free display number; ended (and waited for) on destruction.
class PrivateXServer {
  public:
    // `extra` are further Xvfb options, `depth` the screen's depth.
    explicit PrivateXServer(int depth = 24, std::vector<std::string> extra = {}, int display = -1);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    bool ok() const { return display_ >= 0; }
    int display() const { return display_; }
    std::string name() const { return ":" + std::to_string(display_); }
    void kill();

    // A display number for a server that is to be killed and started again on the same
    // number: high, spread by process, and without a lock file. A server started with
    // the lowest free number (as other tests' are) would take a low number the moment
    // it is freed, and the restart would then find someone else's server there.
    static int number_to_restart();

  private:
    pid_t pid_ = -1;
    int display_ = -1;
};

// Points DISPLAY at `name` for as long as it lives.
class DisplayOverride {
  public:
    explicit DisplayOverride(const std::string& name);
    ~DisplayOverride();

  private:
    std::string previous_;
    bool had_ = false;
};

}  // namespace kestrow::test::x11
