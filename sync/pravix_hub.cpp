#include "pravix.h"

#include "confinedpath.h"
#include "datapath.h"
#include "kvfile.h"
#include "logs.h"
#include "mailbox.h"
#include "paramstore.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

// A mailbox larger than this is not a mailbox: it is not read at all.
constexpr qint64 kMailboxCap = 64 * 1024;

const QString kRebootLine = QStringLiteral("sudo reboot -f");

// The first wait before a failed content check is tried again; each further
// failure doubles it, up to the periodic check's interval.
constexpr qint64 kFirstCheckRetryMs = 30000;

} // namespace

void Pravix::eventOrLine(const QString &event, const QString &line)
{
    if (m_webSocketConnected == 1)
        logEvent(event);
    else
        logLine(QStringLiteral("Events.tarvo"), line);
}

void Pravix::commandScreenOff()
{
    m_screenOffByCommand = 1;
    Indice_guide = 527;
}

void Pravix::commandScreenOn()
{
    Indice_guide = 528;
}

void Pravix::commandReboot()
{
    Indice_guide = 535;
}

QString Pravix::readCommandWord()
{
    const QString path = dataPath(Mailbox::kCommandMailbox);
    const qint64 size = QFileInfo(path).size();
    if (size > kMailboxCap) {
        if (size != m_oversizeMailboxLogged) {
            qWarning().noquote() << "Mailbox ignored, " + QString::number(size) + " bytes: " + path;
            m_oversizeMailboxLogged = size;
        }
        return QString();
    }
    return Mailbox::read(Mailbox::kCommandMailbox);
}

void Pravix::stateIdleHub()
{
    if (m_webSocketConnected == 1)
        m_TimerMAJCheck = 0;

    if (m_TimerMAJCheck > m_checkThreshold || m_contentCheckRequest || contentCheckRetryDue()) {
        startContentCheck();
        return;
    }

    if (m_screenOffByCommand == 0 && PowerOnOffManagement())
        return;

    m_commandWord = readCommandWord();

    if (m_nextSearchTime.isValid() && m_timeNow >= m_nextSearchTime
        && qAbs(m_timeNow.toString(QStringLiteral("hh")).toInt() - m_nextSearchTime.toString(QStringLiteral("hh")).toInt()) < 5)
        m_PlaylistChecked = 0;

    runCommandWord(m_commandWord);
    ++m_TimerMAJCheck;
}

// Runs the first word of the table that matches; true when one did.
bool Pravix::runCommandWord(const QString &word)
{
    auto consume = [&word] { Mailbox::resetIf(Mailbox::kCommandMailbox, Mailbox::kCommandKey, word); };
    auto upload = [&](int request) {
        consume();
        m_TimerMAJCheck = 0;
        INDIC_COMMAND = request;
        return true;
    };

    if (word == QLatin1String("RESEARCHSYST")) {
        // The service program runs the system update when it is installed.
        if (QFileInfo(homePath(QStringLiteral("HALVEK"))).isDir())
            return true;
        consume();
        Indice_guide = 310;
        return true;
    }
    if (word.contains(QLatin1String("BACKUPSYST"))) {
        consume();
        Indice_guide = 70;
        return true;
    }
    if (word == QLatin1String("RESEARCH")) {
        // A whole content check at the next tick, set up as the hub's own:
        // entered straight at the player file, it ran on the last check's
        // names and addresses and always failed.
        consume();
        m_contentCheckRequest = true;
        return true;
    }
    if (word == QLatin1String("UPLOADLOGPRAVIX"))
        return upload(3);
    if (word == QLatin1String("UPLOADEVENTS"))
        return upload(1);
    if (word == QLatin1String("UPLOADFILE")) {
        qDebug().noquote() << "INDIC_COMMAND UPLOADFILE:";
        return upload(5);
    }
    if (word == QLatin1String("UPLOADPLAYINGLIVE"))
        return upload(4);
    if (word == QLatin1String("UPLOAD_QDEBUG")) {
        upload(7);
        emit signaldesActiveDebug();
        return true;
    }
    if (word == QLatin1String("RESET")) {
        consume();
        eventOrLine(QStringLiteral("[RESET]"), QStringLiteral("Déclenchement manuel RESET"));
        setParamCryptFile(QStringLiteral("DATA/BOX.tarvo"), QStringLiteral("ACCOUNT"), QStringLiteral("NULL"));
        setParamCryptFile(QStringLiteral("DATA/BOX.tarvo"), QStringLiteral("NUMEROSERIE"), QStringLiteral("NULL"));
        Indice_guide = 535;
        return true;
    }
    if (word == QLatin1String("RESETACCOUNT")) {
        consume();
        eventOrLine(QStringLiteral("[RESET ACCOUNT]"), QStringLiteral("Déclenchement manuel RESET ACCOUNT"));
        Indice_guide = 535;
        return true;
    }
    if (word == QLatin1String("UPDATE")) {
        consume();
        Indice_guide = 42;
        return true;
    }
    if (word.contains(QLatin1String("BACKUP"))) {
        consume();
        Indice_guide = 70;
        return true;
    }
    if (word.contains(QLatin1String("STOPHDMI"))) {
        consume();
        StopHdmi();
        return true;
    }
    if (word.contains(QLatin1String("REBOOT"))) {
        consume();
        Indice_guide = 535;
        return true;
    }
    if (word.contains(QLatin1String("CHECKPLAYLIST"))) {
        m_PlaylistChecked = 0;
        return true;
    }
    if (word.contains(QLatin1String("STARTVPN"))) {
        logLine(QStringLiteral("Events.tarvo"), QStringLiteral("Déclenchement manuel STARTVPN"));
        consume();
        SendSystemCommand(homePath(QStringLiteral("DATA/OpenVpnOrvel")));
        return true;
    }
    if (word.contains(QLatin1String("STARTSCREENSHOT"))) {
        eventOrLine(QStringLiteral("[START SCREENSHOT]"), QStringLiteral("Déclenchement du screenshot"));
        consume();
        startScreenShot();
        return true;
    }
    return false;
}

void Pravix::startContentCheck()
{
    m_checkThreshold = 150;
    m_periodeStatus = 250;
    if (m_contentCheckRequest || contentCheckRetryDue())
        m_PlaylistChecked = 0;
    // A request stays pending until a check has run for it.
    if (m_screenOffByCommand == 0 && PowerOnOffManagement())
        return;
    m_contentCheckRequest = false;
    m_checkRetryAtMs = -1;

    m_boxState = 0;
    m_failedFiles.clear();
    m_checkFault = false;
    // The check lists the tree anew: files still waiting for their removal
    // are its to keep or drop (a new set may name them again).
    m_oldMedia.clear();
    m_timerOldMedia->stop();
    filepath = m_downloadDir + QStringLiteral("DATA/");
    // The playlist set is not reset here: it stays in force until a new
    // "PLAYLIST.tarvo" is read, so a check that does not fetch it, or fails
    // to, still installs the playlists with the box's own file.
    m_ChecksumPlayer.clear();
    emptyDownloadArea(true);
    m_md5CurrentParam2.clear();
    m_CurrentNamePlayList2.clear();

    const QString playerFile = QStringLiteral("ZELMAR/DATA/PLAYER.tarvo");
    m_playerDigest = getParamCrypt(QStringLiteral("EMPREINTE"), playerFile);
    const QString names = getParamCrypt(QStringLiteral("PLAYLISTNAME"), playerFile);
    if (names != QLatin1String("NULL") && names != QLatin1String("PB_OPEN")) {
        m_playlistNames = names;
        m_CurrentNamePlayList2 = names.split(m_separator, Qt::SkipEmptyParts);
    }
    qDebug().noquote() << "m_CurrentNamePlayList2:" << m_CurrentNamePlayList2;
    qDebug().noquote() << "m_CurrentNamePlayList2.count:" << m_CurrentNamePlayList2.size();
    if (!m_playlistSetRead)
        adoptInstalledPlaylistSet();

    m_md5CurrentParam = fileMd5(dataPath(playerFile));
    const QString playerFolder = dataPath(QStringLiteral("ZELMAR/DATA/"));
    for (const QString &name : std::as_const(m_CurrentNamePlayList2)) {
        // Playlist names come from the server: a name that leaves the
        // player folder has no checksum here.
        const QString folder = ConfinedPath::resolve(playerFolder, name, "playlist name");
        m_md5CurrentParam2 << (folder.isEmpty() ? QString() : fileMd5(folder + QStringLiteral("/PLAYER.tarvo")));
        qDebug().noquote() << "m_md5CurrentParam2.:" << m_md5CurrentParam2.last();
    }
    qDebug().noquote() << "m_md5CurrentParam2:" << m_md5CurrentParam2;

    m_mediaCounter = 0;
    prepareContentCheck();
    filepath = m_downloadDir + QStringLiteral("DATA/");
    m_indicDownloadNamePlaylist = 0;

    Indice_guide = m_PlaylistChecked == 0 ? 600 : 10;
    if (++m_PlaylistChecked > 1) {
        m_PlaylistChecked = 0;
        if (m_mode640)
            Indice_guide = 535;
    }
    qDebug().noquote() << "m_PlaylistChecked:" << m_PlaylistChecked;
    m_checkUnderWay = Indice_guide == 600 || Indice_guide == 10;
}

bool Pravix::contentCheckRetryDue() const
{
    return m_checkRetryAtMs >= 0 && monotonicMs() >= m_checkRetryAtMs;
}

// Called when the machine is back at the hub after a check. A check that
// did not leave the content up to date (a server error, a time-out, a cut
// or refused download, a failed installation) is tried again after a wait
// that doubles up to the periodic check's interval, also while the server
// channel is up and the hub does not poll by itself. One that did ends the
// pending request and every retry.
void Pravix::endContentCheck()
{
    m_checkUnderWay = false;
    if (m_boxState == 2 && m_failedFiles.isEmpty() && !m_checkFault) {
        m_checkRetryAtMs = -1;
        m_checkRetryWaitMs = 0;
        m_checkFailures = 0;
        m_relanceTimer->stop();
        return;
    }
    const qint64 periodMs = qint64(qMax(m_checkThreshold, 1)) * 1000;
    m_checkRetryWaitMs = qMin(m_checkRetryWaitMs > 0 ? m_checkRetryWaitMs * 2 : kFirstCheckRetryMs, periodMs);
    m_checkRetryAtMs = monotonicMs() + m_checkRetryWaitMs;
    // The back-off decides when the check runs again, not the relaunch a
    // time-out started.
    m_relanceTimer->stop();
    ++m_checkFailures;
    qWarning().noquote() << QStringLiteral("Content check failed (%1 in a row): tried again in %2 s")
                                .arg(m_checkFailures)
                                .arg(m_checkRetryWaitMs / 1000);
}

// Before this run has read a playlist set, the set in force is the one
// installed: the names after the box's own serial in "PLAYLISTNAME".
void Pravix::adoptInstalledPlaylistSet()
{
    if (!m_DownloadNamePlayList.isEmpty() || m_CurrentNamePlayList2.size() < 2
        || m_CurrentNamePlayList2.first() != m_serial)
        return;
    const QStringList names = m_CurrentNamePlayList2.mid(1);
    for (const QString &name : names) {
        if (!isPlaylistName(name))
            return;
    }
    m_DownloadNamePlayList = names;
    qDebug().noquote() << "m_DownloadNamePlayList (installed): " << m_DownloadNamePlayList;
}

// Screen-off, screen-on and reboot sequences; false when `state` is not one.
// The tick has counted itself in m_TimerGeneral before this runs.
bool Pravix::stepPowerSequence(int state)
{
    auto power = [this](int value) {
        m_boxPowerState = value;
        emit signalPowerStatus(value);
    };
    switch (state) {
    case 525:
        qDebug().noquote() << "POWERONOFFMANAGEMENT:";
        m_TimerGeneral = 0;
        Indice_guide = 526;
        return true;
    case 526:
        if (m_TimerGeneral <= 10)
            return true;
        m_TimerGeneral = 0;
        Indice_guide = 527;
        return true;
    case 527:
        if (m_TimerGeneral <= 5)
            return true;
        m_boxPowerState = 1;
        StopHdmi();
        m_checkThreshold = 300;
        m_periodeStatus = 600;
        emit signalPowerStatus(1);
        Indice_guide = 90;
        return true;
    case 528:
        power(0);
        m_checkThreshold = 150;
        m_periodeStatus = 250;
        StartHdmi();
        setEcranNoirVisible(true);
        emit signalButton(1);
        Indice_guide = 529;
        return true;
    case 529:
        power(0);
        m_TimerGeneral = 0;
        if (m_screenOffByCommand == 1) {
            m_screenOffByCommand = 0;
            Indice_guide = 90;
            return true;
        }
        SendSystemCommand(kRebootLine);
        Indice_guide = 530;
        return true;
    case 530:
        if (m_TimerGeneral <= 10)
            return true;
        m_TimerGeneral = 0;
        power(0);
        if (m_screenOffByCommand == 0)
            SendSystemCommand(kRebootLine);
        Indice_guide = 90;
        return true;
    case 535:
        m_TimerGeneral = 0;
        Indice_guide = 536;
        return true;
    case 536:
        if (m_TimerGeneral <= 10)
            return true;
        power(1);
        m_TimerGeneral = 0;
        Indice_guide = 537;
        return true;
    case 537:
        power(0);
        SendSystemCommand(kRebootLine);
        Indice_guide = 90;
        return true;
    default:
        return false;
    }
}
