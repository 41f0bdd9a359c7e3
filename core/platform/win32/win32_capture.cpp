/*
 * Copies a window's picture into a packed BGR image through GDI, and leaves desktop grabbing to
 * create_dxgi_grabber. print_window has the window draw into an off-screen bitmap, reads that back
 * as 32-bit rows and lets bgrx_to_image drop the fourth byte of each pixel. Without the C++/WinRT
 * capture headers, the continuous capture calls here only report why they are unavailable.
 */
#include "core/platform/win32/win32_capture.h"

#include <vector>

#include "core/platform/win32/win32_util.h"

namespace kestrow::platform::win32 {

namespace {

// PW_RENDERFULLCONTENT: let DirectComposition windows draw their real content too.
constexpr UINT kPrintFullContent = 2;

}  // namespace

Image bgrx_to_image(const unsigned char* pixels, int width, int height, long stride) {
    Image image{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 3)};
    std::uint8_t* out = image.bgr.data();
    for (int y = 0; y < height; ++y) {
        // The offset is computed in 64 bits because long has only 32 on Windows; the stride counts
        // bytes and may include padding.
        const unsigned char* row = pixels + static_cast<long long>(y) * stride;
        for (int x = 0; x < width; ++x, out += 3) {
            out[0] = row[x * 4];
            out[1] = row[x * 4 + 1];
            out[2] = row[x * 4 + 2];
        }
    }
    return image;
}

std::unique_ptr<DesktopGrabber> Win32Capture::create_desktop_grabber(std::string& error) {
    return create_dxgi_grabber(error);
}

bool Win32Capture::print_window_available(std::string&) {
    return true;
}

// Every GDI object lives for this one call. The owners are declared in the order that
// makes their destructors give the selected-out object back first, then delete the bitmap,
// the memory context, and release the window's context last.
std::optional<Image> Win32Capture::print_window(WindowHandle handle, bool& printed) {
    // Reset before the early returns, so that none of them leaves the caller's old value standing.
    printed = false;
    HWND hwnd = to_hwnd(handle);
    RECT rect{};
    if (handle == 0 || !::GetWindowRect(hwnd, &rect)) return std::nullopt;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return std::nullopt;

    WindowDc window_dc(hwnd);
    if (!window_dc.get()) return std::nullopt;
    MemoryDc memory_dc(::CreateCompatibleDC(window_dc.get()));
    if (!memory_dc) return std::nullopt;
    // Made from the window's context: a new memory context holds a monochrome bitmap, and one
    // compatible with that would lose the colours.
    GdiObject bitmap(::CreateCompatibleBitmap(window_dc.get(), width, height));
    if (!bitmap) return std::nullopt;
    Selection selection(memory_dc.get(), bitmap.get());

    // A failed print does not end the call: the pixels are still read, and printed tells the
    // caller.
    printed = ::PrintWindow(hwnd, memory_dc.get(), kPrintFullContent) != 0;

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows top-down
    info.bmiHeader.biPlanes = 1;
    // At 32 bits a row needs no padding to a 4-byte boundary, so the stride is exactly width * 4;
    // at 24 bits, 5 pixels would take 16 bytes, not 15.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    const int lines = ::GetDIBits(memory_dc.get(), static_cast<HBITMAP>(bitmap.get()), 0,
                                  static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
    if (lines == 0) return std::nullopt;
    return bgrx_to_image(pixels.data(), width, height, static_cast<long>(width) * 4);
}

#if !KESTROW_HAVE_WINRT_CAPTURE
bool Win32Capture::window_capture_available(std::string& error) {
    error =
        "Windows.Graphics.Capture is not part of this build (built without the Windows SDK's C++/WinRT "
        "headers)";
    return false;
}

std::unique_ptr<WindowCaptureSession> Win32Capture::start_window_capture(const std::string&, int,
                                                                         FrameArrived, std::string& error) {
    // Called only for the reason it writes into error.
    window_capture_available(error);
    return nullptr;
}
#endif

}  // namespace kestrow::platform::win32
