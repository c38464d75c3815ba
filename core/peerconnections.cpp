#include "peerconnections.h"

#include <QDebug>
#include <QDir>
#include <QHostInfo>

#include <algorithm>
#include <cstddef>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace Sockets {


// The connections of this process to `port` (`onlyFd`: that descriptor
// alone).
QList<PeerConnection> connectionsTo(quint16 port, int onlyFd)
{
    QList<PeerConnection> found;
#ifdef Q_OS_LINUX
    const QStringList fds = onlyFd >= 0 ? QStringList{QString::number(onlyFd)}
                                        : QDir(QStringLiteral("/proc/self/fd"))
                                              .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : fds) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (!ok)
            continue;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
            continue;
        quint16 peerPort = 0;
        if (peer.ss_family == AF_INET)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in &>(peer).sin_port);
        else if (peer.ss_family == AF_INET6)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in6 &>(peer).sin6_port);
        if (peerPort != port)
            continue;
        PeerConnection connection{fd, QHostAddress(reinterpret_cast<const sockaddr *>(&peer)), peerPort};
        if (::ioctl(fd, FIONREAD, &connection.waiting) != 0)
            connection.waiting = 0;
        tcp_info info{};
        socklen_t infoLength = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoLength) == 0
            && infoLength >= socklen_t(offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received))
            connection.received = info.tcpi_bytes_received;
        found.append(connection);
    }
#else
    Q_UNUSED(port)
    Q_UNUSED(onlyFd)
#endif
    return found;
}

// Closes the connection on `fd` (reset, its bytes unread) while the number
// stays the network layer's, which meets a socket that was never connected
// and closes it as a failed one.
bool cutConnection(int fd)
{
#ifdef Q_OS_LINUX
    // Shut first: the socket may outlive its number while another thread
    // still holds it (a poll in progress), and the server would go on
    // sending to it. Shut, it answers the next bytes with a reset.
    ::shutdown(fd, SHUT_RDWR);
    const int blank = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (blank < 0)
        return false;
    const bool cut = ::dup3(blank, fd, O_CLOEXEC) >= 0;
    ::close(blank);
    return cut;
#else
    Q_UNUSED(fd)
    return false;
#endif
}

// Cuts those of `candidates` that lead to one of `addresses` and still
// have bytes waiting. Returns how many were cut.
int cutConnections(const QList<PeerConnection> &candidates, const QList<QHostAddress> &addresses)
{
    int count = 0;
    for (const PeerConnection &candidate : candidates) {
        const auto matches = [&](const QHostAddress &a) { return a.isEqual(candidate.peer, QHostAddress::TolerantConversion); };
        if (std::none_of(addresses.cbegin(), addresses.cend(), matches))
            continue;
        // The same connection still, not a descriptor number used again.
        const QList<PeerConnection> now = connectionsTo(candidate.port, candidate.fd);
        if (now.isEmpty() || now.first().peer != candidate.peer || now.first().waiting <= 0)
            continue;
        count += cutConnection(candidate.fd);
    }
    return count;
}


void cutWaitingConnections(const QString &host, quint16 port, QObject *context)
{
    // The candidates are taken now, before a next transfer connects.
    QList<PeerConnection> candidates = connectionsTo(port);
    candidates.removeIf([](const PeerConnection &c) { return c.waiting <= 0; });
    if (candidates.isEmpty())
        return;
    const auto cut = [host, port, candidates](const QList<QHostAddress> &addresses) {
        qDebug().noquote() << "connections of the dropped transfer cut:" << cutConnections(candidates, addresses)
                           << "to" << host << port;
    };
    QHostAddress literal;
    if (literal.setAddress(host))
        cut({literal});
    else
        QHostInfo::lookupHost(host, context, [cut](const QHostInfo &info) { cut(info.addresses()); });
}

} // namespace Sockets
