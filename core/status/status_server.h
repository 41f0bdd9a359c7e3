#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>

namespace kestrow::status {

// What the status page shows and does, supplied by the window; every hook runs on the
// thread that owns the server (the UI thread).
struct StatusHooks {
    std::function<QJsonObject()> status;    // {"state", "mission", "elapsed", "stats", "target"}
    std::function<QJsonObject()> history;   // {"hours": [24], "durations": [...], "runs": [...]}
    std::function<QByteArray()> frame_png;  // empty: no frame yet
    std::function<QStringList(int)> log_tail;
    std::function<void()> start;
    std::function<void()> pause;
    std::function<void()> stop;
};

// A fresh token: 32 hexadecimal digits from the system's secure random source.
QByteArray generate_token();
// Whether two tokens are equal, in a time that does not depend on where they differ.
bool same_token(const QByteArray& a, const QByteArray& b);

// The optional status page in the browser: a small HTTP server (Qt HttpServer) on one
// address and port that serves one page and its JSON, every request only with the
// token (the query's "token" or the header X-Kestrow-Token). One instance per program
// folder: a lock file there keeps a second program of the same folder from serving it
// too. A build without Qt HttpServer has the class, and start says it was left out.
class StatusServer : public QObject {
    Q_OBJECT

  public:
    explicit StatusServer(StatusHooks hooks, QObject* parent = nullptr);
    ~StatusServer() override;

    // Whether this build has the status page.
    static bool available();

    // Serves on `address`:`port` (0: any free port). False, with the reason in `error`,
    // when the address cannot be used, the port is taken, the folder's lock is held
    // by another program or the page is not built.
    bool start(const QString& address, quint16 port, const QByteArray& token,
               const std::filesystem::path& folder, QString* error);
    void stop();
    bool running() const;
    quint16 port() const { return port_; }

  private:
    struct Impl;
    StatusHooks hooks_;
    std::unique_ptr<Impl> impl_;
    quint16 port_ = 0;
};

}  // namespace kestrow::status
