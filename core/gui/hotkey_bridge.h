#pragma once

#include <QObject>

#include <memory>
#include <string>

#include "core/platform/platform.h"

namespace kestrow::gui {

// The bridge between the global hotkeys and the window. The hotkeys' callbacks run on
// their own thread and only emit these signals; Qt delivers them queued to the UI
// thread, where the bridge lives.
class HotkeyBridge : public QObject {
    Q_OBJECT

  public:
    explicit HotkeyBridge(QObject* parent = nullptr);
    ~HotkeyBridge() override;

    // Registers F6 (start), F8 (stop) and F9 (pause) with the OS layer, in that order.
    // False with the reason in `error` when a key cannot be registered; the keys before
    // it stay registered for the bridge's lifetime.
    bool register_keys(std::string& error);

  signals:
    void start();
    void stop();
    void pause();

  private:
    std::unique_ptr<platform::HotkeyRegistration> registration_;
};

}  // namespace kestrow::gui
