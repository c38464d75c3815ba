/*
 * Common ground of the tests: scoped environment variables, waiting on the event loop, child
 * processes and file helpers. EnvScope follows its changes with Seams::reload(), so the seams
 * match the environment, and DataRoot builds on it. run() and readFile() report failure through
 * what they return, an exit code of -1 or empty bytes, so a caller that needs to tell failure from
 * an empty result has to check further.
 */
#include "testsupport.h"

#include "seams.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QImage>
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <sched.h>

namespace TestSupport {

EnvScope::EnvScope(std::initializer_list<std::pair<const char *, QString>> values)
{
    for (const auto &[name, value] : values)
        set(name, value);
    // Each set() has reloaded already; this one also covers an empty list.
    Seams::reload();
}

EnvScope::~EnvScope()
{
    // Last set first, so a variable set twice ends as it was before both.
    for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
        if (it->second.isNull())
            qunsetenv(it->first.constData());
        else
            qputenv(it->first.constData(), it->second);
    }
    Seams::reload();
}

void EnvScope::set(const char *name, const QString &value)
{
    // A null QByteArray records that the variable was not set, so the destructor unsets it instead
    // of leaving it empty.
    m_saved.append({QByteArray(name), qEnvironmentVariableIsSet(name) ? qgetenv(name) : QByteArray()});
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value.toLocal8Bit());
    Seams::reload();
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs, int stepMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        // Waits one step or the time left, at least 1 ms: with a step of 5 and 3 ms left it waits
        // 3, then checks the condition once more before giving up.
        QTest::qWait(int(qBound<qint64>(1, deadline.remainingTime(), qint64(qMax(1, stepMs)))));
    }
}

// m_dir must stay declared before m_env: its path is needed here, and on destruction the variables
// are restored before the folder is deleted.
DataRoot::DataRoot(const QString &productType)
    : m_env({{"KELVO_DATA_ROOT", m_dir.path()}, {"KELVO_PRODUCT_TYPE", productType}})
{
}

DataRoot::~DataRoot() = default;

QString DataRoot::path() const { return m_dir.path(); }

QString DataRoot::file(const QString &relative) const
{
    return m_dir.path() + QLatin1Char('/') + relative;
}

ProcessResult run(const QString &program, const QStringList &args, const QByteArray &input,
                  int timeoutMs)
{
    // The time limit holds for the start and for the run separately. A program that does not start
    // leaves exitCode at -1 and finished false; one that crashes gives -1 as well.
    ProcessResult result;
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(timeoutMs))
        return result;
    if (!input.isEmpty())
        process.write(input);
    // Ends the input: a program that reads to its end would otherwise wait until the timeout.
    process.closeWriteChannel();
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(1000);
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

void stopProcess(QProcess &process, int graceMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        // A killed program always ends, but a busy machine may take seconds
        // to reap one with many threads: left "running", the QProcess could
        // not start it again.
        process.waitForFinished(60000);
    }
}

QString lastTwoCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    QStringList cores;
    // Goes from the highest core down and puts each in front: with 0 to 7 allowed, 7 and then 6
    // give "6,7". If the affinity cannot be read, the text is empty.
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (int cpu = CPU_SETSIZE - 1; cpu >= 0 && cores.size() < 2; --cpu)
            if (CPU_ISSET(cpu, &allowed))
                cores.prepend(QString::number(cpu));
    return cores.join(QLatin1Char(','));
}

QStringList argumentTexts(const QList<QVariant> &arguments)
{
    QStringList texts;
    for (const QVariant &argument : arguments)
        texts << argument.toString();
    return texts;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

QByteArray readDailyLogs(const QString &folder, const QString &prefix)
{
    // The wildcard below would also take Qdebug-old.txt; this pattern does not. With two-digit
    // fields, year first, name order is date order.
    const QRegularExpression name(QStringLiteral("^%1-\\d\\d-\\d\\d-\\d\\d\\.txt$")
                                      .arg(QRegularExpression::escape(prefix)));
    QStringList files = QDir(folder).entryList({prefix + QStringLiteral("-*.txt")}, QDir::Files, QDir::Name);
    QByteArray all;
    for (const QString &file : std::as_const(files))
        if (name.match(file).hasMatch())
            all += readFile(QDir(folder).filePath(file));
    return all;
}

QByteArray png(QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // Missing parent folders are made first, so a caller may name a path in a fresh tree.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

// Empty when the variable is not set; paths built on it then start at the file system's root.
QString sourceDir() { return qEnvironmentVariable("KELVO_SOURCE_DIR"); }
QString binaryDir() { return qEnvironmentVariable("KELVO_BINARY_DIR"); }

} // namespace TestSupport
