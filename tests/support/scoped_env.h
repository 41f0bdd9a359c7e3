#pragma once

#include <QByteArray>
#include <optional>
#include <string>

#include <QtGlobal>

namespace kestrow::test {

// One environment variable set (or removed) for a scope and put back as it was after it,
// through Qt's calls, which exist on every system (setenv and unsetenv are POSIX only).
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (qEnvironmentVariableIsSet(name)) saved_ = qgetenv(name);
        if (value) {
            qputenv(name, QByteArray::fromStdString(*value));
        } else {
            qunsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (saved_) {
            qputenv(name_, *saved_);
        } else {
            qunsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<QByteArray> saved_;
};

}  // namespace kestrow::test
