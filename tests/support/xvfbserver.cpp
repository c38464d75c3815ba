#include "xvfbserver.h"
#include <QFile>
#include <QDir>
#include "paramstore.h"

#include "testsupport.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QStandardPaths>

XvfbServer::XvfbServer() : XvfbServer(Options()) {}

XvfbServer::XvfbServer(const Options &options) : m_options(options) {}

XvfbServer::~XvfbServer() { stop(); }

bool XvfbServer::start(QString *failure, int timeoutMs)
{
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

    QStringList args{QStringLiteral("-displayfd"), QStringLiteral("1"),
                     QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("%1x%2x%3").arg(m_options.size.width()).arg(m_options.size.height())
                         .arg(m_options.depth),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp")};
    if (m_options.noReset)
        args << QStringLiteral("-noreset");
    const QString log = m_logDir.filePath(QStringLiteral("xvfb.log"));
    m_process.setStandardErrorFile(log);
    m_process.setProgram(program);
    m_process.setArguments(args);
    m_process.start();
    if (!m_process.waitForStarted(-1))
        return fail(QStringLiteral("cannot start Xvfb: ") + m_process.errorString());

    // The server writes its display number once it takes connections.
    QByteArray number;
    const QDeadlineTimer deadline(timeoutMs);
    while (!number.contains('\n')) {
        if (m_process.state() != QProcess::Running)
            return fail(QStringLiteral("Xvfb ended before it took connections (status %1): %2")
                            .arg(m_process.exitCode())
                            .arg(logTail()));
        if (deadline.hasExpired())
            return fail(QStringLiteral("Xvfb did not come up within %1 ms: %2").arg(timeoutMs).arg(logTail()));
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
        m_oldDisplay.isNull() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", m_oldDisplay);
        m_exported = false;
    }
    TestSupport::stopProcess(m_process);
    m_display = -1;
}

bool XvfbServer::isRunning() const { return m_display >= 0 && m_process.state() == QProcess::Running; }

QString XvfbServer::focusWindow(const QString &namePattern, int timeoutMs, QString *failure) const
{
    const QProcessEnvironment env = environment();
    const auto xdotool = [&env](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        p.waitForFinished(10000);
        TestSupport::ProcessResult r;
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
        TestSupport::EnvScope root({{"KELVO_DATA_ROOT", dataRoot}});
        QDir().mkpath(dataRoot + QStringLiteral("/DATA"));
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
    env.remove(QStringLiteral("KELVO_PLATFORM"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardOutputFile(outputFile);
    program.start(path, arguments);
    if (program.waitForStarted(-1))
        return true;
    if (failure)
        *failure = program.errorString();
    return false;
}
