// Renders packaging/app_icon.svg into the program's icon files: app_icon.png (256 px,
// for the Qt resources and Linux) and app_icon.ico (16 to 256 px, for Windows).
// Run by packaging/make-icon; not part of the program.
//
// With --png SIZE it renders one SVG picture into one PNG of that size: a build whose
// target has no Qt Svg (the Windows one) compiles the window's icons in as pictures
// rendered at build time by the host's Qt.
#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

QImage render(QSvgRenderer& svg, int size) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    return image;
}

QByteArray png_of(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void put16(QByteArray& out, quint16 v) {
    v = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&v), 2);
}
void put32(QByteArray& out, quint32 v) {
    v = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&v), 4);
}

// An ICO file whose images are PNG-compressed (Windows Vista and later read them):
// a 6-byte header, a 16-byte entry per image, then the images.
QByteArray ico_of(const std::vector<QImage>& images) {
    std::vector<QByteArray> pngs;
    for (const auto& image : images)
        pngs.push_back(png_of(image));
    QByteArray out;
    put16(out, 0);  // reserved
    put16(out, 1);  // type: icon
    put16(out, static_cast<quint16>(images.size()));
    quint32 offset = 6 + 16 * static_cast<quint32>(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = images[i].width();
        out.append(static_cast<char>(size >= 256 ? 0 : size));  // 0 means 256
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append(char(0));  // no palette
        out.append(char(0));  // reserved
        put16(out, 1);        // colour planes
        put16(out, 32);       // bits per pixel
        put32(out, static_cast<quint32>(pngs[i].size()));
        put32(out, offset);
        offset += static_cast<quint32>(pngs[i].size());
    }
    for (const auto& png : pngs)
        out.append(png);
    return out;
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

int render_one_png(const char* size_text, const char* source, const char* output) {
    const int size = std::atoi(size_text);
    QSvgRenderer svg(QString::fromLocal8Bit(source));
    if (size <= 0 || !svg.isValid()) {
        std::fprintf(stderr, "cannot render %s at size %s\n", source, size_text);
        return 1;
    }
    if (!write(QString::fromLocal8Bit(output), png_of(render(svg, size)))) {
        std::fprintf(stderr, "cannot write %s\n", output);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc == 5 && std::strcmp(argv[1], "--png") == 0) return render_one_png(argv[2], argv[3], argv[4]);
    if (argc != 3) {
        std::fprintf(stderr,
                     "usage: kestrow_icon_tool SOURCE.svg OUTPUT_FOLDER\n"
                     "       kestrow_icon_tool --png SIZE SOURCE.svg OUTPUT.png\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QString folder = QString::fromLocal8Bit(argv[2]);
    std::vector<QImage> sizes;
    for (int size : {16, 24, 32, 48, 64, 256})
        sizes.push_back(render(svg, size));
    if (!write(folder + "/app_icon.png", png_of(sizes.back())) ||
        !write(folder + "/app_icon.ico", ico_of(sizes))) {
        std::fprintf(stderr, "cannot write the icon files in %s\n", argv[2]);
        return 1;
    }
    return 0;
}
