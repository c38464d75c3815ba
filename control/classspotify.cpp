/*
 * Runs spotifyd as a child process and starts it again each time it ends. The work is a cycle
 * driven by signals: startSpotify() launches the process and the run clock,
 * finishedExecuteSpotify() chooses a delay from that clock and arms the timer, and its timeout
 * calls startSpotify() again. The destructor has to break this cycle before it ends the process.
 */
#include "classspotify.h"

#include "programlauncher.h"
#include "seams.h"

#include <QDebug>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

classSpotify::classSpotify(QObject *parent)
    : QObject(parent)
{
    m_process = new QProcess(this);
    // Only the standard output is read; the rest must not pile up unread.
    m_process->setStandardErrorFile(QProcess::nullDevice());
    connect(m_process, SIGNAL(readyReadStandardOutput()), this, SLOT(readResultCommandExecuteSpotify()));
    connect(m_process, SIGNAL(finished(int,QProcess::ExitStatus)), this,
            SLOT(finishedExecuteSpotify(int,QProcess::ExitStatus)));
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A program that could not start reports no end, so nothing restarts it.
        if (error == QProcess::FailedToStart)
            qWarning().noquote() << "startSpotify--> echec du demarrage:" << m_process->errorString();
    });

    m_restartTimer = new QTimer(this);
    m_restartTimer->setSingleShot(true);
    connect(m_restartTimer, &QTimer::timeout, this, &classSpotify::startSpotify);

    // Last, once the signals and the timer that handle the outcome exist.
    startSpotify();
}

classSpotify::~classSpotify()
{
    m_restartTimer->stop();
    // Without this, the end awaited below would run finishedExecuteSpotify() and arm the timer
    // again.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        // Blocks for up to 2 s, and about 1 s more if the daemon has to be killed.
        if (!m_process->waitForFinished(2000)) {
            m_process->kill();
            m_process->waitForFinished(1000);
        }
    }
}

QString classSpotify::programPath()
{
    const QString root = Seams::dataRoot();
    return (root.isEmpty() ? QStringLiteral("/home/KELVO") : root) + QStringLiteral("/spotifyd");
}

void classSpotify::startSpotify()
{
    const QString program = programPath();
    // The daemon must stay in the foreground: if it detached, the child would end at once and be
    // restarted again and again.
    const QStringList arguments{QStringLiteral("--no-daemon")};
    qDebug().noquote() << "startSpotify-->" << program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    // Started without waiting: the GUI thread never blocks on the daemon.
    // A missing program fails here or through errorOccurred.
    const QString path = ProgramLauncher::find(program);
    m_runTime.start();
    m_process->start(path.isEmpty() ? program : path, arguments, QIODevice::ReadWrite);
}

void classSpotify::readResultCommandExecuteSpotify()
{
    const QByteArray bytes = m_process->readAllStandardOutput();
    // Text after a first NUL byte is not logged.
    const qsizetype nul = bytes.indexOf('\0');
    const QString text = QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul));
    qDebug().noquote() << "Execute Spotify=" << text;
    // Group 1 includes the angle brackets, and only the first match of a chunk is logged.
    static const QRegularExpression title(QStringLiteral("(<([^>]+)>)"));
    const QRegularExpressionMatch match = title.match(text);
    if (match.hasMatch())
        qDebug().noquote() << "Titre de la chanson:" << match.captured(1);
}

// The exit code plays no part: a normal end is followed by a restart too.
void classSpotify::finishedExecuteSpotify(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitCode)
    Q_UNUSED(exitStatus)
    qDebug().noquote() << "Execute Spotify->Finished";
    // Reset before the timer is armed, so a long run is followed by the short delay.
    if (m_runTime.elapsed() >= kStableRunMs)
        m_restartDelayMs = kFirstRestartMs;
    qDebug().noquote() << "Execute Spotify->redemarrage dans" << m_restartDelayMs << "ms";
    m_restartTimer->start(m_restartDelayMs);
    // Prepares the delay for the next end. Quick failures wait 1, 2, 4, 8, 16 and 32 s, then 60 s
    // each time, as 64 s is capped.
    m_restartDelayMs = std::min(m_restartDelayMs * 2, kMaxRestartMs);
}
