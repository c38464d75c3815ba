#pragma once

// What the tests of the real program on a screen of its own share: a box's
// data tree with its system root and stand-ins, one-colour pictures, and
// picture slides with their checksums as the management server writes them.

#include "playlistfixture.h"
#include "standins.h"
#include "testsupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QTemporaryDir>

namespace OnScreen {

// A Raspberry Pi 5's data tree ("debian"), a system root of its own and the
// stand-ins of the tools a box calls at start; ready() once they are there.
struct BoxTree
{
    TestSupport::DataRoot root{QStringLiteral("debian")};
    QTemporaryDir sysroot;
    TestSupport::EnvScope env{{"KELVO_SYSROOT", sysroot.path()}};
    StandIns standIns;

    bool ready() { return standIns.provide({QStringLiteral("xrandr"), QStringLiteral("iwlist"), QStringLiteral("cec-client")}); }
};

// A PNG of `size` in one colour.
inline QByteArray png(QSize size, QRgb colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The checksum the server gives for `bytes`.
inline QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// A slide of the picture `image` (a path below the media folder) with its
// checksum, shown `delaySeconds`, named `name`.
inline PlaylistContent::Slide pictureSlide(const QString &image, const QString &checksum, int delaySeconds,
                                           const QString &name)
{
    PlaylistContent::Slide tags{{"SLIDEENABLE", "ON"},
                                {"SLIDETYPE", ""},
                                {"SLIDEDELAY", QString::number(delaySeconds)},
                                {"SLIDEOPACITY", "100"},
                                {"NUMEROECRAN", "1"},
                                {"SLIDENAMEIMAGE", image},
                                {"SLIDENAMEIMAGECHK", checksum},
                                {"SLIDENAMEVIDEO", ""},
                                {"SLIDENAMEVIDEOCHK", ""},
                                {"SLIDENAMETXT", ""},
                                {"NOMAFFICHE", name}};
    for (const char *tag : {"DATEDEBUT", "DATEFIN", "HEUREDEBUT", "HEUREFIN", "DATEDEBUT1", "DATEFIN1",
                            "HEUREDEBUT1", "HEUREFIN1", "JOURSSEMAINE", "JOURSSEMAINE1"})
        tags.insert(QString::fromLatin1(tag), QStringLiteral("NULL"));
    return tags;
}

// An ordinary playlist named `name` on the whole of screen 1.
inline PlaylistContent playlist(const QString &name, const QList<PlaylistContent::Slide> &slides)
{
    PlaylistContent content;
    content.type(QStringLiteral("Normale")).name(name);
    content.set(QStringLiteral("CONFIGECRAN"), QStringLiteral("0-0-100-100"));
    content.set(QStringLiteral("ROTATION2"), QStringLiteral("0"));
    for (const PlaylistContent::Slide &s : slides)
        content.slide(s);
    return content;
}

} // namespace OnScreen
