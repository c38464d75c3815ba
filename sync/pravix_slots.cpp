/*
 * Collects the slots and helpers that the program's timed state machines lean on. Network answers
 * end up in plain members here, which those machines poll on their later ticks, and serverAnswered
 * is told whether the server really replied. Other functions start work outside the calling flow,
 * such as a checksum process, a watchdog write on a worker thread or a detached command. Several
 * are built to be called again and again, keeping their progress in a member between calls.
 */
#include "pravix.h"

#include "api_screenshot_view.h"

#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "programlauncher.h"
#include "seams.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

// Hashes in blocks of 16384 bytes, so a large file is never held whole in memory. The result is 32
// upper-case hex digits. An empty string means that the file could not be opened or read; an empty
// file still gives a real checksum.
QString Pravix::fileMd5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "error:" << QStringLiteral("Unable to open file %1").arg(path);
        return QString();
    }
    qDebug().noquote() << "File use:" << path;
    QCryptographicHash hash(QCryptographicHash::Md5);
    while (!file.atEnd()) {
        const QByteArray block = file.read(0x4000);
        if (block.isEmpty() && file.error() != QFileDevice::NoError) {
            qDebug().noquote() << "Read error!!!!";
            // A partial checksum would pass for the file's own.
            return QString();
        }
        hash.addData(block);
    }
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

// Returns true when the folder held more than count files and a removal was tried, not that each
// removal worked. The folder must end with a slash, because file names are joined straight onto
// it.
bool Pravix::keepNewestFiles(const QString &dir, int count)
{
    if (dir.isEmpty())
        return false;
    QDir folder(dir);
    const QDir::Filters filter = QDir::Files | QDir::NoDotAndDotDot;
    if (folder.entryList(filter).size() <= count)
        return false;
    // Sorting by time puts the newest first, and Reversed turns that round. With 10 files and a
    // count of 7, entries 0 to 2 are removed, the three oldest.
    const QStringList oldestFirst = folder.entryList(filter, QDir::Time | QDir::Reversed);
    for (qsizetype i = 0; i < oldestFirst.size() - count; ++i)
        QFile::remove(dir + oldestFirst.at(i));
    return true;
}

// Spreads the boxes over the two hours after start, by serial and by chance. With "0830", "00042"
// and a draw of 1234: drawn is 232, spread 274, plus 510 minutes makes 784, and modulo 120 leaves
// 64, so the search is at 09:34.
QTime Pravix::nextUpdateSearchTime(const QString &start, const QString &number, int draw)
{
    // Text that is not a time gives an invalid QTime, and the returned value is then invalid too.
    const QTime t = QTime::fromString(start, QStringLiteral("hhmm"));
    qDebug().noquote() << "Heure Depart: " + start;
    const int hours = t.toString(QStringLiteral("hh")).toInt();
    const int minutes = t.toString(QStringLiteral("mm")).toInt();
    const int drawn = qAbs(draw % 501);
    // A negative number must not move the search before the start.
    const int spread = ((drawn + number.toInt()) % 480 + 480) % 480;
    // Lies between 0 and 119 minutes. addSecs wraps at midnight, so a late start can give a time
    // early the next day.
    const int offset = (spread + hours * 60 + minutes) % 120;
    qDebug().noquote() << "Random: " << offset;
    qDebug().noquote() << "rando Value:" << drawn;
    const QTime next = t.addSecs(offset * 60);
    qDebug().noquote() << "HEURE PROCHAINE RECHERCHE MAJ SYST:" + next.toString(QStringLiteral("hh:mm:ss-->"));
    return next;
}

// Meant to be polled: the first call starts the process, later calls return false while it runs,
// and one call returns true and resets the state. The path counts only in the starting call.
// Nothing here leaves state 1, so the end of the process has to set the state. When the start
// fails, the next call returns true with an empty m_checksumMd5.
bool Pravix::startMd5sum(const QString &path)
{
    switch (m_checksumState) {
    case 0:
        m_checksumTimer.restart();
        m_checksumMd5.clear();
        m_checksumState = 1;
        // A checksum that cannot start is known at once: none.
        if (!ProgramLauncher::start(_checksum, QStringLiteral("md5sum"), {path}))
            m_checksumState = 2;
        return false;
    case 1:
        return false;
    default:
        m_checksumState = 0;
        return true;
    }
}

void Pravix::setWatchDog()
{
    if (GlobalSettings::getSystemBoard() == QLatin1String("android"))
        return;
    ++m_watchDog;
    // Stored before the flag is tested, so a write already queued finds this count. If 8 arrives
    // while the write for 7 still waits, a single write stores 8.
    m_watchDogLatest.store(m_watchDog);
    if (m_watchDogQueued.exchange(true))
        return; // the write waiting takes the new count
    // One thread keeps the writes in order, so an older count cannot land after a newer one.
    m_watchDogWriter.setMaxThreadCount(1);
    m_watchDogWriter.start([this] {
        // Cleared before the count is read: a later count queues one more write.
        m_watchDogQueued.store(false);
        setParam(QStringLiteral("WATCHDOG"), QString::number(m_watchDogLatest.load()),
                 QStringLiteral("TEMP/WATCHDOG_DUMARO.tarvo"));
    });
}

// The first call launches the script and the timer, the next four only count, and the sixth quits
// the program. The script is started detached, so it outlives this process.
void Pravix::slotFastRestartDumaro()
{
    qDebug().noquote() << "indice_FastRestart" << indice_FastRestart;
    if (indice_FastRestart == 0) {
        indice_FastRestart = 1;
        m_timerFastRestart->start();
        ProgramLauncher::startDetached(QStringLiteral("bash"), {homePath(QStringLiteral("Dumaro.sh")), QStringLiteral("2")});
        return;
    }
    if (indice_FastRestart < 5) {
        ++indice_FastRestart;
        return;
    }
    indice_FastRestart = 0;
    m_timerFastRestart->stop();
    QCoreApplication::quit();
}

// Refuses during the first hour, which stops a box from rebooting in a loop: 3599 seconds is
// refused and logged as 59 minutes, 3600 is accepted. False means refused or, past the hour,
// whatever SendSystemCommand reports.
bool Pravix::slotForceReboot()
{
    // Uptime on the monotonic clock: the box sets its own clock after start.
    const qint64 seconds = (monotonicMs() - m_startMonoMs) / 1000;
    const QString minutes = QString::number(seconds / 60);
    if (seconds >= 3600) {
        qDebug().noquote() << QStringLiteral("✅ Reboot autorisé — uptime:") << minutes + QStringLiteral("min");
        return SendSystemCommand(QStringLiteral("sudo reboot -f"));
    }
    qDebug().noquote() << QStringLiteral("⏳ Reboot refusé — uptime:") << minutes + QStringLiteral("min")
                       << "(minimum 60 min requis)";
    return false;
}

// Events are still handled during the wait, so slots and timers can run before it returns. A
// caller must not assume that members are unchanged afterwards.
void Pravix::wait(int ms)
{
    if (ms <= 0)
        return;
    // A local loop woken by a timer (Qt's timers run on the monotonic clock)
    // rather than polling: the thread sleeps between events.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void Pravix::stopVideoProcess()
{
    const QString board = GlobalSettings::getSystemBoard();
    if (board != QLatin1String("raspberry4") && board != QLatin1String("raspberry5"))
        return;
    QFile file(Seams::systemPath(QStringLiteral("/tmp/video_pid")));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning().noquote() << "Impossible d'ouvrir /tmp/video_pid";
        return;
    }
    const QString pid = QString::fromLatin1(file.readLine(64)).trimmed();
    if (pid.isEmpty()) {
        qWarning().noquote() << "PID vide trouvé dans /tmp/video_pid";
        return;
    }
    // "-1" or "0" would reach every process or the whole group.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,10}$"));
    bool ok = false;
    const qint64 number = pid.toLongLong(&ok);
    // Both tests are needed: the pattern rejects signs that toLongLong would accept, and the lower
    // limit rejects 0 and process 1.
    if (!decimal.match(pid).hasMatch() || !ok || number < 2) {
        qWarning().noquote() << "PID refusé dans /tmp/video_pid:" << pid.left(32);
        return;
    }
    qDebug().noquote() << "sudo kill " + pid;
    ProgramLauncher::startDetached(QStringLiteral("sudo"), {QStringLiteral("kill"), QString::number(number)});
    qDebug().noquote() << "Processus vidéo arrêté avec PID:" << number;
}

// Sorts a transfer's status into the member that the state machines poll, by a name that must
// match the sender's text exactly. For the file transfers 1 is running, 2 done and 3 failed. An
// unknown name is logged and dropped.
void Pravix::slotSetHTTPStatus(QString str, int status)
{
    qDebug().noquote() << QStringLiteral("slotSetHTTPStatus:%1").arg(str);
    qDebug().noquote() << "Status:" << status;
    if (str == QLatin1String("m_FLAG_FichierTelecharge"))
        m_statusFichierTelecharge = status;
    else if (str == QLatin1String("m_FLAG_StatutHTTP"))
        m_downloadHttpStatus = status;
    else if (str == QLatin1String("m_FLAG_FichierEnvoye"))
        m_statusFichierEnvoye = status;
    else if (str == QLatin1String("m_FLAG_Copy"))
        m_statusCopy = status;
    else if (str == QLatin1String("m_FLAG_VitesseFichier"))
        m_vitesseFichier = status;
    else if (str == QLatin1String("m_FLAG_IndicConnect"))
        m_indic_Connect_ok = status;
}

void Pravix::slotActivityDownload(int activity)
{
    m_TimerDownload = activity;
}

// A refusal with a message still proves that the server replied. Failure with an empty message is
// reported as no answer.
void Pravix::slotAssociationRetourPost(bool success, QString message)
{
    qDebug().noquote() << QStringLiteral("slotAssociationRetourPost: %1, message: %2").arg(success ? 1 : 0).arg(message);
    m_associationOk = success;
    m_associationMessage = message;
    // The request's own "ASSOCIATION EN COURS" comes before any answer.
    if (message != QLatin1String("ASSOCIATION EN COURS"))
        serverAnswered(success || message.isEmpty());
}

void Pravix::slotInfoPlayerRetourPost(QString error, QString Compte, QString CodePostale, QString Ville,
                                      QString NomPlayer, QString Groupe, QString Latitude, QString Longitude)
{
    // A failed request leaves every value empty and says why; a box the
    // server does not know is an answer of the server.
    serverAnswered(error.isEmpty() || !Compte.isEmpty() || error.contains(QLatin1String("inconnu")));
    // Kept as received, empty values included, for the code that reads them later.
    m_erreurInfoPlayer = error;
    m_compteInfoPlayer = Compte;
    m_CodePostale = CodePostale;
    m_Ville = Ville;
    m_Latitude = Latitude;
    m_Longitude = Longitude;
    // The server's name goes into a key line: no line end, no quote.
    QString name = NomPlayer;
    name.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QLatin1Char('"'));
    setParam(QStringLiteral("NOMPLAYER"), name, QStringLiteral("MAKER.txt"));
    GlobalSettings::setNomPlayer(name);
    GlobalSettings::setNomGroupe(Groupe);
}

// Step 801 of the serial sequence polls what is stored here. An empty serial counts as a failure
// even without an error text, so that step need not wait for its deadline.
void Pravix::slotInfoNewSerial(QString error, QString Serial, QString shortCode)
{
    qDebug().noquote() << QStringLiteral("slotSerialRetourPost: -> erreur: %1, Events: %2").arg(error, Serial);
    m_newSerial = Serial;
    m_shortCodeStored = shortCode;
    m_newSerialFailed = Serial.isEmpty();
    serverAnswered(error.isEmpty() || !Serial.isEmpty());
}

// Same path as captureForChannel but with mode 0 instead of 1. Android returns before
// screenshotView() can create the view.
void Pravix::startScreenShot()
{
    if (GlobalSettings::getSystemBoard() == QLatin1String("android")) {
        qDebug().noquote() << "Screenshot impossible sur Android!!!";
        return;
    }
    screenshotView()->setScreenIndex(m_largeurPage, m_hauteurPage);
    screenshotView()->startScreenShot(0);
}
