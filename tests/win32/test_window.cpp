#include "tests/win32/test_window.h"

#include <chrono>

namespace kestrow::win32_test {

namespace {

constexpr wchar_t kClassName[] = L"KestrowTestWindow";
// Only the thread that created a window may destroy it, so other threads ask for it with this
// message.
constexpr UINT kDestroyMessage = WM_APP + 1;

void paint(HWND hwnd, HDC dc) {
    RECT client{};
    ::GetClientRect(hwnd, &client);
    HBRUSH fill = ::CreateSolidBrush(kClientColour);
    ::FillRect(dc, &client, fill);
    ::DeleteObject(fill);
    HBRUSH square_brush = ::CreateSolidBrush(kSquareColour);
    // FillRect leaves out the right and bottom edges, so the square covers pixels 10 to 29. It is
    // drawn after the fill, which would otherwise cover it.
    RECT square{10, 10, 30, 30};
    ::FillRect(dc, &square, square_brush);
    ::DeleteObject(square_brush);
}

void register_class() {
    // The static initializer runs once per process even if several threads arrive together;
    // registering the same class name a second time would fail.
    static const bool registered = [] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = DefWindowProcW;  // replaced per window with its owner
        window_class.hInstance = ::GetModuleHandleW(nullptr);
        window_class.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        window_class.lpszClassName = kClassName;
        return ::RegisterClassExW(&window_class) != 0;
    }();
    (void)registered;
}

}  // namespace

TestWindow::TestWindow(std::wstring title, RECT outer, std::vector<Child> children) {
    register_class();
    // Started in the body, not the initializer list, because run uses the mutex, the condition
    // variable and ready_, which are declared after thread_ and so constructed later.
    thread_ = std::thread([this, title = std::move(title), outer, children = std::move(children)] {
        run(title, outer, children);
    });
    std::unique_lock lock(mutex_);
    // ready_ is set even if the window could not be created, so this can't hang; hwnd() is then
    // null. The handles are written only before ready_, which is why their getters need no lock.
    changed_.wait(lock, [this] { return ready_; });
}

TestWindow::~TestWindow() {
    destroy();
    if (thread_.joinable()) thread_.join();
}

void TestWindow::destroy() {
    // SendMessageW returns only after the window's thread has handled the message, so the handle
    // is dead on return. The IsWindow test lets the destructor follow an explicit destroy().
    if (hwnd_ && ::IsWindow(hwnd_)) ::SendMessageW(hwnd_, kDestroyMessage, 0, 0);
}

void TestWindow::run(std::wstring title, RECT outer, std::vector<Child> children) {
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    HWND hwnd = ::CreateWindowExW(0, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW, outer.left, outer.top,
                                  outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                                  instance, nullptr);
    std::vector<HWND> child_handles;
    if (hwnd) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TestWindow::procedure));
        for (const Child& wanted : children) {
            const DWORD style =
                WS_CHILD | (wanted.visible ? WS_VISIBLE : 0) | (wanted.enabled ? 0 : WS_DISABLED);
            HWND child =
                ::CreateWindowExW(wanted.transparent ? WS_EX_TRANSPARENT : 0, kClassName, L"child", style,
                                  wanted.rect.left, wanted.rect.top, wanted.rect.right - wanted.rect.left,
                                  wanted.rect.bottom - wanted.rect.top, hwnd, nullptr, instance, nullptr);
            ::SetWindowLongPtrW(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            ::SetWindowLongPtrW(child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TestWindow::procedure));
            child_handles.push_back(child);
        }
        ::ShowWindow(hwnd, SW_SHOWNORMAL);
        ::SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        ::UpdateWindow(hwnd);
    }
    {
        std::lock_guard lock(mutex_);
        hwnd_ = hwnd;
        children_hwnd_ = child_handles;
        ready_ = true;
    }
    changed_.notify_all();
    if (!hwnd) return;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
}

LRESULT CALLBACK TestWindow::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<TestWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_KEYDOWN:
            if (self) {
                {
                    std::lock_guard lock(self->mutex_);
                    self->received_.push_back({hwnd, message, wparam, lparam});
                }
                self->changed_.notify_all();
            }
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(hwnd, &ps);
            paint(hwnd, dc);
            ::EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_PRINTCLIENT:
            if (self && !self->answers_print_client_) return ::DefWindowProcW(hwnd, message, wparam, lparam);
            paint(hwnd, reinterpret_cast<HDC>(wparam));
            return 0;
        case kDestroyMessage:
            ::DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            if (!::GetParent(hwnd)) ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

std::vector<Received> TestWindow::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void TestWindow::clear() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

bool TestWindow::wait_until(const std::function<bool(const std::vector<Received>&)>& done,
                            int timeout_ms) const {
    std::unique_lock lock(mutex_);
    // The predicate runs with mutex_ held, so it must look only at the vector passed to it;
    // calling received() or clear() from it would deadlock.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return done(received_); });
}

bool running_under_wine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool pump_until(const std::function<bool()>& done, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        // The deadline is looked at only after done() has failed, so even a timeout of 0 tests the
        // condition once.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        MSG message;
        // Empties the queue, then sleeps until new input or 10 ms, so done() is polled regularly
        // even when no message arrives.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

}  // namespace kestrow::win32_test
