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

} // namespace TestSupport
