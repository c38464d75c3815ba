#pragma once

// Shared set-up of the root back end tests (header only).

#include "globalsettings.h"
#include "messagelog.h"
#include "playlistfixture.h"
#include "seams.h"
#include "startup.h"
#include "testsupport.h"

#include <QDir>

// A fresh data tree and the process-wide settings of a box of the given
// platform (named through KELVO_PLATFORM, as start-up reads it) and
// remote-control mode; everything is put back when it goes.
struct KelvoEnv
{
    TestSupport::DataRoot root;
    PlaylistTree tree{root.path()};

    explicit KelvoEnv(const QString &platform = QStringLiteral("ubuntu"),
                      const QString &telecommande = QStringLiteral("0"),
                      const QString &systemTrayTime = QStringLiteral("0"))
    {
        GlobalSettings::reset();
        qputenv("KELVO_PLATFORM", platform.toUtf8());
        Seams::reload();
        GlobalSettings::systemBoard = detectPlatformName();
        GlobalSettings::TELECOMMANDE = telecommande;
        GlobalSettings::SYSTEMTRAYTIME = systemTrayTime;
        GlobalSettings::MARQUE = QStringLiteral("ORVEL");
        QDir().mkpath(root.file(QStringLiteral("DATA/LOG")));
    }
    ~KelvoEnv()
    {
        qunsetenv("KELVO_PLATFORM");
        Seams::reload();
        GlobalSettings::reset();
    }

    // The main playlist store with the given web-app value.
    bool writeWebApp(const QString &url) const
    {
        PlaylistContent content;
        content.set(QStringLiteral("WEBAPPURL"), url);
        return tree.writeMain(content);
    }
};

// Messages logged since the last clear that contain `text`.
inline int logged(const QString &text)
{
    int n = 0;
    for (const QString &line : TestSupport::MessageLog::all())
        n += line.contains(text) ? 1 : 0;
    return n;
}
