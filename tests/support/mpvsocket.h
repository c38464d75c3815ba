#pragma once

// Questions to a running mpv on its JSON socket, as the tests ask them.

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QString>
#include <QVariant>

namespace MpvSocket {

// One property read on a player's JSON socket; an invalid value on no answer.
inline QVariant propertyOnce(const QString &socket, const QString &name)
{
    QLocalSocket s;
    s.connectToServer(socket);
    if (!s.waitForConnected(2000))
        return {};
    s.write(QByteArray("{\"command\":[\"get_property\",\"") + name.toUtf8() + "\"],\"request_id\":7}\n");
    QByteArray buffer;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3000) {
        s.waitForReadyRead(200);
        buffer += s.readAll();
        for (const QByteArray &line : buffer.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QStringLiteral("request_id")).toInt() == 7)
                return o.value(QStringLiteral("error")).toString() == QLatin1String("success")
                           ? o.value(QStringLiteral("data")).toVariant()
                           : QVariant();
        }
    }
    return {};
}

// The same, asked again while a loaded machine leaves it unanswered.
inline QVariant property(const QString &socket, const QString &name)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QVariant value = propertyOnce(socket, name);
        if (value.isValid())
            return value;
    }
    return {};
}

} // namespace MpvSocket
