// One QGuiApplication for the whole test program, on the offscreen platform unless
// the environment asks for another: the simulator draws its scenes with QPainter.
#include <gtest/gtest.h>
#include <QGuiApplication>

namespace {

class QtApp : public testing::Environment {
  public:
    void SetUp() override {
        // (On Windows the platform's own: its offscreen one knows none of the system's
        // fonts, and the simulator's export draws on the Windows platform too.)
#ifndef _WIN32
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    void TearDown() override {
        app_.reset();
    }

  private:
    int argc_ = 1;
    char name_[16] = "gamesim-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};

const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new QtApp);

}  // namespace
