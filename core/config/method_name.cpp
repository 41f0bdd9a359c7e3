/*
 * Decodes the name as UTF-8 so that Qt trims and lower-cases whole characters, not bytes; the
 * fallback is returned exactly as given.
 */
#include "core/config/method_name.h"

#include <QString>

namespace kestrow {

std::string normalize_method_name(std::string_view value, std::string_view fallback) {
    std::string text = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()))
                           .trimmed()
                           .toLower()
                           .toStdString();
    return text.empty() ? std::string(fallback) : text;
}

}  // namespace kestrow
