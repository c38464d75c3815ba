#pragma once

// The python stand-in web server of the news-feed tests and benchmark
// (feed_server.py beside this file), header only.

#include "pythonserver.h"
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
        : m_server(QStringLiteral("feed_server.py"), {m_folder.path()})
    {
    }

    QString folder() const { return m_folder.path(); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.port()).arg(path);
    }
    bool put(const QString &name, const QByteArray &bytes) const
    {
        return TestSupport::writeFile(m_folder.path() + QLatin1Char('/') + name, bytes);
    }
    quint16 port() const { return m_server.port(); }
    QStringList requests()
    {
        QStringList paths;
        for (const QJsonObject &record : m_server.records())
            if (record.contains(QLatin1String("path")))
                paths << record.value(QLatin1String("path")).toString();
        return paths;
    }
    // Bytes the server wrote on `path` before the client let go; -1 while
    // it has not.
    qint64 sentBeforeClose(const QString &path)
    {
        for (const QJsonObject &record : m_server.records())
            if (record.value(QLatin1String("closed")).toString() == path)
                return qint64(record.value(QLatin1String("sent")).toDouble());
        return -1;
    }
    int count(const QString &path) { return int(requests().count(path)); }

private:
    QTemporaryDir m_folder; // made before the server that serves it
    PythonServer m_server;
};
