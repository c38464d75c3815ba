#pragma once

// A python3 stand-in server of tests/support, header only: started with its
// arguments, it prints "PORT <n>" once it listens, then one JSON object a
// line for what it saw.

#include "testsupport.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

class PythonServer
{
public:
    // `script` is a file name of tests/support. A server that gives no port
    // within `startMs` leaves port() at 0, which the tests check; its own
    // words then go to the log.
    PythonServer(const QString &script, const QStringList &arguments, int startMs = 10000)
    {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments(QStringList{TestSupport::sourceDir() + QStringLiteral("/tests/support/") + script}
                               + arguments);
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return;
        if (!QTest::qWaitFor([this] { return read(), m_port != 0; }, startMs))
            qWarning().noquote() << script << "gave no port:" << m_process.readAllStandardError();
    }
    ~PythonServer() { TestSupport::stopProcess(m_process, 1000); }
    PythonServer(const PythonServer &) = delete;
    PythonServer &operator=(const PythonServer &) = delete;

    quint16 port() const { return m_port; }

    // Every record so far, in the order the server wrote them.
    QList<QJsonObject> records()
    {
        read();
        return m_records;
    }
    bool waitRecords(int n, int timeoutMs)
    {
        return QTest::qWaitFor([&] { return records().size() >= n; }, timeoutMs);
    }

private:
    void read()
    {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end;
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
