// The ThreadSanitizer build's suppressions name only libraries built without the
// sanitizer and one C library function. This suite proves they never silence our own
// code: a child program plants a data race and an unlock of an unlocked mutex, and
// the sanitizer must report each under the project's suppressions file.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include <string>

namespace kestrow {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

struct PlantedFault {
    const char* mode;
    const char* report;    // the sanitizer's headline
    const char* function;  // our function the report must name
};

class TsanCanary : public testing::TestWithParam<PlantedFault> {};

TEST_P(TsanCanary, IsReportedUnderTheProjectSuppressions) {
    if (!kThreadSanitizer) GTEST_SKIP() << "only the ThreadSanitizer build plants and reports these";
    const PlantedFault& fault = GetParam();

    QProcess child;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TSAN_OPTIONS"), QStringLiteral("halt_on_error=1:suppressions=") +
                                                           QStringLiteral(KESTROW_TSAN_SUPPRESSIONS));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral(KESTROW_TSAN_CANARY), {QString::fromLatin1(fault.mode)});
    ASSERT_TRUE(child.waitForStarted(10000)) << child.errorString().toStdString();
    ASSERT_TRUE(child.waitForFinished(60000));
    const std::string output = child.readAll().toStdString();

    EXPECT_NE(child.exitCode(), 0) << output;
    EXPECT_NE(output.find(fault.report), std::string::npos) << output;
    EXPECT_NE(output.find(fault.function), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    PlantedFaults, TsanCanary,
    testing::Values(PlantedFault{"race", "WARNING: ThreadSanitizer: data race", "plant_race"},
                    PlantedFault{"unlock", "WARNING: ThreadSanitizer: unlock of an unlocked mutex",
                                 "plant_unlock_of_unlocked_mutex"}),
    [](const testing::TestParamInfo<PlantedFault>& info) { return std::string(info.param.mode); });

}  // namespace
}  // namespace kestrow
