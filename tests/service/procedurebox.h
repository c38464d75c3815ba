#pragma once

// A box of the test's own for the service program's procedures: data root,
// system root, stand-ins first on PATH, the identity store, and a window
// whose maintenance machine the test steps.

#include "globalsettings.h"
#include "halvek.h"
#include "messagelog.h"
#include "paramstore.h"
#include "pythonserver.h"
#include "standins.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace Procedures {

using namespace TestSupport;

inline QString md5sumOf(const QString &path)
{
    const auto result = run(QStringLiteral("md5sum"), {path});
    return result.exitCode == 0 ? QString::fromLatin1(result.out.left(32)).toUpper() : QString();
}

// Relative path -> md5sum of every file under `folder` (links as "link",
// folders as "dir"), leaving out the relative paths that start with one of
// `skip`.
inline QMap<QString, QString> treeDigests(const QString &folder, const QStringList &skip = {})
{
    QMap<QString, QString> out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        if (std::any_of(skip.begin(), skip.end(), [&](const QString &s) { return relative.startsWith(s); }))
            continue;
        const QFileInfo info(path);
        if (info.isSymLink())
            out.insert(relative, QStringLiteral("link"));
        else if (info.isDir())
            out.insert(relative + QLatin1Char('/'), QStringLiteral("dir"));
        else
            out.insert(relative, md5sumOf(path));
    }
    return out;
}

// Runs /usr/bin/python3 with a short script and arguments; true on exit 0.
inline bool python(const QString &script, const QStringList &arguments = {})
{
    const auto result = run(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    if (result.exitCode != 0)
        fprintf(stderr, "%s\n", result.err.constData());
    return result.exitCode == 0;
}

struct Box
{
    explicit Box(const QString &platform = QStringLiteral("ubuntu"),
                 const QString &productType = QStringLiteral("ubuntu"))
        : root(productType),
          env({{"KELVO_SYSROOT", sysroot.path()}})
    {
        GlobalSettings::reset();
        GlobalSettings::systemBoard = platform;
        GlobalSettings::MARQUE = QStringLiteral("ORVEL");
        GlobalSettings::NOMDEDOMAINE = QStringLiteral("https://manager.orvel.invalid/");
        QDir().mkpath(root.file(QStringLiteral("DATA")));
        writeParamsCrypt(QStringList{QStringLiteral("NUMEROSERIE"), QStringLiteral("VERSION"), QStringLiteral("ACCOUNT")},
                         QStringList{QStringLiteral("1500"), QStringLiteral("V1.00"), QStringLiteral("ACME")},
                         QStringLiteral("DATA/BOX.tarvo"));
    }
    ~Box()
    {
        window.reset();
        GlobalSettings::reset();
    }

    // Points the box at a loopback server for its manifests, packages and
    // reports.
    void useServer(quint16 port)
    {
        const QString base = QStringLiteral("http://127.0.0.1:%1/").arg(port);
        GlobalSettings::NOMDEDOMAINE = base;
        writeParamsCrypt(QStringList{QStringLiteral("URLUPDATESYST")}, QStringList{base}, QStringLiteral("MAKER.tarvo"));
    }

    // The window, built once the box is set up; its machine is stepped by hand.
    Halvek &halvek()
    {
        if (!window) {
            window = std::make_unique<Halvek>();
            window->maintenanceTimer()->stop();
        }
        return *window;
    }

    // Steps the machine every `tickMs` until `done` says so (checked after
    // each tick) or `timeoutMs` pass; the states seen, in order, without
    // repeats in a row.
    QList<int> stepUntil(const std::function<bool(int)> &done, int timeoutMs = 60000, int tickMs = 10)
    {
        QList<int> seen;
        QElapsedTimer clock;
        clock.start();
        Halvek &h = halvek();
        while (clock.elapsed() < timeoutMs) {
            h.GuideUpdate();
            const int state = h.guideState();
            if (seen.isEmpty() || seen.last() != state)
                seen << state;
            if (done(state))
                break;
            QTest::qWait(tickMs);
        }
        return seen;
    }

    QTemporaryDir sysroot;
    DataRoot root;
    EnvScope env;
    StandIns standIns;
    MessageLog log;
    std::unique_ptr<Halvek> window;
};

// The upload names of the reports a server recorded ("...-<date>_<State>.txt").
inline QStringList reportNames(PythonServer &server)
{
    QStringList names;
    for (const QJsonObject &record : server.records()) {
        if (record.value(QStringLiteral("method")).toString() != QLatin1String("POST"))
            continue;
        for (const QJsonValue &part : record.value(QStringLiteral("parts")).toArray())
            names << part.toObject().value(QStringLiteral("filename")).toString();
    }
    return names;
}

inline int reportCount(PythonServer &server, const QString &state)
{
    int n = 0;
    for (const QString &name : reportNames(server))
        if (name.endsWith(QStringLiteral("_") + state + QStringLiteral(".txt")))
            ++n;
    return n;
}

inline QStringList gets(PythonServer &server)
{
    QStringList paths;
    for (const QJsonObject &record : server.records())
        if (record.value(QStringLiteral("method")).toString() == QLatin1String("GET"))
            paths << record.value(QStringLiteral("path")).toString();
    return paths;
}

} // namespace Procedures
