/*
 * Holds the process-wide platform in two slots, an installed one that wins and a native one made
 * on demand. One mutex guards both. Clearing the installed slot uncovers the native object, which
 * is kept once made.
 */
#include "core/platform/platform.h"

#include <mutex>

namespace kestrow::platform {

// Defined by the implementation built for this OS.
std::shared_ptr<Platform> make_native_platform();

namespace {

std::mutex& registry_mutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<Platform>& installed() {
    static std::shared_ptr<Platform> platform;
    return platform;
}
std::shared_ptr<Platform>& native() {
    static std::shared_ptr<Platform> platform;
    return platform;
}

}  // namespace

std::shared_ptr<Platform> current() {
    std::lock_guard lock(registry_mutex());
    if (installed()) return installed();
    // Runs under the non-recursive lock, so make_native_platform must not call current() or
    // install().
    if (!native()) native() = make_native_platform();
    return native();
}

std::shared_ptr<Platform> install(std::shared_ptr<Platform> platform) {
    std::lock_guard lock(registry_mutex());
    auto previous = std::move(installed());
    installed() = std::move(platform);
    return previous;
}

}  // namespace kestrow::platform
