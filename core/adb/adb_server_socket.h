#pragma once

#include <QDeadlineTimer>

#include <optional>
#include <string>

// The adb server's own client protocol, spoken over its TCP socket, so that a device
// command costs one connection instead of one adb process. Each request is four hex
// digits giving its length, then the request text; the server answers "OKAY", or
// "FAIL" with a length-prefixed message. "host:transport:SERIAL" points the connection
// at one device, after which the next request opens a service on that device
// ("exec:screencap -p", "shell:input tap 10 20") whose output runs until the device
// closes the stream. Every call opens its own connection: nothing is kept between
// calls, so a server that restarts in between is simply met afresh.
namespace kestrow::adb {

// The server the adb program would talk to: 127.0.0.1 at ANDROID_ADB_SERVER_PORT
// (5037 when unset), or the "tcp:[HOST:]PORT" of ADB_SERVER_SOCKET. Nothing when the
// environment names a server in a form read nowhere but in adb itself (a malformed
// port, another kind of socket), which leaves those commands to the adb program.
struct ServerAddress {
    std::string host;
    int port = 0;
};
std::optional<ServerAddress> server_address();

enum class ServiceStatus {
    Finished,     // the device ran the service and closed the stream; `output` holds what it wrote
    Refused,      // the server said FAIL (device not found, offline, ...); `error` holds its message
    Unreachable,  // no server to talk to: none listens, or the environment names none usable here
    Broken,       // the server hung up or answered outside the protocol before the service opened
    TimedOut,     // the deadline passed before the device closed the stream
};

struct ServiceResult {
    ServiceStatus status = ServiceStatus::Unreachable;
    std::string output;  // raw bytes
    std::string error;   // the server's message or the socket's error, for log lines
};

// Runs `service` on the device `serial` through the server at `address`, all of it
// (connecting included) within `deadline`. Never throws.
ServiceResult run_device_service(const ServerAddress& address, const std::string& serial,
                                 const std::string& service, const QDeadlineTimer& deadline);

}  // namespace kestrow::adb
