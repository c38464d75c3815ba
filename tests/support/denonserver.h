#pragma once

// The python stand-in of a Denon amplifier's HTTP interface
// (tests/support/denon_server.py), header only.

#include "pythonserver.h"
#include "testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

class DenonServer
{
public:
    static constexpr const char *kSetPath = "/ajax/globals/set_config";
    static constexpr const char *kGetPath = "/ajax/globals/get_config";

    // `plan`: {"config": get_config body, "mode": fault, "delay_ms": n}.
    explicit DenonServer(const QJsonObject &plan = {})
        : m_ready(setPlan(plan))
        , m_server(QStringLiteral("denon_server.py"), {planFile()})
    {
    }
    quint16 port() const { return m_ready ? m_server.port() : 0; }
    // The plan is read at each request.
    bool setPlan(const QJsonObject &plan) const
    {
        return TestSupport::writeFile(planFile(), QJsonDocument(plan).toJson());
    }
    // Records of one path, in order.
    QList<QJsonObject> requests(const QString &path)
    {
        QList<QJsonObject> out;
        for (const QJsonObject &r : m_server.records())
            if (r.value("path").toString() == path)
                out << r;
        return out;
    }
    QList<QJsonObject> polls() { return requests(QLatin1String(kGetPath)); }
    // The "data" items of the set requests so far.
    QStringList sets()
    {
        QStringList out;
        for (const QJsonObject &r : requests(QLatin1String(kSetPath)))
            out << r.value("query").toObject().value("data").toString();
        return out;
    }
    int total() { return int(m_server.records().size()); }

private:
    QString planFile() const { return m_dir.filePath(QStringLiteral("plan.json")); }

    QTemporaryDir m_dir;
    bool m_ready;
    PythonServer m_server;
};
