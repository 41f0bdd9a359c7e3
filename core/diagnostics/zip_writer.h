#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

// A small zip archive writer: deflated members (stored when deflating does not make
// them smaller), UTF-8 names, no zip64 (members and archive under 4 GiB), no
// encryption. Qt has no public zip writer; the deflate stream is the one qCompress
// makes (zlib's, which Qt carries on every platform), without zlib's header and
// trailer, so the program needs nothing beyond Qt Base.
namespace kestrow::diagnostics {

class ZipWriter {
  public:
    // Adds one member; `name` uses "/" between folders.
    void add(const QString& name, const QByteArray& data,
             const QDateTime& modified = QDateTime::currentDateTime());
    // The whole archive.
    QByteArray finish() const;
    std::size_t size() const { return members_.size(); }

  private:
    struct Member {
        QByteArray name;
        quint32 crc = 0;
        quint32 plain_size = 0;
        quint16 method = 0;  // 0 stored, 8 deflated
        quint16 dos_time = 0;
        quint16 dos_date = 0;
        QByteArray body;
    };
    static void put_common(QByteArray& out, const Member& m);
    std::vector<Member> members_;
};

// The CRC-32 that zip uses (polynomial 0xEDB88320).
quint32 crc32(const QByteArray& data);

}  // namespace kestrow::diagnostics
