// The status page of a build without Qt HttpServer (the Windows build of this wave):
// the class is there, and it says that the page was left out.
#include "core/status/status_server.h"

namespace kestrow::status {

struct StatusServer::Impl {};

StatusServer::StatusServer(StatusHooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {}
StatusServer::~StatusServer() = default;

bool StatusServer::available() {
    return false;
}

bool StatusServer::start(const QString&, quint16, const QByteArray&, const std::filesystem::path&,
                         QString* error) {
    if (error) *error = QStringLiteral("此版本未包含状态页");
    return false;
}

void StatusServer::stop() {}

bool StatusServer::running() const {
    return false;
}

}  // namespace kestrow::status
