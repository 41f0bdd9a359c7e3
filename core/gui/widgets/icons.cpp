#include "core/gui/widgets/icons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include "core/gui/theme.h"

namespace kestrow::gui {

QString icon_path(Icon icon) {
    static const char* const names[] = {"play",    "pause",  "close", "sync",     "camera",          "delete",
                                        "save",    "up",     "down",  "settings", "developer-tools", "info",
                                        "warning", "success"};
    return QStringLiteral(":/kestrow/gui/assets/icons/%1.svg")
        .arg(QLatin1String(names[static_cast<int>(icon)]));
}

QIcon tinted_icon(Icon icon, const QColor& color, int size) {
    QSvgRenderer renderer(icon_path(icon));
    QIcon result;
    // Two device pixel ratios so the icon stays sharp on scaled screens.
    for (int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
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
