#pragma once

#include "core/platform/platform.h"

namespace kestrow::platform {

// A Platform made of the parts it owns, one per interface, so that an implementation
// lists its parts and nothing else:
//   struct Parts { W windows; M mouse; C capture; P power; H hotkeys; I identity; };
// The parts are built in that order, so a later one may take an earlier one.
template <typename Parts>
class PlatformOf final : public Platform {
  public:
    Windows& windows() override { return parts_.windows; }
    Mouse& mouse() override { return parts_.mouse; }
    Capture& capture() override { return parts_.capture; }
    Power& power() override { return parts_.power; }
    Hotkeys& hotkeys() override { return parts_.hotkeys; }
    AppIdentity& identity() override { return parts_.identity; }

  private:
    Parts parts_;
};

}  // namespace kestrow::platform
