#include "core/gui/pages/settings_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <memory>

#include "core/config/config_manager.h"
#include "core/config/display_tables.h"
#include "core/config/method_name.h"
#include "core/config/settings_table.h"
#include "core/config/settings_write.h"
#include "core/gui/pages/field_notes.h"
#include "core/gui/pages/number_box.h"
#include "core/gui/pages/settings_section.h"
#include "core/gui/pages/settings_values.h"
#include "core/gui/widgets/buttons.h"
#include "core/gui/widgets/focus_wheel_combo_box.h"
#include "core/gui/widgets/switch_button.h"
#include "core/log/log.h"

namespace kestrow::gui {

namespace {

using settings::Reader;
namespace keys = settings::keys;

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

QComboBox* combo(const QString& tip, QWidget* parent) {
    auto* box = new FocusWheelComboBox(parent);
    box->setMinimumWidth(240);
    if (!tip.isEmpty()) box->setToolTip(tip);
    return box;
}

QLineEdit* line(int width, const QString& tip, QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setMinimumWidth(width);
    if (!tip.isEmpty()) box->setToolTip(tip);
    return box;
}

template <std::size_t N>
Choices choices_of(const std::array<Label, N>& table) {
    Choices out;
    for (const auto& [key, label] : table)
        out.emplace_back(key, label);
    return out;
}

// A list shown as text (keywords, offsets): while the box still shows the text of the
// document's value, that value is written back as it was: a reader's default [""] has
// no text of its own that would give it back.
SettingBinding list_binding(const settings::Key& key, QLineEdit* box, QChar separator,
                            std::function<std::optional<QString>(const Json&)> element_text,
                            std::function<Json(const QString&)> read) {
    auto shown = std::make_shared<std::pair<QString, Json>>();
    SettingBinding b{key, {}, {box}};
    b.load = [=](const Document& doc) {
        const Json value =
            settings::shown(doc, key, Reader::SettingsPage, settings::global_server(doc)).value_or(Json());
        QStringList parts;
        if (value.is_array())
            for (const auto& v : value)
                if (auto part = element_text(v)) parts << *part;
        *shown = {parts.join(separator), value};
        box->setText(shown->first);
    };
    b.store = [=]() -> std::optional<Json> {
        if (box->text() == shown->first) return shown->second;
        return read(box->text());
    };
    return b;
}

// Display text only: the raw name in brackets is never parsed back, since save() takes it from the
// item's user data. The two-argument arg() fills both places in one pass, so a percent sign inside
// a name is not taken for a placeholder.
QString room_text(const std::string& name) {
    return QStringLiteral("%1   (%2)").arg(qs(display_of(ROOM_NAMES, name)), QString::fromStdString(name));
}

}  // namespace

SettingsPage::SettingsPage(ConfigManager& cfg, QWidget* parent) : QScrollArea(parent), cfg_(cfg) {
    setObjectName(QStringLiteral("settingsPage"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    build_editors();
}

void SettingsPage::build_editors() {
    if (QWidget* old = takeWidget()) {
        // A box of the old editors that loses the focus as it goes must not save.
        for (auto* child : old->findChildren<QWidget*>())
            child->disconnect(this);
        old->deleteLater();
    }
    bindings_.clear();
    container_ = new QWidget(this);
    container_->setObjectName(QStringLiteral("settingsContainer"));
    container_->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(container_);
    column->setContentsMargins(28, 24, 28, 28);
    column->setSpacing(18);

    building_ = true;
    auto* title = new QLabel(QStringLiteral("设置"), container_);
    title->setObjectName(QStringLiteral("pageTitle"));
    column->addWidget(title);
    build_platform();
    build_rooms();
    build_clicks();
    build_timing();
    build_ocr();
    build_unattended();
    build_operator();
    build_status_page();
    column->addStretch();
    building_ = false;
    setWidget(container_);
    connect_autosave();
}

// The rebuild replaces the whole container, so the scroll position is taken before it and put back
// after. Saves are released last, once the editors show the current document and no longer the one
// they were held for.
void SettingsPage::show_document() {
    const int scrolled = verticalScrollBar()->value();
    build_editors();
    verticalScrollBar()->setValue(scrolled);
    holding_saves_ = false;
}

void SettingsPage::bind(SettingBinding binding) {
    if (binding.load) binding.load(*cfg_.data());
    bindings_.push_back(std::move(binding));
}

const SettingBinding* SettingsPage::binding(const std::string& name) const {
    for (const auto& b : bindings_)
        if (b.name() == name) return &b;
    return nullptr;
}

void SettingsPage::build_platform() {
    auto* section = new SettingsSection(QStringLiteral("平台与运行"), container_);
    container_->layout()->addWidget(section);

    // No run reads it: the Run page's target (a window or an adb device) decides.
    const QString mode_tip = QStringLiteral(
        "仅作记录，不影响运行：运行的目标由首页选择（游戏窗口或 ADB 设备），输入和捕获方式见下方");
    auto* mode = combo(mode_tip, section);
    bind(choice_binding(keys::MODE, choices_of(MODE_DISPLAY), mode));
    section->add(QStringLiteral("运行平台"), mode, mode_tip);

    auto* input_box = combo({}, section);
    bind(choice_binding(keys::INPUT_BACKEND, input::INPUT_METHODS.labels(), input_box));
    section->add(QStringLiteral("输入方式"), input_box);

    auto* capture =
        combo(QStringLiteral("FramePool: 后台/遮挡可截 (Win10 1903+)\nPrintWindow: 后台/遮挡可截, "
                             "部分画面可能黑屏\n自动(DXGI): 最快, 仅前台"),
              section);
    bind(choice_binding(keys::CAPTURE_METHOD, screencap::CAPTURE_METHODS.labels(), capture));
    section->add(QStringLiteral("捕获方式"), capture, QStringLiteral("屏幕捕获后端"));

    struct Row {
        settings::Key key;
        const char* label;
        const char* tip;
    };
    static const Row rows[] = {
        {keys::KEEP_MOUSE, "调试：鼠标不归位", ""},
        {keys::CODEX_USE_BTN1, "法典合成使用卡厄斯宝珠", ""},
        {keys::RETREAT_ON_FIRST_FLOOR, "仅推一层后撤退", ""},
        {keys::PREVENT_LOCK, "运行时防锁屏", "运行期间阻止显示器休眠/屏保自动锁屏（无法绕过强制锁屏策略）"},
    };
    for (const auto& row : rows) {
        auto* sw = new SwitchButton(false, section);
        bind(switch_binding(row.key, sw));
        section->add(QString::fromUtf8(row.label), sw, QString::fromUtf8(row.tip));
    }
}

void SettingsPage::build_rooms() {
    auto* section = new SettingsSection(QStringLiteral("路线优先级（上为优先，下为兜底）"), container_);
    container_->layout()->addWidget(section);
    room_list_ = new QListWidget(section);
    room_list_->setFixedHeight(180);
    room_list_->setMaximumWidth(320);
    room_list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SettingBinding rooms{keys::ROOM_PRIORITY, {}, {room_list_}};
    rooms.load = [list = room_list_](const Document& doc) {
        // A stored list shows its names and skips anything else in it.
        auto shown = settings::stored(doc, keys::ROOM_PRIORITY);
        if (!shown || !shown->is_array())
            shown = settings::default_of(keys::ROOM_PRIORITY, Reader::SettingsPage);
        list->clear();
        for (const auto& name : *shown) {
            if (!name.is_string()) continue;
            auto* item = new QListWidgetItem(room_text(name.get<std::string>()), list);
            item->setData(Qt::UserRole, QString::fromStdString(name.get<std::string>()));
        }
    };
    rooms.store = [list = room_list_]() -> std::optional<Json> {
        Json names = Json::array();
        for (int i = 0; i < list->count(); ++i)
            names.push_back(list->item(i)->data(Qt::UserRole).toString().toStdString());
        return names;
    };
    bind(std::move(rooms));
    auto* up = btn(QStringLiteral("上移"), Icon::Up, {}, section);
    auto* down = btn(QStringLiteral("下移"), Icon::Down, {}, section);
    connect(up, &QPushButton::clicked, this, [this] { move_room(-1); });
    connect(down, &QPushButton::clicked, this, [this] { move_room(1); });
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(up);
    buttons->addWidget(down);
    buttons->addStretch();
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(room_list_);
    row->addLayout(buttons);
    row->addStretch();
    section->add_wide(row);
}

QLineEdit* SettingsPage::coordinate_box(const QString& text) {
    // The container is only the first parent. Once the row goes into a section, its holder widget
    // takes the box over.
    auto* box = new QLineEdit(text, container_);
    box->setFixedWidth(78);
    box->setAlignment(Qt::AlignCenter);
    return box;
}

void SettingsPage::build_clicks() {
    auto* section = new SettingsSection(QStringLiteral("点击坐标（基于 1920×1080）"), container_);
    container_->layout()->addWidget(section);
    bind(section_binding(keys::CLICK_POINTS));
    const auto points = settings::stored(*cfg_.data(), keys::CLICK_POINTS);
    if (!points || !points->is_object()) return;
    auto coordinate = [](const QString& text) { return read_real(text).has_value(); };
    for (const auto& [name, value] : points->items()) {
        std::string label = name;
        std::string tip;
        for (const auto& desc : CLICK_DESCS)
            if (desc.key == name) {
                label = std::string(desc.label);
                tip = std::string(desc.tip);
            }
        bool four = value.is_array() && value.size() == 4;
        if (four)
            for (const auto& v : value)
                four = four && v.is_number();
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        SettingBinding point{keys::CLICK_POINTS, name};
        for (std::size_t i = 0; i < (four ? 4u : 2u); ++i) {
            std::optional<Json> element;
            if (value.is_array() && i < value.size()) element = value[i];
            auto* box = coordinate_box(element ? value_text(element) : QStringLiteral("0"));
            row->addWidget(box);
            point.editors.push_back(box);
        }
        point.store = [boxes = point.editors]() -> std::optional<Json> {
            Json values = Json::array();
            for (auto* box : boxes)
                values.push_back(to_int(static_cast<QLineEdit*>(box)->text()));
            return values;
        };
        point.number = coordinate;
        bind(std::move(point));
        row->addStretch();
        section->add(QString::fromStdString(label), row, QString::fromStdString(tip));
    }
}

void SettingsPage::build_timing() {
    auto* section = new SettingsSection(QStringLiteral("延时与战斗"), container_);
    container_->layout()->addWidget(section);
    auto real = [](const QString& text) { return read_real(text).has_value(); };
    auto whole = [](const QString& text) { return read_whole(text).has_value(); };
    auto add_rows = [&](const auto& fields, const settings::Key& object) {
        bind(section_binding(object));
        for (const auto& field : fields) {
            const settings::Key key{object.name, field.key};
            auto* box = new QLineEdit(section);
            box->setMinimumWidth(130);
            box->setMaximumWidth(150);
            // A field no run reads says so, instead of promising what it would do.
            const QString tip = only_this_page_reads(key) ? unused_tip(key) : qs(field.tip);
            box->setToolTip(tip);
            section->add(qs(field.label), box, tip);
            SettingBinding b = shown_binding(key, box);
            // A text that is no such number leaves the stored value as it was.
            if (key == keys::MAX_TURNS_PER_BATTLE) {
                b.store = [box]() -> std::optional<Json> {
                    if (auto value = read_whole(box->text())) return Json(*value);
                    return std::nullopt;
                };
                b.number = whole;
            } else {
                b.store = [box]() -> std::optional<Json> {
                    if (auto value = read_real(box->text())) return Json(*value);
                    return std::nullopt;
                };
                b.number = real;
            }
            bind(std::move(b));
        }
    };
    add_rows(TIMING_FIELDS, keys::TIMING);
    add_rows(COMBAT_FIELDS, keys::COMBAT);
    section->add_note(
        QStringLiteral("战斗由游戏自带的自动战斗进行：每局最大回合、出牌延时、选目标延时、结束回合延时和"
                       "状态检查重试不被任何运行读取，只保存在配置中。"));
}

void SettingsPage::build_ocr() {
    auto* section = new SettingsSection(QStringLiteral("赛季图初始刷取 (OCR)"), container_);
    container_->layout()->addWidget(section);
    section->add_note(QStringLiteral(
        "赛季图初始刷取须在赛季图的入口画面开始（画面上有进入赛季图的按钮，或已在 Buff 选择画面）。"
        "从主界面或零式系统的画面开始时，它不会去玩零式系统，而是在下方的时限内没有到达赛季图就结束运行。"));

    auto* entry = line(280, QStringLiteral("入口关键词，逗号分隔，命中其一即进入；留空视为手动"), section);
    section->add(QStringLiteral("入口关键词"), entry);
    auto* keyword = line(280, QStringLiteral("Buff 目标关键词，识别到即停止；支持子串匹配"), section);
    section->add(QStringLiteral("Buff 目标关键词"), keyword);

    auto* region_row = new QHBoxLayout;
    region_row->setSpacing(6);
    const QString region_tip = QStringLiteral(
        "Buff 扫描区域 [x, y, 宽, 高]（基于 1920×1080）：赛季图初始刷取只在此区域内识别 Buff 文字；"
        "整个画面为 [0, 0, 1920, 1080]");
    SettingBinding region{keys::OCR_BUFF_REGION};
    for (std::size_t i = 0; i < 4; ++i) {
        auto* box = coordinate_box(QString());
        box->setToolTip(region_tip);
        region_row->addWidget(box);
        region.editors.push_back(box);
    }
    region_row->addStretch();
    section->add(QStringLiteral("Buff 选择区域 [x,y,w,h]"), region_row, region_tip);

    auto* exits = line(280, QStringLiteral("退出关键词，逗号分隔，命中其一即退出"), section);
    section->add(QStringLiteral("退出关键词"), exits);
    auto* offset_box = line(280, QStringLiteral("偏移格式: x,y 用 ; 分隔，如 0,-20;0,0"), section);
    section->add(QStringLiteral("退出关键词偏移"), offset_box);

    // No run reads it: the Zero System takes its first buff at "Buff 选择区域".
    auto* buff_ocr = line(320,
                          QStringLiteral("不被任何运行读取：零式系统按点击坐标「Buff 选择区域」选择 Buff，"
                                         "不识别 Buff 文字"),
                          section);
    section->add(QStringLiteral("Buff OCR 关键词"), buff_ocr);

    auto* backend =
        combo(QStringLiteral("windows = 系统自带 OCR(快)\npaddle = PaddleOCR 离线(更准)"), section);
    section->add(QStringLiteral("OCR 后端"), backend);

    const QString bound_tip = QStringLiteral(
        "这么多秒内一次也没有到达赛季图（入口或退出按钮、赛季图画面）即结束运行；0 为不限，推荐 60");
    auto* bound = line(130, bound_tip, section);
    bound->setMaximumWidth(150);
    section->add(QStringLiteral("未到达赛季图时限 (秒)"), bound, bound_tip);

    // Bound in the order of the section's save; what the season reroll reads for an
    // absent key is shown, so the first save writes that rather than an empty value.
    auto keywords = [](const QString& text) {
        Json list = Json::array();
        for (const auto& word : split_keywords(text))
            list.push_back(word.toStdString());
        return list;
    };
    auto keyword_text = [](const Json& v) { return std::optional(value_text(v)); };
    bind(list_binding(keys::OCR_ENTRY_KEYWORDS, entry, QLatin1Char(','), keyword_text, keywords));
    SettingBinding target = text_binding(keys::OCR_KEYWORD, keyword);
    target.store = [keyword]() -> std::optional<Json> { return keyword->text().toStdString(); };
    bind(std::move(target));
    bind(list_binding(keys::OCR_EXIT_KEYWORDS, exits, QLatin1Char(','), keyword_text, keywords));
    region.load = [boxes = region.editors](const Document& doc) {
        const auto value = settings::shown(doc, keys::OCR_BUFF_REGION, Reader::SettingsPage).value_or(Json());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            std::optional<Json> element;
            if (value.is_array() && i < value.size()) element = value[i];
            static_cast<QLineEdit*>(boxes[i])->setText(element ? value_text(element) : QStringLiteral("0"));
        }
    };
    region.store = [boxes = region.editors]() -> std::optional<Json> {
        Json values = Json::array();
        for (auto* box : boxes)
            values.push_back(to_int(static_cast<QLineEdit*>(box)->text()));
        return values;
    };
    region.number = [](const QString& text) { return read_real(text).has_value(); };
    bind(std::move(region));
    SettingBinding buff_text = text_binding(keys::OCR_BUFF_OCR_KEYWORD, buff_ocr);
    buff_text.store = [buff_ocr]() -> std::optional<Json> { return buff_ocr->text().toStdString(); };
    bind(std::move(buff_text));
    bind(choice_binding(keys::OCR_BACKEND, OCR_METHODS.labels(), backend));
    bind(list_binding(
        keys::OCR_EXIT_KEYWORD_OFFSETS, offset_box, QLatin1Char(';'),
        [](const Json& pair) -> std::optional<QString> {
            if (!pair.is_array() || pair.size() != 2) return std::nullopt;
            return QStringLiteral("%1,%2").arg(value_text(pair[0]), value_text(pair[1]));
        },
        [](const QString& text) {
            Json offsets = Json::array();
            for (const auto& [x, y] : parse_offsets(text))
                offsets.push_back(Json::array({x, y}));
            return offsets;
        }));
    SettingBinding seconds = shown_binding(keys::OCR_SEASON_MAP_SECONDS, bound);
    // Text that is not a number of seconds leaves the stored value as it was.
    seconds.store = [bound]() { return read_seconds(bound->text()); };
    seconds.number = [](const QString& text) { return read_seconds(text).has_value(); };
    bind(std::move(seconds));

    // A piece that is no "x,y" pair is dropped when the page saves.
    guard_refused_box(offset_box, offsets_problem);
    // A blank target would be found in any text: the run refuses it, the box shows why.
    guard_refused_box(keyword, [](const QString& typed) -> std::optional<QString> {
        if (auto why = settings::refusal(keys::OCR_KEYWORD, Json(typed.toStdString())))
            return QString::fromStdString(*why);
        return std::nullopt;
    });
}

void SettingsPage::connect_autosave() {
    for (const auto& b : bindings_)
        for (auto* editor : b.editors) {
            if (auto* box = qobject_cast<QLineEdit*>(editor))
                connect(box, &QLineEdit::editingFinished, this, &SettingsPage::save);
            else if (auto* choice = qobject_cast<QComboBox*>(editor))
                connect(choice, &QComboBox::currentIndexChanged, this, &SettingsPage::save);
            else if (auto* button = qobject_cast<QAbstractButton*>(editor))
                connect(button, &QAbstractButton::toggled, this, &SettingsPage::save);
            // The room list saves when a room is moved (move_room).
        }
    guard_number_boxes();
}

void SettingsPage::guard_number_boxes() {
    // Connected after the save, so a box shows what its save stored.
    auto may_restore = [this] { return !holding_saves_; };
    for (const auto& b : bindings_) {
        if (!b.number) continue;
        // The key, not the binding: a rebuild replaces the bindings while an old box may
        // still end its editing.
        const SettingBinding where{b.key, b.member, b.editors};
        for (std::size_t i = 0; i < b.editors.size(); ++i)
            guard_number_box(
                static_cast<QLineEdit*>(b.editors[i]), b.number,
                [this, where, i] { return where.stored_text(*cfg_.data(), i); }, may_restore);
    }
    // After the number guards, which clear their marks when editing ends.
    // The four boxes are one value: a change in any of them checks all four.
    const auto region = region_boxes();
    std::vector<std::function<void()>> region_checks;
    for (auto* box : region)
        region_checks.push_back(
            guard_refused_box(box, [region](const QString&) { return region_refusal(region); }));
    for (auto* box : region)
        for (const auto& check : region_checks) {
            connect(box, &QLineEdit::textChanged, box, check);
            connect(box, &QLineEdit::editingFinished, box, check);
        }
}

// Does nothing without a selected row or when the move would leave the list, such as -1 on row 0.
void SettingsPage::move_room(int delta) {
    const int row = room_list_->currentRow();
    // The current row alone is not enough: a list can have a current item that is not selected.
    if (row < 0 || !room_list_->currentItem() || !room_list_->currentItem()->isSelected()) return;
    const int target = row + delta;
    if (target < 0 || target >= room_list_->count()) return;
    // The target index also holds after the removal. Moving row 2 by +1 takes it out, the old row
    // 3 slides to 2, and inserting at 3 puts the item right behind it.
    auto* item = room_list_->takeItem(row);
    room_list_->insertItem(target, item);
    // Keeps the moved room selected, so repeated clicks carry the same room further.
    room_list_->setCurrentRow(target);
    save();
}

void SettingsPage::sync_methods() {
    auto doc = cfg_.data();
    for (const auto& key : {keys::INPUT_BACKEND, keys::CAPTURE_METHOD})
        if (const SettingBinding* b = binding(key.text())) {
            QSignalBlocker block(b->editors.front());
            b->load(*doc);
        }
}

void SettingsPage::save() {
    if (building_) return;
    if (holding_saves_) {
        // The editors show the stand-in of a document that did not load: writing them
        // would put defaults over the operator's settings once the file loads again.
        log_warning("配置文件未能载入，设置未保存；修正 config.json 后开始运行或捕获画面即重新载入");
        return;
    }
    // One write under the document's lock: the worker may read meanwhile. Each binding
    // writes its own key; the settings table refuses a value its check does not take.
    cfg_.data()->write([&](Json& data) {
        for (const auto& b : bindings_) {
            if (!b.store) {
                settings::ensure_object(data, b.key);
                continue;
            }
            auto value = b.store();
            if (!value) continue;
            if (b.member.empty())
                settings::write(data, b.key, std::move(*value));
            else
                settings::write_member(data, b.key, b.member, std::move(*value));
        }
        return 0;
    });

    if (!cfg_.save()) {
        if (auto error = cfg_.last_error()) log_error("{}", error->message);
        return;
    }
    log_debug("配置已自动保存");
    show_status_link();
    emit saved();
}

std::vector<QLineEdit*> SettingsPage::click_boxes(const std::string& name) const {
    std::vector<QLineEdit*> boxes;
    for (const auto& b : bindings_)
        if (b.key == keys::CLICK_POINTS && b.member == name)
            for (auto* editor : b.editors)
                boxes.push_back(static_cast<QLineEdit*>(editor));
    return boxes;
}

std::array<QLineEdit*, 4> SettingsPage::region_boxes() const {
    std::array<QLineEdit*, 4> boxes{};
    if (const SettingBinding* b = binding(keys::OCR_BUFF_REGION.text()))
        for (std::size_t i = 0; i < boxes.size() && i < b->editors.size(); ++i)
            boxes[i] = static_cast<QLineEdit*>(b->editors[i]);
    return boxes;
}

}  // namespace kestrow::gui
