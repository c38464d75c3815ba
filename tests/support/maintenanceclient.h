#pragma once

#include "testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

namespace TestSupport {

// Requests to a program's maintenance port on `host` through the python
// client written from the wire layout (each "L" or "L:payload", a reply
// awaited 2 s after each); the replies that came, as JSON objects.
inline QList<QJsonObject> askMaintenance(const QString &host, const QStringList &requests)
{
    const ProcessResult r = run(QStringLiteral("/usr/bin/python3"),
                                QStringList{sourceDir() + QStringLiteral("/tests/support/tcpframe_client.py"), "ask",
                                            host, "1234", "--wait", "2"}
                                    + requests,
                                {}, 15000);
    QList<QJsonObject> replies;
    for (const QByteArray &line : r.out.split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.contains(QStringLiteral("letter")))
            replies << o;
    }
    return replies;
}

} // namespace TestSupport
