#include "core/adb/adb_stop.h"

#include <utility>

namespace kestrow::adb {

namespace {
thread_local StopCheck t_check;
}  // namespace

StopScope::StopScope(StopCheck check) : previous_(std::exchange(t_check, std::move(check))) {}

StopScope::~StopScope() {
    t_check = std::move(previous_);
}

bool stop_requested() {
    return t_check && t_check();
}

}  // namespace kestrow::adb
