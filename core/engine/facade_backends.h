#pragma once

#include "core/engine/engine_ports.h"

// The production bindings of a run: the capture and input facades, the
// process-wide target selection and the keep-awake guard.
namespace kestrow::engine {

class FacadeBackends : public EngineBackends {
  public:
    std::unique_ptr<FrameSource> make_capturer(const std::string& method) override;
    std::optional<std::string> get_selected_device() override;
    std::uintptr_t resolve_hwnd() override;
    std::unique_ptr<InputSink> make_input(const std::string& method) override;
    std::unique_ptr<KeepAwakeHook> make_keep_awake() override;
};

}  // namespace kestrow::engine
