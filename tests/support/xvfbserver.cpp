/*
 * Starts an Xvfb process, learns its display number from the server's standard output, and runs
 * programs and xdotool against that display. start() retries around startOnce(), which does one
 * launch, and takesClients(), which proves the display with a real xcb connection. m_display and
 * the process state together say whether the server is up; stop() resets both and puts back the
 * DISPLAY that exportDisplay() replaced. Programs get the display through environment(), so they
 * need a started server but no exported DISPLAY.
 */
#include "xvfbserver.h"
#include <QFile>
#include <QDir>
#include "paramstore.h"

#include "testsupport.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

XvfbServer::XvfbServer() : XvfbServer(Options()) {}

XvfbServer::XvfbServer(const Options &options) : m_options(options) {}

XvfbServer::~XvfbServer() { stop(); }

bool XvfbServer::start(QString *failure, int timeoutMs)
{
    // A server that said its number but whose display takes no client is
    // started again, up to twice (what was seen is in the failure).
    QStringList seen;
    for (int attempt = 0; attempt < 3; ++attempt) {
        QString why;
        // Only a failed probe leads to another attempt. When the launch itself fails, the method
        // gives up at once, with the reasons of earlier attempts put before this one; startOnce()
        // has already stopped the process.
        if (!startOnce(&why, timeoutMs)) {
            if (failure)
                *failure = seen.isEmpty() ? why : seen.join(QStringLiteral("; ")) + QStringLiteral("; ") + why;
            return false;
        }
        // A server that resets when its last client leaves would reset as
        // the probe leaves, under the first program's connection.
        if (!m_options.noReset || takesClients(&why))
            return true;
        // Built before stop(), which clears the display number that this text names.
        why = QStringLiteral("%1 took no client: %2; %3").arg(display(), why, socketsText()) + QStringLiteral("; log: ")
              + logTail(600);
        qWarning().noquote() << "Xvfb started again:" << why;
        seen << why;
        // Without this the next startOnce() would find the server running and return true without
        // launching a new one.
        stop();
    }
    if (failure)
        *failure = seen.join(QStringLiteral("; "));
    return false;
}

bool XvfbServer::takesClients(QString *why, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    const QByteArray name = display().toLocal8Bit();
    // The deadline is tested after an attempt, so even a timeout of 0 makes one connection.
    for (;;) {
        xcb_connection_t *connection = xcb_connect(name.constData(), nullptr);
        const int error = xcb_connection_has_error(connection);
        // xcb_connect returns an object even when it fails, and that object must be released too.
        // The error is read first because disconnecting frees it.
        xcb_disconnect(connection);
        if (error == 0)
            return true;
        if (m_process.state() != QProcess::Running) {
            *why = QStringLiteral("the server ended (status %1)").arg(m_process.exitCode());
            return false;
        }
        if (deadline.hasExpired()) {
            *why = QStringLiteral("xcb error %1").arg(error);
            return false;
        }
        QThread::msleep(100);
    }
}

QString XvfbServer::socketsText()
{
    // QDir::System is what makes sockets appear in the listing; a plain file filter leaves them
    // out.
    QStringList names = QDir(QStringLiteral("/tmp/.X11-unix")).entryList(QDir::System | QDir::NoDotAndDotDot);
    QStringList listening;
    // The path is the last column of a line in this table, so the text after the last space is
    // kept, such as /tmp/.X11-unix/X99.
    for (const QByteArray &line : TestSupport::readFile(QStringLiteral("/proc/net/unix")).split('\n'))
        if (line.contains(".X11-unix"))
            listening << QString::fromLatin1(line.mid(line.lastIndexOf(' ') + 1));
    return QStringLiteral("sockets in /tmp/.X11-unix: %1; listening: %2")
        .arg(names.join(QLatin1Char(' ')), listening.join(QLatin1Char(' ')));
}

bool XvfbServer::startOnce(QString *failure, int timeoutMs)
{
    // Every failure after this point leaves through here, so a half-started server never stays
    // behind. The message is built by the caller before stop() runs, while the exit status still
    // belongs to this attempt.
    auto fail = [&](const QString &why) {
        if (failure)
            *failure = why;
        stop();
        return false;
    };
    if (isRunning())
        return true;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (program.isEmpty())
        return fail(QStringLiteral("Xvfb is not installed (scripts/setup)"));

    // Descriptor 1 makes the server print its display number on standard output, which is read
    // below. The default options give the screen argument 1280x720x24.
    QStringList args{QStringLiteral("-displayfd"), QStringLiteral("1"),
                     QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("%1x%2x%3").arg(m_options.size.width()).arg(m_options.size.height())
                         .arg(m_options.depth),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp")};
    if (m_options.noReset)
        args << QStringLiteral("-noreset");
    const QString log = m_logDir.filePath(QStringLiteral("xvfb.log"));
    // The file is truncated at each start, so logTail() shows the latest attempt only.
    m_process.setStandardErrorFile(log);
    m_process.setProgram(program);
    m_process.setArguments(args);
    m_process.start();
    // This wait has no limit of its own; `timeoutMs` starts counting below, once the process
    // exists.
    if (!m_process.waitForStarted(-1))
        return fail(QStringLiteral("cannot start Xvfb: ") + m_process.errorString());

    // The server writes its display number once it takes connections.
    QByteArray number;
    const QDeadlineTimer deadline(timeoutMs);
    // Reading goes on to the newline because the number may arrive in pieces: "1" alone could be
    // the beginning of "12\n".
    while (!number.contains('\n')) {
        if (m_process.state() != QProcess::Running)
            return fail(QStringLiteral("Xvfb ended before it took connections (status %1): %2")
                            .arg(m_process.exitCode())
                            .arg(logTail()));
        if (deadline.hasExpired())
            return fail(QStringLiteral("Xvfb did not come up within %1 ms: %2").arg(timeoutMs).arg(logTail()));
        // Waits in slices of at most 100 ms, so that a server that ends or a deadline that passes
        // is noticed soon.
        m_process.waitForReadyRead(int(qMin<qint64>(100, deadline.remainingTime())));
        number += m_process.readAllStandardOutput();
    }
    bool ok = false;
    m_display = number.trimmed().toInt(&ok);
    if (!ok)
        return fail(QStringLiteral("Xvfb gave no display number: ") + QString::fromLocal8Bit(number));
    return true;
}

void XvfbServer::stop()
{
    if (m_exported) {
        // A null value records that DISPLAY was not set before, so it is removed instead of being
        // set to an empty string.
        m_oldDisplay.isNull() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", m_oldDisplay);
        m_exported = false;
    }
    TestSupport::stopProcess(m_process);
    // With -1, isRunning() is false and display() is empty until the next successful start.
    m_display = -1;
}

bool XvfbServer::isRunning() const { return m_display >= 0 && m_process.state() == QProcess::Running; }

// Polls with a search followed by a focus request, and makes at least one attempt. The deadline is
// tested only between rounds, so a slow xdotool call can carry the method past `timeoutMs`.
QString XvfbServer::focusWindow(const QString &namePattern, int timeoutMs, QString *failure) const
{
    const QProcessEnvironment env = environment();
    const auto xdotool = [&env](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(10000);
        TestSupport::ProcessResult r;
        // A crashed xdotool is reported as -1, so it cannot pass for success in the checks for 0
        // below.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    };
    QDeadlineTimer deadline(timeoutMs);
    QString said;
    do {
        const TestSupport::ProcessResult found =
            xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), namePattern});
        // A search may print several ids, one per line; the first is used. With no output,
        // value(0) gives an empty string and the round counts as a miss.
        const QString id = QString::fromLatin1(found.out).split(QLatin1Char('\n')).value(0).trimmed();
        said = QString::fromLocal8Bit(found.err).trimmed();
        if (found.exitCode == 0 && !id.isEmpty()) {
            const TestSupport::ProcessResult focus =
                xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
            if (focus.exitCode == 0)
                return id;
            said = QString::fromLocal8Bit(focus.err).trimmed();
        }
        // The test's own windows go on being served meanwhile.
        QEventLoop pause;
        QTimer::singleShot(200, &pause, &QEventLoop::quit);
        pause.exec();
    } while (!deadline.hasExpired());
    if (failure)
        *failure = QStringLiteral("no window named %1 took the keyboard: %2").arg(namePattern, said);
    return QString();
}

QString XvfbServer::logTail(int chars) const
{
    // The cut is made in bytes, before the text is decoded.
    return QString::fromLocal8Bit(TestSupport::readFile(m_logDir.filePath(QStringLiteral("xvfb.log"))).right(chars));
}

QString XvfbServer::display() const
{
    return m_display < 0 ? QString() : QStringLiteral(":%1").arg(m_display);
}

QProcessEnvironment XvfbServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display());
    return env;
}

void XvfbServer::exportDisplay()
{
    // The old value is saved on the first export only; a second call would otherwise save this
    // server's own display as the one to restore.
    if (!m_exported) {
        m_oldDisplay = qEnvironmentVariableIsSet("DISPLAY") ? qgetenv("DISPLAY") : QByteArray();
        m_exported = true;
    }
    qputenv("DISPLAY", display().toLocal8Bit());
}

bool XvfbServer::startProgram(QProcess &program, const QString &path, const QString &dataRoot,
                              const QString &outputFile, QString *failure,
                              const QStringList &arguments) const
{
    // A box without an account waits on its pairing page: the program runs
    // as a paired box unless the test gave it an identity of its own.
    if (!QFile::exists(dataRoot + QStringLiteral("/DATA/BOX.tarvo"))) {
        // KELVO_DATA_ROOT points at the test's tree for this block, since the identity file is
        // written under a relative path.
        TestSupport::EnvScope root({{"KELVO_DATA_ROOT", dataRoot}});
        QDir().mkpath(dataRoot + QStringLiteral("/DATA"));
        // The two lists pair up by position: ACCOUNT gets ACC and NUMEROSERIE gets 123456.
        if (!writeParamsCrypt(QStringList{QStringLiteral("ACCOUNT"), QStringLiteral("NUMEROSERIE")},
                              QStringList{QStringLiteral("ACC"), QStringLiteral("123456")},
                              QStringLiteral("DATA/BOX.tarvo"))) {
            if (failure)
                *failure = QStringLiteral("cannot write the box identity");
            return false;
        }
    }
    return launch(program, path, dataRoot, outputFile, failure, arguments);
}

bool XvfbServer::startNewBox(QProcess &program, const QString &path, const QString &dataRoot,
                             const QString &outputFile, QString *failure, const QStringList &arguments) const
{
    return launch(program, path, dataRoot, outputFile, failure, arguments);
}

bool XvfbServer::launch(QProcess &program, const QString &path, const QString &dataRoot,
                        const QString &outputFile, QString *failure, const QStringList &arguments) const
{
    QProcessEnvironment env = environment();
    env.insert(QStringLiteral("KELVO_DATA_ROOT"), dataRoot);
    env.insert(QStringLiteral("KELVO_PRODUCT_TYPE"), QStringLiteral("debian"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The test sandbox runs as root, where the web engine refuses its own sandbox.
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // The child starts from a copy of the test's environment, so a value set there would otherwise
    // reach it.
    env.remove(QStringLiteral("KELVO_PLATFORM"));
    program.setProcessEnvironment(env);
    // Both channels end up in `outputFile`, so nobody has to drain a pipe while the program runs.
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardOutputFile(outputFile);
    program.start(path, arguments);
    // True means that the process was started, not that its window is up; focusWindow() can wait
    // for that.
    if (program.waitForStarted(-1))
        return true;
    if (failure)
        *failure = program.errorString();
    return false;
}
