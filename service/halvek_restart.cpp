#include "halvek.h"

#include "commandrunner.h"
#include "datapath.h"
#include "globalsettings.h"
#include "programlauncher.h"
#include "tcpframe.h"
#include "timerprocess.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>

namespace {

// Lost-link restarts in a row after which the player's data is wiped.
constexpr int kRestartsBeforeDataReset = 6;

const QString kKillLine = QStringLiteral("sudo killall -s KILL Dumaro");
// Restart ticks the start waits for the old main program to be gone.
constexpr int kStartWaitTicks = 15;

// Whether a process of that name runs (a zombie holds nothing). The process
// table is the running system's own, as for killall.
bool processRuns(const QString &name)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.read(4096);
        const qsizetype open = text.indexOf('(');
        const qsizetype close = text.lastIndexOf(')');
        if (open < 0 || close < open || close + 2 >= text.size())
            continue;
        if (text.mid(open + 1, close - open - 1) == name.toUtf8() && text.at(close + 2) != 'Z')
            return true;
    }
    return false;
}

// Whether something still listens on the loopback port.
bool portTaken(quint16 port)
{
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, port))
        return false;
    return probe.serverError() == QAbstractSocket::AddressInUseError;
}

// The inode of the socket listening on the loopback or any address at `port`
// ("/proc/net/tcp" and "tcp6"); 0 when none is found.
QByteArray listeningInode(quint16 port)
{
    const QByteArray portHex = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        // A box lists a few dozen sockets; the read is bounded all the same.
        const QList<QByteArray> lines = file.read(1 << 20).split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // sl, local address, remote address, state, ..., inode (10th).
            if (fields.size() < 10 || fields.at(3) != "0A")
                continue;
            if (fields.at(1).endsWith(':' + portHex))
                return fields.at(9);
        }
    }
    return QByteArray();
}

// Who holds a listening port: "name (pid N)", or empty when the process
// table does not tell.
QString portHolder(quint16 port)
{
    const QByteArray inode = listeningInode(port);
    if (inode.isEmpty() || inode == "0")
        return QString();
    const QByteArray target = "socket:[" + inode + ']';
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool number = false;
        entry.toLongLong(&number);
        if (!number)
            continue;
        const QString fds = QStringLiteral("/proc/") + entry + QStringLiteral("/fd");
        for (const QString &fd : QDir(fds).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            if (QFile::symLinkTarget(fds + QLatin1Char('/') + fd).endsWith(QString::fromLatin1(target))) {
                QFile comm(QStringLiteral("/proc/") + entry + QStringLiteral("/comm"));
                const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.read(64)).trimmed()
                                                                     : QStringLiteral("?");
                return QStringLiteral("%1 (pid %2)").arg(name, entry);
            }
        }
    }
    return QString();
}

// The line that starts the main program again; empty where nothing does.
QString startLine(const QString &platform)
{
    if (platform == QLatin1String("raspberry3") || platform == QLatin1String("raspberry4"))
        return QStringLiteral("sudo systemctl restart display-manager");
    if (platform == QLatin1String("raspberry5"))
        return QStringLiteral("sudo /bin/systemctl restart display-manager");
    if (platform == QLatin1String("ubuntu"))
        return QStringLiteral("/home/KELVO/Dumaro.sh");
    if (platform == QLatin1String("zadizuvuv-erur-uvur"))
        return QStringLiteral("/mnt/hos-data/KELVO/Dumaro.sh");
    return QString();
}

} // namespace

void Halvek::wireLinkAndRestart()
{
    connect(linkTimer, &QTimer::timeout, this, &Halvek::slotProcessConnexion);
    connect(restartTimer, &QTimer::timeout, this, &Halvek::GuideRestartDumaro);
}

void Halvek::setLinkTimeDivisor(int divisor)
{
    m_linkTimeDivisor = qMax(1, divisor);
    linkTimer->setInterval(linkMs(1000));
    restartTimer->setInterval(linkMs(1000));
}

Halvek::Presence Halvek::mainProgramPresence()
{
    if (processRuns(QStringLiteral("Dumaro"))) {
        dropPortProbe();
        return Presence::Running;
    }
    if (!portTaken(m_linkPort)) {
        dropPortProbe();
        return Presence::Absent;
    }
    // Something holds the port, yet no process of that name runs: only an
    // answer to "G" says it is the main program (under another name). The
    // answer counts for the rest of this restart.
    if (m_portAnswersG)
        return Presence::Running;
    if (!m_portProbe) {
        m_portProbeDeadline.setRemainingTime(qMax(kPortProbeMinMs, linkMs(kPortProbeMs)));
        m_portProbeAnswered = false;
        m_portProbe = new QTcpSocket(this);
        auto *probe = m_portProbe;
        connect(probe, &QTcpSocket::connected, this, [probe] { probe->write(TcpFrame::build('G', QByteArray())); });
        connect(probe, &QTcpSocket::readyRead, this, [this, probe] {
            // An identity is one frame of a few hundred bytes.
            m_portProbeBytes += probe->read(4096);
            // The main program answers with its identity: an empty "G" (our
            // own question sent back by an echo) is no answer.
            for (const QByteArray &frame : TcpFrame::decode(m_portProbeBytes).frames)
                if (frame.startsWith('G') && frame.size() > 3)
                    m_portProbeAnswered = true;
            if (m_portProbeBytes.size() > 8192)
                m_portProbeBytes.clear();
        });
        m_portProbeBytes.clear();
        probe->connectToHost(QHostAddress::LocalHost, m_linkPort);
        return Presence::Asking;
    }
    if (m_portProbeAnswered) {
        dropPortProbe();
        m_portAnswersG = true;
        return Presence::Running;
    }
    if (!m_portProbeDeadline.hasExpired())
        return Presence::Asking;
    const QString holder = portHolder(m_linkPort);
    qWarning().noquote() << QStringLiteral("Halvek-->port %1 held by another program (%2), it does not answer \"G\": "
                                           "not the main program")
                                .arg(m_linkPort)
                                .arg(holder.isEmpty() ? QStringLiteral("unknown") : holder);
    dropPortProbe();
    return Presence::Absent;
}

void Halvek::dropPortProbe()
{
    if (!m_portProbe)
        return;
    m_portProbe->disconnect(this);
    m_portProbe->abort();
    m_portProbe->deleteLater();
    m_portProbe = nullptr;
}

bool Halvek::restartRunning() const
{
    return restartTimer->isActive();
}

void Halvek::startRestart()
{
    m_dumaroButton->setEnabled(false);
    restartTimer->start();
}

void Halvek::GuideRestartDumaro()
{
    if (indice_restartdumaro != m_loggedRestartStep) {
        m_loggedRestartStep = indice_restartdumaro;
        qDebug().noquote() << QTime::currentTime().toString(QStringLiteral("hh:mm:ss-->"))
                                  + QStringLiteral("Halvek-->indice_restartdumaro=")
                                  + QString::number(indice_restartdumaro);
    }

    const QString platform = GlobalSettings::getSystemBoard();
    switch (indice_restartdumaro) {
    case 0:
        if (platform == QLatin1String("windows"))
            ProgramLauncher::startDetached(QStringLiteral("taskkill"),
                                           {QStringLiteral("/f"), QStringLiteral("/im"), QStringLiteral("Dumaro.exe")});
        else if (runsCommandLines(platform))
            SendUrgentCommand(QStringLiteral("sudo killall Dumaro"));
        m_restartWaitTicks = 0;
        m_portAnswersG = false;
        dropPortProbe();
        indice_restartdumaro = 1;
        break;
    case 1:
        // A stopped (hung) main program ignores TERM and keeps its port, so
        // the new one could never listen: whatever is left is killed.
        if (runsCommandLines(platform))
            SendUrgentCommand(kKillLine);
        if (m_countLinkRestart > kRestartsBeforeDataReset) {
            m_countLinkRestart = 0;
            removePath(dataPath(QStringLiteral("ZELMAR/DATA")));
        }
        indice_restartdumaro = 2;
        break;
    case 2: {
        // Never two main programs: the new one could not take the port, and
        // the link would restart it again and again.
        const bool starts = platform == QLatin1String("windows") || !startLine(platform).isEmpty();
        const Presence presence = starts ? mainProgramPresence() : Presence::Absent;
        if (presence == Presence::Asking)
            break;
        if (presence == Presence::Running) {
            if (++m_restartWaitTicks <= kStartWaitTicks) {
                if (m_restartWaitTicks % 3 == 0 && runsCommandLines(platform))
                    SendUrgentCommand(kKillLine);
                break;
            }
            qDebug().noquote() << QStringLiteral("Halvek-->Dumaro still runs, not started again");
            indice_restartdumaro = 3;
            break;
        }
        // Started on its own: a start script in the foreground would hold the
        // command runner, and the main program would die with this one.
        if (platform == QLatin1String("windows")) {
            ProgramLauncher::startDetached(QStringLiteral("C:\\Program Files (x86)\\Dumaro\\Dumaro.exe"), {});
        } else {
            const QStringList command = CommandRunner::splitCommand(startLine(platform));
            if (!command.isEmpty())
                ProgramLauncher::startDetached(command.first(), command.mid(1));
        }
        indice_restartdumaro = 3;
        break;
    }
    case 3:
        m_restartDelay->start(linkMs(20000));
        indice_restartdumaro = 4;
        break;
    case 4:
        if (m_restartDelay->status() != 1)
            break;
        m_dumaroButton->setEnabled(true);
        restartTimer->stop();
        indice_restartdumaro = 0;
        startLink();
        break;
    default:
        break;
    }
}

void Halvek::removePath(const QString &path)
{
    const QFileInfo info(path);
    // A link is removed itself; what it points to is not ours to delete.
    if (info.isSymLink()) {
        if (QFile::remove(path))
            qDebug().noquote() << QStringLiteral("Fichier supprimé : ") + path;
        else
            qDebug().noquote() << QStringLiteral("Impossible de supprimer le fichier : ") + path;
        return;
    }
    if (!info.exists()) {
        qDebug().noquote() << QStringLiteral("Le répertoire n'existe pas : ") + path;
        return;
    }

    QDir folder(path);
    const QFileInfoList entries = folder.entryInfoList(
        QDir::Files | QDir::Dirs | QDir::Drives | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        const QString entryPath = path + QLatin1Char('/') + entry.fileName();
        if (entry.isDir() && !entry.isSymLink()) {
            removePath(entryPath);
        } else if (QFile::remove(entryPath)) {
            qDebug().noquote() << QStringLiteral("Fichier supprimé : ") + entryPath;
        } else {
            qDebug().noquote() << QStringLiteral("Impossible de supprimer le fichier : ") + entryPath;
        }
    }
    if (folder.rmdir(path))
        qDebug().noquote() << QStringLiteral("Répertoire supprimé : ") + path;
    else
        qDebug().noquote() << QStringLiteral("Impossible de supprimer le répertoire : ") + path;
}
