// The fan-out and the taskbar alert: every channel gets the notice, in order, and the
// alert goes to the window it was made for.
#include <gtest/gtest.h>

#include <QWidget>

#include <string>
#include <vector>

#include "core/notify/notifier.h"
#include "core/notify/run_end_notifier.h"
#include "core/notify/taskbar_alert.h"
#include "core/notify/webhook.h"

namespace kestrow::notify {
namespace {

class Recording : public NotificationChannel {
  public:
    Recording(std::string name, std::vector<std::string>& calls) : name_(std::move(name)), calls_(calls) {}
    void deliver(const RunEndNotice& notice) override {
        calls_.push_back(name_ + ":" + notice.event.toStdString() + ":" + notice.text.toStdString());
    }

  private:
    std::string name_;
    std::vector<std::string>& calls_;
};

TEST(Notifier, EveryChannelGetsTheNoticeInOrder) {
    std::vector<std::string> calls;
    Notifier notifier;
    notifier.add(std::make_unique<Recording>("a", calls));
    notifier.add(nullptr);
    notifier.add(std::make_unique<Recording>("b", calls));
    notifier.notify(notice_now(QStringLiteral("stuck"), QStringLiteral("卡住")));
    EXPECT_EQ(calls, (std::vector<std::string>{"a:stuck:卡住", "b:stuck:卡住"}));
    EXPECT_EQ(notifier.size(), 2u);
}

TEST(Notifier, ATestNoticeGoesThroughEveryChannelAndEachAnswerIsNamed) {
    QWidget window;
    auto notifier = make_run_end_notifier(&window, [] { return std::string(); });
    notifier->find<TaskbarAlert>()->set_alert_function([](QWidget*) {});
    std::vector<std::pair<QString, QString>> answers;
    notifier->test(notice_now(QStringLiteral("test"), QStringLiteral("测试")),
                   [&](const QString& name, const QString& answer) { answers.emplace_back(name, answer); });
    ASSERT_EQ(answers.size(), notifier->size());
    EXPECT_EQ(answers[1],
              (std::pair<QString, QString>{QStringLiteral("任务栏闪烁"), QStringLiteral("已发送")}));
    EXPECT_EQ(answers[2],
              (std::pair<QString, QString>{QStringLiteral("Webhook"), QStringLiteral("未设置可用的地址")}));
}

TEST(TaskbarAlert, AlertsTheWindowItWasMadeFor) {
    QWidget window;
    std::vector<QWidget*> alerted;
    TaskbarAlert alert(&window, [&](QWidget* w) { alerted.push_back(w); });
    alert.deliver(notice_now(QStringLiteral("target_found"), QStringLiteral("x")));
    EXPECT_EQ(alerted, std::vector<QWidget*>{&window});
}

TEST(TaskbarAlert, AWindowThatIsGoneIsNotAlerted) {
    auto* window = new QWidget;
    int alerts = 0;
    TaskbarAlert alert(window, [&](QWidget*) { ++alerts; });
    delete window;
    alert.deliver(notice_now(QStringLiteral("stuck"), QStringLiteral("x")));
    EXPECT_EQ(alerts, 0);
}

TEST(RunEndNotifier, HoldsTheDesktopNotificationTheAlertAndTheWebhook) {
    QWidget window;
    auto notifier = make_run_end_notifier(&window, [] { return std::string(); });
    EXPECT_EQ(notifier->size(), 3u);
    EXPECT_NE(notifier->find<TaskbarAlert>(), nullptr);
    EXPECT_NE(notifier->find<WebhookChannel>(), nullptr);
}

struct TitleCase {
    const char* event;
    const char* title;
};

TEST(NoticeTitle, OnePerEventAndAGenericOneForOthers) {
    const TitleCase cases[] = {
        {"target_found", "Kestrow: 找到目标Buff"},  {"stuck", "Kestrow: 运行卡住，已停止"},
        {"start_failed", "Kestrow: 无法开始运行"},  {"season_map_unreached", "Kestrow: 未到达赛季图，已停止"},
        {"restarted", "Kestrow: 游戏卡住，已重启"}, {"restart_failed", "Kestrow: 游戏卡住，重启未成功"},
        {"finished", "Kestrow: 已达到停止条件"},    {"something_new", "Kestrow: 运行已结束"}};
    for (const auto& c : cases)
        EXPECT_EQ(notice_title(QString::fromUtf8(c.event)), QString::fromUtf8(c.title)) << c.event;
}

}  // namespace
}  // namespace kestrow::notify
