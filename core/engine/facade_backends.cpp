#include "core/engine/facade_backends.h"

#include "core/config/config_manager.h"
#include "core/engine/automation_worker.h"
#include "core/history/run_history.h"
#include "core/keepawake/keep_awake.h"
#include "core/window/target_selection.h"

namespace kestrow::engine {

namespace {

class KeepAwakeGuard : public KeepAwakeHook {
  public:
    bool enable() override { return guard_.enable(); }
    void disable() override { guard_.disable(); }

  private:
    KeepAwake guard_;
};

}  // namespace

std::optional<std::string> FacadeBackends::get_selected_device() {
    return kestrow::get_selected_device();
}

std::uintptr_t FacadeBackends::resolve_hwnd() {
    return kestrow::resolve_hwnd();
}

std::unique_ptr<Controller> FacadeBackends::make_controller(const TargetBinding& target,
                                                            const ControllerSetup& setup) {
    return kestrow::make_controller(target, setup);
}

std::unique_ptr<KeepAwakeHook> FacadeBackends::make_keep_awake() {
    return std::make_unique<KeepAwakeGuard>();
}

}  // namespace kestrow::engine

namespace kestrow {

AutomationWorker::AutomationWorker(ConfigManager& manager, QObject* parent)
    : AutomationWorker(manager.data(), std::make_shared<engine::FacadeBackends>(), nullptr, parent) {
    set_history_file(history::HISTORY_PATH());
}

}  // namespace kestrow
