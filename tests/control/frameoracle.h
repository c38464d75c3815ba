#pragma once

// The independent frame codec of tests/support/tcpframe_client.py, kept
// running for one test object and asked line by line (header only).

#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

class FrameOracle
{
public:
    struct Decoded
    {
        QList<QPair<char, QByteArray>> frames; // letter, payload
        int error = -1;
        int taken = 0;
    };

    FrameOracle()
    {
        m_process.start(QStringLiteral("/usr/bin/python3"), {script(), QStringLiteral("codec")});
        m_process.waitForStarted(5000);
    }
    ~FrameOracle()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
    }

    static QString script() { return TestSupport::sourceDir() + QStringLiteral("/tests/support/tcpframe_client.py"); }

    // The frame with its line feed; empty when the oracle refuses the payload.
    QByteArray encode(char letter, const QByteArray &payload)
    {
        const QByteArray answer = ask("E " + QByteArray(1, letter).toHex() + ' ' + payload.toHex());
        return answer == "TOOLONG" ? QByteArray() : QByteArray::fromHex(answer);
    }

    Decoded decode(const QByteArray &block)
    {
        Decoded d;
        const QJsonObject o = QJsonDocument::fromJson(ask("D " + block.toHex())).object();
        for (const QJsonValue &f : o.value(QStringLiteral("frames")).toArray()) {
            const QJsonArray pair = f.toArray();
            d.frames.append({QByteArray::fromHex(pair.at(0).toString().toLatin1()).at(0),
                             QByteArray::fromHex(pair.at(1).toString().toLatin1())});
        }
        d.error = o.value(QStringLiteral("error")).toInt(-1);
        d.taken = o.value(QStringLiteral("taken")).toInt();
        return d;
    }

    // The payload of a line that must hold exactly one valid frame of
    // `letter`; a null array otherwise.
    QByteArray payloadOf(const QByteArray &line, char letter)
    {
        const Decoded d = decode(line);
        if (d.error != 0 || d.frames.size() != 1 || d.frames.first().first != letter)
            return QByteArray();
        QByteArray payload = d.frames.first().second;
        if (payload.isNull())
            payload = QByteArray("");
        return payload;
    }

private:
    QByteArray ask(const QByteArray &line)
    {
        m_process.write(line + '\n');
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
        return m_process.readLine().trimmed();
    }

    QProcess m_process;
};
