/*
 * Relays bytes between accepted TCP clients and one server connection per client until a stall is
 * asked for. The constructors start a thread whose context object owns the listener and the
 * sockets; accept() pairs the sockets in a Link, pass() moves the bytes and drop() closes both
 * ends. The link list is touched only in that thread, so a caller either sets an atomic or sends a
 * blocking call there. The destructor tears the sockets down in the thread before it stops it.
 */
#include "StallingProxy.h"

#include <QHostAddress>
#include <QLocalSocket>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <list>

namespace {

struct Link
{
    QPointer<QTcpSocket> client;
    QPointer<QIODevice> server;
    bool stalled = false;
    bool dead = false; // closed; kept in the list, as the sockets' handlers point at it
};

} // namespace

struct StallingProxy::Private
{
    QString unixSocket; // or host and port
    QString host;
    quint16 targetPort = 0;

    QThread thread;
    QObject *context = nullptr; // lives in the thread; owns the server and the sockets
    QTcpServer *listener = nullptr;
    // A std::list, because the handlers keep pointers to its elements and a later push_back must
    // not move them.
    std::list<Link> links;
    quint16 port = 0;

    std::atomic<qint64> budget { -1 }; // server bytes still to pass before the stall; -1: none asked
    // Atomic like the budget, since the caller polls them while the thread writes.
    std::atomic<bool> stallCame { false };
    std::atomic<qint64> passed { 0 };

    // In the thread: every link open now stalls.
    void stallAll()
    {
        for (Link &link : links)
            link.stalled = true;
        // Ends the count, so that connections accepted later pass without a limit.
        budget = -1;
        stallCame = true;
    }

    // A stalled link returns before readAll(), so its bytes are neither read nor passed on. With a
    // budget of 10, a server block of 4 passes and leaves 6; of a next block of 8, the first 6
    // pass and then every link stalls.
    void pass(Link &link, QIODevice *from, QIODevice *to, bool fromServer)
    {
        if (link.stalled || link.dead || !from || !to)
            return;
        QByteArray bytes = from->readAll();
        if (fromServer) {
            const qint64 left = budget.load();
            if (left >= 0 && bytes.size() >= left) {
                bytes.truncate(left);
                to->write(bytes);
                passed += bytes.size();
                stallAll();
                return;
            }
            if (left >= 0)
                budget = left - bytes.size();
            passed += bytes.size();
        } else if (budget.load() == 0) {
            stallAll();
            return;
        }
        to->write(bytes);
    }

    // Either side closing closes the other.
    void drop(Link *link)
    {
        if (link->dead)
            return;
        link->dead = true;
        for (QIODevice *device : { static_cast<QIODevice *>(link->client.data()), link->server.data() }) {
            if (device) {
                // Cut before close(), which can emit disconnected and call back into drop().
                QObject::disconnect(device, nullptr, context, nullptr);
                device->close();
                // Not deleted at once, since drop() may be running inside this socket's own
                // signal.
                device->deleteLater();
            }
        }
    }

    void accept()
    {
        while (QTcpSocket *client = listener->nextPendingConnection()) {
            client->setParent(context);
            links.push_back(Link { client, nullptr, false });
            Link *link = &links.back();
            QIODevice *server = nullptr;
            if (!unixSocket.isEmpty()) {
                auto *local = new QLocalSocket(context);
                QObject::connect(local, &QLocalSocket::disconnected, context, [this, link] { drop(link); });
                local->connectToServer(unixSocket);
                // Blocks the proxy's thread, so other links wait too, for up to 5 seconds.
                if (!local->waitForConnected(5000)) {
                    drop(link);
                    continue;
                }
                server = local;
            } else {
                auto *tcp = new QTcpSocket(context);
                QObject::connect(tcp, &QTcpSocket::disconnected, context, [this, link] { drop(link); });
                tcp->connectToHost(host, targetPort);
                if (!tcp->waitForConnected(5000)) {
                    drop(link);
                    continue;
                }
                server = tcp;
            }
            link->server = server;
            QObject::connect(client, &QTcpSocket::readyRead, context,
                [this, link] { pass(*link, link->client, link->server, false); });
            QObject::connect(server, &QIODevice::readyRead, context,
                [this, link] { pass(*link, link->server, link->client, true); });
            QObject::connect(client, &QTcpSocket::disconnected, context, [this, link] { drop(link); });
            // What came before the link was made.
            pass(*link, client, server, false);
        }
    }

    void start()
    {
        context = new QObject;
        // Moved before the thread starts, so what is created in calls to it lives in that thread.
        context->moveToThread(&thread);
        thread.start();
        // Blocks until listen() has been tried, so port is settled when the constructor returns;
        // it stays 0 on failure, which is what listening() tests.
        QMetaObject::invokeMethod(
            context,
            [this] {
                listener = new QTcpServer(context);
                QObject::connect(listener, &QTcpServer::newConnection, context, [this] { accept(); });
                if (listener->listen(QHostAddress::LocalHost, 0))
                    port = listener->serverPort();
            },
            Qt::BlockingQueuedConnection);
    }
};

StallingProxy::StallingProxy(const QString &unixSocket)
    : d(std::make_unique<Private>())
{
    d->unixSocket = unixSocket;
    d->start();
}

StallingProxy::StallingProxy(const QString &host, quint16 port)
    : d(std::make_unique<Private>())
{
    d->host = host;
    d->targetPort = port;
    d->start();
}

StallingProxy::~StallingProxy()
{
    // Sockets must be deleted in the thread they live in, and its event loop must still run for
    // this call; hence quit() comes after.
    QMetaObject::invokeMethod(
        d->context,
        [this] {
            d->links.clear();
            delete d->context; // the listener and every socket with it
            d->context = nullptr;
        },
        Qt::BlockingQueuedConnection);
    d->thread.quit();
    d->thread.wait();
}

bool StallingProxy::listening() const
{
    return d->port != 0;
}

quint16 StallingProxy::port() const
{
    return d->port;
}

void StallingProxy::stallAfter(qint64 bytes)
{
    // Cleared before the budget is set; the other way round, a stall that came in between would be
    // wiped out.
    d->stallCame = false;
    if (bytes > 0) {
        d->budget = bytes;
        return;
    }
    QMetaObject::invokeMethod(
        d->context, [this] { d->stallAll(); }, Qt::BlockingQueuedConnection);
}

bool StallingProxy::stalled() const
{
    return d->stallCame;
}

qint64 StallingProxy::serverBytes() const
{
    return d->passed;
}
