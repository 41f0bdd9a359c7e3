#include "tests/integration/ocr/text_scenes.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <opencv2/imgproc.hpp>

namespace kestrow::ocrtest {

namespace {

// Vertical gradient between two random colours, then noise at three scales, then per-pixel grain.
// All draws come from one seeded generator, so adding, removing or reordering a draw changes the
// pictures that existing seeds give.
cv::Mat textured_background(unsigned seed) {
    cv::RNG rng(seed * 7919u + 17u);
    cv::Mat img(1080, 1920, CV_8UC3);
    const cv::Vec3b top(static_cast<uchar>(40 + rng.uniform(0, 40)),
                        static_cast<uchar>(30 + rng.uniform(0, 30)),
                        static_cast<uchar>(30 + rng.uniform(0, 40)));
    const cv::Vec3b bottom(static_cast<uchar>(70 + rng.uniform(0, 50)),
                           static_cast<uchar>(50 + rng.uniform(0, 40)),
                           static_cast<uchar>(40 + rng.uniform(0, 50)));
    for (int y = 0; y < img.rows; ++y) {
        const double t = static_cast<double>(y) / (img.rows - 1);
        img.row(y).setTo(cv::Vec3b(static_cast<uchar>(top[0] + t * (bottom[0] - top[0])),
                                   static_cast<uchar>(top[1] + t * (bottom[1] - top[1])),
                                   static_cast<uchar>(top[2] + t * (bottom[2] - top[2]))));
    }
    // The noise is summed in floating point because it goes below zero; rounding and clamping to
    // 0..255 happen once, in the final convertTo.
    cv::Mat acc;
    img.convertTo(acc, CV_32FC3);
    for (int cells : {10, 40, 160}) {
        // Small random grids stretched to the full frame give soft blotches: 10 columns by 6 rows
        // make patches about 192 pixels wide, 160 by 91 patches of about 12. The widest ones get
        // the strongest contrast.
        cv::Mat coarse(cells * 9 / 16 + 1, cells, CV_32FC3);
        rng.fill(coarse, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(cells == 10 ? 25 : 12));
        cv::Mat smooth;
        cv::resize(coarse, smooth, img.size(), 0, 0, cv::INTER_CUBIC);
        acc += smooth;
    }
    cv::Mat grain(img.size(), CV_32FC3);
    rng.fill(grain, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(10));
    acc += grain;
    acc.convertTo(img, CV_8UC3);
    return img;
}

QImage to_qimage(const cv::Mat& bgr) {
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    // The QImage made here only borrows rgb's pixels, which are freed on return; copy() gives the
    // result its own.
    return QImage(rgb.data, rgb.cols, rgb.rows, static_cast<int>(rgb.step), QImage::Format_RGB888).copy();
}

cv::Mat to_mat(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    // The view borrows the QImage's lines, which Qt may pad, hence bytesPerLine; cvtColor then
    // writes into a matrix that owns its pixels.
    cv::Mat view(rgb.height(), rgb.width(), CV_8UC3, const_cast<uchar*>(rgb.constBits()),
                 static_cast<std::size_t>(rgb.bytesPerLine()));
    cv::Mat bgr;
    cv::cvtColor(view, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

const QColor kButtonColours[] = {{40, 110, 200}, {200, 120, 30}, {60, 150, 80}, {150, 60, 160}};

}  // namespace

std::vector<std::string> cjk_fonts() {
    static const std::vector<std::string> wanted = {
        "Noto Sans CJK SC", "Noto Serif CJK SC", "WenQuanYi Micro Hei", "AR PL UKai CN", "Noto Sans CJK TC"};
    const QStringList families = QFontDatabase::families();
    std::vector<std::string> found;
    // Keeps the order of the wanted list, not the system's. accuracy_set hands out seeds in this
    // order, so a missing family shifts the seeds of those after it.
    for (const auto& f : wanted)
        if (families.contains(QString::fromStdString(f))) found.push_back(f);
    return found;
}

TextScene render_scene(const std::vector<std::string>& texts, const std::vector<std::string>& fonts,
                       const std::vector<int>& sizes, const std::vector<Style>& styles, unsigned seed) {
    TextScene scene;
    QImage image = to_qimage(textured_background(seed));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const int rows = static_cast<int>((texts.size() + 1) / 2);
    const int row_h = std::max(120, 1000 / std::max(rows, 1));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        DrawnText d;
        d.text = texts[i];
        d.font = fonts[i % fonts.size()];
        d.px = sizes[i % sizes.size()];
        d.style = styles[i % styles.size()];
        QFont font(QString::fromStdString(d.font));
        font.setPixelSize(d.px);
        font.setBold(d.style == Style::Button || d.style == Style::Card);
#ifdef _WIN32
        // Debian's fontconfig hints slightly; Qt's FreeType on Windows would hint fully.
        font.setHintingPreference(QFont::PreferVerticalHinting);
#endif
        p.setFont(font);
        const QFontMetrics metrics(font);
        const QString q = QString::fromStdString(d.text);
        const QRect tight = metrics.tightBoundingRect(q);
        const int col_x = (i % 2 == 0) ? 80 : 1000;
        const int top = 40 + static_cast<int>(i / 2) * row_h;
        const int pad_x = 40, pad_y = std::max(18, d.px / 2);
        const int plate_w = tight.width() + 2 * pad_x, plate_h = metrics.height() + 2 * pad_y;
        const QRect plate(col_x + (i % 3) * 30, top, plate_w, plate_h);
        if (d.style == Style::DarkPanel) {
            p.setPen(QPen(QColor(120, 110, 150), 2));
            p.setBrush(QColor(20, 18, 30, 220));
            p.drawRoundedRect(plate, 10, 10);
        } else if (d.style == Style::Card) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(236, 228, 210));
            p.drawRoundedRect(plate.adjusted(-20, -40, 20, 40), 10, 10);
        } else if (d.style == Style::Button) {
            const QColor c = kButtonColours[(i + seed) % 4];
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawRoundedRect(plate, 16, 16);
            p.setBrush(c.lighter(125));
            p.drawRoundedRect(plate.adjusted(4, 4, -4, -plate_h * 3 / 4), 12, 12);
        }
        const int base_x = plate.x() + pad_x - tight.x();
        const int base_y = plate.y() + pad_y + metrics.ascent();
        p.setPen(d.style == Style::Card   ? QColor(40, 32, 30)
                 : d.style == Style::Bare ? QColor(245, 235, 200)
                                          : QColor(250, 250, 250));
        p.drawText(base_x, base_y, q);
        d.ink = cv::Rect(base_x + tight.x(), base_y + tight.y(), tight.width(), tight.height());
        d.plate =
            d.style == Style::Bare ? d.ink : cv::Rect(plate.x(), plate.y(), plate.width(), plate.height());
        scene.texts.push_back(d);
    }
    p.end();
    scene.frame = to_mat(image);
    return scene;
}

std::vector<TextScene> accuracy_set() {
    const std::vector<std::string> buffs = {"移除2张所选卡牌",
                                            "移除所有诅咒卡牌",
                                            "获得100金币",
                                            "最大生命值提高10",
                                            "选择一张卡牌升级",
                                            "移除2張所選卡牌",
                                            "回合开始时抽1张牌",
                                            "進入賽季地圖",
                                            "战斗胜利后恢复生命",
                                            "商店物品价格降低",
                                            "进入赛季地图",
                                            "返回",
                                            "退出",
                                            "关闭",
                                            "确认",
                                            "ESC",
                                            "M",
                                            "每回合获得1点能量"};
    const std::vector<int> sizes = {28, 36, 44, 32, 40, 52};
    const std::vector<Style> styles = {Style::DarkPanel, Style::Button,    Style::Bare,
                                       Style::Card,      Style::DarkPanel, Style::Button};
    std::vector<TextScene> set;
    const auto fonts = cjk_fonts();
    unsigned seed = 1;
    // With no wanted family installed the loop does not run and the set is empty.
    for (const auto& font : fonts) {
        // Each font gets every text once; the rotation of sizes and styles shifts
        // with the font so every text meets several sizes and styles in the set.
        std::vector<std::string> order = buffs;
        // The first font has seed 1, so its order starts at the second text; each font uses up two
        // seeds, so the next starts at the fourth.
        std::rotate(order.begin(), order.begin() + static_cast<long>(seed % order.size()), order.end());
        for (std::size_t start = 0; start < order.size(); start += 9) {
            const std::vector<std::string> chunk(
                order.begin() + static_cast<long>(start),
                order.begin() + static_cast<long>(std::min(start + 9, order.size())));
            std::vector<int> s = sizes;
            // Sizes and styles both have six entries and are picked by the same index, so without
            // this rotation 28 px would come only with DarkPanel.
            std::rotate(s.begin(), s.begin() + static_cast<long>(seed % s.size()), s.end());
            set.push_back(render_scene(chunk, {font}, s, styles, seed++));
        }
    }
    return set;
}

}  // namespace kestrow::ocrtest
