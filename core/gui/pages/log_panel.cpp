#include "core/gui/pages/log_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/gui/theme.h"
#include "core/gui/widgets/buttons.h"

namespace kestrow::gui {

namespace {

struct LevelChoice {
    const char* label;
    int levelno;
};
constexpr LevelChoice kLevels[] = {
    {"全部 (含 DEBUG)", 10}, {"INFO 及以上", 20}, {"WARNING 及以上", 30}, {"仅 ERROR", 40}};
constexpr int kDefaultLevelIndex = 1;  // INFO: most of a run's lines are DEBUG

}  // namespace

const char* log_line_color(int levelno, bool is_state) {
    if (levelno >= 40) return Palette::LOG_ERROR;
    if (levelno >= 30) return Palette::LOG_WARNING;
    if (is_state) return Palette::LOG_STATE;
    return Palette::LOG_TEXT;
}

QString log_line_html(const QString& msg, int levelno, bool is_state) {
    QString escaped = msg.toHtmlEscaped();  // &, <, > and the double quote
    escaped.replace(QLatin1Char('\''), QStringLiteral("&#39;"));
    return QStringLiteral("<span style=\"color:%1;\">%2</span>")
        .arg(QLatin1String(log_line_color(levelno, is_state)), escaped);
}

LogPanel::LogPanel(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    auto* caption = new QLabel(QStringLiteral("运行日志"), this);
    caption->setObjectName(QStringLiteral("caption"));
    level_ = new QComboBox(this);
    for (const auto& choice : kLevels)
        level_->addItem(QString::fromUtf8(choice.label), choice.levelno);
    level_->setCurrentIndex(kDefaultLevelIndex);
    level_->setToolTip(QStringLiteral("显示的最低日志级别；日志文件始终保存全部级别"));
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("搜索日志"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(200);
    open_folder_ = btn(QStringLiteral("打开日志文件夹"), Icon::Info, QStringLiteral("ghost"), this);
    export_ = btn(QStringLiteral("导出诊断包"), Icon::Save, QStringLiteral("ghost"), this);
    export_->setToolTip(
        QStringLiteral("把当前日志、去除密钥的 config.json、最近的画面记录和版本信息打包为一个 zip"));
    bar->addWidget(caption);
    bar->addStretch();
    bar->addWidget(level_);
    bar->addWidget(search_);
    bar->addWidget(open_folder_);
    bar->addWidget(export_);
    column->addLayout(bar);

    view_ = new QTextEdit(this);
    view_->setObjectName(QStringLiteral("logView"));
    view_->setReadOnly(true);
    QFont mono;
    mono.setFamilies(MONO_FAMILIES());
    mono.setPointSize(10);
    view_->setFont(mono);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(view_, 1);

    connect(level_, &QComboBox::currentIndexChanged, this, &LogPanel::refilter);
    connect(search_, &QLineEdit::textChanged, this, &LogPanel::refilter);
    connect(open_folder_, &QPushButton::clicked, this, &LogPanel::openLogFolderRequested);
    connect(export_, &QPushButton::clicked, this, &LogPanel::diagnosticsRequested);
    connect(view_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = make_context_menu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(view_->viewport()->mapToGlobal(pos));
    });
}

int LogPanel::min_level() const {
    return level_->currentData().toInt();
}

void LogPanel::set_min_level(int levelno) {
    const int index = level_->findData(levelno);
    if (index >= 0) level_->setCurrentIndex(index);
}

bool LogPanel::passes(const QString& msg, int levelno) const {
    if (levelno < min_level()) return false;
    const QString needle = search_->text().trimmed();
    return needle.isEmpty() || msg.contains(needle, Qt::CaseInsensitive);
}

void LogPanel::append(const QString& msg, int levelno, bool is_state) {
    kept_.push_back({msg, levelno, is_state});
    if (kept_.size() > static_cast<std::size_t>(kKeptLines))
        kept_.erase(kept_.begin(), kept_.begin() + kTrimLines);
    if (passes(msg, levelno)) show_line(msg, levelno, is_state);
}

void LogPanel::show_line(const QString& msg, int levelno, bool is_state) {
    view_->append(log_line_html(msg, levelno, is_state));
    QTextDocument* doc = view_->document();
    if (doc->blockCount() <= kKeptLines) return;
    // Dropping a line re-lays out the whole view, so lines go in one batch.
    QTextCursor oldest(doc);
    oldest.movePosition(QTextCursor::Start);
    oldest.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, kTrimLines);
    oldest.removeSelectedText();
}

void LogPanel::refilter() {
    view_->setUpdatesEnabled(false);
    view_->clear();
    // One edit block for all lines, as plain text in the line's colour: appending
    // them one by one costs a layout each, and parsing each as HTML is slower again.
    QTextCursor cursor(view_->document());
    cursor.beginEditBlock();
    bool first = true;
    QTextCharFormat format;
    for (const Line& line : kept_) {
        if (!passes(line.msg, line.levelno)) continue;
        if (!first) cursor.insertBlock();
        first = false;
        format.setForeground(QColor(QLatin1String(log_line_color(line.levelno, line.is_state))));
        cursor.insertText(line.msg, format);
    }
    cursor.endEditBlock();
    view_->setUpdatesEnabled(true);
    auto* bar = view_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

QStringList LogPanel::tail(int count, int min_level) const {
    QStringList lines;
    for (auto it = kept_.rbegin(); it != kept_.rend() && lines.size() < count; ++it)
        if (it->levelno >= min_level) lines.prepend(it->msg);
    return lines;
}

QMenu* LogPanel::make_context_menu() {
    auto* menu = new QMenu(view_);
    QAction* copy = menu->addAction(QStringLiteral("复制"), view_, &QTextEdit::copy);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(view_->textCursor().hasSelection());
    QAction* all = menu->addAction(QStringLiteral("全选"), view_, &QTextEdit::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    menu->addSeparator();
    menu->addAction(QStringLiteral("清空显示"), this, [this] {
        kept_.clear();
        view_->clear();
    });
    menu->addSeparator();
    menu->addAction(QStringLiteral("打开日志文件夹"), this, &LogPanel::openLogFolderRequested);
    menu->addAction(QStringLiteral("导出诊断包"), this, &LogPanel::diagnosticsRequested);
    return menu;
}

}  // namespace kestrow::gui
