// The local relay of RTSP cameras that need a user and password: a VLC
// process reads the camera over TCP and sends an MPEG transport stream to a
// UDP port of this host, which the item's player opens.
#include "mpvobject.h"

#include "programlauncher.h"

#include <QDebug>
#include <QFileInfo>
#include <QProcess>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool udpPortFree(int port)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return true;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<quint16>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return free;
}

} // namespace

QString MpvObject::findVlcPath()
{
    const QString env = QString::fromLocal8Bit(qgetenv("KELVO_VLC_PATH"));
    if (!env.isEmpty() && QFileInfo(env).isFile())
        return env;
    for (const char *path : {"C:/Program Files/VideoLAN/VLC/vlc.exe", "C:/Program Files (x86)/VideoLAN/VLC/vlc.exe"}) {
        if (QFileInfo(QString::fromLatin1(path)).isFile())
            return QString::fromLatin1(path);
    }
    return QStringLiteral("vlc.exe");
}

QString MpvObject::maskedAddress(const QString &address)
{
    const qsizetype scheme = address.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return address;
    const qsizetype hostStart = scheme + 3;
    qsizetype hostEnd = address.indexOf(QLatin1Char('/'), hostStart);
    if (hostEnd < 0)
        hostEnd = address.size();
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'), hostEnd - 1);
    if (at < hostStart)
        return address;
    // Only a password is hidden; a user name alone (or "udp://@host") stays.
    const qsizetype colon = address.indexOf(QLatin1Char(':'), hostStart);
    if (colon < 0 || colon > at)
        return address;
    return address.left(colon) + QStringLiteral(":***") + address.mid(at);
}

int MpvObject::relayPort() const
{
    // The two items of a screen use one pair of ports; a second screen
    // (another instance of the program) finds that pair taken and moves on.
    static int base = 0;
    if (base == 0) {
        for (int b = 9001; b < 9201; b += 2) {
            if (udpPortFree(b) && udpPortFree(b + 1)) {
                base = b;
                break;
            }
        }
        if (base == 0)
            base = 9001;
    }
    return m_instanceName == QLatin1String("2") ? base + 1 : base;
}

QString MpvObject::startVlcRelay(const QString &address)
{
    stopVlcRelay();
    const int port = relayPort();
    const QString local = QStringLiteral("udp://@127.0.0.1:%1").arg(port);
    const QString vlc = findVlcPath();
    const QStringList arguments{QStringLiteral("-I"),
                                QStringLiteral("dummy"),
                                QStringLiteral("--no-osd"),
                                QStringLiteral("--no-video-title-show"),
                                QStringLiteral("--rtsp-tcp"),
                                QStringLiteral("--network-caching=300"),
                                address,
                                QStringLiteral("--sout=#std{access=udp,mux=ts,dst=127.0.0.1:%1}").arg(port),
                                QStringLiteral("--sout-keep")};
    auto *process = new QProcess(this);
    // Nobody reads the relay's words: let them go instead of piling up.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::errorOccurred, this, [this] {
        qWarning().noquote() << logPrefix() << "relais VLC erreur =" << (m_relay ? m_relay->errorString() : QString());
    });
    m_relay = process;
    m_relayPort = port;
    qDebug().noquote() << logPrefix() << "🎥 Relais VLC RTSP ->" << local << "via" << vlc;
    // The address carries the camera's password: the launcher must not log it.
    if (!ProgramLauncher::start(process, vlc, arguments, false)) {
        qWarning().noquote() << logPrefix() << QStringLiteral("❌ VLC non démarré (%1) — relais RTSP impossible. "
                                                             "Définir KELVO_VLC_PATH si besoin.")
                                                   .arg(vlc);
        stopVlcRelay();
        return QString();
    }
    return local;
}

void MpvObject::stopVlcRelay()
{
    if (!m_relay)
        return;
    qDebug().noquote() << logPrefix() << "⏹ arrêt relais VLC";
    QProcess *process = m_relay;
    m_relay = nullptr;
    m_relayPort = 0;
    process->disconnect();
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(1000);
    }
    process->deleteLater();
}
