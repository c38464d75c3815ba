#pragma once

// Shared set-up of the root back end tests (header only).

#include "globalsettings.h"
#include "messagelog.h"
#include "playlistfixture.h"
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
    TestSupport::EnvScope seams{};

    explicit KelvoEnv(const QString &platform = QStringLiteral("ubuntu"),
                      const QString &telecommande = QStringLiteral("0"),
                      const QString &systemTrayTime = QStringLiteral("0"))
    {
        GlobalSettings::reset();
        seams.set("KELVO_PLATFORM", platform);
        GlobalSettings::systemBoard = detectPlatformName();
        GlobalSettings::TELECOMMANDE = telecommande;
        GlobalSettings::SYSTEMTRAYTIME = systemTrayTime;
        GlobalSettings::MARQUE = QStringLiteral("ORVEL");
        QDir().mkpath(root.file(QStringLiteral("DATA/LOG")));
    }
    ~KelvoEnv() { GlobalSettings::reset(); }

    // The main playlist store with the given web-app value.
    bool writeWebApp(const QString &url) const
    {
        PlaylistContent content;
        content.set(QStringLiteral("WEBAPPURL"), url);
        return tree.writeMain(content);
    }
};
