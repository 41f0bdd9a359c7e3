// Closing the window while the Debug page's grabber thread is in the middle of a slow
// capture: the grabber, which reads the configuration manager and logs, ends before
// the manager and the log view's sink go. Runs under ThreadSanitizer (label
// "threaded") as well as AddressSanitizer.
#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <memory>

#include "core/gui/main_window.h"
#include "core/gui/pages/debug_page.h"
#include "core/gui/pages/pixel_debug_tab.h"
#include "core/log/log.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/fake_platform.h"
#include "tests/support/log_capture.h"

namespace kestrow::gui {
namespace {

// A desktop grab that takes its time and logs while it does.
class SlowGrabber : public platform::DesktopGrabber {
  public:
    SlowGrabber(std::atomic<bool>& started, std::atomic<int>& finished, std::atomic<int>& active)
        : started_(started), finished_(finished), active_(active) {}
    std::optional<Image> grab() override {
        started_ = true;
        ++active_;
        for (int i = 0; i < 40; ++i) {
            log_info("慢速抓取 {}", i);
            QThread::msleep(10);
        }
        ++finished_;
        --active_;
        return std::nullopt;
    }
    void stop() override {}

  private:
    std::atomic<bool>& started_;
    std::atomic<int>& finished_;
    std::atomic<int>& active_;
};

class SlowCapturePlatform : public test::FakePlatform {
  public:
    std::atomic<bool> started{false};
    std::atomic<int> finished{0};
    std::atomic<int> active{0};  // grabs in progress
    std::unique_ptr<platform::DesktopGrabber> create_desktop_grabber(std::string&) override {
        return std::make_unique<SlowGrabber>(started, finished, active);
    }
};

TEST(ClosingTheWindow, DuringASlowDebugCaptureWaitsForTheGrabber) {
    auto platform = std::make_shared<SlowCapturePlatform>();
    auto previous = platform::install(platform);
    {
        test::ProgramFolder folder(Json{{"game", {{"capture_method", "dxgi"}}}});
        auto window = std::make_unique<MainWindow>();
        test::LogCapture log;  // attached after the window installs its logging; outlives its sink
        window->debug()->pixel_tab()->capture();
        ASSERT_TRUE(test::wait_until([&] { return platform->started.load(); }, 30000));
        window->close();
        window.reset();
        // The window went only after its grabber had ended: no grab is in progress.
        EXPECT_EQ(platform->active.load(), 0);
        EXPECT_GE(platform->finished.load(), 1);
        EXPECT_TRUE(log.contains("慢速抓取 39"));
    }
    platform::install(previous);
}

}  // namespace
}  // namespace kestrow::gui
