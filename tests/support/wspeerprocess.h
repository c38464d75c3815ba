/*
 * Runs a python3 child and exchanges lines with it: JSON commands go to its standard input, and
 * its standard output is parsed into records kept in memory. Parsing happens on demand: a query
 * for records first drains the pipe through read(), and the waiting calls repeat that query while
 * QTest::qWaitFor runs the event loop. The constructor waits for the child's port line, so url()
 * can be used straight after it.
 */
#pragma once

// The python3 WebSocket peer of tests/support (ws_peer.py) driven from a
// test: records what it decoded, sends what it is told, freezes and thaws
// on demand.

#include "testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/types.h>

class ChannelPeer
{
public:
    // `port` 0: any free port; another: that one (a server back after an outage).
    explicit ChannelPeer(const QString &mode = QStringLiteral("accept"), const QString &outdir = QStringLiteral("/tmp"),
                         quint16 port = 0)
    {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments({TestSupport::sourceDir() + QStringLiteral("/tests/support/ws_peer.py"),
                                QStringLiteral("--mode"), mode, QStringLiteral("--outdir"), outdir,
                                QStringLiteral("--port"), QString::number(port)});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        // The comma expression parses pending output, then tests the port, where 0 means not
        // announced yet. A child that fails to start skips this wait.
        if (m_process.waitForStarted(5000) && !QTest::qWaitFor([this] { return read(), m_port != 0; }, 10000))
            qWarning() << "ws_peer.py gave no port";
    }
    ~ChannelPeer()
    {
        // A stopped process does not handle SIGTERM until it is continued, so the wake-up comes
        // before the stop.
        thaw();
        TestSupport::stopProcess(m_process, 1000);
    }

    quint16 port() const { return m_port; }
    QString url() const { return QStringLiteral("ws://127.0.0.1:") + QString::number(m_port); }

    void command(const QJsonObject &cmd)
    {
        m_process.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n');
        m_process.waitForBytesWritten(1000);
    }
    void send(const QString &command, const QJsonObject &data)
    {
        // Goes through command_ because the parameter `command` hides the method of that name
        // here.
        command_({{"send", QJsonObject{{"command", command}, {"data", data}}}});
    }
    void freeze() { command_({{"freeze", true}}); }
    void thaw()
    {
        // A signal, not a command, since a stopped process cannot read its input. The state check
        // matters: processId() is 0 without a process, and kill(0, ...) would signal the test's
        // own process group.
        if (m_process.state() == QProcess::Running)
            ::kill(pid_t(m_process.processId()), SIGCONT);
    }

    QList<QJsonObject> records(const QString &event = QString())
    {
        read();
        QList<QJsonObject> out;
        for (const QJsonObject &r : m_records)
            if (event.isEmpty() || r.value("event").toString() == event)
                out << r;
        return out;
    }
    // Messages of one command the box sent.
    QList<QJsonObject> messages(const QString &command)
    {
        QList<QJsonObject> out;
        for (const QJsonObject &r : records(QStringLiteral("message")))
            if (r.value("command").toString() == command)
                out << r.value("data").toObject();
        return out;
    }
    // `n` counts from the start of the peer, as records are kept; to wait for one more, pass the
    // current count plus one.
    bool waitFor(const QString &event, int n, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return records(event).size() >= n; }, ms);
    }
    bool waitMessages(const QString &command, int n, int ms = 10000)
    {
        return QTest::qWaitFor([&] { return messages(command).size() >= n; }, ms);
    }

private:
    void command_(const QJsonObject &cmd) { command(cmd); }
    void read()
    {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end;
        // Only whole lines are taken; a partial tail stays in m_buffer, so "PORT 40" followed by
        // "123\n" still gives port 40123.
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            if (line.startsWith("PORT "))
                m_port = line.mid(5).trimmed().toUShort();
            else
                m_records << QJsonDocument::fromJson(line).object();
        }
    }

    QProcess m_process;
    QByteArray m_buffer;
    quint16 m_port = 0;
    QList<QJsonObject> m_records;
};
