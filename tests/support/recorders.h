#pragma once

// Signal recorders (header only: no moc needed).

#include "messagelog.h"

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

// The shared, thread-safe message collector: the engine's worker threads log too.
using TestSupport::MessageLog;
