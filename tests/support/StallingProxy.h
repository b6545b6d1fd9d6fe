#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>

// A TCP proxy on 127.0.0.1 between the program and a test server that, on command, stops
// passing anything either way while it keeps the connections open: what a dropped VPN or a
// sleeping switch does to a link. It runs in a thread of its own, since the program's thread
// is the one that waits. Connections accepted after a stall pass again, so that the next use
// on a new connection works.
class StallingProxy
{
public:
    // Forwards to a unix socket (PostgreSQL's or MariaDB's).
    explicit StallingProxy(const QString &unixSocket);
    // Forwards to a TCP port (Firebird's).
    StallingProxy(const QString &host, quint16 port);
    ~StallingProxy();
    StallingProxy(const StallingProxy &) = delete;
    StallingProxy &operator=(const StallingProxy &) = delete;

    bool listening() const;
    quint16 port() const;

    // The server's next bytes pass up to bytes (over all connections), then every connection
    // open at that moment stalls; 0 stalls them now, before this returns.
    void stallAfter(qint64 bytes);
    // Whether the stall asked for has come.
    bool stalled() const;
    // Server bytes passed since the proxy started.
    qint64 serverBytes() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
