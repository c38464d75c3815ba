#include "standins.h"

#include "testsupport.h"

#include <QDir>
#include <QFile>

namespace {

// Undoes the log's escapes: backslash-t, -n and -r become control characters, any other escaped
// character stands for itself, so a doubled backslash gives one. A lone backslash at the end is
// kept.
QString unescape(const QString &field)
{
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        if (c != QLatin1Char('\\') || i + 1 == field.size()) {
            out += c;
            continue;
        }
        const QChar n = field.at(++i);
        out += n == QLatin1Char('t') ? QChar(u'\t') : n == QLatin1Char('n') ? QChar(u'\n')
             : n == QLatin1Char('r') ? QChar(u'\r') : n;
    }
    return out;
}

} // namespace

StandIns::StandIns(const QStringList &staying)
    : m_oldPath(qgetenv("PATH")), m_oldLog(qgetenv("KELVO_STANDIN_LOG")), m_oldAllow(qgetenv("KELVO_SUDO_ALLOW")), m_oldStay(qgetenv("KELVO_STANDIN_STAY"))
{
    QDir().mkpath(m_dir.filePath(QStringLiteral("bin")));
    qputenv("PATH", m_dir.filePath(QStringLiteral("bin")).toLocal8Bit() + ':' + folder().toLocal8Bit() + ':'
                        + m_oldPath);
    qputenv("KELVO_STANDIN_LOG", log().toLocal8Bit());
    // A sudo list of an enclosing scope does not carry over into this one.
    qunsetenv("KELVO_SUDO_ALLOW");
    setStaying(staying);
}

StandIns::~StandIns()
{
    qputenv("PATH", m_oldPath);
    // Put back as they were: stand-ins of an enclosing scope go on recording.
    m_oldLog.isEmpty() ? qunsetenv("KELVO_STANDIN_LOG") : qputenv("KELVO_STANDIN_LOG", m_oldLog);
    // Null means the variable was not set; one that was set but empty is put back as empty.
    m_oldAllow.isNull() ? qunsetenv("KELVO_SUDO_ALLOW") : qputenv("KELVO_SUDO_ALLOW", m_oldAllow);
    m_oldStay.isNull() ? qunsetenv("KELVO_STANDIN_STAY") : qputenv("KELVO_STANDIN_STAY", m_oldStay);
}

QString StandIns::folder() { return TestSupport::sourceDir() + QStringLiteral("/tests/support/standins"); }

bool StandIns::installAt(const QString &path)
{
    // A link at this path is itself removed; writing through it would overwrite its target.
    QFile::remove(path);
    if (!TestSupport::writeFile(path, TestSupport::readFile(folder() + QStringLiteral("/standin"))))
        return false;
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool StandIns::provide(const QStringList &programs)
{
    for (const QString &program : programs) {
        const QString link = m_dir.filePath(QStringLiteral("bin/") + program);
        // link() fails on an existing name, so without this a second call for the same program
        // would return false.
        QFile::remove(link);
        if (!QFile::link(folder() + QStringLiteral("/standin"), link))
            return false;
    }
    return true;
}

bool StandIns::answer(const QString &program, const QByteArray &output, int exitCode, int delayMs)
{
    const QString base = m_dir.filePath(program);
    return TestSupport::writeFile(base + QStringLiteral(".out"), output)
           && TestSupport::writeFile(base + QStringLiteral(".exit"), QByteArray::number(exitCode))
           && TestSupport::writeFile(base + QStringLiteral(".delay"), QByteArray::number(delayMs));
}

void StandIns::allowSudo(const QStringList &programs)
{
    qputenv("KELVO_SUDO_ALLOW", programs.join(QLatin1Char(' ')).toLocal8Bit());
}

void StandIns::setStaying(const QStringList &programs)
{
    qputenv("KELVO_STANDIN_STAY", programs.join(QLatin1Char(' ')).toLocal8Bit());
}

QString StandIns::log() const { return m_dir.filePath(QStringLiteral("calls.log")); }

QList<std::pair<double, QStringList>> StandIns::records(const QString &program) const
{
    QList<std::pair<double, QStringList>> result;
    const QString text = QString::fromUtf8(TestSupport::readFile(log()));
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Split before unescape(), so that an escaped tab inside an argument does not start a new
        // field.
        QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 2)
            continue;
        // Logged in microseconds, returned in milliseconds: 1700000000123456 becomes
        // 1700000000123.456.
        const double at = fields.takeFirst().toLongLong() / 1000.0;
        for (QString &field : fields)
            field = unescape(field);
        if (program.isEmpty() || fields.first() == program)
            result.append({at, fields});
    }
    return result;
}

QList<QStringList> StandIns::calls(const QString &program) const
{
    QList<QStringList> result;
    for (const auto &record : records(program))
        result << record.second;
    return result;
}

// Same filter and order as calls(), so entry n of both belongs to the same call.
QList<double> StandIns::callTimes(const QString &program) const
{
    QList<double> result;
    for (const auto &record : records(program))
        result << record.first;
    return result;
}

QByteArray StandIns::input(const QString &program) const
{
    return TestSupport::readFile(log() + QLatin1Char('.') + program + QStringLiteral(".stdin"));
}

bool StandIns::provideOmxPlayer()
{
    // In the object's own bin folder, so it is found before the shared stdbuf; it also replaces a
    // link made by provide().
    const QString link = m_dir.filePath(QStringLiteral("bin/stdbuf"));
    QFile::remove(link);
    return QFile::link(TestSupport::sourceDir() + QStringLiteral("/tests/support/omxplayer/stdbuf"), link);
}

QList<StandIns::PlayerEvent> StandIns::playerEvents() const
{
    QList<PlayerEvent> result;
    const QString text = QString::fromUtf8(TestSupport::readFile(log() + QStringLiteral(".omxplayer.events")));
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() < 3)
            continue;
        // The detail may be missing: value(3) then gives an empty text, where at(3) would be out
        // of range.
        result.append({fields.at(0).toLongLong() / 1000.0, fields.at(1).toLongLong(), fields.at(2),
                       unescape(fields.value(3))});
    }
    return result;
}
