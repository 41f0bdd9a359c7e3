#include <QRandomGenerator>

#include "core/status/status_server.h"

namespace kestrow::status {

QByteArray generate_token() {
    QByteArray bytes(16, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes.toHex();
}

bool same_token(const QByteArray& a, const QByteArray& b) {
    // Every byte of the longer one is looked at, whatever matched before; a length
    // that differs fails only at the end.
    const qsizetype n = std::max(a.size(), b.size());
    unsigned diff = static_cast<unsigned>(a.size() ^ b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
        diff |= static_cast<unsigned>(x ^ y);
    }
    return diff == 0 && !a.isEmpty();
}

}  // namespace kestrow::status
