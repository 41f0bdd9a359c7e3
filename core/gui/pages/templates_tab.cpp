#include "core/gui/pages/templates_tab.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <fstream>

#include "core/config/config_manager.h"
#include "core/config/paths.h"
#include "core/config/settings_table.h"
#include "core/gui/pages/clickable_image_view.h"
#include "core/gui/pages/debug_widgets.h"
#include "core/gui/pages/frame_grabber.h"
#include "core/gui/pages/kit_task.h"
#include "core/gui/pages/template_test_text.h"
#include "core/gui/theme.h"
#include "core/gui/widgets/buttons.h"
#include "core/log/log.h"
#include "core/matcher/image_io.h"
#include "core/templatekit/frame_library.h"
#include "core/templatekit/template_store.h"

namespace kestrow::gui {
namespace {

enum Column { kName, kStatus, kState, kThreshold, kWhat, kColumns };

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QColor status_colour(TemplateStatus status) {
    switch (status) {
        case TemplateStatus::Missing:
            return QColor(Palette::TEXT_MUTED);
        case TemplateStatus::Present:
            return QColor(Palette::RUNNING);
        case TemplateStatus::MissedOnOwn:
        case TemplateStatus::FoundElsewhere:
            return QColor(Palette::LOG_WARNING);
    }
    return QColor(Palette::TEXT_MUTED);
}

QPixmap pixmap_of(const cv::Mat& bgr) {
    if (bgr.empty() || bgr.type() != CV_8UC3) return {};
    return QPixmap::fromImage(
        QImage(bgr.data, bgr.cols, bgr.rows, static_cast<int>(bgr.step), QImage::Format_BGR888).copy());
}

}  // namespace

TemplatesTab::TemplatesTab(ConfigManager& cfg, QWidget* parent) : QWidget(parent), cfg_(cfg) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    btn_capture_ = debug_btn(QStringLiteral("捕获画面"), Icon::Camera, QStringLiteral("primary"), 38, this);
    auto* btn_open = debug_btn(QStringLiteral("打开图片"), std::nullopt, QStringLiteral("ghost"), 38, this);
    label_box_ = new QComboBox(this);
    label_box_->setMinimumHeight(38);
    for (GameState s : all_game_states())
        label_box_->addItem(q(value(s)));
    auto* btn_sample = debug_btn(QStringLiteral("保存为样本"), Icon::Save, QStringLiteral("ghost"), 38, this);
    count_ = named_label(QStringLiteral("已有 —"), "sectionTitle", this);
    result_ = named_label({}, "caption", this);
    result_->setWordWrap(true);
    top->addWidget(btn_capture_);
    top->addWidget(btn_open);
    top->addWidget(label_box_);
    top->addWidget(btn_sample);
    top->addWidget(named_label(QStringLiteral("选中一行，在画面上拖出矩形截取模板"), "caption", this));
    top->addStretch();
    top->addWidget(count_);
    column->addLayout(top);
    column->addWidget(result_);

    auto* body = new QHBoxLayout;
    body->setSpacing(12);
    build_table();
    body->addWidget(table_, 5);
    view_ = new ClickableImageView(this);
    view_->set_rect_mode(true);
    body->addWidget(view_, 6);

    QVBoxLayout* panel = nullptr;
    QFrame* side = side_card(this, &panel);
    panel->addWidget(named_label(QStringLiteral("检测状态"), "statTitle", side));
    state_ = named_label(QStringLiteral("—"), "statValue", side);
    panel->addWidget(state_);
    panel->addWidget(named_label(QStringLiteral("截取（1:1）"), "sectionTitle", side));
    rect_text_ = named_label(QStringLiteral("未选择区域"), "caption", side);
    panel->addWidget(rect_text_);
    auto* scroll = new QScrollArea(side);
    scroll->setMinimumHeight(140);
    preview_ = new QLabel(scroll);
    preview_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(preview_);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea QLabel { background: %1; border: none; }")
                              .arg(QLatin1String(Palette::LOG_BG)));
    panel->addWidget(scroll, 1);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    btn_save_ = debug_btn(QStringLiteral("保存模板"), Icon::Save, QStringLiteral("primary"), 34, side);
    btn_undo_ = debug_btn(QStringLiteral("撤销替换"), Icon::Delete, QStringLiteral("ghost"), 34, side);
    actions->addWidget(btn_save_, 1);
    actions->addWidget(btn_undo_, 1);
    panel->addLayout(actions);
    panel->addWidget(named_label(QStringLiteral("测试结果"), "sectionTitle", side));
    tests_ = mono_view(180, side);
    panel->addWidget(tests_, 2);
    body->addWidget(side);
    column->addLayout(body, 1);

    connect(btn_capture_, &QPushButton::clicked, this, &TemplatesTab::capture);
    connect(btn_open, &QPushButton::clicked, this, [this] {
        const QString start = QString::fromStdString(path_to_utf8(JOURNAL_DIR()));
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("打开图片"), start,
                                                          QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp)"));
        if (!path.isEmpty()) open_frame_file(path);
    });
    connect(btn_sample, &QPushButton::clicked, this, &TemplatesTab::save_sample);
    connect(btn_save_, &QPushButton::clicked, this, &TemplatesTab::save_crop);
    connect(btn_undo_, &QPushButton::clicked, this, &TemplatesTab::undo_crop);
    connect(view_, &ClickableImageView::rectSelected, this, &TemplatesTab::set_crop_rect);
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        update_buttons();
        if (crop_) test_crop_now();
    });
    update_buttons();
    refresh_status();
}

TemplatesTab::~TemplatesTab() {
    finish_work();
}

void TemplatesTab::build_table() {
    table_ = new QTableWidget(0, kColumns, this);
    table_->setObjectName(QStringLiteral("templateTable"));
    table_->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("情况"), QStringLiteral("状态"),
                                       QStringLiteral("阈值"), QStringLiteral("说明")});
    // The list in the page's dark colours (the window's style sheet has no rule for tables).
    table_->setStyleSheet(
        QStringLiteral("QTableWidget { background: %1; color: %2; gridline-color: %3; border: 1px solid %3; "
                       "border-radius: 8px; selection-background-color: %4; selection-color: %5; }"
                       "QHeaderView::section { background: %6; color: %7; border: none; "
                       "border-bottom: 1px solid %3; padding: 6px 8px; }")
            .arg(QLatin1String(Palette::BG_INPUT), QLatin1String(Palette::TEXT),
                 QLatin1String(Palette::BORDER), QLatin1String(Palette::SELECTION),
                 QLatin1String(Palette::TEXT_STRONG), QLatin1String(Palette::SURFACE),
                 QLatin1String(Palette::TEXT_MUTED)));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(false);
    const auto& catalog = template_catalog();
    table_->setRowCount(static_cast<int>(catalog.size()));
    for (int i = 0; i < static_cast<int>(catalog.size()); ++i) {
        const auto& entry = catalog[static_cast<std::size_t>(i)];
        QString states;
        for (GameState s : entry.states)
            states += (states.isEmpty() ? QString() : QStringLiteral(",")) + q(value(s));
        if (!entry.decides) states += QStringLiteral("（动作）");
        QString cells[kColumns];
        cells[kName] = q(entry.name);
        cells[kStatus] = QStringLiteral("…");
        cells[kState] = states;
        cells[kThreshold] = QString::number(entry.threshold, 'f', 2);
        cells[kWhat] = q(entry.what);
        for (int c = 0; c < kColumns; ++c)
            table_->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    table_->resizeColumnsToContents();
    table_->setColumnWidth(kStatus, 130);
}

std::filesystem::path TemplatesTab::templates_dir() const {
    const auto doc = cfg_.data();
    // The folder the run reads, whatever the pages' own default profile is.
    const std::string profile =
        settings::value<std::string>(*doc, settings::keys::TEMPLATE_PROFILE, settings::Reader::Run);
    return BASE_DIR() / "templates" / path_from_utf8(profile);
}

bool TemplatesTab::busy() const {
    return status_pending_ || test_pending_;
}

void TemplatesTab::finish_work() {
    if (grabber_) {
        grabber_->disconnect(this);
        grabber_->join();
    }
    for (KitTask* task : {status_task_, test_task_})
        if (task) {
            task->disconnect(this);
            task->join();
        }
    status_pending_ = test_pending_ = false;
}

void TemplatesTab::set_result(const QString& text) {
    result_->setText(text);
}

void TemplatesTab::capture() {
    if (grabber_ && grabber_->isRunning()) return;
    if (!cfg_.reload()) {
        set_result(QStringLiteral("配置载入失败，未捕获"));
        return;
    }
    emit documentReloaded();
    btn_capture_->setEnabled(false);
    btn_capture_->setText(QStringLiteral("捕获中…"));
    if (grabber_) grabber_->deleteLater();
    grabber_ = new FrameGrabber(cfg_, this);
    connect(grabber_, &QThread::finished, this, [this, grabber = QPointer<FrameGrabber>(grabber_)] {
        if (!grabber) return;
        btn_capture_->setEnabled(true);
        btn_capture_->setText(QStringLiteral("捕获画面"));
        const FrameGrabber::Result* result = grabber->result();
        if (!result) return;
        if (result->error) {
            log_error("模板: 捕获失败 {}", result->error->toStdString());
            set_result(QStringLiteral("捕获失败: %1").arg(*result->error));
            return;
        }
        on_captured(result->frame, result->found, result->info);
    });
    grabber_->start();
}

void TemplatesTab::on_captured(const cv::Mat& frame, bool found, const Diagnosis& info) {
    show_frame(frame, found ? QStringLiteral("捕获") : QStringLiteral("捕获（未找到游戏窗口）"));
    state_->setText(info.state.empty() ? QStringLiteral("—") : QString::fromStdString(info.state));
    const int at = label_box_->findText(QString::fromStdString(info.state));
    if (at >= 0) label_box_->setCurrentIndex(at);
}

void TemplatesTab::show_frame(const cv::Mat& frame, const QString& origin) {
    frame_ = frame.clone();
    view_->set_frame(frame_);
    crop_.reset();
    preview_->clear();
    rect_text_->setText(QStringLiteral("未选择区域"));
    state_->setText(QStringLiteral("—"));
    set_result(QStringLiteral("%1 画面 %2x%3").arg(origin).arg(frame_.cols).arg(frame_.rows));
    update_buttons();
}

bool TemplatesTab::open_frame_file(const QString& path) {
    const cv::Mat frame = imread_unicode(path_from_utf8(path.toStdString()));
    if (frame.empty()) {
        set_result(QStringLiteral("无法读取图片 %1").arg(path));
        return false;
    }
    show_frame(frame, QStringLiteral("图片"));
    // A journal frame says what the run detected on it: shown, and offered as its label.
    auto meta_path = path_from_utf8(path.toStdString());
    meta_path.replace_extension(".json");
    std::ifstream in(meta_path, std::ios::binary);
    const Json meta = in ? Json::parse(in, nullptr, false) : Json();
    if (meta.is_object() && meta.contains("state") && meta["state"].is_string()) {
        const QString state = QString::fromStdString(meta["state"].get<std::string>());
        const QString decided = meta.contains("decided") && meta["decided"].is_string()
                                    ? QString::fromStdString(meta["decided"].get<std::string>())
                                    : QStringLiteral("—");
        state_->setText(QStringLiteral("%1（%2）").arg(state, decided));
        const int at = label_box_->findText(state);
        if (at >= 0) label_box_->setCurrentIndex(at);
    }
    return true;
}

void TemplatesTab::select_name(const QString& name) {
    for (int i = 0; i < table_->rowCount(); ++i)
        if (table_->item(i, kName)->text() == name) {
            table_->selectRow(i);
            table_->scrollToItem(table_->item(i, kName));
            return;
        }
}

QString TemplatesTab::selected_name() const {
    const auto rows = table_->selectionModel() ? table_->selectionModel()->selectedRows() : QModelIndexList{};
    if (rows.isEmpty()) return {};
    return table_->item(rows.front().row(), kName)->text();
}

void TemplatesTab::update_buttons() {
    const QString name = selected_name();
    btn_save_->setEnabled(!name.isEmpty() && crop_.has_value() && !frame_.empty());
    btn_undo_->setEnabled(!name.isEmpty() && can_undo(templates_dir(), name.toStdString()));
}

void TemplatesTab::set_crop_rect(const QRect& rect) {
    const cv::Rect r(rect.x(), rect.y(), rect.width(), rect.height());
    std::string error;
    auto crop = crop_frame(frame_, r, &error);
    if (!crop) {
        crop_.reset();
        preview_->clear();
        rect_text_->setText(QString::fromStdString(error));
        update_buttons();
        return;
    }
    crop_ = rect;
    view_->set_selection(rect);
    preview_->setPixmap(pixmap_of(*crop));
    rect_text_->setText(QStringLiteral("X,Y,W,H = %1,%2,%3,%4")
                            .arg(rect.x())
                            .arg(rect.y())
                            .arg(rect.width())
                            .arg(rect.height()));
    update_buttons();
    test_crop_now();
}

void TemplatesTab::save_crop() {
    const QString name = selected_name();
    if (name.isEmpty() || !crop_ || frame_.empty()) {
        set_result(QStringLiteral("请先选中一行并在画面上拖出区域"));
        return;
    }
    const cv::Rect r(crop_->x(), crop_->y(), crop_->width(), crop_->height());
    const auto saved = save_template(templates_dir(), name.toStdString(), frame_, r);
    if (!saved.saved) {
        set_result(QStringLiteral("保存失败: %1").arg(QString::fromStdString(saved.error)));
        log_error("模板: 保存 {} 失败 {}", name.toStdString(), saved.error);
        return;
    }
    QString text = QStringLiteral("已保存 %1").arg(QString::fromStdString(path_to_utf8(saved.path)));
    if (saved.kept)
        text += QStringLiteral("；原图已保留在 %1，「撤销替换」可恢复")
                    .arg(QString::fromStdString(path_to_utf8(*saved.kept)));
    set_result(text);
    log_info("模板: 已保存 {} {}x{}{}", path_to_utf8(saved.path), r.width, r.height,
             saved.kept ? "，原图保留在 " + path_to_utf8(*saved.kept) : std::string());
    update_buttons();
    refresh_status();
}

void TemplatesTab::undo_crop() {
    const QString name = selected_name();
    if (name.isEmpty()) return;
    const auto undone = undo_template(templates_dir(), name.toStdString());
    if (!undone.undone) {
        set_result(QStringLiteral("无法撤销: %1").arg(QString::fromStdString(undone.error)));
        return;
    }
    set_result(undone.removed ? QStringLiteral("已删除新截取的 %1").arg(name)
                              : QStringLiteral("已恢复 %1 的原图").arg(name));
    log_info("模板: 撤销 {}", name.toStdString());
    update_buttons();
    refresh_status();
}

void TemplatesTab::save_sample() {
    if (frame_.empty()) {
        set_result(QStringLiteral("没有画面可保存"));
        return;
    }
    std::string error;
    const auto saved =
        save_labelled_frame(FRAMES_DIR(), label_box_->currentText().toStdString(), frame_, &error);
    if (!saved) {
        set_result(QStringLiteral("保存样本失败: %1").arg(QString::fromStdString(error)));
        return;
    }
    set_result(QStringLiteral("已保存样本 %1").arg(QString::fromStdString(path_to_utf8(*saved))));
    log_info("模板: 已保存样本 {}", path_to_utf8(*saved));
    refresh_status();
}

void TemplatesTab::refresh_status() {
    if (status_task_ && !status_task_->done()) {
        status_again_ = true;  // a check of what is on disk now follows the one running
        return;
    }
    if (status_task_) status_task_->deleteLater();
    count_->setText(QStringLiteral("检查中…"));
    status_pending_ = true;
    next_library_ = std::make_shared<std::vector<LabelledFrame>>();
    next_rows_ = std::make_shared<std::vector<TemplateRow>>();
    const auto dir = templates_dir();
    const auto profile = settings::stored_text(*cfg_.data(), settings::keys::TEMPLATE_PROFILE);
    status_task_ = new KitTask(
        [dir, profile, library = next_library_, rows = next_rows_] {
            *library = load_frame_library(FRAMES_DIR());
            TemplateMatcher matcher(dir);
            *rows = template_status(matcher, load_pixel_checks(profile), *library);
        },
        this);
    connect(status_task_, &KitTask::finished, this, &TemplatesTab::show_status_result);
    status_task_->start();
}

void TemplatesTab::show_status_result() {
    if (!status_task_ || !status_task_->done()) return;
    library_ = next_library_;
    rows_ = std::move(*next_rows_);
    fill_table();
    status_pending_ = status_again_;
    if (status_again_) {
        status_again_ = false;
        refresh_status();
    }
}

void TemplatesTab::fill_table() {
    int present = 0;
    for (std::size_t i = 0; i < rows_.size() && i < static_cast<std::size_t>(table_->rowCount()); ++i) {
        const auto& row = rows_[i];
        present += row.status != TemplateStatus::Missing;
        QString text = QString::fromStdString(status_text(row.status));
        if (!row.elsewhere.empty()) text += QStringLiteral("（%1 帧）").arg(row.elsewhere.size());
        auto* item = table_->item(static_cast<int>(i), kStatus);
        item->setText(text);
        item->setForeground(status_colour(row.status));
        item->setToolTip(QString::fromStdString(status_tooltip(row)));
    }
    count_->setText(QStringLiteral("已有 %1/%2").arg(present).arg(rows_.size()));
}

void TemplatesTab::test_crop_now() {
    const QString name = selected_name();
    if (name.isEmpty() || !crop_ || frame_.empty()) return;
    if (test_task_ && !test_task_->done()) {
        test_again_ = true;
        return;
    }
    if (test_task_) test_task_->deleteLater();
    tests_->setPlainText(QStringLiteral("测试中…"));
    test_pending_ = true;
    const cv::Mat frame = frame_.clone();
    const cv::Mat picture = frame(cv::Rect(crop_->x(), crop_->y(), crop_->width(), crop_->height())).clone();
    test_library_ = std::make_shared<std::vector<LabelledFrame>>();
    test_result_ = std::make_shared<std::optional<CropTest>>();
    const auto dir = templates_dir();
    const auto profile = settings::stored_text(*cfg_.data(), settings::keys::TEMPLATE_PROFILE);
    test_task_ = new KitTask(
        [dir, profile, frame, picture, name = name.toStdString(), library = test_library_,
         result = test_result_] {
            *library = load_frame_library(FRAMES_DIR());
            TemplateMatcher matcher(dir);
            *result = test_crop(matcher, load_pixel_checks(profile), name, picture, *library, &frame);
        },
        this);
    connect(test_task_, &KitTask::finished, this, &TemplatesTab::show_test_result);
    test_task_->start();
}

void TemplatesTab::show_test_result() {
    if (!test_task_ || !test_task_->done() || !test_result_ || !*test_result_) return;
    tests_->setHtml(QString::fromStdString(crop_test_html(**test_result_)));
    test_pending_ = test_again_;
    if (test_again_) {
        test_again_ = false;
        test_crop_now();
    }
}

}  // namespace kestrow::gui
