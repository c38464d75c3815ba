#pragma once

// Shared set-up of the engine tests (header only).

#include "globalsettings.h"
#include "playlistfixture.h"
#include "testsupport.h"
#include "zelmar.h"
#include "systemsettings.h"

#include <QCoreApplication>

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

// What the engine last asked screen 1 to show, and with which command: a
// jump that lays its list out hands the slide over with the lists, one
// within the list shown changes the settings' slide.
class ScreenOneAsked : public QObject
{
public:
    explicit ScreenOneAsked(Zelmar &engine)
    {
        connect(&engine, &Zelmar::screenListsReady, this, [this](int screen, const ScreenHandOver &h) {
            if (screen != 1 || h.command < 0)
                return;
            m_slide = h.index;
            m_command = h.command;
        });
        SystemSettings *settings = engine.systemSettings();
        connect(settings, &SystemSettings::playlistSlideChanged, this, [this, settings] {
            m_slide = settings->playlistSlide();
            m_command = settings->playlistCommand();
        });
    }
    // The hand-overs are delivered once the engine's step is over.
    int slide() const
    {
        QCoreApplication::sendPostedEvents();
        return m_slide;
    }
    int command() const
    {
        QCoreApplication::sendPostedEvents();
        return m_command;
    }

private:
    int m_slide = -1;
    int m_command = -1;
};
