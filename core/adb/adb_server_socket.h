#pragma once

#include <QDeadlineTimer>

#include <cstddef>
#include <optional>
#include <string>

// The adb server's own client protocol, spoken over its TCP socket, so that a device
// command costs one connection instead of one adb process. Each request is four hex
// digits giving its length, then the request text; the server answers "OKAY", or
// "FAIL" with a length-prefixed message. "host:transport:SERIAL" points the connection
// at one device, after which the next request opens a service on that device
// ("exec:screencap -p", "shell:input tap 10 20") whose output runs until the device
// closes the stream. A request to the server itself ("host:devices", "host:connect:
// HOST:PORT") is answered OKAY and one length-prefixed text. Every call opens its own
// connection: nothing is kept between calls, so a server that restarts in between is
// simply met afresh. Every wait is cut into slices between which the thread's stop
// check (adb_stop.h) is asked.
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
    Stopped,      // the thread's stop check asked to give the command up
    TooLarge,     // the output passed the limit the caller set; the rest was not read
};

struct ServiceResult {
    ServiceStatus status = ServiceStatus::Unreachable;
    std::string output;  // raw bytes
    std::string error;   // the server's message or the socket's error, for log lines
};

// No limit on a service's output.
inline constexpr std::size_t kUnlimitedOutput = static_cast<std::size_t>(-1);

// Runs `service` on the device `serial` through the server at `address`, all of it
// (connecting included) within `deadline`, reading at most `max_output` bytes of its
// output (TooLarge beyond). Never throws.
ServiceResult run_device_service(const ServerAddress& address, const std::string& serial,
                                 const std::string& service, const QDeadlineTimer& deadline,
                                 std::size_t max_output = kUnlimitedOutput);

// Sends `request` to the server itself ("host:devices", "host:connect:127.0.0.1:5555")
// and returns its one answer text as `output`. Never throws.
ServiceResult run_host_service(const ServerAddress& address, const std::string& request,
                               const QDeadlineTimer& deadline);

}  // namespace kestrow::adb
