/*
 * Runs queued commands one at a time, in the order they came. enqueueLine and enqueueCommand add
 * numbered parts through queuePart; startNext launches the next one that can start and keeps it in
 * m_current. The queue moves on when that process finishes, or when the hold timer expires, which
 * gives up m_current at once and ends the old process in the background. Callers follow a part by
 * its number through partStarted, partReleased and partEnded.
 */
#include "commandrunner.h"

#include "mailbox.h"
#include "programlauncher.h"
#include "seams.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>

#include <csignal>
#include <unistd.h>

namespace {

// Kept on the process itself, because a released process still has to report its number and
// command after m_current has moved on.
const char kCommandProperty[] = "command";
const char kNumberProperty[] = "number";
const char kSeenProperty[] = "outputBytes";

// Box paths that a test run moves under its data root.
QString followDataRoot(const QString &word)
{
    const QString root = Seams::dataRoot();
    if (root.isEmpty())
        return word;
    // With the root /tmp/t, /home/KELVO2/a.sh becomes /tmp/t2/a.sh: the digits stick to the root.
    // The pattern covers the whole word, so a path inside a longer word, such as the quoted script
    // of `bash -c`, is left alone.
    static const QRegularExpression home(QStringLiteral("^/home/KELVO(\\d*)(/.*)?$"));
    const QRegularExpressionMatch match = home.match(word);
    if (match.hasMatch())
        return root + match.captured(1) + match.captured(2);
    static const QRegularExpression display(QStringLiteral("^/mnt/hos-data/KELVO(/.*)?$"));
    const QRegularExpressionMatch other = display.match(word);
    if (other.hasMatch())
        return root + other.captured(1);
    return word;
}

} // namespace

CommandRunner::CommandRunner(QObject *parent)
    : QObject(parent)
{
    m_holdTimer.setSingleShot(true);
    m_holdTimer.setInterval(kDefaultHoldLimitMs);
    connect(&m_holdTimer, &QTimer::timeout, this, &CommandRunner::onHoldExpired);
}

CommandRunner::~CommandRunner()
{
    // Parts still running end with the program; their ends are not reported.
    const QList<QProcess *> processes = findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
    for (QProcess *process : processes) {
        // Disconnected first, since waitForFinished would otherwise call onFinished, which could
        // start the next part during destruction.
        process->disconnect(this);
        if (process->state() != QProcess::NotRunning) {
            if (process->processId() > 0)
                ::kill(pid_t(-process->processId()), SIGKILL);
            process->kill();
            process->waitForFinished(1000);
        }
    }
}

void CommandRunner::setHoldLimitMs(int ms)
{
    // Changing the interval of a running QTimer restarts it, so a part that is already running
    // gets the full new limit from now.
    m_holdTimer.setInterval(ms);
}

QStringList CommandRunner::splitCommand(const QString &command)
{
    QStringList words = QProcess::splitCommand(command);
    for (QString &word : words)
        word = followDataRoot(word);
    return words;
}

// Returns the numbers of the parts that were queued, in order; empty and dropped parts have none.
// startNext runs before the return, so signals for the first part can arrive before the caller
// knows its number.
QList<quint64> CommandRunner::enqueueLine(const QString &line)
{
    // A ";" between double quotes belongs to its part (`bash -c "a; b"`).
    const QStringList parts = Mailbox::splitCommandLines(line);
    QList<quint64> numbers;
    int empty = 0;
    int dropped = 0;
    for (const QString &part : parts) {
        if (part.trimmed().isEmpty()) {
            ++empty;
        } else if (const quint64 number = queuePart(part)) {
            numbers << number;
        } else {
            ++dropped;
        }
    }
    // An empty part names no program: there is nothing to run for it.
    if (empty > 0)
        qDebug().noquote() << QStringLiteral("SendSystemCommand: %1 empty part(s) skipped").arg(empty);
    if (dropped > 0)
        qWarning().noquote() << QStringLiteral("SendSystemCommand: queue full, %1 part(s) dropped").arg(dropped);
    startNext();
    return numbers;
}

// Queues the text as one part, without splitting at ";". Returns 0 when the queue is full. An
// empty command is accepted here and ends in startNext as not started.
quint64 CommandRunner::enqueueCommand(const QString &command)
{
    const quint64 number = queuePart(command);
    if (number == 0)
        qWarning().noquote() << QStringLiteral("SendSystemCommand: queue full, dropped: ") + command.left(200);
    startNext();
    return number;
}

quint64 CommandRunner::queuePart(const QString &part)
{
    // Counts waiting parts only; the running one has already left the queue. Numbers are
    // incremented before use, which leaves 0 free to mean refused.
    if (m_queue.size() >= kMaxWaiting)
        return 0;
    m_queue.append({++m_lastNumber, part});
    return m_lastNumber;
}

void CommandRunner::startNext()
{
    // Loops because a part that cannot start must not block those behind it. A slot on partEnded
    // may queue a command and re-enter here; the condition is tested again after each signal, so
    // two parts are not started side by side.
    while (!m_current && !m_queue.isEmpty()) {
        const Part part = m_queue.takeFirst();
        const QString &command = part.command;
        qDebug().noquote() << QStringLiteral("SendSystemCommand list:") << command;
        const QStringList words = splitCommand(command);
        if (words.isEmpty()) {
            emit partEnded(part.number, command, false, -1);
            continue;
        }
        auto *process = new QProcess(this);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setProperty(kCommandProperty, command);
        process->setProperty(kNumberProperty, part.number);
        process->setProperty(kSeenProperty, 0);
        connect(process, &QProcess::readyReadStandardOutput, this, [this, process] { onOutput(process); });
        connect(process, &QProcess::finished, this,
                [this, process](int exitCode, QProcess::ExitStatus) { onFinished(process, exitCode); });
        // A group of its own: a part that is ended takes along what it started.
        process->setChildProcessModifier([] { ::setpgid(0, 0); });
        if (!ProgramLauncher::start(process, words.first(), words.mid(1))) {
            process->disconnect(this);
            process->deleteLater();
            emit partEnded(part.number, command, false, -1);
            continue;
        }
        m_current = process;
        m_holdTimer.start();
        emit partStarted(part.number, command);
    }
}

void CommandRunner::onOutput(QProcess *process)
{
    // Read even when nothing more is logged, so the buffer does not grow. With a limit of 1000 and
    // 900 bytes seen, a block of 300 logs 100 bytes and the notice; later blocks find 1200 seen
    // and log nothing.
    const QByteArray bytes = process->readAllStandardOutput();
    if (bytes.isEmpty())
        return;
    const qsizetype seen = process->property(kSeenProperty).toLongLong();
    process->setProperty(kSeenProperty, seen + bytes.size());
    if (seen < kMaxLoggedOutput)
        qDebug().noquote() << QStringLiteral("CmdLine->readyOut: ")
                                  + QString::fromUtf8(bytes.left(kMaxLoggedOutput - seen));
    if (seen <= kMaxLoggedOutput && seen + bytes.size() > kMaxLoggedOutput)
        qDebug().noquote() << QStringLiteral("CmdLine->readyOut: further output not logged");
}

void CommandRunner::onFinished(QProcess *process, int exitCode)
{
    // Collects the last output before the signals are disconnected.
    onOutput(process);
    qDebug().noquote() << QStringLiteral("CmdLine->FinishedInfo: ") << exitCode;
    const QString command = process->property(kCommandProperty).toString();
    const quint64 number = process->property(kNumberProperty).toULongLong();
    process->disconnect(this);
    process->deleteLater();
    // False for a part released by onHoldExpired: its end is reported, but the queue has already
    // moved on and the timer belongs to another part.
    const bool wasHolding = process == m_current;
    if (wasHolding) {
        m_current = nullptr;
        m_holdTimer.stop();
    }
    emit partEnded(number, command, true, exitCode);
    if (wasHolding)
        startNext();
}

void CommandRunner::onHoldExpired()
{
    if (!m_current)
        return;
    qWarning().noquote() << QStringLiteral("SendSystemCommand: still running after %1 s, ended, next part started: ")
                                .arg(m_holdTimer.interval() / 1000)
                            + m_current->property(kCommandProperty).toString();
    // A command past its time is not left to run on beside the ones after
    // it; its end is still logged and reported.
    QProcess *released = m_current;
    // Cleared before the signal, so onFinished later treats this process as released. Its
    // partEnded still follows partReleased.
    m_current = nullptr;
    emit partReleased(released->property(kNumberProperty).toULongLong(),
                      released->property(kCommandProperty).toString());
    endReleased(released);
    startNext();
}

void CommandRunner::endReleased(QProcess *process)
{
    const qint64 pid = process->processId();
    // A pid of 0 would make kill() address this program's own group.
    if (pid <= 0)
        return;
    ::kill(pid_t(-pid), SIGTERM);
    // The process may finish and be deleted during the grace time, hence the guarded pointer. The
    // pid is copied because the group can outlive its first process and still needs the SIGKILL.
    QPointer<QProcess> watched(process);
    QTimer::singleShot(kTerminateGraceMs, this, [watched, pid] {
        // Whatever of the group is left, the part itself if it still runs.
        ::kill(pid_t(-pid), SIGKILL);
        if (watched && watched->state() != QProcess::NotRunning) {
            qWarning().noquote() << QStringLiteral("SendSystemCommand: killed after TERM: ")
                                        + watched->property(kCommandProperty).toString();
            watched->kill();
        }
    });
}
