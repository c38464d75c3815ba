#pragma once

// The browser stand-in of tests/support (browser_standin.py), header only:
// first on PATH as "chromium" while the object lives (and wherever else a
// test installs it); it records its argv and the signals it gets.

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

class BrowserStandIn
{
public:
    BrowserStandIn()
        : m_env({})
    {
        QFile::link(script(), m_dir.filePath(QStringLiteral("chromium")));
        m_env.set("PATH", m_dir.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
        m_env.set("KELVO_BROWSER_LOG", m_dir.filePath(QStringLiteral("browser.log")));
    }
    static QString script()
    {
        return TestSupport::sourceDir() + QStringLiteral("/tests/support/browser_standin.py");
    }
    static bool installAt(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        return QFile::link(script(), path);
    }
    QList<QJsonObject> records() const
    {
        QList<QJsonObject> result;
        const QList<QByteArray> lines = TestSupport::readFile(m_dir.filePath(QStringLiteral("browser.log"))).split('\n');
        for (const QByteArray &line : lines)
            if (!line.isEmpty())
                result << QJsonDocument::fromJson(line).object();
        return result;
    }
    // Each start: the name it was started by, then its arguments.
    QList<QStringList> starts() const
    {
        QList<QStringList> result;
        for (const QJsonObject &r : records()) {
            if (!r.contains(QLatin1String("argv")))
                continue;
            QStringList argv{r.value(QLatin1String("name")).toString()};
            for (const QJsonValue &a : r.value(QLatin1String("argv")).toArray())
                argv << a.toString();
            result << argv;
        }
        return result;
    }
    int terminations() const
    {
        int n = 0;
        for (const QJsonObject &r : records())
            n += r.value(QLatin1String("signal")).toString() == QLatin1String("TERM");
        return n;
    }

private:
    QTemporaryDir m_dir;
    TestSupport::EnvScope m_env;
};
