// A small Windows program that stands in for a game running under Proton/Wine: one window
// with a known title and background, and a push button. Every click of the button is
// appended as a line "clicked N" to the file named on the command line, so the test on the
// Linux side can see that its click arrived. Built with mingw-w64, run under Wine.
#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <string>

namespace {

constexpr wchar_t kClassName[] = L"KestrowProtonButton";
constexpr wchar_t kTitle[] = L"Kestrow Proton 测试 — 按钮";
constexpr int kButtonId = 100;

std::wstring g_record_path;
int g_clicks = 0;

void record_click() {
    ++g_clicks;
    HANDLE file = ::CreateFileW(g_record_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string line = "clicked " + std::to_string(g_clicks) + "\n";
    DWORD written = 0;
    ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::CloseHandle(file);
}

LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_CREATE:
            // Client (200, 150) to (400, 250): the test clicks its centre, (300, 200).
            ::CreateWindowExW(0, L"BUTTON", L"Click", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 200, 150, 200,
                              100, hwnd, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)),
                              ::GetModuleHandleW(nullptr), nullptr);
            return 0;
        case WM_COMMAND:
            if (LOWORD(wparam) == kButtonId && HIWORD(wparam) == BN_CLICKED) record_click();
            return 0;
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
        default:
            return ::DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (!argv || argc < 2) return 2;
    g_record_path = argv[1];
    ::LocalFree(argv);

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = ::CreateSolidBrush(RGB(40, 90, 200));
    window_class.lpszClassName = kClassName;
    if (!::RegisterClassExW(&window_class)) return 3;

    HWND hwnd = ::CreateWindowExW(0, kClassName, kTitle, WS_OVERLAPPEDWINDOW, 100, 100, 640, 480, nullptr,
                                  nullptr, instance, nullptr);
    if (!hwnd) return 4;
    ::ShowWindow(hwnd, SW_SHOWNORMAL);
    ::UpdateWindow(hwnd);

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}
