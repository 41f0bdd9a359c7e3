#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/engine/facade_backends.h"
#include "core/window/target_selection.h"

// A test that binds a game window on a real X server as a run binds it: the game's
// window provider, the selection, and the controller the worker's backends make for the
// selected window. Skipped without DISPLAY; the selection and providers are put back.
namespace kestrow::test {

class GameWindowFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
        set_providers({std::make_shared<GameWindowProvider>()});
    }
    void TearDown() override {
        controller.reset();
        select_window(std::nullopt);
        set_providers({});
    }
    // The controller of the selected window, captured with `capture`, clicked by PostMessage.
    void bind_selected(const std::string& capture) {
        controller = backends.make_controller(
            TargetBinding::window(static_cast<WindowHandle>(backends.resolve_hwnd())),
            {screencap::parse(capture), input::parse("postmessage")});
    }

    engine::FacadeBackends backends;
    std::unique_ptr<Controller> controller;
};

}  // namespace kestrow::test
