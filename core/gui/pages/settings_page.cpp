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

#include "core/config/config_manager.h"
#include "core/config/display_tables.h"
#include "core/config/settings_table.h"
#include "core/gui/pages/field_notes.h"
#include "core/gui/pages/number_box.h"
#include "core/gui/pages/settings_section.h"
#include "core/gui/pages/settings_values.h"
#include "core/gui/widgets/buttons.h"
#include "core/gui/widgets/focus_wheel_combo_box.h"
#include "core/gui/widgets/switch_button.h"
#include "core/log/log.h"
#include "core/screencap/capture_method.h"

namespace kestrow::gui {

namespace {

using settings::Reader;
namespace keys = settings::keys;

// What the page shows for a key: the stored value, else the reader default it shows
// so that the first save writes what a run would use.
template <class T>
T page_value(const Document& doc, const settings::Key& key) {
    return settings::value<T>(doc, key, Reader::SettingsPage);
}

// The input and capture methods the combos show, when they are built and when the Run
// page has switched them.
struct ShownMethods {
    std::string input;
    std::string capture;
};
ShownMethods shown_methods(const Document& doc) {
    return {page_value<std::string>(doc, keys::INPUT_BACKEND),
            page_value<std::string>(doc, keys::CAPTURE_METHOD)};
}

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

QComboBox* combo(const QStringList& values, const QString& current, const QString& tip, QWidget* parent) {
    auto* box = new FocusWheelComboBox(parent);
    box->addItems(values);
    if (values.contains(current)) box->setCurrentText(current);
    box->setMinimumWidth(240);
    if (!tip.isEmpty()) box->setToolTip(tip);
    return box;
}

QLineEdit* line(const QString& text, int width, const QString& tip, QWidget* parent) {
    auto* box = new QLineEdit(text, parent);
    box->setMinimumWidth(width);
    if (!tip.isEmpty()) box->setToolTip(tip);
    return box;
}

template <class Table>
QStringList labels_of(const Table& table) {
    QStringList labels;
    for (const auto& [key, label] : table)
        labels << qs(label);
    return labels;
}

QStringList capture_labels() {
    QStringList labels;
    for (const auto& [key, label] : screencap::AVAILABLE_METHODS)
        labels << QString::fromStdString(label);
    return labels;
}

std::optional<QString> capture_label(const std::string& key) {
    for (const auto& [k, label] : screencap::AVAILABLE_METHODS)
        if (k == key) return QString::fromStdString(label);
    return std::nullopt;
}

std::optional<std::string> capture_key(const QString& label) {
    for (const auto& [key, l] : screencap::AVAILABLE_METHODS)
        if (QString::fromStdString(l) == label) return key;
    return std::nullopt;
}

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
    switches_.clear();
    clicks_.clear();
    timing_.clear();
    combat_.clear();
    ocr_.clear();
    shown_lists_.clear();
    unattended_.clear();
    operator_boxes_.clear();
    event_boxes_.clear();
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

void SettingsPage::show_document() {
    const int scrolled = verticalScrollBar()->value();
    build_editors();
    verticalScrollBar()->setValue(scrolled);
    holding_saves_ = false;
}

void SettingsPage::build_platform() {
    auto doc = cfg_.data();
    auto* section = new SettingsSection(QStringLiteral("平台与运行"), container_);
    container_->layout()->addWidget(section);

    const auto mode = page_value<std::string>(*doc, keys::MODE);
    // No run reads it: the Run page's target (a window or an adb device) decides.
    const QString mode_tip = QStringLiteral(
        "仅作记录，不影响运行：运行的目标由首页选择（游戏窗口或 ADB 设备），输入和捕获方式见下方");
    cb_mode_ = combo(labels_of(MODE_DISPLAY), qs(lookup(MODE_DISPLAY, mode).value_or("PC端/云游戏")),
                     mode_tip, section);
    section->add(QStringLiteral("运行平台"), cb_mode_, mode_tip);

    const auto [input, capture] = shown_methods(*doc);
    cb_input_ =
        combo(labels_of(INPUT_BACKEND_DISPLAY),
              qs(lookup(INPUT_BACKEND_DISPLAY, input).value_or("PostMessage (后台推荐)")), {}, section);
    section->add(QStringLiteral("输入方式"), cb_input_);

    cb_capture_ = combo(capture_labels(), capture_label(capture).value_or(QString()),
                        QStringLiteral("FramePool: 后台/遮挡可截 (Win10 1903+)\nPrintWindow: 后台/遮挡可截, "
                                       "部分画面可能黑屏\n自动(DXGI): 最快, 仅前台"),
                        section);
    section->add(QStringLiteral("捕获方式"), cb_capture_, QStringLiteral("屏幕捕获后端"));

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
        auto* sw = new SwitchButton(page_value<bool>(*doc, row.key), section);
        switches_.emplace_back(row.key.text(), sw);
        section->add(QString::fromUtf8(row.label), sw, QString::fromUtf8(row.tip));
    }
}

void SettingsPage::build_rooms() {
    auto* section = new SettingsSection(QStringLiteral("路线优先级（上为优先，下为兜底）"), container_);
    container_->layout()->addWidget(section);
    std::vector<std::string> rooms;
    // A stored list shows its names and skips anything else in it.
    auto shown = settings::stored(*cfg_.data(), keys::ROOM_PRIORITY);
    if (!shown || !shown->is_array()) shown = settings::default_of(keys::ROOM_PRIORITY, Reader::SettingsPage);
    for (const auto& name : *shown)
        if (name.is_string()) rooms.push_back(name.get<std::string>());
    room_list_ = new QListWidget(section);
    room_list_->setFixedHeight(180);
    room_list_->setMaximumWidth(320);
    room_list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (const auto& name : rooms) {
        auto* item = new QListWidgetItem(room_text(name), room_list_);
        item->setData(Qt::UserRole, QString::fromStdString(name));
    }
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
    auto* box = new QLineEdit(text, container_);
    box->setFixedWidth(78);
    box->setAlignment(Qt::AlignCenter);
    return box;
}

void SettingsPage::build_clicks() {
    auto* section = new SettingsSection(QStringLiteral("点击坐标（基于 1920×1080）"), container_);
    container_->layout()->addWidget(section);
    const auto points = settings::stored(*cfg_.data(), keys::CLICK_POINTS);
    if (!points || !points->is_object()) return;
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
        std::vector<QLineEdit*> boxes;
        for (std::size_t i = 0; i < (four ? 4u : 2u); ++i) {
            std::optional<Json> element;
            if (value.is_array() && i < value.size()) element = value[i];
            auto* box = coordinate_box(element ? value_text(element) : QStringLiteral("0"));
            row->addWidget(box);
            boxes.push_back(box);
        }
        row->addStretch();
        section->add(QString::fromStdString(label), row, QString::fromStdString(tip));
        clicks_.emplace_back(name, boxes);
    }
}

void SettingsPage::build_timing() {
    auto doc = cfg_.data();
    auto* section = new SettingsSection(QStringLiteral("延时与战斗"), container_);
    container_->layout()->addWidget(section);
    auto add_rows = [&](const auto& fields, const char* object, auto& boxes) {
        for (const auto& field : fields) {
            const auto key = std::string(field.key);
            const auto shown = settings::shown(*doc, settings::Key{object, field.key}, Reader::SettingsPage);
            auto* box = new QLineEdit(value_text(shown), section);
            box->setMinimumWidth(130);
            box->setMaximumWidth(150);
            // A field no run reads says so, instead of promising what it would do.
            const settings::Key setting{object, field.key};
            const QString tip = only_this_page_reads(setting) ? unused_tip(setting) : qs(field.tip);
            box->setToolTip(tip);
            section->add(qs(field.label), box, tip);
            boxes.emplace_back(key, box);
        }
    };
    add_rows(TIMING_FIELDS, "timing", timing_);
    add_rows(COMBAT_FIELDS, "combat", combat_);
    section->add_note(
        QStringLiteral("战斗由游戏自带的自动战斗进行：每局最大回合、出牌延时、选目标延时、结束回合延时和"
                       "状态检查重试不被任何运行读取，只保存在配置中。"));
}

void SettingsPage::build_ocr() {
    auto doc = cfg_.data();
    auto* section = new SettingsSection(QStringLiteral("赛季图初始刷取 (OCR)"), container_);
    container_->layout()->addWidget(section);
    section->add_note(QStringLiteral(
        "赛季图初始刷取须在赛季图的入口画面开始（画面上有进入赛季图的按钮，或已在 Buff 选择画面）。"
        "从主界面或零式系统的画面开始时，它不会去玩零式系统，而是在下方的时限内没有到达赛季图就结束运行。"));
    // What the season reroll reads for an absent key is shown, so the first save
    // writes that rather than an empty value.
    const bool global = settings::global_server(*doc);
    auto list_text = [&](const settings::Key& key, QChar separator, auto element_text) {
        const Json shown = settings::shown(*doc, key, Reader::SettingsPage, global).value_or(Json());
        QStringList parts;
        if (shown.is_array())
            for (const auto& v : shown)
                if (auto part = element_text(v)) parts << *part;
        const QString text = parts.join(separator);
        shown_lists_[std::string(key.name)] = {text, shown};
        return text;
    };
    auto keyword_list = [&](const settings::Key& key) {
        return list_text(key, QLatin1Char(','), [](const Json& v) { return std::optional(value_text(v)); });
    };
    auto text = [&](const settings::Key& key) {
        return QString::fromStdString(page_value<std::string>(*doc, key));
    };

    auto* entry = line(keyword_list(keys::OCR_ENTRY_KEYWORDS), 280,
                       QStringLiteral("入口关键词，逗号分隔，命中其一即进入；留空视为手动"), section);
    section->add(QStringLiteral("入口关键词"), entry);
    auto* keyword = line(text(keys::OCR_KEYWORD), 280,
                         QStringLiteral("Buff 目标关键词，识别到即停止；支持子串匹配"), section);
    section->add(QStringLiteral("Buff 目标关键词"), keyword);

    auto region = settings::shown(*doc, keys::OCR_BUFF_REGION, Reader::SettingsPage).value_or(Json());
    auto* region_row = new QHBoxLayout;
    region_row->setSpacing(6);
    for (std::size_t i = 0; i < 4; ++i) {
        std::optional<Json> element;
        if (region.is_array() && i < region.size()) element = region[i];
        region_[i] = coordinate_box(element ? value_text(element) : QStringLiteral("0"));
        region_row->addWidget(region_[i]);
    }
    region_row->addStretch();
    const QString region_tip = QStringLiteral(
        "Buff 扫描区域 [x, y, 宽, 高]（基于 1920×1080）：赛季图初始刷取只在此区域内识别 Buff 文字；"
        "整个画面为 [0, 0, 1920, 1080]");
    for (auto* box : region_)
        box->setToolTip(region_tip);
    section->add(QStringLiteral("Buff 选择区域 [x,y,w,h]"), region_row, region_tip);

    auto* exits = line(keyword_list(keys::OCR_EXIT_KEYWORDS), 280,
                       QStringLiteral("退出关键词，逗号分隔，命中其一即退出"), section);
    section->add(QStringLiteral("退出关键词"), exits);

    const QString pairs = list_text(
        keys::OCR_EXIT_KEYWORD_OFFSETS, QLatin1Char(';'), [](const Json& pair) -> std::optional<QString> {
            if (!pair.is_array() || pair.size() != 2) return std::nullopt;
            return QStringLiteral("%1,%2").arg(value_text(pair[0]), value_text(pair[1]));
        });
    auto* offset_box = line(pairs, 280, QStringLiteral("偏移格式: x,y 用 ; 分隔，如 0,-20;0,0"), section);
    section->add(QStringLiteral("退出关键词偏移"), offset_box);

    // No run reads it: the Zero System takes its first buff at "Buff 选择区域".
    auto* buff_ocr = line(text(keys::OCR_BUFF_OCR_KEYWORD), 320,
                          QStringLiteral("不被任何运行读取：零式系统按点击坐标「Buff 选择区域」选择 Buff，"
                                         "不识别 Buff 文字"),
                          section);
    section->add(QStringLiteral("Buff OCR 关键词"), buff_ocr);

    cb_ocr_backend_ =
        combo({QStringLiteral("windows"), QStringLiteral("paddle")},
              QString::fromStdString(page_value<std::string>(*doc, keys::OCR_BACKEND)),
              QStringLiteral("windows = 系统自带 OCR(快)\npaddle = PaddleOCR 离线(更准)"), section);
    section->add(QStringLiteral("OCR 后端"), cb_ocr_backend_);

    const QString bound_tip = QStringLiteral(
        "这么多秒内一次也没有到达赛季图（入口或退出按钮、赛季图画面）即结束运行；0 为不限，推荐 60");
    auto* bound = line(value_text(settings::shown(*doc, keys::OCR_SEASON_MAP_SECONDS, Reader::SettingsPage)),
                       130, bound_tip, section);
    bound->setMaximumWidth(150);
    section->add(QStringLiteral("未到达赛季图时限 (秒)"), bound, bound_tip);

    ocr_ = {{"entry_keywords", entry},      {"keyword", keyword},
            {"exit_keywords", exits},       {"exit_keyword_offsets", offset_box},
            {"buff_ocr_keyword", buff_ocr}, {"season_map_seconds", bound}};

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
    for (auto* box : {cb_mode_, cb_input_, cb_capture_, cb_ocr_backend_})
        connect(box, &QComboBox::currentTextChanged, this, &SettingsPage::save);
    for (const auto& [key, sw] : switches_)
        connect(sw, &SwitchButton::toggled, this, &SettingsPage::save);
    std::vector<QLineEdit*> boxes;
    for (const auto& [key, box] : ocr_)
        boxes.push_back(box);
    for (auto* box : region_)
        boxes.push_back(box);
    for (const auto& [name, row] : clicks_)
        boxes.insert(boxes.end(), row.begin(), row.end());
    for (const auto& [key, box] : timing_)
        boxes.push_back(box);
    for (const auto& [key, box] : combat_)
        boxes.push_back(box);
    for (const auto& [key, box] : unattended_)
        boxes.push_back(box);
    for (auto* box : boxes)
        connect(box, &QLineEdit::editingFinished, this, &SettingsPage::save);
    connect_operator_autosave();
    connect_status_page_autosave();
    guard_number_boxes();
}

void SettingsPage::guard_number_boxes() {
    // Connected after the save, so a box shows what its save stored.
    auto stored = [this](KeyPath path, std::optional<std::size_t> element = std::nullopt) {
        return [this, path = std::move(path), element] {
            auto value = cfg_.data()->find(path);
            if (value && element)
                value = value->is_array() && *element < value->size()
                            ? std::optional<Json>((*value)[*element])
                            : std::nullopt;
            return value_text(value);
        };
    };
    auto may_restore = [this] { return !holding_saves_; };
    auto coordinate = [](const QString& text) { return read_real(text).has_value(); };
    auto real = [](const QString& text) { return read_real(text).has_value(); };
    auto whole = [](const QString& text) { return read_whole(text).has_value(); };
    for (const auto& [name, row] : clicks_)
        for (std::size_t i = 0; i < row.size(); ++i)
            guard_number_box(row[i], coordinate, stored({"click_points", name}, i), may_restore);
    for (std::size_t i = 0; i < region_.size(); ++i)
        guard_number_box(region_[i], coordinate, stored({"ocr", "buff_region"}, i), may_restore);
    // After the number guards, which clear their marks when editing ends.
    // The four boxes are one value: a change in any of them checks all four.
    std::vector<std::function<void()>> region_checks;
    for (auto* box : region_)
        region_checks.push_back(
            guard_refused_box(box, [this](const QString&) { return region_refusal(region_); }));
    for (auto* box : region_)
        for (const auto& check : region_checks) {
            connect(box, &QLineEdit::textChanged, box, check);
            connect(box, &QLineEdit::editingFinished, box, check);
        }
    if (auto* bound = ocr_box("season_map_seconds"))
        guard_number_box(
            bound, [](const QString& text) { return read_seconds(text).has_value(); },
            stored({"ocr", "season_map_seconds"}), may_restore);
    for (const auto& [key, box] : timing_)
        guard_number_box(box, real, stored({"timing", key}), may_restore);
    for (const auto& [key, box] : combat_)
        guard_number_box(box, key.find("max_turns") != std::string::npos ? whole : real,
                         stored({"combat", key}), may_restore);
    guard_unattended_numbers([&stored](KeyPath path) { return stored(std::move(path)); }, may_restore);
}

void SettingsPage::move_room(int delta) {
    const int row = room_list_->currentRow();
    if (row < 0 || !room_list_->currentItem() || !room_list_->currentItem()->isSelected()) return;
    const int target = row + delta;
    if (target < 0 || target >= room_list_->count()) return;
    auto* item = room_list_->takeItem(row);
    room_list_->insertItem(target, item);
    room_list_->setCurrentRow(target);
    save();
}

void SettingsPage::sync_methods() {
    auto doc = cfg_.data();
    const auto [input, capture] = shown_methods(*doc);
    if (auto label = lookup(INPUT_BACKEND_DISPLAY, input)) {
        QSignalBlocker block(cb_input_);
        cb_input_->setCurrentText(qs(*label));
    }
    if (auto label = capture_label(capture)) {
        QSignalBlocker block(cb_capture_);
        cb_capture_->setCurrentText(*label);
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
    // A combo without a known label writes the key's default.
    const auto key_or_default = [](std::optional<std::string_view> key, const settings::Key& setting) {
        return key ? std::string(*key) : settings::default_value<std::string>(setting, Reader::SettingsPage);
    };
    const std::string mode =
        key_or_default(reverse_lookup(MODE_DISPLAY, cb_mode_->currentText().toStdString()), keys::MODE);
    const std::string input = key_or_default(
        reverse_lookup(INPUT_BACKEND_DISPLAY, cb_input_->currentText().toStdString()), keys::INPUT_BACKEND);
    const std::string capture = key_or_default(capture_key(cb_capture_->currentText()), keys::CAPTURE_METHOD);

    cfg_.data()->write([&](Json& data) {
        auto object = [](Json& parent, const char* key) -> Json& {
            if (!parent.contains(key) || !parent[key].is_object()) parent[key] = Json::object();
            return parent[key];
        };
        Json& game = object(data, "game");
        game["mode"] = std::string(mode);
        game["input_backend"] = std::string(input);
        game["capture_method"] = capture;
        auto state = [&](const char* key) {
            for (const auto& [k, sw] : switches_)
                if (k == key) return sw->isChecked();
            return false;
        };
        game["retreat_on_first_floor"] = state("game.retreat_on_first_floor");
        game["prevent_lock"] = state("game.prevent_lock");
        object(data, "debug")["keep_mouse"] = state("debug.keep_mouse");
        data["codex_use_btn1"] = state("codex_use_btn1");

        Json rooms = Json::array();
        for (int i = 0; i < room_list_->count(); ++i)
            rooms.push_back(room_list_->item(i)->data(Qt::UserRole).toString().toStdString());
        data["room_priority"] = rooms;

        Json& clicks = object(data, "click_points");
        for (const auto& [name, boxes] : clicks_) {
            Json values = Json::array();
            for (auto* box : boxes)
                values.push_back(to_int(box->text()));
            clicks[name] = values;
        }

        Json& timing = object(data, "timing");
        for (const auto& [key, box] : timing_)
            if (auto value = read_real(box->text())) timing[key] = *value;
        Json& combat = object(data, "combat");
        for (const auto& [key, box] : combat_) {
            if (key.find("max_turns") != std::string::npos) {
                if (auto value = read_whole(box->text())) combat[key] = *value;
            } else if (auto value = read_real(box->text())) {
                combat[key] = *value;
            }
        }

        Json& ocr = object(data, "ocr");
        auto box_text = [&](const char* key) {
            for (const auto& [k, box] : ocr_)
                if (k == key) return box->text();
            return QString();
        };
        // A list box still showing what it showed at build writes that value back.
        auto as_shown = [&](const char* key) -> std::optional<Json> {
            const auto it = shown_lists_.find(key);
            if (it == shown_lists_.end() || box_text(key) != it->second.first) return std::nullopt;
            return it->second.second;
        };
        auto keywords = [&](const char* key) {
            if (auto shown = as_shown(key)) return *shown;
            Json list = Json::array();
            for (const auto& word : split_keywords(box_text(key)))
                list.push_back(word.toStdString());
            return list;
        };
        ocr["entry_keywords"] = keywords("entry_keywords");
        ocr["keyword"] = box_text("keyword").toStdString();
        ocr["exit_keywords"] = keywords("exit_keywords");
        Json region = Json::array();
        for (auto* box : region_)
            region.push_back(to_int(box->text()));
        ocr["buff_region"] = region;
        ocr["buff_ocr_keyword"] = box_text("buff_ocr_keyword").toStdString();
        ocr["backend"] = cb_ocr_backend_->currentText().toStdString();
        Json offsets = Json::array();
        for (const auto& [x, y] : parse_offsets(box_text("exit_keyword_offsets")))
            offsets.push_back(Json::array({x, y}));
        ocr["exit_keyword_offsets"] = offsets;
        // Text that is not a number of seconds leaves the stored value as it was.
        if (auto seconds = read_seconds(box_text("season_map_seconds"))) ocr["season_map_seconds"] = *seconds;
        write_unattended(data);
        write_operator(data);
        write_status_page(data);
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
    for (const auto& [n, boxes] : clicks_)
        if (n == name) return boxes;
    return {};
}

QLineEdit* SettingsPage::timing_box(const std::string& key) const {
    for (const auto& [k, box] : timing_)
        if (k == key) return box;
    return nullptr;
}

QLineEdit* SettingsPage::combat_box(const std::string& key) const {
    for (const auto& [k, box] : combat_)
        if (k == key) return box;
    return nullptr;
}

QLineEdit* SettingsPage::ocr_box(const std::string& key) const {
    for (const auto& [k, box] : ocr_)
        if (k == key) return box;
    return nullptr;
}

SwitchButton* SettingsPage::switch_of(const std::string& key) const {
    for (const auto& [k, sw] : switches_)
        if (k == key) return sw;
    return nullptr;
}

}  // namespace kestrow::gui
