#pragma once

#include <string>
#include <vector>

// One device, one name. adb may list one device twice: an emulator that adb's own scan
// found as "emulator-5554" is also "127.0.0.1:5555" once the emulator ports are
// connected, and a phone on USB may be connected over the network too. Names of one
// device are told apart by the device's own serial number ("ro.serialno"), and an
// emulator's console name by the adb port beside it (console port + 1).
namespace kestrow::adb {

// `serials` (adb's order) with one name per device: of the names of one device, the
// one that needs no connect (adb's own emulator name, a USB serial) is kept, else the
// first. Asks the devices for their serial numbers only when there are two or more.
// The names left out are remembered as the kept one's aliases for same_device.
std::vector<std::string> one_name_per_device(const std::vector<std::string>& serials);

// Whether the two names reach the same device: equal, or found to be one device by
// the last one_name_per_device that listed both.
bool same_device(const std::string& a, const std::string& b);

// The emulator whose console name ("emulator-5554") or loopback address
// ("127.0.0.1:5555", "localhost:5555") this is, as its console port; 0 for any other.
int emulator_console_port(const std::string& serial);

}  // namespace kestrow::adb
