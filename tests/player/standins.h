#pragma once

// Stand-in programs of tests/support/standins first on PATH (header only).

#include "testsupport.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>

// While it lives, the programs the engine starts by name are found among
// the stand-ins, which record their name and arguments instead of running.
class StandIns
{
public:
    // `staying`: stand-ins that stay like a player until their input closes.
    explicit StandIns(const QStringList &staying = {})
        : m_oldPath(qgetenv("PATH"))
    {
        qputenv("PATH", folder().toLocal8Bit() + ':' + m_oldPath);
        qputenv("KELVO_STANDIN_LOG", log().toLocal8Bit());
        qputenv("KELVO_STANDIN_STAY", staying.join(QLatin1Char(' ')).toLocal8Bit());
    }
    ~StandIns()
    {
        qputenv("PATH", m_oldPath);
        qunsetenv("KELVO_STANDIN_LOG");
        qunsetenv("KELVO_STANDIN_STAY");
    }
    StandIns(const StandIns &) = delete;
    StandIns &operator=(const StandIns &) = delete;

    static QString folder() { return TestSupport::sourceDir() + QStringLiteral("/tests/support/standins"); }

    // Installs a stand-in at an absolute path (a script of the data tree).
    static bool installAt(const QString &path)
    {
        QFile::remove(path);
        if (!TestSupport::writeFile(path, TestSupport::readFile(folder() + QStringLiteral("/standin"))))
            return false;
        return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString log() const { return m_dir.filePath(QStringLiteral("calls.log")); }

    // One entry per call, in call order: the program's name, then its arguments.
    QList<QStringList> calls(const QString &program = QString()) const
    {
        QList<QStringList> result;
        const QString text = QString::fromUtf8(TestSupport::readFile(log()));
        for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (program.isEmpty() || fields.first() == program)
                result << fields;
        }
        return result;
    }

    // What a staying stand-in read on its input.
    QByteArray input(const QString &program) const
    {
        return TestSupport::readFile(log() + QLatin1Char('.') + program + QStringLiteral(".stdin"));
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};
