#pragma once

// The real main program and the real service program side by side in one
// sandbox, one system root and one data tree, as on an Ubuntu box: the
// end-to-end test and the guardian benchmark share it.

#include "standins.h"
#include "testsupport.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <signal.h>

namespace Guardian {

inline QByteArray plainStore(const QList<QPair<QByteArray, QByteArray>> &pairs)
{
    QByteArray text;
    for (const auto &p : pairs)
        text += p.first + "=\"" + p.second + "\"\r\n";
    return text + "EMPREINTE=";
}

// Main-program processes of the sandbox: pid and one-letter state.
inline QList<QPair<qint64, char>> mainPrograms(const QString &program)
{
    QList<QPair<qint64, char>> found;
    const QString target = QFileInfo(program).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != target)
            continue;
        const QByteArray stat = TestSupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        const char state = close > 0 && close + 2 < stat.size() ? stat.at(close + 2) : '?';
        if (state != 'Z')
            found.append({pid, state});
    }
    return found;
}

// The pid that answers "G" on 127.0.0.1:1234, asked with the python client
// written from the wire layout; 0 when nothing answers.
inline bool answersIdentity(const QString &serial)
{
    const TestSupport::ProcessResult asked = TestSupport::run(
        QStringLiteral("/usr/bin/python3"),
        {TestSupport::sourceDir() + QStringLiteral("/tests/support/tcpframe_client.py"), QStringLiteral("ask"),
         QStringLiteral("127.0.0.1"), QStringLiteral("1234"), QStringLiteral("--wait"), QStringLiteral("2"),
         QStringLiteral("G")},
        QByteArray(), 10000);
    const QJsonObject reply = QJsonDocument::fromJson(asked.out.trimmed()).object();
    return reply.value(QStringLiteral("letter")).toString() == QLatin1String("G")
           && reply.value(QStringLiteral("payload")).toString().startsWith(serial);
}

class Box
{
public:
    static constexpr const char *kSerial = "SN0042";

    Box()
        : m_dumaro(program("KELVO_DUMARO", "/shell/Dumaro")),
          m_halvek(program("KELVO_HALVEK", "/service/Halvek"))
    {
        const QString root = m_root.path();
        TestSupport::writeFile(root + QStringLiteral("/MAKER.tarvo"),
                               plainStore({{"MARQUE", "ORVEL"},
                                           {"TELECOMMANDE", "4"},
                                           {"NOMDEDOMAINE", "https://kelvo.invalid/"}}));
        TestSupport::writeFile(root + QStringLiteral("/DATA/BOX.tarvo"),
                               plainStore({{"NUMEROSERIE", kSerial},
                                           {"ACCOUNT", "ACC-E2E"},
                                           {"MARQUE", "ORVEL"},
                                           {"MODELE", "Dumaro"}}));
        // The service program's folder: the main program hands its reboots to it.
        QDir().mkpath(root + QStringLiteral("/HALVEK"));
        TestSupport::writeFile(root + QStringLiteral("/ZELMAR/DATA/PLAYER.tarvo"), "kept");
        // The box's start script starts the built program with the seams it inherits.
        const QString script = root + QStringLiteral("/Dumaro.sh");
        TestSupport::writeFile(script, "#!/bin/sh\nexec '" + m_dumaro.toUtf8() + "' >> '" + root.toUtf8()
                                           + "/dumaro-restarted.out' 2>&1\n");
        QFile::setPermissions(script, QFile::permissions(script) | QFile::ExeOwner);
        StandIns::installAt(root + QStringLiteral("/Sivrak"));
        // The sudo stand-in lets the real killall act inside the sandbox.
        m_standIns.allowSudo({QStringLiteral("killall")});
    }
    ~Box()
    {
        stopProcess(m_service);
        for (const auto &[pid, state] : mainPrograms(m_dumaro)) {
            ::kill(pid_t(pid), SIGKILL);
            ::kill(pid_t(pid), SIGCONT);
        }
        stopProcess(m_main);
    }

    bool programsFound() const
    {
        return QFileInfo(m_dumaro).isExecutable() && QFileInfo(m_halvek).isExecutable();
    }
    QString root() const { return m_root.path(); }
    QString dumaro() const { return m_dumaro; }
    StandIns &standIns() { return m_standIns; }

    void startMain() { start(m_main, m_dumaro, QStringLiteral("dumaro.out")); }
    void startService() { start(m_service, m_halvek, QStringLiteral("halvek.out")); }

    // Waits until a main program other than `old` answers "G"; its pid, or 0.
    // `seen`, when given, is called once as soon as that new program runs.
    qint64 waitNewAnswer(qint64 old, int timeoutMs, const std::function<void()> &seen = {})
    {
        qint64 found = 0;
        bool running = false;
        (void)QTest::qWaitFor(
            [&] {
                const auto programs = mainPrograms(m_dumaro);
                if (programs.size() != 1 || programs.first().first == old)
                    return false;
                if (!running && seen)
                    seen();
                running = true;
                if (!answersIdentity(QString::fromLatin1(kSerial)))
                    return false;
                found = programs.first().first;
                return true;
            },
            timeoutMs);
        return found;
    }

    // The service program's debug log of today.
    QString serviceLog() const
    {
        return QString::fromUtf8(TestSupport::readFile(
            root() + QStringLiteral("/QdebugHALVEK-") + QDate::currentDate().toString(QStringLiteral("yy-MM-dd"))
            + QStringLiteral(".txt")));
    }
    QString mailboxWord() const
    {
        const QByteArray text = TestSupport::readFile(root() + QStringLiteral("/DATA/HALVEK.txt"));
        const qsizetype at = text.indexOf("#200#=\"");
        return at < 0 ? QString() : QString::fromUtf8(text.mid(at + 7, text.indexOf('"', at + 7) - at - 7));
    }
    bool playerDataKept() const
    {
        return TestSupport::readFile(root() + QStringLiteral("/ZELMAR/DATA/PLAYER.tarvo")) == "kept";
    }

private:
    // The program a variable names, else the one of the build folder.
    static QString program(const char *variable, const char *inBuild)
    {
        const QString named = qEnvironmentVariable(variable);
        return named.isEmpty() ? TestSupport::binaryDir() + QLatin1String(inBuild) : named;
    }
    void start(QProcess &process, const QString &program, const QString &output)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KELVO_DATA_ROOT"), root());
        env.insert(QStringLiteral("KELVO_PRODUCT_TYPE"), QStringLiteral("ubuntu"));
        env.insert(QStringLiteral("KELVO_PLATFORM"), QStringLiteral("ubuntu"));
        env.insert(QStringLiteral("KELVO_SYSROOT"), m_sysroot.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.setStandardOutputFile(root() + QLatin1Char('/') + output, QIODevice::Append);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, {});
        process.waitForStarted(5000);
    }
    static void stopProcess(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGCONT);
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    QString m_dumaro;
    QString m_halvek;
    QTemporaryDir m_root;
    QTemporaryDir m_sysroot;
    StandIns m_standIns;
    QProcess m_main;
    QProcess m_service;
};

} // namespace Guardian
