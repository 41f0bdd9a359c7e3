#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include "core/platform/platform.h"

// Reading pixels from the X server: the layout check, MIT-SHM with a plain GetImage
// fall-back, and clipping of on-screen reads.
namespace kestrow::platform::x11 {

// Why pixels of this visual and depth cannot be read as 32-bit little-endian B, G, R, X;
// nothing when they can.
std::optional<std::string> bgrx_problem(xcb_connection_t* c, xcb_visualid_t visual, uint8_t depth);

// Logs the layout problem as one error line, once per process, and returns it again.
const std::string& report_layout_problem(const std::string& problem);

// The visual and depth of a window, or nothing when it is gone.
struct VisualInfo {
    xcb_visualid_t visual = 0;
    uint8_t depth = 0;
};
std::optional<VisualInfo> window_visual(xcb_connection_t* c, xcb_window_t window);

// A shared memory segment attached to one connection; reused while the size fits.
class ShmSegment {
  public:
    ShmSegment() = default;
    ~ShmSegment();
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;
    // Attaches a segment of at least `bytes` to `c`; false when MIT-SHM cannot be used
    // on this connection (no extension, a remote server, no shared memory).
    bool ensure(xcb_connection_t* c, size_t bytes);
    // Detaches from the server and from this process.
    void release();
    // Detaches from this process only: for a connection that is already closed.
    void forget();
    xcb_shm_seg_t seg() const { return seg_; }
    const uint8_t* data() const { return static_cast<const uint8_t*>(address_); }

  private:
    xcb_connection_t* connection_ = nullptr;
    xcb_shm_seg_t seg_ = 0;
    void* address_ = nullptr;
    size_t size_ = 0;
};

// Reads width x height 32-bit pixels at (x, y) of a drawable into `bgrx` (4 bytes a pixel,
// rows packed), through `shm` when it can be used, else with GetImage. The area must lie
// inside the drawable (and, for a window, on the screen). The reason in `error` on failure.
bool read_bgrx(xcb_connection_t* c, xcb_drawable_t drawable, int x, int y, int width, int height,
               ShmSegment* shm, std::vector<uint8_t>& bgrx, std::string& error);

// The whole of a shown window, read from the screen: what lies off the screen (or under
// another window, without Composite) cannot be read and is black. The reason in `error`.
bool read_window_clipped(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, ShmSegment* shm,
                         std::vector<uint8_t>& bgrx, int& width, int& height, std::string& error);

// B, G, R out of B, G, R, X.
Image bgr_from_bgrx(const std::vector<uint8_t>& bgrx, int width, int height);

}  // namespace kestrow::platform::x11
