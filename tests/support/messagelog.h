#pragma once

// Collects the messages logged while it lives, instead of printing them.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <chrono>
#include <tuple>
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
            result << std::get<1>(entry);
        return result;
    }

    // Messages of the given type, in the order they were logged.
    static QStringList of(QtMsgType type)
    {
        QMutexLocker guard(&mutex());
        QStringList result;
        for (const auto &[t, text, at] : entries())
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

    // When the first message containing `text` was logged, in ms of the
    // machine's monotonic clock (the program's slide clock and the peers'
    // "at" count on it); -1 when none was.
    static qint64 firstAtMs(const QString &text)
    {
        QMutexLocker guard(&mutex());
        for (const auto &[t, line, at] : entries())
            if (line.contains(text))
                return at;
        return -1;
    }

    // Every message containing `text`, each with when it was logged (ms of
    // the monotonic clock, as firstAtMs), in order.
    static QList<QPair<qint64, QString>> timed(const QString &text)
    {
        QMutexLocker guard(&mutex());
        QList<QPair<qint64, QString>> result;
        for (const auto &[t, line, at] : entries())
            if (line.contains(text))
                result << qMakePair(at, line);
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
    static std::vector<std::tuple<QtMsgType, QString, qint64>> &entries()
    {
        static std::vector<std::tuple<QtMsgType, QString, qint64>> list;
        return list;
    }
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        using namespace std::chrono;
        const qint64 at = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        QMutexLocker guard(&mutex());
        entries().emplace_back(type, text, at);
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
