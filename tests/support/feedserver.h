#pragma once

// The python stand-in web server of the news-feed tests and benchmark
// (feed_server.py beside this file), header only.

#include "testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The python stand-in web server (tests/support/feed_server.py): serves its
// folder and injects faults by path; reports every request it gets.
class FeedServer
{
public:
    FeedServer()
    {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments({TestSupport::sourceDir() + QStringLiteral("/tests/support/feed_server.py"),
                                m_folder.path()});
        m_process.start();
        if (m_process.waitForStarted(5000))
            (void)QTest::qWaitFor([this] {
                read();
                return m_port != 0;
            }, 10000);
    }
    ~FeedServer() { TestSupport::stopProcess(m_process, 1000); }

    QString folder() const { return m_folder.path(); }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    bool put(const QString &name, const QByteArray &bytes) const
    {
        return TestSupport::writeFile(m_folder.path() + QLatin1Char('/') + name, bytes);
    }
    quint16 port() const { return m_port; }
    QStringList requests()
    {
        read();
        return m_requests;
    }
    int count(const QString &path) { return int(requests().count(path)); }

private:
    void read()
    {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            if (line.startsWith("PORT "))
                m_port = quint16(line.mid(5).toUInt());
            else
                m_requests << QJsonDocument::fromJson(line).object().value(QLatin1String("path")).toString();
        }
    }

    QTemporaryDir m_folder;
    QProcess m_process;
    QByteArray m_buffer;
    quint16 m_port = 0;
    QStringList m_requests;
};
