#pragma once

// Shared set-up of the engine tests (header only).

#include "globalsettings.h"
#include "playlistfixture.h"
#include "testsupport.h"

// A fresh data tree with its playlist tree and process-wide settings of a
// Linux box; everything is put back when it goes.
struct EngineEnv
{
    TestSupport::DataRoot root;
    PlaylistTree tree{root.path()};

    EngineEnv()
    {
        GlobalSettings::reset();
        GlobalSettings::systemBoard = QStringLiteral("ubuntu");
        GlobalSettings::MARQUE = QStringLiteral("ORVEL");
    }
    ~EngineEnv() { GlobalSettings::reset(); }

    QString file(const QString &relative) const { return root.file(relative); }
};

// A slide of one screen with an image and a display name.
inline PlaylistContent::Slide imageSlide(const QString &name, const QString &screen = QStringLiteral("1"),
                                      const QString &enable = QStringLiteral("ON"))
{
    return {{QStringLiteral("SLIDEENABLE"), enable},
            {QStringLiteral("SLIDETYPE"), QStringLiteral("")},
            {QStringLiteral("SLIDEDELAY"), QStringLiteral("10")},
            {QStringLiteral("NUMEROECRAN"), screen},
            {QStringLiteral("SLIDENAMEIMAGE"), QStringLiteral("IMAGE/") + name + QStringLiteral(".jpg")},
            {QStringLiteral("SLIDENAMEVIDEO"), QStringLiteral("")},
            {QStringLiteral("NOMAFFICHE"), name}};
}

// A valid playlist of the given type with the given slide names on screen 1.
inline PlaylistContent playlist(const QString &type, const QStringList &slides,
                             const QString &name = QString())
{
    PlaylistContent content;
    content.type(type);
    if (!name.isEmpty())
        content.name(name);
    for (const QString &slide : slides)
        content.slide(imageSlide(slide));
    return content;
}
