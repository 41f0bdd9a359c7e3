#include <gtest/gtest.h>

#include "tools/gamesim/adb_device.h"
#include "tools/gamesim/adb_protocol.h"

namespace kestrow::gamesim::adb {
namespace {

// The header is 24 bytes of four-byte fields: command at 0, the two arguments at 4 and 8, length
// at 12, byte sum at 16, magic at 20. The sum here is 97 + 98 = 195, which fits in its first byte
// but would be negative as a signed char, so the bytes are cast before comparing.
TEST(AdbPacket, EncodesLittleEndianHeaderWithMagicAndChecksum) {
    const std::string bytes = encode({A_OKAY, 1, 0x01020304, "ab"});
    ASSERT_EQ(bytes.size(), kHeaderSize + 2);
    EXPECT_EQ(bytes.substr(0, 4), "OKAY");
    EXPECT_EQ(bytes.substr(8, 4), std::string("\x04\x03\x02\x01", 4));
    EXPECT_EQ(static_cast<unsigned char>(bytes[12]), 2u);                // payload length
    EXPECT_EQ(static_cast<unsigned char>(bytes[16]), 'a' + 'b');         // byte sum
    EXPECT_EQ(bytes.substr(20, 4), std::string("\xb0\xb4\xbe\xa6", 4));  // ~"OKAY"
    EXPECT_EQ(bytes.substr(24), "ab");
}

TEST(AdbPacket, DecodesWhatItEncodesAndWaitsForWholePackets) {
    // The explicit length 20 keeps the trailing NUL, which a plain literal would lose. The packets
    // take 24 + 20 = 44 and 24 bytes, so the first 30 bytes hold a full header but 6 bytes of
    // payload.
    std::string stream =
        encode({A_OPEN, 7, 0, std::string("exec:screencap '-p'\0", 20)}) + encode({A_CLSE, 7, 1, ""});
    std::string partial = stream.substr(0, 30);
    Packet p;
    EXPECT_EQ(decode(partial, p), Decode::NeedMore);
    EXPECT_EQ(partial.size(), 30u);  // nothing consumed
    ASSERT_EQ(decode(stream, p), Decode::Packet);
    EXPECT_EQ(p.command, A_OPEN);
    EXPECT_EQ(p.arg0, 7u);
    EXPECT_EQ(p.payload.size(), 20u);
    ASSERT_EQ(decode(stream, p), Decode::Packet);
    EXPECT_EQ(command_name(p.command), "CLSE");
    EXPECT_EQ(p.arg1, 1u);
    EXPECT_TRUE(stream.empty());
}

TEST(AdbPacket, RejectsABadMagicAndAnOversizedPayload) {
    std::string bad = encode({A_WRTE, 1, 2, "x"});
    // Flips one bit of the magic, so it is no longer the complement of the command.
    bad[20] ^= 1;
    Packet p;
    EXPECT_EQ(decode(bad, p), Decode::Bad);
    std::string big = encode({A_WRTE, 1, 2, std::string(100, 'x')});
    // The packet is whole and well formed; its 100 bytes of payload fail against the limit of 64
    // passed here.
    EXPECT_EQ(decode(big, p, 64), Decode::Bad);
}

struct ServiceCase {
    std::string text;
    std::optional<std::vector<std::string>> argv;
};

class Services : public testing::TestWithParam<ServiceCase> {};

TEST_P(Services, SplitAsAShellWould) {
    const auto service = parse_service(GetParam().text);
    // Stops before the optional is read when the two sides disagree on whether the text is a
    // service.
    ASSERT_EQ(service.has_value(), GetParam().argv.has_value());
    if (service) EXPECT_EQ(service->argv, *GetParam().argv);
}

// In the echo case, quotes and the backslash keep spaces inside a word, and '' yields an empty
// word, which makes four words. "shell:" is accepted with no words at all, unlike "sync:", which
// is refused. The NUL that ends the first case must not end up in "-p".
INSTANTIATE_TEST_SUITE_P(
    AdbServices, Services,
    testing::Values(ServiceCase{std::string("exec:screencap '-p'\0", 20), {{"screencap", "-p"}}},
                    ServiceCase{"shell:input tap 10 20", {{"input", "tap", "10", "20"}}},
                    ServiceCase{"exec:input 'tap' '1200' '540'", {{"input", "tap", "1200", "540"}}},
                    ServiceCase{"shell:echo \"a b\" c\\ d ''", {{"echo", "a b", "c d", ""}}},
                    ServiceCase{"shell:", {{}}}, ServiceCase{"sync:", std::nullopt},
                    ServiceCase{"reverse:forward:tcp:1;tcp:2", std::nullopt},
                    ServiceCase{"no colon", std::nullopt}));

struct FaultCase {
    std::string text;
    std::optional<Fault::Kind> kind;
    // Not compared when the text must be refused.
    int nth;
};

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, Parse) {
    const auto fault = Fault::parse(GetParam().text);
    ASSERT_EQ(fault.has_value(), GetParam().kind.has_value());
    if (!fault) return;
    EXPECT_EQ(fault->kind, *GetParam().kind);
    EXPECT_EQ(fault->nth, GetParam().nth);
}

INSTANTIATE_TEST_SUITE_P(FaultTexts, Faults,
                         testing::Values(FaultCase{"drop-screencap", Fault::Kind::DropScreencap, 1},
                                         FaultCase{"stall-screencap@3", Fault::Kind::StallScreencap, 3},
                                         FaultCase{"corrupt-png@*", Fault::Kind::CorruptPng, 0},
                                         FaultCase{"corrupt-png@0", std::nullopt, 0},
                                         FaultCase{"corrupt-png@x", std::nullopt, 0},
                                         FaultCase{"size-bomb@*", Fault::Kind::SizeBomb, 0},
                                         FaultCase{"endless-screencap@2", Fault::Kind::EndlessScreencap, 2},
                                         FaultCase{"drop", std::nullopt, 0}));

}  // namespace
}  // namespace kestrow::gamesim::adb
