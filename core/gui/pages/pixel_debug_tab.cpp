#include "core/gui/pages/pixel_debug_tab.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

#include "core/config/config_manager.h"
#include "core/config/paths.h"
#include "core/gui/pages/clickable_image_view.h"
#include "core/gui/pages/debug_widgets.h"
#include "core/gui/pages/frame_grabber.h"
#include "core/gui/pages/pixel_library_trial.h"
#include "core/gui/theme.h"
#include "core/gui/widgets/buttons.h"
#include "core/log/log.h"
#include "core/templatekit/frame_library.h"

namespace kestrow::gui {

namespace {

double round4(double v) {
    return std::round(v * 10000.0) / 10000.0;
}

const char* const kNotFoundTag = "（未找到游戏窗口，使用整屏/空帧）";

}  // namespace

PixelDebugTab::PixelDebugTab(ConfigManager& cfg, QWidget* parent) : QWidget(parent), cfg_(cfg) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    btn_capture_ = debug_btn(QStringLiteral("捕获画面"), Icon::Camera, QStringLiteral("primary"), 38, this);
    auto* btn_clear = debug_btn(QStringLiteral("清空采样"), Icon::Delete, QStringLiteral("ghost"), 38, this);
    result_ = named_label({}, "caption", this);
    top->addWidget(btn_capture_);
    top->addWidget(btn_clear);
    top->addWidget(named_label(QStringLiteral("捕获后在画面上左键点击采样像素颜色"), "caption", this));
    top->addStretch();
    top->addWidget(result_);
    column->addLayout(top);

    auto* body = new QHBoxLayout;
    body->setSpacing(12);
    view_ = new ClickableImageView(this);
    body->addWidget(view_, 1);
    QVBoxLayout* panel = nullptr;
    QFrame* side = side_card(this, &panel);
    panel->addWidget(named_label(QStringLiteral("检测状态"), "statTitle", side));
    state_ = named_label(QStringLiteral("—"), "statValue", side);
    panel->addWidget(state_);
    panel->addWidget(named_label(QStringLiteral("像素规则校验"), "sectionTitle", side));
    checks_ = mono_view(150, side);
    panel->addWidget(checks_);
    panel->addWidget(named_label(QStringLiteral("采样点"), "sectionTitle", side));
    list_ = new QListWidget(side);
    list_->setIconSize(QSize(18, 18));
    panel->addWidget(list_, 1);
    auto* export_row = new QHBoxLayout;
    export_row->setSpacing(8);
    state_box_ = new QLineEdit(side);
    state_box_->setPlaceholderText(QStringLiteral("输入 state 名称"));
    state_box_->setMinimumHeight(34);
    auto* btn_export = debug_btn(QStringLiteral("输出"), Icon::Save, QStringLiteral("primary"), 34, side);
    export_row->addWidget(state_box_, 1);
    export_row->addWidget(btn_export);
    panel->addLayout(export_row);
    auto* library_row = new QHBoxLayout;
    library_row->setSpacing(8);
    auto* btn_sample = debug_btn(QStringLiteral("保存为样本"), Icon::Save, QStringLiteral("ghost"), 34, side);
    auto* btn_trial =
        debug_btn(QStringLiteral("在样本库上试验"), std::nullopt, QStringLiteral("ghost"), 34, side);
    library_row->addWidget(btn_sample, 1);
    library_row->addWidget(btn_trial, 1);
    panel->addLayout(library_row);
    body->addWidget(side);
    column->addLayout(body, 1);

    connect(btn_capture_, &QPushButton::clicked, this, &PixelDebugTab::capture);
    connect(btn_clear, &QPushButton::clicked, this, &PixelDebugTab::clear_samples);
    connect(btn_export, &QPushButton::clicked, this, &PixelDebugTab::export_rule);
    connect(view_, &ClickableImageView::pointClicked, this, &PixelDebugTab::on_point);
    connect(btn_sample, &QPushButton::clicked, this, &PixelDebugTab::save_sample);
    connect(btn_trial, &QPushButton::clicked, this, &PixelDebugTab::try_on_library);
}

// The grabber is a child of this widget, and a QThread must not be destroyed while it runs, so the
// wait comes before Qt deletes the children.
PixelDebugTab::~PixelDebugTab() {
    finish_capture();
}

void PixelDebugTab::finish_capture() {
    if (!grabber_) return;
    // A grab is bounded by the capture's own time-outs; its result goes nowhere now.
    grabber_->disconnect(this);
    grabber_->join();
}

void PixelDebugTab::capture() {
    if (grabber_ && grabber_->isRunning()) return;
    if (!cfg_.reload()) {
        // A capture on the document of before would show verdicts of settings the
        // operator has since changed on disk: the capture does not go on.
        const auto error = cfg_.last_error();
        log_error("调试像素点: 配置载入失败，未捕获 {}", error ? error->message : std::string());
        result_->setText(QStringLiteral("配置载入失败，未捕获"));
        return;
    }
    emit documentReloaded();
    btn_capture_->setEnabled(false);
    btn_capture_->setText(QStringLiteral("捕获中…"));
    if (grabber_) grabber_->deleteLater();
    grabber_ = new FrameGrabber(cfg_, this);
    connect(grabber_, &QThread::finished, this, [this, grabber = QPointer<FrameGrabber>(grabber_)] {
        if (grabber) on_grab_finished(*grabber);
    });
    grabber_->start();
}

void PixelDebugTab::on_grab_finished(const FrameGrabber& grabber) {
    const FrameGrabber::Result* result = grabber.result();
    if (!result) return;  // not this grab's end
    if (result->error)
        on_failed(*result->error);
    else
        on_captured(result->frame, result->found, result->info);
}

void PixelDebugTab::on_captured(const cv::Mat& frame, bool found, const Diagnosis& info) {
    btn_capture_->setEnabled(true);
    btn_capture_->setText(QStringLiteral("捕获画面"));
    view_->set_frame(frame);
    frame_ = frame.clone();
    detected_ = info.state;
    list_->clear();
    samples_.clear();
    const QString tag = found ? QString() : QString::fromUtf8(kNotFoundTag);
    result_->setText(QStringLiteral("画面 %1x%2 %3").arg(frame.cols).arg(frame.rows).arg(tag));
    state_->setText(info.state.empty() ? QStringLiteral("—") : QString::fromStdString(info.state));
    checks_->setHtml(render_checks(info.checks));
    view_->set_rule_points(info.rule_points);
    log_info("调试像素点: 已捕获画面 {}x{} 识别状态=[{}] {}", frame.cols, frame.rows, info.state,
             tag.toStdString());
}

// Only the button is restored; the picture, samples and verdicts of the last successful capture
// stay on display.
void PixelDebugTab::on_failed(const QString& text) {
    btn_capture_->setEnabled(true);
    btn_capture_->setText(QStringLiteral("捕获画面"));
    log_error("调试像素点: 捕获失败 {}", text.toStdString());
}

// Each channel is padded to two hex digits, so 26, 43, 60 gives "#1a2b3c" before the upper-casing,
// and a channel of 5 gives "05" rather than shifting the digits after it.
QString PixelDebugTab::hex_color(int r, int g, int b) {
    return QStringLiteral("#%1%2%3")
        .arg(r, 2, 16, QLatin1Char('0'))
        .arg(g, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'))
        .toUpper();
}

void PixelDebugTab::on_point(double rx, double ry, int r, int g, int b) {
    // Read before the item is built, because constructing it with list_ as parent already adds it.
    // With two samples listed, the new one is #3.
    const int n = list_->count() + 1;
    const QString hex = hex_color(r, g, b);
    const QString x4 = QString::number(rx, 'f', 4);
    const QString y4 = QString::number(ry, 'f', 4);
    QPixmap swatch(18, 18);
    swatch.fill(QColor(r, g, b));
    auto* item = new QListWidgetItem(QIcon(swatch),
                                     QStringLiteral("#%1  rx=%2 ry=%3\n      RGB(%4,%5,%6)  %7")
                                         .arg(n)
                                         .arg(x4, y4)
                                         .arg(r)
                                         .arg(g)
                                         .arg(b)
                                         .arg(hex),
                                     list_);
    Q_UNUSED(item);
    list_->scrollToBottom();
    // Stored at the same four decimals the list shows, so the exported rule carries the
    // coordinates the operator saw. The entry goes in at index n - 1.
    samples_.push_back({round4(rx), round4(ry), {r, g, b}});
    log_info("采样#{}: rx={} ry={} RGB({},{},{}) {}", n, x4.toStdString(), y4.toStdString(), r, g, b,
             hex.toStdString());
}

void PixelDebugTab::save_sample() {
    if (frame_.empty()) {
        result_->setText(QStringLiteral("请先捕获画面"));
        return;
    }
    const QString typed = state_box_->text().trimmed();
    const std::string label = typed.isEmpty() ? detected_ : typed.toStdString();
    std::string error;
    const auto saved = save_labelled_frame(FRAMES_DIR(), label, frame_, &error);
    if (!saved) {
        result_->setText(QStringLiteral("保存样本失败: %1").arg(QString::fromStdString(error)));
        return;
    }
    result_->setText(QStringLiteral("已保存样本 %1").arg(QString::fromStdString(path_to_utf8(*saved))));
    log_info("调试像素点: 已保存样本 {}", path_to_utf8(*saved));
}

void PixelDebugTab::try_on_library() {
    const std::string state = state_box_->text().trimmed().toStdString();
    if (state.empty() || samples_.empty()) {
        result_->setText(QStringLiteral("请先采样并输入 state 名称"));
        return;
    }
    const auto library = load_frame_library(FRAMES_DIR());
    const auto lines = try_rule_on_library(rule_from_samples(state, samples_), state, library);
    checks_->setHtml(QString::fromStdString(trial_html(lines, state)));
}

void PixelDebugTab::clear_samples() {
    view_->clear_points();
    list_->clear();
    samples_.clear();
}

void PixelDebugTab::export_rule() {
    // Trimming makes a name of spaces only count as empty.
    const QString state = state_box_->text().trimmed();
    if (state.isEmpty()) {
        result_->setText(QStringLiteral("请先输入 state 名称"));
        log_warning("输出像素规则: 未填写 state 名称");
        return;
    }
    if (samples_.empty()) {
        result_->setText(QStringLiteral("没有可输出的采样点"));
        log_warning("输出像素规则: 采样点为空");
        return;
    }
    const auto path = PIXEL_DEBUGGER_PATH();
    const auto name = path_to_utf8(path.filename());
    const auto result = export_pixel_rule(path, state.toStdString(), samples_);
    // Reported before the check of written, since the old file may have been set aside even though
    // the write then failed. A read_error means the file could not be read or parsed; without one
    // it was valid JSON of another type.
    if (result.backup) {
        const auto kept = path_to_utf8(result.backup->filename());
        if (!result.read_error.empty())
            log_warning("读取已有规则失败，将重建: {}（旧文件已保留为 {}）", result.read_error, kept);
        else
            log_warning("已有规则不是数组，将重建（旧文件已保留为 {}）", kept);
    }
    // A backup that could not be made also ends here, with result.error telling which step failed.
    // The samples are kept, so the export can be tried again.
    if (!result.written) {
        result_->setText(QStringLiteral("写入 %1 失败").arg(QString::fromStdString(name)));
        log_error("输出像素规则: 写入 {} 失败 {}", name, result.error);
        return;
    }
    // The samples stay after a successful export too, so another press appends a further entry
    // with the same points.
    result_->setText(QStringLiteral("已输出 [%1] %2 点，总计 %3 条规则")
                         .arg(state)
                         .arg(samples_.size())
                         .arg(result.total));
    log_info("输出像素规则: 已追加 state=[{}] {} 点 -> {}", state.toStdString(), samples_.size(), name);
}

}  // namespace kestrow::gui
