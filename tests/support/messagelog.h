#pragma once

// Collects the messages logged while it lives, instead of printing them.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <utility>
#include <vector>

namespace TestSupport {

class MessageLog
{
public:
    MessageLog()
    {
        clear();
        m_previous = qInstallMessageHandler(&MessageLog::handle);
    }
    ~MessageLog()
    {
        qInstallMessageHandler(m_previous);
        clear();
    }
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    // Every message, whatever its type, in the order it was logged.
    static QStringList all()
    {
        QMutexLocker guard(&mutex());
        QStringList result;
        for (const auto &entry : entries())
            result << entry.second;
        return result;
    }

    // Messages of the given type, in the order they were logged.
    static QStringList of(QtMsgType type)
    {
        QMutexLocker guard(&mutex());
        QStringList result;
        for (const auto &[t, text] : entries())
            if (t == type)
                result << text;
        return result;
    }

    // How many messages contain `text`: of every type, or of `type` only.
    static int count(const QString &text)
    {
        return int(all().filter(text).size());
    }
    static int count(const QString &text, QtMsgType type)
    {
        return int(of(type).filter(text).size());
    }

    static void clear()
    {
        QMutexLocker guard(&mutex());
        entries().clear();
    }

private:
    static QMutex &mutex()
    {
        static QMutex m;
        return m;
    }
    static std::vector<std::pair<QtMsgType, QString>> &entries()
    {
        static std::vector<std::pair<QtMsgType, QString>> list;
        return list;
    }
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        QMutexLocker guard(&mutex());
        entries().emplace_back(type, text);
    }

    QtMessageHandler m_previous = nullptr;
};

// Drops every message while it lives (benchmarks, noisy fixtures).
class QuietMessages
{
public:
    QuietMessages() : m_previous(qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {})) {}
    ~QuietMessages() { qInstallMessageHandler(m_previous); }
    QuietMessages(const QuietMessages &) = delete;
    QuietMessages &operator=(const QuietMessages &) = delete;

private:
    QtMessageHandler m_previous;
};

} // namespace TestSupport
