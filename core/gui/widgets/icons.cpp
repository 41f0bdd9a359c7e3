#include "core/gui/widgets/icons.h"

#include <QPainter>
#include <QPixmap>
#ifdef KESTROW_GUI_PNG_ASSETS
#include <QImage>
#else
#include <QSvgRenderer>
#endif

#include "core/gui/theme.h"

namespace kestrow::gui {

QString icon_path(Icon icon) {
    static const char* const names[] = {"play",    "pause",  "close", "sync",     "camera",          "delete",
                                        "save",    "up",     "down",  "settings", "developer-tools", "info",
                                        "warning", "success"};
#ifdef KESTROW_GUI_PNG_ASSETS
    return QStringLiteral(":/kestrow/gui/assets/icons/%1.png")
#else
    return QStringLiteral(":/kestrow/gui/assets/icons/%1.svg")
#endif
        .arg(QLatin1String(names[static_cast<int>(icon)]));
}

QIcon tinted_icon(Icon icon, const QColor& color, int size) {
#ifdef KESTROW_GUI_PNG_ASSETS
    // Rendered from the SVG at build time, at twice the default size.
    const QImage picture(icon_path(icon));
    const auto draw = [&picture](QPainter& painter, const QRect& area) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(area, picture);
    };
#else
    QSvgRenderer renderer(icon_path(icon));
    const auto draw = [&renderer](QPainter& painter, const QRect&) { renderer.render(&painter); };
#endif
    QIcon result;
    // Two device pixel ratios so the icon stays sharp on scaled screens.
    for (int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter, pixmap.rect());
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
        painter.end();
        pixmap.setDevicePixelRatio(scale);
        result.addPixmap(pixmap);
    }
    return result;
}

QIcon plain_icon(Icon icon) {
    return tinted_icon(icon, QColor(Palette::TEXT));
}

}  // namespace kestrow::gui
