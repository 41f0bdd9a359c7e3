#include "tests/integration/x11/x11_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace kestrow::test::x11 {

using platform::x11::Reply;

// If no connection can be made, window_ stays 0 and ok() is false. Check ok() before set_colour,
// move, raise, buttons or sync, which use the connection directly.
ColourWindow::ColourWindow(const std::string& title, Rect rect, uint32_t rgb) {
    int screen = 0;
    connection_ = platform::x11::connect_display(&screen);
    if (!connection_) return;
    xcb_connection_t* c = connection_.get();
    root_ = platform::x11::root_of(c, screen);
    const xcb_window_t window = xcb_generate_id(c);
    // The values must follow the order of the mask bits, lowest first: background pixel,
    // override-redirect, event mask. Override-redirect keeps a window manager from moving or
    // framing the window, so it stays at the rectangle asked for.
    const uint32_t values[] = {rgb, 1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root_, static_cast<int16_t>(rect.left),
                      static_cast<int16_t>(rect.top), static_cast<uint16_t>(rect.width()),
                      static_cast<uint16_t>(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK,
                      values);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    xcb_map_window(c, window);
    window_ = window;
    sync();
}

WindowHandle ColourWindow::add_child(Rect rect, uint32_t rgb) {
    if (!ok()) return 0;
    xcb_connection_t* c = connection_.get();
    const xcb_window_t child = xcb_generate_id(c);
    const uint32_t values[] = {rgb, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, child, window_, static_cast<int16_t>(rect.left),
                      static_cast<int16_t>(rect.top), static_cast<uint16_t>(rect.width()),
                      static_cast<uint16_t>(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_map_window(c, child);
    sync();
    return child;
}

void ColourWindow::set_colour(uint32_t rgb) {
    xcb_connection_t* c = connection_.get();
    xcb_change_window_attributes(c, window_, XCB_CW_BACK_PIXEL, &rgb);
    // A new background pixel does not repaint what is already shown; clearing does. Width and
    // height 0 mean up to the window's far edges.
    xcb_clear_area(c, 0, window_, 0, 0, 0, 0);
    sync();
}

void ColourWindow::move(int x, int y) {
    // The protocol carries these values in 32-bit slots and the server uses the low 16 bits as
    // signed, so a negative position survives the cast: -100 becomes 0xffffff9c, whose low half is
    // -100 again.
    const uint32_t values[] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    xcb_configure_window(connection_.get(), window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
    sync();
}

void ColourWindow::raise() {
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(connection_.get(), window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    sync();
}

// Adds newly arrived events to seen_ and returns the whole list since creation, not just what is
// new since the last call.
std::vector<ColourWindow::Button> ColourWindow::buttons() {
    sync();
    while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_.get())) {
        Reply<xcb_generic_event_t> event(raw);
        // The top bit marks events made by a client with SendEvent; masking it off counts those as
        // well.
        const int type = raw->response_type & 0x7f;
        if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
            const auto* button = reinterpret_cast<const xcb_button_press_event_t*>(raw);
            seen_.push_back({button->event, type, Point{button->event_x, button->event_y}});
        }
    }
    return seen_;
}

// The server handles one connection's requests in order, so the reply to this cheap query proves
// that the earlier ones were processed. Waiting for it also flushes the output buffer and brings
// in events sent before the reply.
void ColourWindow::sync() {
    xcb_connection_t* c = connection_.get();
    Reply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

Colour pixel(const Image& image, int x, int y) {
    // Rows are packed without padding, three bytes to a pixel, blue first. In a 400 wide image
    // (150, 50) starts at (50 * 400 + 150) * 3 = 60450. The coordinates are not checked against
    // the image.
    const size_t at = (static_cast<size_t>(y) * image.width + x) * 3;
    return {image.bgr[at + 2], image.bgr[at + 1], image.bgr[at]};
}

PrivateXServer::PrivateXServer(int depth, std::vector<std::string> extra, int display) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> args{"Xvfb"};
    if (display >= 0) args.push_back(":" + std::to_string(display));
    args.insert(args.end(),
                {"-screen", "0", "1920x1080x" + std::to_string(depth), "-nolisten", "tcp", "-noreset"});
    if (display < 0) args.insert(args.end(), {"-displayfd", std::to_string(fds[1])});
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    if (display < 0) {
        // Xvfb writes the number it took once it accepts connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && poll(&p, 1, 200) >= 0) {
            char ch = 0;
            if (p.revents & POLLIN) {
                if (read(fds[0], &ch, 1) != 1) break;
                if (ch == '\n') break;
                number += ch;
            } else if (p.revents & POLLHUP) {
                break;
            }
        }
        if (!number.empty()) display_ = std::atoi(number.c_str());
    } else {
        // A fixed number: wait until its socket answers, as long as our server runs (one
        // that exits at once found the number taken, and the socket is another's).
        const std::string name = ":" + std::to_string(display);
        for (int i = 0; i < 100 && display_ < 0; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            int screen = 0;
            Connection probe(xcb_connect(name.c_str(), &screen));
            if (probe && !xcb_connection_has_error(probe.get()))
                display_ = display;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    close(fds[0]);
    if (display_ < 0) kill();
}

PrivateXServer::~PrivateXServer() {
    kill();
}

int PrivateXServer::number_to_restart() {
    const int first = 900 + static_cast<int>(::getpid() % 500);
    for (int attempt = 0; attempt < 40; ++attempt) {
        const std::string n = std::to_string(first + attempt);
        std::error_code ec;
        if (!std::filesystem::exists("/tmp/.X" + n + "-lock", ec) &&
            !std::filesystem::exists("/tmp/.X11-unix/X" + n, ec))
            return first + attempt;
    }
    return first;
}

// Can be called repeatedly, since pid_ returns to -1 once the child is reaped. The guard matters:
// a pid of 0 or -1 would signal a whole group of processes. SIGTERM gets about 5 seconds (100
// waits of 50 ms) before SIGKILL.
void PrivateXServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

DisplayOverride::DisplayOverride(const std::string& name) {
    // The value is copied because setenv may invalidate the pointer, and had_ tells an unset
    // variable from an empty one, so that the destructor restores either state.
    if (const char* value = std::getenv("DISPLAY")) {
        had_ = true;
        previous_ = value;
    }
    setenv("DISPLAY", name.c_str(), 1);
}

DisplayOverride::~DisplayOverride() {
    if (had_)
        setenv("DISPLAY", previous_.c_str(), 1);
    else
        unsetenv("DISPLAY");
}

namespace {

// An X server without -noreset starts over whenever its last client leaves, and refuses
// connections while it does; one connection held for the whole test program keeps the
// display steady between tests.
class HoldDisplay : public ::testing::Environment {
  public:
    void SetUp() override {
        if (std::getenv("DISPLAY")) connection_ = platform::x11::connect_display();
    }
    void TearDown() override { connection_.reset(); }

  private:
    Connection connection_;
};

// Registered during static initialisation, so it is in place before the tests run. GoogleTest owns
// and deletes the environment; the variable exists only to make the call happen.
const auto* const kHoldDisplay = ::testing::AddGlobalTestEnvironment(new HoldDisplay);

}  // namespace

}  // namespace kestrow::test::x11
