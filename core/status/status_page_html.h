#pragma once

#include <QByteArray>

namespace kestrow::status {

// The status page itself: one HTML document with its style and script, which reads
// the token from its own address and asks the JSON endpoints every two seconds.
QByteArray status_page_html();

}  // namespace kestrow::status
