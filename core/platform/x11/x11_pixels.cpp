/*
 * Fetches pixels from X drawables as packed 4-byte BGRX rows and tells whether a display's layout
 * allows that. read_window_clipped works out which part of a window can be read, read_bgrx fetches
 * it through shared memory or the socket, and bgr_from_bgrx then drops the fourth byte. read_bgrx
 * checks only the size of a reply, not its channel order, so bgrx_problem has to be asked first. A
 * ShmSegment borrows its connection and is kept between reads, so it must be released or forgotten
 * before that connection is closed.
 */
#include "core/platform/x11/x11_pixels.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "core/log/log.h"
#include "core/platform/x11/xcb_handles.h"

namespace kestrow::platform::x11 {

namespace {

// The result points into the setup data owned by the connection: it must not be freed and is gone
// once the connection closes.
const xcb_visualtype_t* find_visual(xcb_connection_t* c, xcb_visualid_t id) {
    for (auto screen = xcb_setup_roots_iterator(xcb_get_setup(c)); screen.rem; xcb_screen_next(&screen)) {
        for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem;
             xcb_depth_next(&depth)) {
            for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
                 xcb_visualtype_next(&visual)) {
                if (visual.data->visual_id == id) return visual.data;
            }
        }
    }
    return nullptr;
}

// Depth counts the meaningful bits, not the storage: depth 24 is commonly stored in 32 bits. An
// unlisted depth gives 0, which bgrx_problem then rejects.
int bits_per_pixel(xcb_connection_t* c, uint8_t depth) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format)) {
        if (format.data->depth == depth) return format.data->bits_per_pixel;
    }
    return 0;
}

}  // namespace

std::optional<std::string> bgrx_problem(xcb_connection_t* c, xcb_visualid_t visual, uint8_t depth) {
    const int bpp = bits_per_pixel(c, depth);
    // Byte order matters as much as the masks: a red mask of 0xff0000 puts red in the third byte
    // only on a little-endian image, giving B, G, R, X in memory.
    const bool little = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    const xcb_visualtype_t* type = find_visual(c, visual);
    const bool true_colour = type && (type->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                                      type->_class == XCB_VISUAL_CLASS_DIRECT_COLOR);
    const bool bgrx_masks =
        type && type->red_mask == 0xff0000u && type->green_mask == 0x00ff00u && type->blue_mask == 0x0000ffu;
    if ((depth == 24 || depth == 32) && bpp == 32 && little && true_colour && bgrx_masks) return std::nullopt;
    char masks[64] = "no colour masks";
    if (type) {
        std::snprintf(masks, sizeof(masks), "masks R %06x G %06x B %06x", type->red_mask, type->green_mask,
                      type->blue_mask);
    }
    return "the display's pixels are depth " + std::to_string(depth) + ", " + std::to_string(bpp) +
           " bits per pixel, " + (little ? "little" : "big") + "-endian, " + masks +
           "; only 24/32-bit little-endian BGRX can be captured";
}

// Remembers the text of each problem, so a different layout still gets its own line. The result is
// the caller's own string, not the stored copy, and lasts only as long as that string.
const std::string& report_layout_problem(const std::string& problem) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    std::lock_guard lock(mutex);
    if (reported.insert(problem).second) log_error("X11: {}", problem);
    return problem;
}

std::optional<VisualInfo> window_visual(xcb_connection_t* c, xcb_window_t window) {
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    // The attributes carry the visual but not the depth, so the geometry is needed too. A window
    // destroyed between the two requests leaves one reply null.
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    if (!attributes || !geometry) return std::nullopt;
    return VisualInfo{attributes->visual, geometry->depth};
}

ShmSegment::~ShmSegment() {
    release();
}

void ShmSegment::release() {
    // A broken connection cannot carry the detach request; then only our own mapping is dropped.
    if (connection_ && seg_ && !xcb_connection_has_error(connection_)) {
        xcb_shm_detach(connection_, seg_);
        // Without the flush the detach could sit in the output buffer, and the server would keep
        // the memory alive meanwhile.
        xcb_flush(connection_);
    }
    forget();
}

void ShmSegment::forget() {
    if (address_) shmdt(address_);
    connection_ = nullptr;
    seg_ = 0;
    address_ = nullptr;
    size_ = 0;
}

// Grows by replacing the segment, never by resizing it. The fields are set only after the server
// has attached, so a failure leaves the object empty and the next call starts afresh.
bool ShmSegment::ensure(xcb_connection_t* c, size_t bytes) {
    // A segment made for 1920 x 1080 (8294400 bytes) also serves an 800 x 600 read (1920000
    // bytes); a larger read or another connection needs a new one.
    if (connection_ == c && address_ && size_ >= bytes) return true;
    release();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_shm_id);
    if (!extension || !extension->present) return false;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    // Waits for the server's answer, so the id is not marked for removal before the server has
    // used it, and a server that cannot reach this memory shows up as an error. The final 0 means
    // not read-only: the server has to write the pixels here.
    Reply<xcb_generic_error_t> error(xcb_request_check(c, xcb_shm_attach_checked(c, seg, id, 0)));
    // Marked for removal now: the segment goes away once both sides have detached, even if
    // this process dies.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        shmdt(address);
        return false;
    }
    connection_ = c;
    seg_ = seg;
    address_ = address;
    size_ = bytes;
    return true;
}

bool read_bgrx(xcb_connection_t* c, xcb_drawable_t drawable, int x, int y, int width, int height,
               ShmSegment* shm, std::vector<uint8_t>& bgrx, std::string& error) {
    if (width <= 0 || height <= 0) {
        error = "empty area";
        return false;
    }
    // Widened before multiplying: 30000 x 30000 x 4 is 3600000000, too much for a 32-bit int.
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    if (shm && shm->ensure(c, bytes)) {
        xcb_generic_error_t* raw_error = nullptr;
        Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            c,
            xcb_shm_get_image(c, drawable, static_cast<int16_t>(x), static_cast<int16_t>(y),
                              static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, shm->seg(), 0),
            &raw_error));
        // Takes ownership so that the error is freed on every way out; raw_error stays usable for
        // the checks below.
        Reply<xcb_generic_error_t> owned_error(raw_error);
        if (reply) {
            // Fewer bytes than expected means pixels narrower than 32 bits: 100 x 100 at 16 bits
            // fills 20000 bytes of the 40000 wanted.
            if (reply->size < bytes) {
                error = "unsupported pixel format (depth " + std::to_string(reply->depth) + ")";
                return false;
            }
            // Copied out because the next read through this segment overwrites it.
            bgrx.assign(shm->data(), shm->data() + bytes);
            return true;
        }
        // Match and Drawable errors concern the area or the drawable, so a plain GetImage would
        // fail as well and the read ends here.
        if (raw_error && raw_error->error_code != XCB_MATCH && raw_error->error_code != XCB_DRAWABLE) {
            // The segment itself may be the trouble; try without it.
            shm->release();
        } else {
            error = "GetImage failed (X error " + std::to_string(raw_error ? raw_error->error_code : 0) + ")";
            return false;
        }
    }
    // Without shared memory the pixels travel inside the reply itself, which is freed on return
    // and so is copied too.
    xcb_generic_error_t* raw_error = nullptr;
    Reply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(x),
                                          static_cast<int16_t>(y), static_cast<uint16_t>(width),
                                          static_cast<uint16_t>(height), ~0u),
                            &raw_error));
    Reply<xcb_generic_error_t> owned_error(raw_error);
    if (!reply) {
        error = "GetImage failed (X error " + std::to_string(raw_error ? raw_error->error_code : 0) + ")";
        return false;
    }
    const int length = xcb_get_image_data_length(reply.get());
    if (static_cast<size_t>(length) < bytes) {
        error = "unsupported pixel format (depth " + std::to_string(reply->depth) + ")";
        return false;
    }
    const uint8_t* data = xcb_get_image_data(reply.get());
    bgrx.assign(data, data + bytes);
    return true;
}

bool read_window_clipped(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, ShmSegment* shm,
                         std::vector<uint8_t>& bgrx, int& width, int& height, std::string& error) {
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    Reply<xcb_get_geometry_reply_t> screen(xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr));
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
    if (!geometry || !screen || !origin) {
        error = "the window is gone";
        return false;
    }
    width = geometry->width;
    height = geometry->height;
    // The part of the window on the screen, in window coordinates. GetImage of a window
    // refuses (BadMatch) any area that is not on the screen.
    const int left = std::max(0, -origin->dst_x);
    // For an 800 wide window at x = -100 on a 1920 wide screen, left is 100 and right is min(800,
    // 2020) = 800, so 700 columns are read.
    const int top = std::max(0, -origin->dst_y);
    const int right = std::min(width, screen->width - origin->dst_x);
    const int bottom = std::min(height, screen->height - origin->dst_y);
    // Sized for the whole window and zeroed first, so whatever the copy below does not reach stays
    // black.
    bgrx.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    if (right <= left || bottom <= top) return true;  // wholly off the screen: all black
    std::vector<uint8_t> part;
    if (!read_bgrx(c, window, left, top, right - left, bottom - top, shm, part, error)) return false;
    const size_t row = static_cast<size_t>(right - left) * 4;
    // The rows differ in length: `part` is packed to the visible width, `bgrx` to the full width.
    // With left at 100, each visible row lands 400 bytes into its window row.
    for (int y = top; y < bottom; ++y) {
        std::memcpy(&bgrx[(static_cast<size_t>(y) * width + left) * 4],
                    &part[static_cast<size_t>(y - top) * row], row);
    }
    return true;
}

// `bgrx` must hold at least width x height x 4 bytes; its size is not checked here.
Image bgr_from_bgrx(const std::vector<uint8_t>& bgrx, int width, int height) {
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    Image image{width, height, std::vector<uint8_t>(pixels * 3)};
    const uint8_t* in = bgrx.data();
    uint8_t* out = image.bgr.data();
    // Pixel 1 moves from bytes 4 to 6 of the input to bytes 3 to 5 of the output.
    for (size_t i = 0; i < pixels; ++i, in += 4, out += 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
    }
    return image;
}

}  // namespace kestrow::platform::x11
