#include "core/diagnostics/zip_writer.h"

#include <array>

namespace kestrow::diagnostics {

namespace {

void put16(QByteArray& out, quint16 v) {
    out.append(static_cast<char>(v & 0xff));
    out.append(static_cast<char>((v >> 8) & 0xff));
}
void put32(QByteArray& out, quint32 v) {
    put16(out, static_cast<quint16>(v & 0xffff));
    put16(out, static_cast<quint16>(v >> 16));
}

// Raw deflate: qCompress gives a 4-byte big-endian length, then a zlib stream (a
// 2-byte header, the deflate data, a 4-byte Adler-32); zip wants the deflate data.
QByteArray raw_deflate(const QByteArray& data) {
    const QByteArray z = qCompress(data, 9);
    if (z.size() < 4 + 2 + 4) return {};
    return z.mid(6, z.size() - 6 - 4);
}

constexpr quint16 kUtf8Names = 1 << 11;

}  // namespace

// The fields the local header and the central directory share, from "version needed"
// to the name's length.
void ZipWriter::put_common(QByteArray& out, const Member& m) {
    put16(out, 20);  // version needed: 2.0 (deflate)
    put16(out, kUtf8Names);
    put16(out, m.method);
    put16(out, m.dos_time);
    put16(out, m.dos_date);
    put32(out, m.crc);
    put32(out, static_cast<quint32>(m.body.size()));
    put32(out, m.plain_size);
    put16(out, static_cast<quint16>(m.name.size()));
}

quint32 crc32(const QByteArray& data) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 c = 0xffffffffu;
    for (char byte : data)
        c = table[(c ^ static_cast<quint8>(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

void ZipWriter::add(const QString& name, const QByteArray& data, const QDateTime& modified) {
    Member m;
    m.name = name.toUtf8();
    m.crc = crc32(data);
    m.plain_size = static_cast<quint32>(data.size());
    QByteArray deflated = data.isEmpty() ? QByteArray() : raw_deflate(data);
    if (!deflated.isEmpty() && deflated.size() < data.size()) {
        m.method = 8;
        m.body = std::move(deflated);
    } else {
        m.body = data;
    }
    // MS-DOS time: two-second steps, years from 1980.
    const QDateTime local = modified.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    m.dos_time = static_cast<quint16>((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    m.dos_date = static_cast<quint16>((std::max(d.year(), 1980) - 1980) << 9 | d.month() << 5 | d.day());
    members_.push_back(std::move(m));
}

QByteArray ZipWriter::finish() const {
    QByteArray out;
    std::vector<quint32> offsets;
    for (const Member& m : members_) {
        offsets.push_back(static_cast<quint32>(out.size()));
        put32(out, 0x04034b50);  // local file header
        put_common(out, m);
        put16(out, 0);  // no extra field
        out.append(m.name);
        out.append(m.body);
    }
    const auto directory_start = static_cast<quint32>(out.size());
    for (std::size_t i = 0; i < members_.size(); ++i) {
        const Member& m = members_[i];
        put32(out, 0x02014b50);  // central directory entry
        put16(out, 20);          // made by: 2.0
        put_common(out, m);
        put16(out, 0);  // extra
        put16(out, 0);  // comment
        put16(out, 0);  // disk
        put16(out, 0);  // internal attributes
        put32(out, 0);  // external attributes
        put32(out, offsets[i]);
        out.append(m.name);
    }
    const auto directory_size = static_cast<quint32>(out.size()) - directory_start;
    put32(out, 0x06054b50);  // end of central directory
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<quint16>(members_.size()));
    put16(out, static_cast<quint16>(members_.size()));
    put32(out, directory_size);
    put32(out, directory_start);
    put16(out, 0);
    return out;
}

}  // namespace kestrow::diagnostics
