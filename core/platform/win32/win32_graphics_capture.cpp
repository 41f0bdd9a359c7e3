#include "core/platform/win32/win32_capture.h"

#if KESTROW_HAVE_WINRT_CAPTURE

// Continuous window capture with Windows.Graphics.Capture: a free-threaded frame pool on a
// D3D11 device delivers each new frame of the window (or monitor) on a thread of the
// system's pool; the frame is copied into a CPU-readable texture and handed to the caller
// as contiguous B, G, R, A rows. Built only with the Windows SDK's C++/WinRT headers.
#include <unknwn.h>
// After unknwn.h, so C++/WinRT can query the classic COM interop interfaces.
#include <d3d11.h>
#include <dxgi1_2.h>
#include <windows.graphics.capture.interop.h>
#include <windows.graphics.directx.direct3d11.interop.h>
#include <winrt/Windows.Foundation.h>
#include <winrt/Windows.Graphics.Capture.h>
#include <winrt/Windows.Graphics.DirectX.Direct3D11.h>
#include <winrt/Windows.Graphics.DirectX.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "core/platform/win32/win32_staging.h"
#include "core/platform/win32/win32_util.h"

namespace kestrow::platform::win32 {

namespace {

namespace wgc = winrt::Windows::Graphics::Capture;
namespace wdx = winrt::Windows::Graphics::DirectX;
using Interop = ::Windows::Graphics::DirectX::Direct3D11::IDirect3DDxgiInterfaceAccess;

// Used both to create and to recreate the pool; deliver relies on its four bytes per pixel.
constexpr auto kPixelFormat = wdx::DirectXPixelFormat::B8G8R8A8UIntNormalized;

// The window titled exactly `title`, else the first visible window whose title holds it.
HWND window_for(const std::string& title) {
    const std::wstring wanted = to_wide(title);
    struct Search {
        std::wstring wanted;
        HWND exact = nullptr;
        HWND partial = nullptr;
    } search{wanted};
    ::EnumWindows(
        [](HWND hwnd, LPARAM context) -> BOOL {
            // The callback has no captures, so it can convert to the plain function pointer
            // EnumWindows takes; its state travels through the LPARAM.
            auto& s = *reinterpret_cast<Search*>(context);
            const int length = ::GetWindowTextLengthW(hwnd);
            if (length <= 0 || !::IsWindowVisible(hwnd)) return TRUE;
            std::wstring text(static_cast<size_t>(length) + 1, L'\0');
            // The buffer has room for the terminating null; the resize cuts the text to the
            // characters really copied, since a leftover null would make the exact comparison
            // fail.
            text.resize(static_cast<size_t>(::GetWindowTextW(hwnd, text.data(), length + 1)));
            if (text == s.wanted) {
                s.exact = hwnd;
                return FALSE;
            }
            // Only the first partial match is kept, and the search goes on because an exact match
            // may still follow.
            if (!s.partial && text.find(s.wanted) != std::wstring::npos) s.partial = hwnd;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.exact ? search.exact : search.partial;
}

// Monitor `index`, counted from 1 in the system's order; the primary one when there is none.
HMONITOR monitor_for(int index) {
    struct Search {
        int wanted;
        int seen = 0;
        HMONITOR found = nullptr;
    } search{index};
    ::EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM context) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(context);
            // With index 2 the first monitor makes seen 1 and is passed over, the second makes it
            // 2 and ends the enumeration. An index of 0 or less never matches, so it gives the
            // primary monitor.
            if (++s.seen != s.wanted) return TRUE;
            s.found = monitor;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found ? search.found : ::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
}

class GraphicsCaptureSession : public WindowCaptureSession {
  public:
    ~GraphicsCaptureSession() override { stop(); }

    // Captures `hwnd` when it is set, otherwise `monitor`. The callback, device, size and pool are
    // in place before StartCapture, because frames can arrive on another thread from then on.
    // After a failure the half-built session is only fit to be destroyed; stop() copes with the
    // parts that were never created.
    bool start(HWND hwnd, HMONITOR monitor, FrameArrived on_frame, std::string& error) {
        on_frame_ = std::move(on_frame);
        HRESULT hr =
            ::D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                nullptr, 0, D3D11_SDK_VERSION, device_.put(), nullptr, context_.put());
        if (FAILED(hr)) return fail(error, "D3D11CreateDevice failed (" + hresult_text(hr) + ")");
        ComPtr<IDXGIDevice> dxgi_device;
        if (FAILED(hr = device_.as(dxgi_device)))
            return fail(error, "no DXGI device (" + hresult_text(hr) + ")");
        // The interop call returns a bare IInspectable; the WinRT device interface the pool needs
        // is queried from it below.
        winrt::com_ptr<::IInspectable> inspectable;
        hr = ::CreateDirect3D11DeviceFromDXGIDevice(dxgi_device.get(), inspectable.put());
        if (FAILED(hr))
            return fail(error, "CreateDirect3D11DeviceFromDXGIDevice failed (" + hresult_text(hr) + ")");
        try {
            winrt_device_ = inspectable.as<wdx::Direct3D11::IDirect3DDevice>();
            auto interop =
                winrt::get_activation_factory<wgc::GraphicsCaptureItem, IGraphicsCaptureItemInterop>();
            // Starts empty on purpose: the interop factory fills it in through put_abi.
            wgc::GraphicsCaptureItem item{nullptr};
            hr = hwnd ? interop->CreateForWindow(hwnd, winrt::guid_of<wgc::GraphicsCaptureItem>(),
                                                 winrt::put_abi(item))
                      : interop->CreateForMonitor(monitor, winrt::guid_of<wgc::GraphicsCaptureItem>(),
                                                  winrt::put_abi(item));
            if (FAILED(hr)) return fail(error, "no capture item for the target (" + hresult_text(hr) + ")");
            size_ = item.Size();
            // Two buffers let the system fill one while the other is still being read.
            // Free-threaded means that no dispatcher queue is needed on the calling thread.
            pool_ =
                wgc::Direct3D11CaptureFramePool::CreateFreeThreaded(winrt_device_, kPixelFormat, 2, size_);
            frame_arrived_ = pool_.FrameArrived(
                winrt::auto_revoke, [this](auto const& pool, auto const&) { handle_frame(pool); });
            session_ = pool_.CreateCaptureSession(item);
            session_.IsCursorCaptureEnabled(false);
            try {
                session_.IsBorderRequired(false);
            } catch (const winrt::hresult_error&) {
                // Systems before Windows 11 always draw the yellow border; capture works all the same.
            }
            session_.StartCapture();
        } catch (const winrt::hresult_error& e) {
            return fail(error, "Windows.Graphics.Capture failed: " + winrt::to_string(e.message()));
        }
        return true;
    }

    // Once this returns no frame handler runs or will run: the handler takes the same lock.
    void stop() override {
        // Revoked before the lock is taken, so this thread never holds mutex_ while it detaches
        // the handler. A handler already waiting for the lock finds stopped_ set and leaves
        // without touching the closed pool.
        frame_arrived_.revoke();
        std::lock_guard lock(mutex_);
        // A second call, such as the destructor's after an explicit stop, ends here.
        if (stopped_) return;
        stopped_ = true;
        try {
            if (session_) session_.Close();
            if (pool_) pool_.Close();
        } catch (const winrt::hresult_error&) {
        }
        session_ = nullptr;
        pool_ = nullptr;
    }

  private:
    static bool fail(std::string& error, std::string text) {
        error = std::move(text);
        return false;
    }

    // Runs on a system thread and holds mutex_ through the callback as well, so stop() waits for a
    // callback in progress. For the same reason the callback must not call stop() itself: the
    // mutex is not recursive.
    void handle_frame(const wgc::Direct3D11CaptureFramePool& pool) {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        try {
            auto frame = pool.TryGetNextFrame();
            if (!frame) return;
            const auto content = frame.ContentSize();
            ComPtr<ID3D11Texture2D> texture;
            // The WinRT surface wraps a Direct3D texture; this interface hands out the texture
            // beneath it.
            auto access = frame.Surface().as<Interop>();
            if (FAILED(
                    access->GetInterface(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(texture.put()))))
                return;
            // Delivered before the size check, at the size of the texture. If an 800x600 window
            // grows to 1000x700, this frame still goes out as 800x600 and the pool is then rebuilt
            // for 1000x700.
            deliver(texture);
            if (content.Width != size_.Width || content.Height != size_.Height) {
                // The window was resized: later frames come at the new size.
                size_ = content;
                pool.Recreate(winrt_device_, kPixelFormat, 2, size_);
            }
        } catch (...) {
            // The frame pool's thread edge (C++/WinRT reports failures as exceptions): a
            // frame that cannot be read is dropped; the next one may be fine. No log line:
            // the Win32 layer links nothing but the system's libraries.
        }
    }

    // Contiguous B, G, R, A rows for the receiver (the pool's format is kPixelFormat).
    void deliver(const ComPtr<ID3D11Texture2D>& texture) {
        int width = 0;
        int height = 0;
        const bool copied =
            staging_.read(device_.get(), context_.get(), texture.get(),
                          [&](const unsigned char* rows, int w, int h, long pitch) {
                              width = w;
                              height = h;
                              const size_t row = static_cast<size_t>(w) * 4;
                              buffer_.resize(row * static_cast<size_t>(h));
                              for (int y = 0; y < h; ++y)
                                  std::memcpy(buffer_.data() + row * y, rows + pitch * y, row);
                          });
        if (copied) on_frame_(buffer_.data(), width, height);
    }

    FrameArrived on_frame_;
    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11DeviceContext> context_;
    StagingTexture staging_;
    // Kept after start() because Recreate needs the device again on a resize.
    wdx::Direct3D11::IDirect3DDevice winrt_device_{nullptr};
    wgc::Direct3D11CaptureFramePool pool_{nullptr};
    wgc::GraphicsCaptureSession session_{nullptr};
    wgc::Direct3D11CaptureFramePool::FrameArrived_revoker frame_arrived_;
    // The size the pool was last asked for, compared with each frame's content size to notice a
    // resize.
    winrt::Windows::Graphics::SizeInt32 size_{};
    std::vector<unsigned char> buffer_;
    // Guards stopped_ and the closing of the pool against a frame being handled.
    std::mutex mutex_;
    bool stopped_ = false;
};

}  // namespace

bool Win32Capture::window_capture_available(std::string& error) {
    // IsSupported can itself throw where the WinRT class cannot be activated; that too becomes a
    // reason in `error`.
    try {
        if (wgc::GraphicsCaptureSession::IsSupported()) return true;
        error = "Windows.Graphics.Capture is not supported on this system";
    } catch (const winrt::hresult_error& e) {
        error = "Windows.Graphics.Capture is not available: " + winrt::to_string(e.message());
    }
    return false;
}

std::unique_ptr<WindowCaptureSession> Win32Capture::start_window_capture(const std::string& title,
                                                                         int monitor, FrameArrived on_frame,
                                                                         std::string& error) {
    if (!window_capture_available(error)) return nullptr;
    HWND hwnd = nullptr;
    // A title that matches nothing is an error, not a reason to fall back to the monitor;
    // `monitor` counts only when the title is empty.
    if (!title.empty()) {
        hwnd = window_for(title);
        if (!hwnd) {
            error = "no window titled \"" + title + "\"";
            return nullptr;
        }
    }
    auto session = std::make_unique<GraphicsCaptureSession>();
    if (!session->start(hwnd, hwnd ? nullptr : monitor_for(monitor), std::move(on_frame), error))
        return nullptr;
    return session;
}

}  // namespace kestrow::platform::win32

#endif
