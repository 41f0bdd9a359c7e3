// The Settings page's section for the status page in the browser: whether it is on,
// where it listens, and the token every request must carry.
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>

#include "core/config/config_manager.h"
#include "core/config/settings_table.h"
#include "core/gui/pages/settings_page.h"
#include "core/gui/pages/settings_section.h"
#include "core/gui/pages/settings_values.h"
#include "core/gui/widgets/buttons.h"
#include "core/gui/widgets/switch_button.h"
#include "core/status/status_server.h"

namespace kestrow::gui {

namespace {

namespace keys = settings::keys;

}  // namespace

void SettingsPage::build_status_page() {
    auto* section = new SettingsSection(QStringLiteral("浏览器状态页"), container_);
    container_->layout()->addWidget(section);
    const bool built = status::StatusServer::available();

    sw_status_ = new SwitchButton(section);
    sw_status_->setEnabled(built);
    section->add(
        QStringLiteral("启用状态页"), sw_status_,
        built ? QStringLiteral("在浏览器中查看状态、计数、运行记录、最后一帧和日志，并可开始/暂停/停止")
              : QStringLiteral("此版本未包含状态页"));

    status_address_ = new QLineEdit(section);
    status_address_->setMinimumWidth(240);
    status_address_->setToolTip(QStringLiteral("默认只允许本机访问 (127.0.0.1)；0.0.0.0 允许局域网内访问"));
    section->add(QStringLiteral("监听地址"), status_address_);

    status_port_ = new QLineEdit(section);
    status_port_->setMinimumWidth(130);
    status_port_->setMaximumWidth(150);
    status_port_->setToolTip(QStringLiteral("每个程序文件夹（农场的每个单元）用自己的端口"));
    section->add(QStringLiteral("端口"), status_port_);

    status_token_ = new QLineEdit(section);
    status_token_->setReadOnly(true);
    status_token_->setMinimumWidth(320);
    auto* token_row = new QHBoxLayout;
    token_row->setSpacing(8);
    btn_new_token_ = btn(QStringLiteral("重新生成"), Icon::Sync, QStringLiteral("ghost"), section);
    token_row->addWidget(status_token_);
    token_row->addWidget(btn_new_token_);
    token_row->addStretch();
    section->add(QStringLiteral("访问令牌"), token_row,
                 QStringLiteral("每个请求都须带上此令牌；泄露后请重新生成"));

    bind(switch_binding(keys::STATUS_PAGE_ENABLED, sw_status_));
    SettingBinding address = text_binding(keys::STATUS_PAGE_ADDRESS, status_address_);
    address.store = [box = status_address_]() -> std::optional<Json> {
        const QString typed = box->text().trimmed();
        return (typed.isEmpty() ? QStringLiteral("127.0.0.1") : typed).toStdString();
    };
    bind(std::move(address));
    SettingBinding port = shown_binding(keys::STATUS_PAGE_PORT, status_port_);
    // A port out of range leaves the stored one.
    port.store = [box = status_port_]() -> std::optional<Json> {
        if (auto n = read_whole(box->text()); n && *n >= 1 && *n <= 65535) return Json(*n);
        return std::nullopt;
    };
    bind(std::move(port));
    // The token is saved with the page; the button and the first switch-on make it.
    SettingBinding token = text_binding(keys::STATUS_PAGE_TOKEN, status_token_);
    token.editors.clear();  // read-only: its edits are the button's and the switch's
    token.store = [box = status_token_]() -> std::optional<Json> { return box->text().toStdString(); };
    bind(std::move(token));

    status_link_ = new QLabel(section);
    status_link_->setObjectName(QStringLiteral("fieldLabel"));
    status_link_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    section->add(QStringLiteral("访问地址"), status_link_);
    show_status_link();

    connect(btn_new_token_, &QPushButton::clicked, this, [this] {
        status_token_->setText(QString::fromLatin1(status::generate_token()));
        save();
    });
    // Before the switch's save: the first time the page is turned on it gets its token.
    connect(sw_status_, &SwitchButton::toggled, this, [this](bool on) {
        if (on && status_token_->text().isEmpty())
            status_token_->setText(QString::fromLatin1(status::generate_token()));
    });
}

void SettingsPage::show_status_link() {
    if (!status_link_) return;
    const QString host = status_address_->text().trimmed() == QLatin1String("0.0.0.0")
                             ? QStringLiteral("<本机地址>")
                             : status_address_->text().trimmed();
    status_link_->setText(sw_status_->isChecked() && !status_token_->text().isEmpty()
                              ? QStringLiteral("http://%1:%2/?token=%3")
                                    .arg(host, status_port_->text().trimmed(), status_token_->text())
                              : QStringLiteral("未启用"));
}

}  // namespace kestrow::gui
