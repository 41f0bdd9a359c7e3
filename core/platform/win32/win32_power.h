#pragma once

#include "core/platform/platform.h"

namespace kestrow::platform::win32 {

// SetThreadExecutionState, looked up in kernel32 once: a system without it reports the
// call as unavailable instead of failing to load the program.
class Win32Power : public Power {
  public:
    Win32Power();
    bool execution_state_available() override { return set_state_ != nullptr; }
    std::uint32_t set_thread_execution_state(std::uint32_t flags) override;

  private:
    using SetState = unsigned long(__stdcall*)(unsigned long);
    SetState set_state_ = nullptr;
};

// SetCurrentProcessExplicitAppUserModelID, looked up in shell32 the same way.
class Win32Identity : public AppIdentity {
  public:
    bool set_app_user_model_id(std::string_view id) override;
};

}  // namespace kestrow::platform::win32
