#pragma once

#include <memory>

#include "core/engine/engine_ports.h"

// The production bindings of a run: the target's controller over the capture and
// input facades, the process-wide target selection and the keep-awake guard.
namespace kestrow::engine {

class FacadeBackends : public EngineBackends {
  public:
    std::optional<std::string> get_selected_device() override;
    std::uintptr_t resolve_hwnd() override;
    std::unique_ptr<Controller> make_controller(const TargetBinding& target,
                                                const ControllerSetup& setup) override;
    std::unique_ptr<KeepAwakeHook> make_keep_awake() override;
};

}  // namespace kestrow::engine
