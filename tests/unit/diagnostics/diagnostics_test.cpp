// The zip writer (checked by the system's unzip, which reads what any zip tool reads)
// and the diagnostic bundle: what goes in, and that no secret of config.json does.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>

#include <fstream>

#include "core/diagnostics/diagnostic_bundle.h"
#include "core/diagnostics/zip_writer.h"
#include "tests/support/temp_dir.h"

namespace kestrow::diagnostics {
namespace {

std::filesystem::path write_zip(const test::TempDir& dir, const QByteArray& bytes) {
    const auto file = dir / "out.zip";
    std::ofstream(file, std::ios::binary).write(bytes.constData(), bytes.size());
    return file;
}

// What the system's unzip says: its exit status and output.
std::pair<int, QString> unzip(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral("unzip"), args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return {-1, {}};
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

QString member(const std::filesystem::path& zip, const QString& name) {
    return unzip({QStringLiteral("-p"), QString::fromStdString(zip.string()), name}).second;
}

bool have_unzip() {
    return !QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty();
}

TEST(Crc32, KnownValues) {
    EXPECT_EQ(crc32(QByteArray()), 0u);
    EXPECT_EQ(crc32(QByteArrayLiteral("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc32(QByteArrayLiteral("The quick brown fox jumps over the lazy dog")), 0x414FA339u);
}

TEST(ZipWriter, ArchivesThatUnzipTestsAndExtractsExactly) {
    if (!have_unzip()) GTEST_SKIP() << "unzip is not installed";
    test::TempDir dir;
    ZipWriter zip;
    const QByteArray text = QByteArray("重复的日志行 INFO 状态 main_menu\n").repeated(500);
    QByteArray random;
    for (int i = 0; i < 5000; ++i)
        random.append(static_cast<char>((i * 7919 + (i >> 3) * 104729) & 0xff));
    zip.add(QStringLiteral("logs/run.log"), text);       // deflated
    zip.add(QStringLiteral("journal/画面.png"), "x");    // a name in UTF-8
    zip.add(QStringLiteral("noise.bin"), random);        // may stay stored
    zip.add(QStringLiteral("empty.txt"), QByteArray());  // stored, empty
    const auto file = write_zip(dir, zip.finish());

    const auto [status, out] = unzip({QStringLiteral("-t"), QString::fromStdString(file.string())});
    EXPECT_EQ(status, 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("No errors detected"))) << out.toStdString();
    EXPECT_EQ(member(file, QStringLiteral("logs/run.log")).toUtf8(), text);
    EXPECT_TRUE(member(file, QStringLiteral("empty.txt")).isEmpty());
    QProcess p;
    p.start(QStringLiteral("unzip"),
            {QStringLiteral("-p"), QString::fromStdString(file.string()), QStringLiteral("noise.bin")});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.readAllStandardOutput(), random);
    // The repeated text is stored much smaller than it is.
    EXPECT_LT(zip.finish().size(), text.size() / 10 + random.size() + 1000);
}

TEST(Redaction, SecretsGoAddressesKeepTheirHostAndTheRestStays) {
    const Json data = {
        {"notify", {{"webhook_url", "https://user:pw@hooks.example.net/bot123:SECRET/send?chat_id=9"}}},
        {"status_page", {{"token", "abcdef"}, {"port", 8765}}},
        {"list", Json::array({{{"api_password", "x"}}})},
        {"ocr", {{"keyword", "移除2张所选卡牌"}}},
        {"empty_url", {{"webhook_url", ""}}}};
    const Json clean = redact_secrets(data);
    EXPECT_EQ(clean["notify"]["webhook_url"], "https://hooks.example.net/***");
    EXPECT_EQ(clean["status_page"]["token"], "***");
    EXPECT_EQ(clean["status_page"]["port"], 8765);
    EXPECT_EQ(clean["list"][0]["api_password"], "***");
    EXPECT_EQ(clean["ocr"]["keyword"], "移除2张所选卡牌");
    EXPECT_EQ(clean["empty_url"]["webhook_url"], "");
    const std::string text = clean.dump();
    for (const char* secret : {"SECRET", "pw@", "abcdef", "chat_id", "bot123"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST(Bundle, HoldsTheLogTheCleanConfigTheJournalsNewestFramesAndTheVersion) {
    if (!have_unzip()) GTEST_SKIP() << "unzip is not installed";
    test::TempDir base;
    base.write("config.json",
               R"({"notify": {"webhook_url": "http://h.example/tok3n"}, "game": {"mode": "pc"}})");
    base.write("logs/kestrow_20261215_100000.log", "old\n");
    const auto log = base.write("logs/kestrow_20261215_110000.log", "[11:00:00] INFO current\n");
    base.write("history.jsonl", "{\"a\":1}\n");
    for (int i = 0; i < 25; ++i) {
        const auto f =
            base.write("journal/frame_" + std::to_string(100 + i) + ".png", "png" + std::to_string(i));
        std::filesystem::last_write_time(
            f, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(100 - i));
    }
    BundleInputs in;
    in.base_dir = base.path();
    in.log_file = log;
    const auto file = write_bundle(in);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->parent_path(), base / "debug");
    const auto listing = unzip({QStringLiteral("-l"), QString::fromStdString(file->string())}).second;
    EXPECT_TRUE(listing.contains(QStringLiteral("logs/kestrow_20261215_110000.log")));
    EXPECT_FALSE(listing.contains(QStringLiteral("kestrow_20261215_100000")));
    EXPECT_TRUE(listing.contains(QStringLiteral("version.txt")));
    EXPECT_TRUE(listing.contains(QStringLiteral("history.jsonl")));
    EXPECT_EQ(listing.count(QStringLiteral("journal/frame_")), 20);
    EXPECT_TRUE(listing.contains(QStringLiteral("journal/frame_124.png")));
    EXPECT_FALSE(listing.contains(QStringLiteral("journal/frame_104.png")));
    const QString config = member(*file, QStringLiteral("config.json"));
    EXPECT_FALSE(config.contains(QStringLiteral("tok3n"))) << config.toStdString();
    EXPECT_TRUE(config.contains(QStringLiteral("\"mode\": \"pc\"")));
    EXPECT_TRUE(member(*file, QStringLiteral("version.txt")).startsWith(QStringLiteral("Kestrow ")));
}

TEST(Bundle, WithoutLogJournalOrAReadableConfigItStillHasTheVersion) {
    test::TempDir base;
    base.write("config.json", "{not json");
    BundleInputs in;
    in.base_dir = base.path();
    const QByteArray bytes = make_bundle(in);
    EXPECT_TRUE(bytes.startsWith("PK\x03\x04"));
    EXPECT_TRUE(bytes.contains("version.txt"));
    EXPECT_TRUE(bytes.contains("config.txt"));
    EXPECT_FALSE(bytes.contains("{not json"));
}

}  // namespace
}  // namespace kestrow::diagnostics
