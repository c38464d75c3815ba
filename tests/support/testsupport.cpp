#include "testsupport.h"

#include "seams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace TestSupport {

DataRoot::DataRoot(const QString &productType)
    : m_oldRoot(qgetenv("KELVO_DATA_ROOT")), m_oldType(qgetenv("KELVO_PRODUCT_TYPE"))
{
    qputenv("KELVO_DATA_ROOT", m_dir.path().toLocal8Bit());
    qputenv("KELVO_PRODUCT_TYPE", productType.toLocal8Bit());
    Seams::reload();
}

DataRoot::~DataRoot()
{
    qputenv("KELVO_DATA_ROOT", m_oldRoot);
    qputenv("KELVO_PRODUCT_TYPE", m_oldType);
    Seams::reload();
}

QString DataRoot::path() const { return m_dir.path(); }

QString DataRoot::file(const QString &relative) const
{
    return m_dir.path() + QLatin1Char('/') + relative;
}

ProcessResult run(const QString &program, const QStringList &args, const QByteArray &input,
                  int timeoutMs)
{
    ProcessResult result;
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(timeoutMs))
        return result;
    if (!input.isEmpty())
        process.write(input);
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

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

QString sourceDir() { return qEnvironmentVariable("KELVO_SOURCE_DIR"); }
QString binaryDir() { return qEnvironmentVariable("KELVO_BINARY_DIR"); }

} // namespace TestSupport
