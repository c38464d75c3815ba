#pragma once

// The python stand-in of the price page and the file area
// (tests/support/price_server.py), over TLS with the run's certificate,
// header only.

#include "playlistfixture.h"
#include "pythonserver.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

class PriceServer
{
public:
    // Request n is answered with `answers[n]` ({"path", "delay_ms"} or
    // {"body"}); no answers: every request gets an empty body.
    PriceServer(const QString &certificate, const QString &key,
                const QList<QJsonObject> &answers = {QJsonObject{{"body", ""}}})
        : m_ready(prepare(answers))
        , m_server(QStringLiteral("price_server.py"), {planFile(), root(), certificate, key})
    {
    }

    QString base() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_server.port()); }
    QString root() const { return m_dir.filePath(QStringLiteral("files")); }
    bool up() const { return m_ready && m_server.port() != 0; }

    // The plan is read at each request: answers may change between them.
    bool setAnswers(const QList<QJsonObject> &answers) const
    {
        QJsonArray list;
        for (const QJsonObject &answer : answers)
            list.append(answer);
        return TestSupport::writeFile(planFile(), QJsonDocument(QJsonObject{{"answers", list}}).toJson());
    }
    // A file of the file area, at its server path.
    void serve(const QString &path, const QByteArray &bytes) const
    {
        PlaylistFixture::writeBytes(root() + path, bytes);
    }

    // The records of one kind ("price" requests, "file" fetches).
    QList<QJsonObject> records(const QString &kind)
    {
        QList<QJsonObject> out;
        for (const QJsonObject &record : m_server.records())
            if (record.value("kind").toString() == kind)
                out.append(record);
        return out;
    }
    QStringList fetched()
    {
        QStringList paths;
        for (const QJsonObject &record : records("file"))
            paths.append(record.value("path").toString());
        return paths;
    }

    static QJsonObject pathAnswer(const QString &path, int delayMs = 0)
    {
        return {{"path", path}, {"delay_ms", delayMs}};
    }

private:
    QString planFile() const { return m_dir.filePath(QStringLiteral("plan.json")); }
    bool prepare(const QList<QJsonObject> &answers) const
    {
        return QDir().mkpath(root()) && setAnswers(answers);
    }

    QTemporaryDir m_dir;
    bool m_ready;
    PythonServer m_server;
};
