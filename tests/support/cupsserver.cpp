/*
 * Runs a private cupsd in a temporary folder, so printing code can be tested without the machine's
 * own print service. start() writes the configuration, launches the daemon, points CUPS_SERVER at
 * its socket and waits until lpstat lists the queues. Jobs are then read straight from the spool
 * files, which the configuration keeps after printing. stop(), also called by the destructor, ends
 * the daemon and puts the environment variable back.
 */
#include "cupsserver.h"

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

// A Unix socket path may only be about a hundred bytes long; a short folder under /tmp leaves room
// for cups.sock.
CupsServer::CupsServer()
    : m_dir(QStringLiteral("/tmp/kelvo-cups.XXXXXX"))
{
}

// The daemon must be gone before the members are destroyed, since QTemporaryDir then removes the
// folder it works in.
CupsServer::~CupsServer()
{
    stop();
}

QString CupsServer::path(const QString &relative) const
{
    return m_dir.path() + QLatin1Char('/') + relative;
}

QString CupsServer::socketPath() const
{
    return path(QStringLiteral("cups.sock"));
}

// Returns false with a reason in failure, which may be null. A failure after the launch leaves the
// process and CUPS_SERVER as they are; stop() or the destructor clears both.
bool CupsServer::start(const QList<Queue> &queues, QString *failure, int timeoutMs)
{
    auto fail = [failure](const QString &why) {
        if (failure)
            *failure = why;
        return false;
    };
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    for (const char *folder : {"root/ppd", "spool/tmp", "cache", "state", "log"})
        QDir().mkpath(path(QLatin1String(folder)));

    // Preserved files and no job limit keep each document in the spool after printing, which
    // jobs() and jobDocument() rely on.
    const QByteArray cupsd = "LogLevel warn\n"
                             "Listen " + socketPath().toUtf8() + "\n"
                             "Browsing No\n"
                             "DefaultAuthType None\n"
                             "PreserveJobFiles Yes\n"
                             "PreserveJobHistory Yes\n"
                             "MaxJobs 0\n"
                             "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                             "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n";
    const QByteArray files = "ServerRoot " + path(QStringLiteral("root")).toUtf8() + "\n"
                             "RequestRoot " + path(QStringLiteral("spool")).toUtf8() + "\n"
                             "TempDir " + path(QStringLiteral("spool/tmp")).toUtf8() + "\n"
                             "CacheDir " + path(QStringLiteral("cache")).toUtf8() + "\n"
                             "StateDir " + path(QStringLiteral("state")).toUtf8() + "\n"
                             "ErrorLog " + path(QStringLiteral("log/error_log")).toUtf8() + "\n"
                             "AccessLog " + path(QStringLiteral("log/access_log")).toUtf8() + "\n"
                             "PageLog " + path(QStringLiteral("log/page_log")).toUtf8() + "\n"
                             "FileDevice Yes\n";
    // Output goes to /dev/null, so jobs finish without a printer. A queue that doesn't accept lets
    // a test see a refused job.
    QByteArray printers;
    for (const Queue &queue : queues)
        printers += "<Printer " + queue.name.toUtf8() + ">\nState Idle\nAccepting "
                    + (queue.accepting ? "Yes" : "No") + "\nDeviceURI file:///dev/null\n</Printer>\n";
    if (!TestSupport::writeFile(path(QStringLiteral("root/cupsd.conf")), cupsd)
        || !TestSupport::writeFile(path(QStringLiteral("root/cups-files.conf")), files)
        || !TestSupport::writeFile(path(QStringLiteral("root/printers.conf")), printers))
        return fail(QStringLiteral("cannot write the configuration"));

    // -f keeps cupsd in the foreground. Otherwise it would detach, QProcess would see its child
    // end, and the readiness check would never pass.
    m_process.setProgram(QStringLiteral("/usr/sbin/cupsd"));
    m_process.setArguments({QStringLiteral("-f"), QStringLiteral("-c"), path(QStringLiteral("root/cupsd.conf")),
                            QStringLiteral("-s"), path(QStringLiteral("root/cups-files.conf"))});
    m_process.setStandardOutputFile(path(QStringLiteral("log/cupsd.out")));
    m_process.setStandardErrorFile(path(QStringLiteral("log/cupsd.out")));
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return fail(QStringLiteral("cupsd does not start: ") + m_process.errorString());

    // The old value is kept for stop(). Programs started from here on, lpstat below included,
    // inherit the new one.
    m_oldServer = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", socketPath().toUtf8());
    m_exported = true;

    // Up once lpstat lists every queue.
    QStringList expected;
    for (const Queue &queue : queues)
        expected << queue.name;
    expected.sort();
    const bool up = QTest::qWaitFor([&] {
        if (m_process.state() != QProcess::Running || !QFile::exists(socketPath()))
            return false;
        const TestSupport::ProcessResult listed = TestSupport::run(QStringLiteral("lpstat"), {QStringLiteral("-e")}, {}, 3000);
        QStringList names = QString::fromUtf8(listed.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        names.sort();
        // Both lists are sorted, so only the names matter, and an extra queue fails as well as a
        // missing one. Without queues lpstat reports an error, which then counts as ready.
        return listed.exitCode == 0 ? names == expected : expected.isEmpty();
    }, timeoutMs);
    if (!up)
        return fail(QStringLiteral("cupsd not ready: ") + errorLog());
    return true;
}

void CupsServer::stop()
{
    if (m_process.state() != QProcess::NotRunning)
        TestSupport::stopProcess(m_process, 3000);
    if (m_exported) {
        // A null value means the variable was not set before; writing it back would leave it
        // defined but empty.
        if (m_oldServer.isNull())
            qunsetenv("CUPS_SERVER");
        else
            qputenv("CUPS_SERVER", m_oldServer);
        // Makes a second stop() harmless: the destructor won't overwrite a value set since.
        m_exported = false;
    }
}

// Job 7 is read from spool/d00007-001, its first document.
QByteArray CupsServer::jobDocument(int job) const
{
    return TestSupport::readFile(path(QStringLiteral("spool/d%1-001").arg(job, 5, 10, QLatin1Char('0'))));
}

QByteArray CupsServer::jobControl(int job) const
{
    // cupsd writes a job's attributes a moment after taking the job.
    const QString file = path(QStringLiteral("spool/c%1").arg(job, 5, 10, QLatin1Char('0')));
    // A file still missing then reads empty, which the caller's check reports.
    (void)QTest::qWaitFor([&] { return QFile::exists(file); }, 5000);
    return TestSupport::readFile(file);
}

QList<int> CupsServer::jobs() const
{
    // The document is in the spool before `lp` ends; the attributes may not be.
    QList<int> result;
    const QStringList names = QDir(path(QStringLiteral("spool")))
                                  .entryList({QStringLiteral("d*-001")}, QDir::Files, QDir::Name);
    // The file pattern also lets through names without a number; this keeps digits only, so
    // d00012-001 gives 12.
    static const QRegularExpression document(QStringLiteral("^d(\\d+)-001$"));
    for (const QString &name : names) {
        const QRegularExpressionMatch match = document.match(name);
        if (match.hasMatch())
            result << match.captured(1).toInt();
    }
    return result;
}

// Counts all jobs since the start, not just new ones, so a later wait needs the running total.
bool CupsServer::waitJobs(int count, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return jobs().size() >= count; }, timeoutMs);
}

// Joins both files, because cupsd may complain on its output before it opens its own log.
QString CupsServer::errorLog() const
{
    return QString::fromUtf8(TestSupport::readFile(path(QStringLiteral("log/error_log")))
                             + TestSupport::readFile(path(QStringLiteral("log/cupsd.out"))));
}
