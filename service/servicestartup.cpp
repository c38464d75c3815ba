/*
 * Starts the service program and sends Qt's messages to a daily log. runHalvek creates the
 * application, detects platform and edition, settles the debug switch, installs the message
 * handler, sets the font ratio and then opens the window. The handler runs on whichever thread
 * logs, so the switch is atomic and the re-entry guard is kept per thread.
 */
#include "servicestartup.h"

#include "datapath.h"
#include "edition.h"
#include "globalsettings.h"
#include "halvek.h"
#include "kvfile.h"
#include "logs.h"
#include "platformname.h"
#include "seams.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QMetaObject>
#include <QScreen>

std::atomic<bool> g_debugActive{false};
double g_fontRatio = 1.0;

namespace {

const QString kDateFormat = QStringLiteral("dd/MM/yyyy");

// Set while this thread is inside the handler: a failure the log writer
// reports comes back here and is dropped instead of looping.
thread_local bool insideHandler = false;

} // namespace

// The first matching bound decides, so the tests must stay in ascending order. The fraction is
// dropped first: 108.9 counts as 108 and gives 1.0, while 109 gives 1.1. Above 168 the ratio is
// 1.0 again.
double serviceFontRatio(double logicalDpi)
{
    const qint64 dpi = qint64(logicalDpi);
    if (dpi <= 72)
        return 1.7;
    if (dpi <= 108)
        return 1.0;
    if (dpi <= 120)
        return 1.1;
    if (dpi <= 144)
        return 1.2;
    if (dpi <= 168)
        return 1.3;
    return 1.0;
}

QString serviceMessageText(QtMsgType type, const QString &message)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug: ") + message;
    case QtWarningMsg:
        return QStringLiteral("Warning: ") + message;
    case QtCriticalMsg:
        return QStringLiteral("Critical: ") + message;
    case QtFatalMsg:
        return QStringLiteral("Fatal: ") + message;
    case QtInfoMsg:
        break;
    }
    return QString();
}

// One time value serves both the stamp in the line and the writer's own use, so the two cannot
// disagree around midnight.
void serviceLogFileAt(const QString &folder, const QString &prefix, const QString &text,
                      const QDateTime &now)
{
    if (prefix == QLatin1String("Halvek"))
        return;
    // The core writer holds one lock for every append, so lines from the GUI
    // and the transfer thread stay whole; text mode gives CR LF on Windows.
    logDailyAt(folder, prefix,
               QStringLiteral(" [ti] ") + now.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral(" [ui] "),
               text, now);
}

void serviceLogFile(const QString &folder, const QString &prefix, const QString &text)
{
    serviceLogFileAt(folder, prefix, text, QDateTime::currentDateTime());
}

void serviceMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // A nested message is dropped whole: it is not logged, and a critical one does not ask for the
    // quit either.
    if (insideHandler)
        return;
    insideHandler = true;
    if (g_debugActive.load())
        serviceLogFile(dataPath(QString()), QStringLiteral("QdebugHALVEK"), serviceMessageText(type, message));
    insideHandler = false;

    if (type == QtCriticalMsg || type == QtFatalMsg) {
        // Queued, so that the quit happens on the application's thread
        // whichever thread logged.
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    }
}

// A missing file starts the window today, and debugging is on only if that date could be stored.
// An existing file is never rewritten here, so the window does not slide with later starts. With a
// start on the 1st, the 16th is still inside and the 17th is out.
bool isDebugActive(const QDate &today)
{
    const QString path = dataPath(QStringLiteral("DebugActif.txt"));

    if (!QFile::exists(path))
        return replaceFileAtomically(path, today.toString(kDateFormat).toUtf8());

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug().noquote() << QStringLiteral("qERROR: ") + path + QStringLiteral(" read\n");
        return false;
    }
    QString line = QString::fromUtf8(file.readLine(256));
    // The date must match the format exactly, so a leftover CR or LF would make it invalid.
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    const QDate start = QDate::fromString(line, kDateFormat);
    const QDate end = start.addDays(kServiceDebugDays);
    qDebug().noquote() << "Date du jour:" << today.toString(kDateFormat);
    qDebug().noquote() << "Debug actif à partir de" << start.toString(kDateFormat) << "jusqu'au"
                       << end.toString(kDateFormat);
    // Text that is not a date gives an invalid start, which switches debugging off.
    if (start.isValid() && start <= today && today <= end) {
        qDebug().noquote()
            << "***************************Enregistrement QDebug Actif*********************************";
        return true;
    }
    return false;
}

bool isDebugActive()
{
    return isDebugActive(QDate::currentDate());
}

int runHalvek(int argc, char **argv)
{
    QApplication app(argc, argv);

    GlobalSettings::systemBoard = detectPlatformName(PlatformFlavour::ServiceProgram);
    detectServiceEdition();
    if (isDebugActive())
        g_debugActive = true;
    // Installed after the switch is settled, so the messages logged by isDebugActive() above do
    // not pass through this handler.
    qInstallMessageHandler(serviceMessageHandler);

    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen, 96 is assumed, which leads to a ratio of 1.0.
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    qDebug().noquote() << "dpi  ECRAN:" << qint64(dpi);
    g_fontRatio = serviceFontRatio(dpi);
    qDebug().noquote() << "Font Ratio:" << QString::number(g_fontRatio, 'g', 6);
    qDebug().noquote() << "Nom du syteme:" << Seams::productType();

    // Declared after app, so it is destroyed first, while the application object still exists.
    Halvek window;
    window.startMaintenance();
    return app.exec();
}
