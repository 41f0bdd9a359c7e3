#pragma once

#include <functional>
#include <utility>

namespace kestrow::test {

// A stand-in for QProcess as its Windows build declares it (the creation-flags modifier),
// for checking sys::start_without_console on every system.
struct WindowsStyleProcess {
    struct CreateProcessArguments {
        unsigned long flags = 0;
    };
    std::function<void(CreateProcessArguments*)> modifier;
    void setCreateProcessArgumentsModifier(std::function<void(CreateProcessArguments*)> m) {
        modifier = std::move(m);
    }
};

}  // namespace kestrow::test
