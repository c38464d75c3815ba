#pragma once

// Test helpers shared by the player tests (header only: no moc needed).

#include <QMetaMethod>
#include <QSignalSpy>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <utility>
#include <vector>

// Names of the signals a class declares itself, in declaration order.
inline QStringList declaredSignals(const QMetaObject *meta)
{
    QStringList names;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        if (meta->method(i).methodType() == QMetaMethod::Signal)
            names << QString::fromLatin1(meta->method(i).name());
    return names;
}

// Spies on every signal an object declares beyond QObject's own, so that a
// test can state exactly which signals a call emitted, and how often.
class SignalCounter
{
public:
    explicit SignalCounter(QObject *object)
    {
        const QMetaObject *meta = object->metaObject();
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                m_spies.emplace_back(QString::fromLatin1(method.name()),
                                     std::make_unique<QSignalSpy>(object, method));
        }
    }

    // Names of the signals emitted since the last clear, one entry per
    // emission, in declaration order.
    QStringList fired() const
    {
        QStringList names;
        for (const auto &[name, spy] : m_spies)
            for (int i = 0; i < spy->count(); ++i)
                names << name;
        return names;
    }

    void clear()
    {
        for (auto &entry : m_spies)
            entry.second->clear();
    }

private:
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> m_spies;
};

// Collects the messages logged while it lives, instead of printing them.
class MessageLog
{
public:
    MessageLog() { m_previous = qInstallMessageHandler(&MessageLog::handle); }
    ~MessageLog()
    {
        qInstallMessageHandler(m_previous);
        lines().clear();
    }

    // Messages of the given type, in the order they were logged.
    static QStringList of(QtMsgType type)
    {
        QStringList result;
        for (const auto &[t, text] : lines())
            if (t == type)
                result << text;
        return result;
    }

    static void clear() { lines().clear(); }

private:
    static std::vector<std::pair<QtMsgType, QString>> &lines()
    {
        static std::vector<std::pair<QtMsgType, QString>> all;
        return all;
    }
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        lines().emplace_back(type, text);
    }

    QtMessageHandler m_previous = nullptr;
};
