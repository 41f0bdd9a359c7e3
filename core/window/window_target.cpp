/*
 * Joins a target's title and provider label into one line for display.
 */
#include "core/window/window_target.h"

namespace kestrow {

std::string WindowTarget::display() const {
    return title + " \u00b7 " + provider_label;
}

}  // namespace kestrow
