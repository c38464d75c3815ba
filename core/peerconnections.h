#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

// The program's own TCP connections, seen from the kernel (Linux; elsewhere
// none are found). The network layer reads an answer header whole before it
// says anything of it, and an abort waits for it: a connection fed without
// end is only let go by cutting it here.
namespace Sockets {

// A connected TCP socket of this process.
struct PeerConnection
{
    int fd = -1;
    QHostAddress peer;
    quint16 port = 0;
    int waiting = 0;       // unread bytes in the kernel
    quint64 received = 0;  // bytes the connection has brought in all
};

// The connections of this process to `port` (`onlyFd`: that descriptor
// alone).
QList<PeerConnection> connectionsTo(quint16 port, int onlyFd = -1);

// Closes the connection on `fd` (reset, its bytes unread) while the number
// stays the network layer's, which meets a socket that was never connected
// and closes it as a failed one.
bool cutConnection(int fd);

// Cuts those of `candidates` that lead to one of `addresses` and still
// have bytes waiting. Returns how many were cut.
int cutConnections(const QList<PeerConnection> &candidates, const QList<QHostAddress> &addresses);

// Cuts the connections to `host`:`port` that have bytes waiting unread (an
// answer that never ends), once `host` is looked up (in `context`'s thread).
void cutWaitingConnections(const QString &host, quint16 port, QObject *context);

} // namespace Sockets
