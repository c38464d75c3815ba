/*
 * Starts external programs detached, blocking or asynchronously, each time resolving the name
 * through find() and logging through commandText(). A blocking run() polls a local process until
 * it ends or its deadline passes. launch() instead keeps process, options and result in members,
 * on which readOutput(), onFinished() and the timer work until finished() is emitted. Kills go to
 * the process group that configure() sets up, so configure() has to come before the start.
 */
#include "programlauncher.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char **environ;

namespace {

// One log line whatever the names hold: line ends shown escaped, long
// texts cut.
QString shownText(const QString &text)
{
    // The cut comes before the escaping, so a text of 200 line feeds is shown as 400 characters.
    QString s = text.left(200);
    s.replace(QLatin1Char('\r'), QLatin1String("\\r")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return s;
}

QString commandText(const QString &program, const QStringList &arguments, bool logArguments)
{
    if (!logArguments)
        return shownText(program) + QStringLiteral(" (%1 arguments)").arg(arguments.size());
    QStringList shown{shownText(program)};
    for (const QString &a : arguments) {
        const QString s = shownText(a);
        shown << (s.contains(QLatin1Char(' ')) || s.isEmpty() ? QLatin1Char('"') + s + QLatin1Char('"') : s);
    }
    return shown.join(QLatin1Char(' '));
}

void appendCapped(ProgramResult &result, const QByteArray &chunk, qsizetype cap)
{
    // With a cap of 10 and 8 bytes kept, a chunk of 5 has room for 2: those are added, 3 are
    // dropped and truncated is set. A chunk that fits exactly leaves it unset.
    const qsizetype room = qMax<qsizetype>(0, cap - result.output.size());
    if (chunk.size() > room)
        result.truncated = true;
    result.output += chunk.left(room);
}

void configure(QProcess &process, const LaunchOptions &options)
{
    // A group of its own, so that a kill also ends what the program
    // started (a script's children would otherwise outlive it and keep
    // its output open).
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    if (options.mergeChannels)
        process.setProcessChannelMode(QProcess::MergedChannels);
    else
        process.setStandardErrorFile(QProcess::nullDevice());
    if (!options.workingDirectory.isEmpty())
        process.setWorkingDirectory(options.workingDirectory);
}

// Ends the program and every process of its group.
void killGroup(QProcess &process)
{
    const qint64 pid = process.processId();
    // A negative number addresses the process group whose id is the child's pid. Without a running
    // child the pid is 0, and kill(0) would hit our own group, hence the check.
    if (pid > 0)
        ::kill(pid_t(-pid), SIGKILL);
    process.kill();
}

// Starts a program that is not our child, in a session of its own. A plain
// fork() of a large GUI process copies its page tables and leaves every page
// copy-on-write: on a small board each start cost tens of milliseconds and
// kept the process faulting afterwards. The intermediate shares our memory
// (vfork) and only spawns, so nothing is copied.
bool spawnDetached(const QString &path, const QStringList &arguments, const QString &workingDirectory, qint64 *pid)
{
    // Everything the intermediate uses is prepared here: it must not allocate.
    QList<QByteArray> storage;
    storage.reserve(arguments.size() + 1);
    storage << QFile::encodeName(path);
    for (const QString &a : arguments)
        storage << a.toLocal8Bit();
    // argv only points into storage, which therefore has to stay alive and unchanged until the
    // spawn. The first entry is the full path, and the closing null ends the list.
    std::vector<char *> argv;
    argv.reserve(storage.size() + 1);
    for (QByteArray &b : storage)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    const QByteArray dir = QFile::encodeName(workingDirectory);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (!dir.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
    sigset_t none;
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // The program would otherwise inherit the fully blocked mask set below, and a SIGPIPE ignored
    // by us would stay ignored after the exec. Both are reset so that it starts with ordinary
    // signal behaviour.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Written by the intermediate, which runs in our memory until it exits.
    // No handler of ours may run in it: signals wait until it is gone.
    volatile pid_t child = -1;
    volatile int error = 0;
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t middle = vfork();
    if (middle == 0) {
        pid_t spawned = -1;
        error = posix_spawn(&spawned, argv[0], &actions, &attr, argv.data(), environ);
        child = spawned;
        // _exit() skips exit handlers and stream flushing, which would act on the memory shared
        // with us.
        _exit(0);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (middle < 0)
        return false;
    // Collecting the intermediate keeps it from staying as a zombie. The program itself is then an
    // orphan that the system adopts, so nothing here has to wait for it.
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (error != 0 || child <= 0)
        return false;
    if (pid)
        *pid = child;
    return true;
}

} // namespace

QString ProgramLauncher::find(const QString &program)
{
    if (program.isEmpty())
        return QString();
    if (program.contains(QLatin1Char('/'))) {
        // A path with a slash has to be absolute: "bin/tool" gives an empty text instead of
        // depending on the current directory. isFile() rules out directories, which may also carry
        // the execute bit.
        const QFileInfo info(program);
        return info.isAbsolute() && info.isFile() && info.isExecutable() ? program : QString();
    }
    return QStandardPaths::findExecutable(program);
}

bool ProgramLauncher::startDetached(const QString &program, const QStringList &arguments,
                                    const QString &workingDirectory, qint64 *pid, bool logArguments)
{
    const QString path = find(program);
    const QString text = commandText(program, arguments, logArguments);
    if (path.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Program not found: ") + text;
        return false;
    }
    if (!spawnDetached(path, arguments, workingDirectory, pid)) {
        qWarning().noquote() << QStringLiteral("Program could not start: ") + text;
        return false;
    }
    qDebug().noquote() << QStringLiteral("Program started detached: ") + text;
    return true;
}

ProgramResult ProgramLauncher::run(const QString &program, const QStringList &arguments,
                                   const LaunchOptions &options)
{
    ProgramResult result;
    QProcess process;
    configure(process, options);
    if (!start(&process, program, arguments, options.logArguments))
        return result;
    result.started = true;
    if (!options.input.isEmpty())
        process.write(options.input);
    // Closing takes effect once the queued input is written. A program that reads its input to the
    // end would otherwise wait until the time-out.
    process.closeWriteChannel();

    // A blocking run needs an end, so a time-out of 0 or less becomes 30 seconds here, unlike in
    // launch().
    const QDeadlineTimer deadline(options.timeoutMs > 0 ? options.timeoutMs : 30000);
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            result.timedOut = true;
            killGroup(process);
            process.waitForFinished(2000);
            break;
        }
        // Waits in slices of at most 100 ms, so the deadline and the state are checked again even
        // when the program prints nothing. Output past the cap is still read, since a full pipe
        // would block the program.
        process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 100)));
        appendCapped(result, process.readAllStandardOutput(), options.outputCap);
    }
    appendCapped(result, process.readAllStandardOutput(), options.outputCap);
    // A kill at the time-out also shows as a crash exit, so timedOut takes precedence and the two
    // flags are never both set.
    result.crashed = !result.timedOut && process.exitStatus() == QProcess::CrashExit;
    result.exitCode = result.timedOut || result.crashed ? -1 : process.exitCode();
    if (result.timedOut)
        qWarning().noquote() << QStringLiteral("Program killed after %1 ms: ").arg(options.timeoutMs)
                                    + commandText(program, arguments, options.logArguments);
    return result;
}

bool ProgramLauncher::start(QProcess *process, const QString &program, const QStringList &arguments,
                            bool logArguments)
{
    const QString path = find(program);
    const QString text = commandText(program, arguments, logArguments);
    if (path.isEmpty()) {
        qWarning().noquote() << QStringLiteral("Program not found: ") + text;
        return false;
    }
    // QProcess would only warn and leave the running program in place.
    if (process->state() != QProcess::NotRunning) {
        qWarning().noquote() << QStringLiteral("Program still running, not started: ") + text;
        return false;
    }
    process->start(path, arguments);
    // Blocks for up to five seconds, for launch() as well, before its time-out begins to count.
    if (!process->waitForStarted(5000)) {
        qWarning().noquote() << QStringLiteral("Program could not start: ") + text + QStringLiteral(" (")
                                    + process->errorString() + QLatin1Char(')');
        return false;
    }
    qDebug().noquote() << QStringLiteral("Program started: ") + text;
    return true;
}

ProgramLauncher::ProgramLauncher(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<ProgramResult>();
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        if (!isRunning())
            return;
        // Set before the kill, so that onFinished() reports a time-out and not a crash.
        m_result.timedOut = true;
        qWarning().noquote() << QStringLiteral("Program killed after %1 ms: ").arg(m_options.timeoutMs)
                                    + m_process->program();
        killGroup(*m_process);
    });
}

ProgramLauncher::~ProgramLauncher()
{
    if (m_process) {
        // Without the disconnect, waitForFinished() would lead to onFinished() and emit finished()
        // from an object being destroyed. The process is a child object, so QObject deletes it
        // afterwards.
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            killGroup(*m_process);
            m_process->waitForFinished(2000);
        }
    }
}

bool ProgramLauncher::launch(const QString &program, const QStringList &arguments,
                             const LaunchOptions &options)
{
    if (isRunning()) {
        qWarning().noquote() << QStringLiteral("Program still running, not started: ")
                                    + commandText(program, arguments, options.logArguments);
        return false;
    }
    if (m_process) {
        m_process->disconnect(this);
        // launch() may be called from a slot of finished(), while the old process is still
        // emitting its own signal; deleting it at once would destroy the sender in the middle of
        // that.
        m_process->deleteLater();
    }
    m_process = new QProcess(this);
    configure(*m_process, options);
    m_options = options;
    m_result = ProgramResult();
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ProgramLauncher::readOutput);
    connect(m_process, &QProcess::finished, this, &ProgramLauncher::onFinished);
    if (!start(m_process, program, arguments, options.logArguments)) {
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
        return false;
    }
    m_result.started = true;
    if (!options.input.isEmpty())
        m_process->write(options.input);
    m_process->closeWriteChannel();
    if (options.timeoutMs > 0)
        m_timeout.start(options.timeoutMs);
    return true;
}

bool ProgramLauncher::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void ProgramLauncher::stop()
{
    if (isRunning())
        killGroup(*m_process);
}

void ProgramLauncher::readOutput()
{
    appendCapped(m_result, m_process->readAllStandardOutput(), m_options.outputCap);
}

void ProgramLauncher::onFinished(int exitCode, QProcess::ExitStatus status)
{
    // Stopped first, so a left-over time-out cannot kill a run that a slot of finished() starts.
    m_timeout.stop();
    readOutput();
    m_result.crashed = !m_result.timedOut && status == QProcess::CrashExit;
    m_result.exitCode = m_result.timedOut || m_result.crashed ? -1 : exitCode;
    // A copy, because a slot may call launch(), which resets m_result while later slots still read
    // the reference.
    const ProgramResult result = m_result;
    emit finished(result);
}
