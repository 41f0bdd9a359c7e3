#include "core/platform/win32/win32_power.h"

#include "core/platform/win32/win32_util.h"

namespace kestrow::platform::win32 {

namespace {

// GetProcAddress hands out a generic function pointer; the cast through void keeps the
// compiler's function-type warning to the one place that knows the real type.
template <typename Function>
Function lookup(const wchar_t* module, const char* name) {
    HMODULE handle = ::GetModuleHandleW(module);
    if (!handle) handle = ::LoadLibraryW(module);  // kept for the process: the functions stay in use
    if (!handle) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(handle, name)));
}

}  // namespace

Win32Power::Win32Power() : set_state_(lookup<SetState>(L"kernel32.dll", "SetThreadExecutionState")) {}

std::uint32_t Win32Power::set_thread_execution_state(std::uint32_t flags) {
    if (!set_state_) return 0;
    return static_cast<std::uint32_t>(set_state_(flags));
}

bool Win32Identity::set_app_user_model_id(std::string_view id) {
    using SetId = HRESULT(__stdcall*)(const wchar_t*);
    static const SetId set_id = lookup<SetId>(L"shell32.dll", "SetCurrentProcessExplicitAppUserModelID");
    if (!set_id) return false;
    const std::wstring wide = to_wide(id);
    return SUCCEEDED(set_id(wide.c_str()));
}

}  // namespace kestrow::platform::win32
