// The adb server's socket protocol against a scripted server, where the server's
// address comes from, and how a device command chooses between the socket and the adb
// program (a stand-in here; the real server and device are in the integration suite).
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "core/adb/adb_client.h"
#include "core/adb/adb_server_socket.h"
#include "core/adb/adb_stop.h"
#include "core/config/paths.h"
#include "tests/support/log_capture.h"
#include "tests/support/no_adb_server.h"
#include "tests/support/temp_dir.h"

namespace kestrow {
namespace {

using adb::ServiceStatus;
using test::LogCapture;
using test::TempDir;

std::string framed(const std::string& text) {
    char length[5];
    std::snprintf(length, sizeof length, "%04zx", text.size());
    return length + text;
}

// A scripted adb server: on each connection it reads each framed request, records it
// and writes the scripted reply; after the last reply it writes `tail` and hangs up,
// or, with `hang`, waits until the client hangs up.
class ScriptedServer {
  public:
    ScriptedServer(std::vector<std::string> replies, std::string tail = {}, bool hang = false)
        : replies_(std::move(replies)), tail_(std::move(tail)), hang_(hang) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        socklen_t size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        ::shutdown(listener_, SHUT_RDWR);  // an accept that never got its client returns
        thread_.join();
        ::close(listener_);
    }
    adb::ServerAddress address() const { return {"127.0.0.1", port_}; }
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    // Each connection gets the whole script, until the listener is shut down.
    void serve() {
        for (;;) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            serve_one(client);
            ::close(client);
        }
    }
    void serve_one(int client) {
        for (const auto& reply : replies_) {
            std::string request = read_bytes(client, 4);
            if (request.size() < 4) return;
            request += read_bytes(client, std::stoul(request, nullptr, 16));
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
        if (!tail_.empty()) ::send(client, tail_.data(), tail_.size(), MSG_NOSIGNAL);
        if (!hang_) return;
        char byte;
        while (::recv(client, &byte, 1, 0) > 0) {
        }  // until the client closes its end
    }
    static std::string read_bytes(int fd, std::size_t count) {
        std::string bytes(count, '\0');
        std::size_t got = 0;
        while (got < count) {
            const ssize_t n = ::recv(fd, bytes.data() + got, count - got, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }

    std::vector<std::string> replies_;
    std::string tail_;
    bool hang_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

TEST(AdbServerSocketTest, RequestsAreFramedAndTheOutcomeFollowsTheReplies) {
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        std::string tail;
        bool hang;
        ServiceStatus status;
        std::string output;
        std::string error;
        std::size_t requests;
    };
    const std::string not_found = "device 'dev-1' not found";
    const std::vector<Case> cases = {
        {"output to the end of the stream",
         {"OKAY", "OKAY"},
         "\x89PNG bytes",
         false,
         ServiceStatus::Finished,
         "\x89PNG bytes",
         "",
         2},
        {"a service with no output", {"OKAY", "OKAY"}, "", false, ServiceStatus::Finished, "", "", 2},
        {"no such device", {"FAIL" + framed(not_found)}, "", false, ServiceStatus::Refused, "", not_found, 1},
        {"the device refuses the service",
         {"OKAY", "FAIL" + framed("closed")},
         "",
         false,
         ServiceStatus::Refused,
         "",
         "closed",
         2},
        {"a reply outside the protocol", {"HELO"}, "", false, ServiceStatus::Broken, "", "", 1},
        {"hung up before replying", {}, "", false, ServiceStatus::Broken, "", "", 0},
        {"a FAIL cut short", {"FAIL00"}, "", false, ServiceStatus::Broken, "", "", 1},
        {"no reply in time", {}, "", true, ServiceStatus::TimedOut, "", "", 0},
        {"a stream that stalls",
         {"OKAY", "OKAY"},
         "half a picture",
         true,
         ServiceStatus::TimedOut,
         "half a picture",
         "",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.replies, c.tail, c.hang);
        const auto result =
            adb::run_device_service(server.address(), "dev-1", "exec:screencap -p", QDeadlineTimer(500));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.output, c.output);
        if (!c.error.empty()) EXPECT_EQ(result.error, c.error);
        const std::vector<std::string> all = {framed("host:transport:dev-1"), framed("exec:screencap -p")};
        EXPECT_EQ(server.requests(), std::vector<std::string>(all.begin(), all.begin() + c.requests));
    }
}

TEST(AdbServerSocketTest, NoListenerIsUnreachable) {
    test::NoAdbServer closed;
    const auto result = adb::run_device_service({"127.0.0.1", closed.port()}, "dev-1", "shell:input tap 1 2",
                                                QDeadlineTimer(2000));
    EXPECT_EQ(result.status, ServiceStatus::Unreachable);
    EXPECT_FALSE(result.error.empty());
}

TEST(AdbServerSocketTest, AHostRequestGetsTheServersOneAnswer) {
    ScriptedServer devices({"OKAY" + framed("emulator-5554\tdevice\n127.0.0.1:5555\tdevice\n")});
    const auto listed = adb::run_host_service(devices.address(), "host:devices", QDeadlineTimer(2000));
    EXPECT_EQ(listed.status, ServiceStatus::Finished);
    EXPECT_EQ(listed.output, "emulator-5554\tdevice\n127.0.0.1:5555\tdevice\n");
    EXPECT_EQ(devices.requests(), std::vector<std::string>{framed("host:devices")});

    ScriptedServer refusing({"FAIL" + framed("no such device '127.0.0.1:9'")});
    const auto refused =
        adb::run_host_service(refusing.address(), "host:disconnect:127.0.0.1:9", QDeadlineTimer(2000));
    EXPECT_EQ(refused.status, ServiceStatus::Refused);
    EXPECT_EQ(refused.error, "no such device '127.0.0.1:9'");

    ScriptedServer cut({"OKAY00"});
    EXPECT_EQ(adb::run_host_service(cut.address(), "host:devices", QDeadlineTimer(2000)).status,
              ServiceStatus::Broken);
}

// A server that accepts and never answers (hung, or stopped by a signal) holds a
// command only until the thread's stop check says stop, not until the deadline.
TEST(AdbServerSocketTest, AStopEndsTheWaitOnAServerThatNeverAnswers) {
    ScriptedServer silent({}, "", true);
    QElapsedTimer since;
    since.start();
    const adb::StopScope stop([&] { return since.elapsed() >= 300; });
    const auto device =
        adb::run_device_service(silent.address(), "dev-1", "exec:screencap -p", QDeadlineTimer(10000));
    EXPECT_EQ(device.status, ServiceStatus::Stopped);
    const auto host = adb::run_host_service(silent.address(), "host:devices", QDeadlineTimer(10000));
    EXPECT_EQ(host.status, ServiceStatus::Stopped);
    EXPECT_LT(since.elapsed(), 3000);
}

// Output past the caller's limit ends the command: what was read is let go.
TEST(AdbServerSocketTest, OutputPastTheLimitIsTooLarge) {
    const std::size_t limit = 1 << 20;
    ScriptedServer flood({"OKAY", "OKAY"}, std::string(3 * limit, 'x'), true);
    const auto result =
        adb::run_device_service(flood.address(), "dev-1", "exec:screencap", QDeadlineTimer(10000), limit);
    EXPECT_EQ(result.status, ServiceStatus::TooLarge);
    EXPECT_TRUE(result.output.empty());
    ScriptedServer exact({"OKAY", "OKAY"}, std::string(limit, 'x'));
    EXPECT_EQ(
        adb::run_device_service(exact.address(), "dev-1", "exec:screencap", QDeadlineTimer(10000), limit)
            .output.size(),
        limit);
}

// Sets or clears the two variables the adb program reads its server from, and puts them back.
class ServerEnvironment {
  public:
    ServerEnvironment(const char* port, const char* socket) {
        for (const char* name : kNames)
            if (qEnvironmentVariableIsSet(name)) saved_.emplace_back(name, qgetenv(name));
        set("ANDROID_ADB_SERVER_PORT", port);
        set("ADB_SERVER_SOCKET", socket);
    }
    ~ServerEnvironment() {
        for (const char* name : kNames)
            qunsetenv(name);
        for (const auto& [name, value] : saved_)
            qputenv(name, value);
    }

  private:
    static void set(const char* name, const char* value) {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    static constexpr const char* kNames[] = {"ANDROID_ADB_SERVER_PORT", "ADB_SERVER_SOCKET"};
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

TEST(AdbServerSocketTest, TheServerIsWhereTheAdbProgramWouldLook) {
    struct Case {
        const char* port;    // ANDROID_ADB_SERVER_PORT, or unset
        const char* socket;  // ADB_SERVER_SOCKET, or unset
        std::optional<std::pair<std::string, int>> expected;
    };
    const std::vector<Case> cases = {
        {nullptr, nullptr, std::pair{"127.0.0.1", 5037}},
        {"5038", nullptr, std::pair{"127.0.0.1", 5038}},
        {"65535", nullptr, std::pair{"127.0.0.1", 65535}},
        {"0", nullptr, std::nullopt},
        {"65536", nullptr, std::nullopt},
        {"50x", nullptr, std::nullopt},
        {"", nullptr, std::nullopt},
        {"5038", "tcp:5040", std::pair{"127.0.0.1", 5040}},  // the socket variable wins, as in adb
        {nullptr, "tcp:localhost:5041", std::pair{"127.0.0.1", 5041}},
        {nullptr, "tcp:10.0.0.2:5042", std::pair{"10.0.0.2", 5042}},
        {nullptr, "localabstract:adb", std::nullopt},
        {nullptr, "tcp:host:", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.port ? c.port : "(unset)") + " / " + (c.socket ? c.socket : "(unset)"));
        ServerEnvironment environment(c.port, c.socket);
        const auto address = adb::server_address();
        ASSERT_EQ(address.has_value(), c.expected.has_value());
        if (!address) continue;
        EXPECT_EQ(address->host, c.expected->first);
        EXPECT_EQ(address->port, c.expected->second);
    }
}

// A stand-in adb that records its arguments and hands out screen.png for a screenshot.
constexpr const char* kStandInAdb = R"(#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$*" >> "$dir/calls.log"
case "$1 $2 $3" in
  "-s "*" exec-out") cat "$dir/screen.png" ;;
esac
exit 0
)";

// How a screenshot and a tap pick their path: the server's socket when it answers,
// the adb program when it cannot be reached or breaks the protocol.
class DevicePathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        program.write("bin/adb/adb", kStandInAdb);
        std::filesystem::permissions(program / "bin/adb/adb", std::filesystem::perms::owner_all);
        std::vector<uchar> png;
        cv::imencode(".png", cv::Mat(108, 240, CV_8UC3, cv::Scalar(1, 2, 3)), png);
        std::ofstream(program / "bin/adb/screen.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        set_base_dir(program.path());
    }
    void TearDown() override { set_base_dir({}); }
    std::string calls() const {
        std::ifstream in(program / "bin/adb/calls.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // Points the adb server port at `port` for the rest of the test.
    void serve_on(int port) { qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(port)); }

    test::NoAdbServer no_server;  // restores the variable that serve_on changes
    TempDir program;
};

TEST_F(DevicePathTest, AnAnsweringServerTakesTheCommandsAndNoProgramStarts) {
    std::vector<uchar> png;
    cv::imencode(".png", cv::Mat(54, 120, CV_8UC3, cv::Scalar(7, 8, 9)), png);
    ScriptedServer shot({"OKAY", "OKAY"}, std::string(png.begin(), png.end()));
    serve_on(shot.address().port);
    const auto frame = adb::screencap("dev-1");
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->cols, 120);
    EXPECT_EQ(frame->at<cv::Vec3b>(3, 3), cv::Vec3b(7, 8, 9));

    ScriptedServer tap({"OKAY", "OKAY"});
    serve_on(tap.address().port);
    adb::tap("dev-1", 1200, 540);
    EXPECT_EQ(tap.requests(),
              (std::vector<std::string>{framed("host:transport:dev-1"), framed("shell:input tap 1200 540")}));
    EXPECT_EQ(calls(), "");
}

TEST_F(DevicePathTest, AnUnreachableOrBrokenServerHandsTheCommandToTheProgram) {
    for (const bool reachable : {false, true}) {
        SCOPED_TRACE(reachable ? "a server that answers outside the protocol" : "no server listening");
        std::filesystem::remove(program / "bin/adb/calls.log");
        std::optional<ScriptedServer> broken;
        if (reachable) {
            broken.emplace(std::vector<std::string>{"HELO"});
            serve_on(broken->address().port);
        } else {
            serve_on(no_server.port());
        }
        LogCapture log;
        const auto frame = adb::screencap("dev-1");
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->cols, 240);
        adb::tap("dev-1", 3, 4);
        EXPECT_EQ(calls(), "-s dev-1 exec-out screencap -p\n-s dev-1 shell input tap 3 4\n");
        EXPECT_EQ(log.count("DEBUG [adb] adb 服务连接失败("), 2u);
    }
}

TEST_F(DevicePathTest, ARefusalIsTheAnswerAndNotTriedAgain) {
    // What the program would print and exit with: no output, so a silent miss.
    ScriptedServer refusing({"FAIL" + framed("device 'dev-1' not found")});
    serve_on(refusing.address().port);
    LogCapture log;
    EXPECT_FALSE(adb::screencap("dev-1"));
    EXPECT_TRUE(log.messages().empty()) << fmt::format("{}", fmt::join(log.messages(), "\n"));
    EXPECT_EQ(calls(), "");
}

}  // namespace
}  // namespace kestrow
