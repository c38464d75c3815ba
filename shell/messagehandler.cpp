#include "messagehandler.h"

#include "datapath.h"
#include "globalsettings.h"
#include "kelvo.h"
#include "kvfile.h"
#include "logs.h"
#include "mailbox.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QTime>

std::atomic<bool> debugEnabled{false};
std::atomic<bool> liveDebugEnabled{false};
QString liveLogBuffer;
QMutex liveLogBufferMutex;
std::atomic<Kelvo *> kelvoInstance{nullptr};

namespace {

// Appends to the daily file one thread at a time.
QMutex fileMutex;
// Writes the mailbox one thread at a time; apart from the daily file, since
// the mailbox may wait for the service program's lock.
QMutex mailboxMutex;

// Set while this thread is inside the handler. Qt itself sends a message
// raised from inside the installed handler (logFile or setParam reporting a
// failure) to standard error; this guard also keeps a direct call made from
// inside the handler from looping when a log writer keeps failing: such a
// message is dropped.
thread_local bool insideHandler = false;

void appendLiveLine(const QString &line)
{
    QMutexLocker lock(&liveLogBufferMutex);
    liveLogBuffer += line;
    if (liveLogBuffer.size() <= kLiveLogLimit)
        return;
    // Drop the oldest text, cut at a line start where there is one.
    qsizetype cut = liveLogBuffer.size() - kLiveLogLimit;
    const qsizetype lineEnd = liveLogBuffer.indexOf(QLatin1Char('\n'), cut - 1);
    if (lineEnd >= 0 && lineEnd + 1 < liveLogBuffer.size())
        cut = lineEnd + 1;
    liveLogBuffer.remove(0, cut);
}

void requestServiceRestart()
{
    {
        QMutexLocker lock(&mailboxMutex);
        // The service program takes the lines of this mailbox under its lock;
        // a line it has not taken yet stays before this one. Display errors
        // come in bursts: a request still waiting last is not repeated.
        Mailbox::appendCommandLineOnce(Mailbox::kServiceMailbox, QStringLiteral("ERRORMESSAGE: Fatal Error HDMI"));
    }
    // Queued: the quit also holds when the display fails before exec() runs,
    // and it always happens on the application's thread.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

void handleMessage(QtMsgType type, const QString &text)
{
    const QString formatted = formatMessage(type, text);
    if (formatted.isEmpty())
        return;

    if (formatted.contains(QLatin1String("QML QQuickImage: Error decoding"))
        || formatted.contains(QLatin1String("QImage: out of memory"))) {
        // The root back end is looked up on the GUI thread, where it is
        // destroyed: a worker thread never touches a Kelvo being deleted.
        if (kelvoInstance.load()) {
            if (QCoreApplication *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [] {
                    if (Kelvo *kelvo = kelvoInstance.load())
                        QMetaObject::invokeMethod(kelvo, "onStopServer", Qt::DirectConnection);
                }, Qt::QueuedConnection);
        }
    }

    if (debugEnabled.load()) {
        QMutexLocker lock(&fileMutex);
        logFile(dataPath(QString()), QStringLiteral("Qdebug"), formatted);
    }

    if (liveDebugEnabled.load()) {
        appendLiveLine(QStringLiteral("**") + QTime::currentTime().toString(QStringLiteral("hh:mm:ss"))
                       + QStringLiteral("** ") + formatted + QLatin1Char('\n'));
    }

    const QString board = GlobalSettings::getSystemBoard();
    if ((board == QLatin1String("ubuntu") || board == QLatin1String("raspberry5"))
        && formatted.contains(QLatin1String("Warning: QXcbConnection: XCB error")))
        requestServiceRestart();

    if ((type == QtCriticalMsg || type == QtFatalMsg)
        && formatted.contains(QLatin1String("Could not queue DRM page flip on screen HDMI")))
        requestServiceRestart();
}

} // namespace

QString takeLiveLogBuffer()
{
    QMutexLocker lock(&liveLogBufferMutex);
    QString taken;
    taken.swap(liveLogBuffer);
    return taken;
}

QString formatMessage(QtMsgType type, const QString &text)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug: ") + text;
    case QtWarningMsg:
        return QStringLiteral("Warning: ") + text;
    case QtCriticalMsg:
        return QStringLiteral("Critical: ") + text;
    case QtFatalMsg:
        return QStringLiteral("Fatal: ") + text;
    case QtInfoMsg:
        return QStringLiteral("<font color='yellow'>Info: ") + text + QStringLiteral("</font>");
    }
    return QString();
}

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (insideHandler)
        return;
    insideHandler = true;
    handleMessage(type, text);
    insideHandler = false;
}

bool checkDebugActif(const QDate &today)
{
    const QString path = dataPath(QStringLiteral("DebugActif.txt"));
    const QString format = QStringLiteral("dd/MM/yyyy");

    if (QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        QString line = QString::fromUtf8(file.readLine(256));
        file.close();
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QDate start = QDate::fromString(line, format);
        if (start.isValid() && start <= today && today < start.addDays(5)) {
            qDebug().noquote() << "***Enregistrement QDebug Actif***";
            return true;
        }
        return false;
    }

    // First start without a switch: debugging is on for five days from today.
    return replaceFileAtomically(path, today.toString(format).toUtf8());
}

bool checkDebugActif()
{
    return checkDebugActif(QDate::currentDate());
}

// The order of flag and log line decides which file sees the line: switching
// on is not logged to the daily file, switching off is; the live switch-on is
// the first line of the live buffer.
void onActiveDebug()
{
    qDebug().noquote() << "DebugActif activée!!!";
    debugEnabled = true;
}

void onDesActiveDebug()
{
    qDebug().noquote() << "DebugActif désactivée!!!";
    debugEnabled = false;
}

void onActiveDebugLive()
{
    liveDebugEnabled = true;
    qDebug().noquote() << "DebugActif LIVE activée!!!";
}

void onDesActiveDebugLive()
{
    qDebug().noquote() << "DebugActif LIVE désactivée!!!";
    liveDebugEnabled = false;
}
