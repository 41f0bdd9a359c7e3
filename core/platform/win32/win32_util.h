#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "core/platform/platform.h"

// Small pieces every file of the Win32 layer shares: the UTF-8/UTF-16 boundary, handle
// conversions and owners for the kernel, GDI and COM objects the layer creates.
namespace kestrow::platform::win32 {

// Text is UTF-8 everywhere above this layer and UTF-16 at every Windows call. Invalid
// sequences become U+FFFD rather than failing, so a strange title never hides a window.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

inline HWND to_hwnd(WindowHandle handle) {
    return reinterpret_cast<HWND>(handle);
}
inline WindowHandle from_hwnd(HWND hwnd) {
    return reinterpret_cast<WindowHandle>(hwnd);
}

// Owns one value released by `Close` unless it equals the empty value `T{}`.
template <typename T, auto Close>
class Unique {
  public:
    Unique() = default;
    explicit Unique(T value) : value_(value) {}
    ~Unique() { reset(); }
    Unique(Unique&& other) noexcept : value_(std::exchange(other.value_, T{})) {}
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) {
            reset();
            value_ = std::exchange(other.value_, T{});
        }
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;

    T get() const { return value_; }
    explicit operator bool() const { return value_ != T{}; }
    void reset(T value = T{}) {
        if (value_ != T{}) Close(value_);
        value_ = value;
    }

  private:
    T value_{};
};

inline void close_handle(HANDLE handle) {
    ::CloseHandle(handle);
}
inline void delete_dc(HDC dc) {
    ::DeleteDC(dc);
}
inline void delete_gdi_object(HGDIOBJ object) {
    ::DeleteObject(object);
}

using UniqueHandle = Unique<HANDLE, close_handle>;
using MemoryDc = Unique<HDC, delete_dc>;
using GdiObject = Unique<HGDIOBJ, delete_gdi_object>;

// A window's device context from GetWindowDC, given back with ReleaseDC.
class WindowDc {
  public:
    explicit WindowDc(HWND hwnd) : hwnd_(hwnd), dc_(::GetWindowDC(hwnd)) {}
    ~WindowDc() {
        if (dc_) ::ReleaseDC(hwnd_, dc_);
    }
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    HDC get() const { return dc_; }

  private:
    HWND hwnd_;
    HDC dc_;
};

// An object selected into a device context; the one it replaced goes back on destruction.
class Selection {
  public:
    Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
    ~Selection() {
        if (previous_ && previous_ != HGDI_ERROR) ::SelectObject(dc_, previous_);
    }
    Selection(const Selection&) = delete;
    Selection& operator=(const Selection&) = delete;

  private:
    HDC dc_;
    HGDIOBJ previous_;
};

// A COM interface pointer, released on destruction.
template <typename T>
class ComPtr {
  public:
    ComPtr() = default;
    ~ComPtr() { reset(); }
    ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            ptr_ = std::exchange(other.ptr_, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    // For the out-parameter of a creating call; releases what was held first.
    T** put() {
        reset();
        return &ptr_;
    }
    void reset() {
        if (ptr_) std::exchange(ptr_, nullptr)->Release();
    }
    template <typename U>
    HRESULT as(ComPtr<U>& out) const {
        return ptr_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(out.put()));
    }

  private:
    T* ptr_ = nullptr;
};

// "HRESULT 0x80004001" for error texts.
std::string hresult_text(HRESULT hr);
// The system's message for a GetLastError code, with the code.
std::string last_error_text(DWORD code);

}  // namespace kestrow::platform::win32
