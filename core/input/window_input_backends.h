#pragma once

#include <chrono>
#include <functional>

#include "core/input/input_backend.h"

// The three ways of clicking a desktop window, over the OS layer's mouse primitives.
namespace kestrow::input {

// How a backend waits between the parts of a click; tests swap it to record the waits.
using Sleeper = std::function<void(std::chrono::milliseconds)>;
Sleeper default_sleeper();

// Mouse messages posted to the window under the point; never touches the cursor.
class PostMessageBackend : public InputBackend {
  public:
    explicit PostMessageBackend(bool resolve_child = true, Sleeper sleeper = default_sleeper());
    std::string name() const override { return "postmessage"; }
    bool needs_window() const override { return true; }
    void click(int x, int y, int screen_w = 1920, int screen_h = 1080) override;

    struct Target {
        WindowHandle hwnd = 0;
        Point client;
    };
    // The receiving window (a visible, enabled child under the point, else the bound
    // window) and the point in its client coordinates.
    Target resolve_target(int x, int y) const;

  private:
    bool resolve_child_;
    Sleeper sleeper_;
};

// Mouse messages sent to the bound window, the cursor moved there for the click.
class SendMessageBackend : public InputBackend {
  public:
    explicit SendMessageBackend(Sleeper sleeper = default_sleeper());
    std::string name() const override { return "sendmessage"; }
    bool needs_window() const override { return true; }
    void click(int x, int y, int screen_w = 1920, int screen_h = 1080) override;

  private:
    Sleeper sleeper_;
};

// System mouse input at the screen point; whatever window is there receives it.
class SendInputBackend : public InputBackend {
  public:
    explicit SendInputBackend(Sleeper sleeper = default_sleeper());
    std::string name() const override { return "sendinput"; }
    void click(int x, int y, int screen_w = 1920, int screen_h = 1080) override;
    // Moves the cursor to a screen point with one absolute input record.
    void move_abs(int x, int y, int screen_w = 1920, int screen_h = 1080);

  private:
    Sleeper sleeper_;
};

}  // namespace kestrow::input
