/*
 * Paints a scene description into a BGR image. The background is noise seeded from the scene's
 * look, and the elements are drawn over it in list order with a Qt painter that works directly on
 * the image's RGB pixels. Random numbers come from generators seeded with stable text hashes, so
 * the same scene gets the same textures each time. Cards take a separate path, because the caller
 * can ask where their glyphs landed.
 */
#include "tools/gamesim/scene_renderer.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace kestrow::gamesim {
namespace {

// Used when an element names no font of its own.
constexpr const char* kFontFamily = "Noto Sans CJK SC";

// FNV-1a: a stable seed from a text, the same on every platform.
std::uint64_t stable_hash(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    // Bytes are read as unsigned, so the UTF-8 bytes of Chinese text, which lie above 127, hash
    // alike whether char is signed or not. The product wraps at 64 bits by design.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

QColor qcolor(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

// Gradient, soft blotches at a few scales and fine grain. The grain is what keeps
// a template from matching anywhere but on its own screen.
cv::Mat background(const Scene& scene) {
    // The layers below draw from this one generator in turn, so adding or reordering a fill
    // changes every background.
    cv::RNG rng(stable_hash(scene.look));
    cv::Mat img(kSceneHeight, kSceneWidth, CV_8UC3);
    for (int y = 0; y < kSceneHeight; ++y) {
        // Runs from 0 in the top row to 1 in the bottom row. The colour is built blue first, as
        // OpenCV stores it.
        const double t = static_cast<double>(y) / (kSceneHeight - 1);
        const cv::Vec3b c(static_cast<uchar>(scene.sky.b + t * (scene.ground.b - scene.sky.b)),
                          static_cast<uchar>(scene.sky.g + t * (scene.ground.g - scene.sky.g)),
                          static_cast<uchar>(scene.sky.r + t * (scene.ground.r - scene.sky.r)));
        img.row(y).setTo(c);
    }
    cv::Mat acc;
    // The noise is signed and is summed in floating point; the final conversion back to 8 bits
    // clamps to 0..255 just once.
    img.convertTo(acc, CV_32FC3);
    for (int cells : {12, 48}) {
        // A small noise grid is stretched to full size. On a 1920 by 1080 scene, 12 cells across
        // give 7 rows and blotches about 160 px wide; 48 cells give weaker ones of about 40 px.
        cv::Mat coarse(cells * kSceneHeight / kSceneWidth + 1, cells, CV_32FC3);
        rng.fill(coarse, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(cells == 12 ? 22 : 10));
        cv::Mat smooth;
        cv::resize(coarse, smooth, img.size(), 0, 0, cv::INTER_CUBIC);
        acc += smooth;
    }
    cv::Mat grain(img.size(), CV_32FC3);
    rng.fill(grain, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(9));
    cv::GaussianBlur(grain, grain, cv::Size(3, 3), 0.7);
    acc += grain;
    acc.convertTo(img, CV_8UC3);
    return img;
}

QFont font(int px, bool bold = true, const std::string& family = {}) {
    QFont f(family.empty() ? QString(kFontFamily) : QString::fromStdString(family));
    // A size in pixels does not depend on the screen's resolution setting, as a size in points
    // would.
    f.setPixelSize(px);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// Paper: the card's colour with soft blotches and fibre-like grain, different on
// every card, so that text sits on a texture as it does in the game.
QImage paper(const Element& e) {
    // The position is part of the seed, so the same text on another card gets another texture,
    // while drawing the same card again repeats it.
    cv::RNG rng(stable_hash(e.text + "@" + std::to_string(e.rect.x) + "," + std::to_string(e.rect.y)));
    const cv::Size size(e.rect.width, e.rect.height);
    // Channels are in RGB order here, unlike in background(), because the result becomes an RGB888
    // image.
    cv::Mat acc(size, CV_32FC3, cv::Scalar(e.fill.r, e.fill.g, e.fill.b));
    for (int cells : {6, 24}) {
        cv::Mat coarse(cells * size.height / size.width + 2, cells, CV_32FC1);
        rng.fill(coarse, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(cells == 6 ? 9 : 5));
        cv::Mat smooth;
        cv::resize(coarse, smooth, size, 0, 0, cv::INTER_CUBIC);
        cv::Mat tint;
        // The blotches are weaker in green and weakest in blue, so they shift the tone of the
        // paper and not just its brightness.
        cv::merge(std::vector<cv::Mat>{smooth, smooth * 0.9, smooth * 0.7}, tint);
        acc += tint;
    }
    cv::Mat fibres(size, CV_32FC1);
    rng.fill(fibres, cv::RNG::NORMAL, cv::Scalar::all(0), cv::Scalar::all(7));
    // The kernel is 9 wide and 1 high, so it smears the noise along the row only, which gives
    // horizontal fibres.
    cv::GaussianBlur(fibres, fibres, cv::Size(9, 1), 2.5, 0.4);
    cv::Mat grain;
    cv::merge(std::vector<cv::Mat>{fibres, fibres, fibres}, grain);
    acc += grain;
    cv::Mat rgb;
    acc.convertTo(rgb, CV_8UC3);
    // The QImage only points at the pixels of rgb, which are freed on return, so copy() is needed
    // to give it its own.
    return QImage(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step), QImage::Format_RGB888)
        .copy();
}

// A textured card with its text centred on one line; returns where the glyphs were drawn.
cv::Rect draw_card(QPainter& p, const Element& e) {
    const QRectF r(e.rect.x, e.rect.y, e.rect.width, e.rect.height);
    QPainterPath outline;
    outline.addRoundedRect(r, 12, 12);
    p.save();
    // Clipping keeps the square paper image inside the rounded outline; restore() lifts it again
    // before the border and the text.
    p.setClipPath(outline);
    p.drawImage(r.topLeft(), paper(e));
    p.restore();
    p.setPen(QPen(qcolor(e.fill).darker(135), 3));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(1.5, 1.5, -1.5, -1.5), 12, 12);
    const QFont f = font(e.font_px, e.bold, e.font);
    const QFontMetricsF metrics(f);
    const QString text = QString::fromStdString(e.text);
    // The origin is the left end of the baseline. With an ascent of 40 and a descent of 10 it lies
    // 15 px below the card's centre. Text is neither wrapped nor shrunk, so a long one runs past
    // the edges.
    const QPointF origin(r.center().x() - metrics.horizontalAdvance(text) / 2,
                         r.center().y() + (metrics.ascent() - metrics.descent()) / 2);
    p.setPen(qcolor(e.ink));
    p.setFont(f);
    p.drawText(origin, text);
    const QRectF ink = metrics.tightBoundingRect(text).translated(origin);
    if (ink.isEmpty()) return {};
    // Rounds outwards to whole pixels, so the box never cuts into the measured glyph bounds.
    const QRect whole = ink.toAlignedRect();
    return {whole.x(), whole.y(), whole.width(), whole.height()};
}

void draw_element(QPainter& p, const Element& e) {
    const QRectF r(e.rect.x, e.rect.y, e.rect.width, e.rect.height);
    const QColor fill = qcolor(e.fill);
    // The painter keeps the pen of the previous element, which would otherwise outline the next
    // one.
    p.setPen(Qt::NoPen);
    switch (e.kind) {
        case Element::Kind::Panel: {
            p.setBrush(fill);
            p.drawRoundedRect(r, 14, 14);
            p.setPen(QPen(fill.lighter(160), 3));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 12, 12);
            p.setPen(qcolor(e.ink));
            p.setFont(font(e.font_px));
            p.drawText(r.adjusted(10, 10, -10, -10), Qt::AlignHCenter | Qt::AlignTop,
                       QString::fromStdString(e.text));
            break;
        }
        case Element::Kind::Button: {
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            g.setColorAt(0.0, fill.lighter(145));
            g.setColorAt(0.45, fill);
            g.setColorAt(1.0, fill.darker(140));
            p.setBrush(g);
            p.setPen(QPen(fill.darker(200), 4));
            p.drawRoundedRect(r.adjusted(2, 2, -2, -2), 16, 16);
            p.setPen(QColor(0, 0, 0, 110));
            p.setFont(font(e.font_px));
            // The dark copy goes first, 3 px down and to the right, so that the real text covers
            // it and leaves a shadow.
            p.drawText(r.translated(3, 3), Qt::AlignCenter, QString::fromStdString(e.text));
            p.setPen(qcolor(e.ink));
            p.drawText(r, Qt::AlignCenter, QString::fromStdString(e.text));
            break;
        }
        case Element::Kind::Flat: {
            p.setBrush(fill);
            p.drawRoundedRect(r, 12, 12);
            p.setPen(qcolor(e.ink));
            p.setFont(font(e.font_px));
            p.drawText(r, Qt::AlignCenter, QString::fromStdString(e.text));
            break;
        }
        case Element::Kind::Badge: {
            // Without a bar, find() gives npos; substr then takes the whole text as the glyph, and
            // the caption is empty.
            const auto bar = e.text.find('|');
            const QString glyph = QString::fromStdString(e.text.substr(0, bar));
            const QString caption =
                bar == std::string::npos ? QString() : QString::fromStdString(e.text.substr(bar + 1));
            p.setBrush(fill.darker(130));
            p.drawRoundedRect(r, 18, 18);
            // The disc leaves room for the caption below. A 200 by 250 badge gives min(200, 187.5)
            // - 20 = 167.5, hence a glyph of 92 px and a caption of 30 px. Captions never go below
            // 24 px.
            const double d = std::min(r.width(), r.height() * 0.75) - 20;
            const QRectF disc(r.center().x() - d / 2, r.top() + 12, d, d);
            QRadialGradient g(disc.center(), d / 2);
            g.setColorAt(0.0, fill.lighter(150));
            g.setColorAt(1.0, fill);
            p.setBrush(g);
            p.setPen(QPen(fill.lighter(180), 4));
            p.drawEllipse(disc);
            p.setPen(qcolor(e.ink));
            p.setFont(font(static_cast<int>(d * 0.55)));
            p.drawText(disc, Qt::AlignCenter, glyph);
            p.setFont(font(std::max(24, static_cast<int>(r.height() * 0.12))));
            p.drawText(QRectF(r.left(), disc.bottom(), r.width(), r.bottom() - disc.bottom()),
                       Qt::AlignCenter, caption);
            break;
        }
        // The ink box is dropped here; render_scene calls draw_card itself to keep it.
        case Element::Kind::Card:
            draw_card(p, e);
            break;
        case Element::Kind::Text: {
            p.setPen(QColor(0, 0, 0, 140));
            p.setFont(font(e.font_px));
            const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
            p.drawText(r.translated(3, 3), flags, QString::fromStdString(e.text));
            p.setPen(qcolor(e.ink));
            p.drawText(r, flags, QString::fromStdString(e.text));
            break;
        }
    }
}

}  // namespace

// ink_boxes may be null. Otherwise its old content is replaced by one box per element at the same
// index, and elements that are not cards keep an empty box.
cv::Mat render_scene(const Scene& scene, std::vector<cv::Rect>* ink_boxes) {
    cv::Mat bgr = background(scene);
    cv::Mat rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    {
        // The canvas shares its pixels with rgb, so painting changes rgb itself. The inner block
        // ends the painter before rgb is read again.
        QImage canvas(rgb.data, rgb.cols, rgb.rows, static_cast<qsizetype>(rgb.step), QImage::Format_RGB888);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (ink_boxes) ink_boxes->assign(scene.elements.size(), cv::Rect());
        for (std::size_t i = 0; i < scene.elements.size(); ++i) {
            const Element& e = scene.elements[i];
            if (e.kind == Element::Kind::Card) {
                const cv::Rect ink = draw_card(painter, e);
                if (ink_boxes) (*ink_boxes)[i] = ink;
            } else {
                draw_element(painter, e);
            }
        }
    }
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

cv::Mat scale_to(const cv::Mat& frame, cv::Size size) {
    // A clone even when the size already fits, so the caller can change the result without
    // touching the frame.
    if (frame.size() == size) return frame.clone();
    cv::Mat out;
    cv::resize(frame, out, size, 0, 0, cv::INTER_LINEAR);
    return out;
}

std::vector<unsigned char> encode_png(const cv::Mat& frame) {
    std::vector<unsigned char> bytes;
    // PNG is lossless at any level; level 1 trades a larger file for faster encoding.
    cv::imencode(".png", frame, bytes, {cv::IMWRITE_PNG_COMPRESSION, 1});
    return bytes;
}

}  // namespace kestrow::gamesim
