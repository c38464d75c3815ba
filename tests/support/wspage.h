#pragma once

// A web page of the box as the hardware WebSocket sees it: the python
// stand-in tests/support/ws_page.py, driven over its standard input. Header
// only.

#include "testsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

class WsPage
{
public:
    // `options`: "--origin" and its value, or "--flood-unread" (see ws_page.py).
    explicit WsPage(const QString &url, const QStringList &options = {})
    {
        m_process.setProgram(QStringLiteral("/usr/bin/python3"));
        m_process.setArguments(QStringList{TestSupport::sourceDir() + QStringLiteral("/tests/support/ws_page.py"), url}
                               + options);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
    }
    ~WsPage() { TestSupport::stopProcess(m_process, 1000); }
    WsPage(const WsPage &) = delete;
    WsPage &operator=(const WsPage &) = delete;

    // True once the handshake succeeded (waits at most `timeoutMs`).
    bool waitOpen(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([this] { return !find("open").isEmpty() || !find("error").isEmpty(); }, timeoutMs)
               && !find("open").isEmpty();
    }

    void sendText(const QString &text) { command(QJsonObject{{"text", text}}); }
    void sendRepeated(const QString &unit, qint64 count) { command(QJsonObject{{"repeat", unit}, {"count", count}}); }
    // Sends `text` as `count` messages (see ws_page.py: "flood").
    void flood(const QString &text, qint64 count) { command(QJsonObject{{"flood", text}, {"count", count}}); }
    void sendBinary(const QByteArray &bytes)
    {
        command(QJsonObject{{"binary_hex", QString::fromLatin1(bytes.toHex())}});
    }
    void close() { command(QJsonObject{{"close", true}}); }

    // The text messages received so far, in order.
    QStringList received()
    {
        QStringList texts;
        for (const QJsonObject &r : records())
            if (r.contains("recv"))
                texts << r.value("recv").toString();
        return texts;
    }
    bool waitReceived(int n, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return received().size() >= n; }, timeoutMs);
    }
    // The close record ({"closed": code}); empty while the connection is open.
    QJsonObject closed() { return find("closed"); }
    bool waitClosed(int timeoutMs = 5000)
    {
        return QTest::qWaitFor([this] { return !closed().isEmpty(); }, timeoutMs);
    }

    // The first record holding `key`; empty while there is none.
    QJsonObject record(const char *key) { return find(key); }

    QList<QJsonObject> records()
    {
        m_buffer += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            m_records << QJsonDocument::fromJson(m_buffer.left(end)).object();
            m_buffer.remove(0, end + 1);
        }
        return m_records;
    }

private:
    QJsonObject find(const char *key)
    {
        for (const QJsonObject &r : records())
            if (r.contains(QLatin1String(key)))
                return r;
        return {};
    }
    void command(const QJsonObject &object)
    {
        m_process.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
        m_process.waitForBytesWritten(5000);
    }

    QProcess m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_records;
};
