#pragma once

// What the tests of the real program on a screen of its own share: a box's
// data tree with its system root and stand-ins, one-colour pictures,
// picture slides with their checksums as the management server writes them,
// and the slide starts the program logs.

#include "playlistfixture.h"
#include "standins.h"
#include "testsupport.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace OnScreen {

// A box's data tree (a Raspberry Pi 5's, "debian", unless another platform
// is named, which the program is then told), a system root of its own and
// the stand-ins of the tools a box calls at start; ready() once they are
// there.
struct BoxTree
{
    explicit BoxTree(const QString &platform = QStringLiteral("debian"))
        : root(platform)
    {
        if (platform != QLatin1String("debian"))
            env.set("KELVO_PLATFORM", platform);
    }

    TestSupport::DataRoot root;
    QTemporaryDir sysroot;
    TestSupport::EnvScope env{{"KELVO_SYSROOT", sysroot.path()}};
    StandIns standIns;

    bool ready() { return standIns.provide({QStringLiteral("xrandr"), QStringLiteral("iwlist"), QStringLiteral("cec-client")}); }
};

// A PNG of `size` in one colour.
inline QByteArray png(QSize size, QRgb colour) { return TestSupport::png(size, colour); }

// The checksum the server gives for `bytes`.
inline QString md5Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

// A slide of `tags` on screen 1, shown whatever the date and hour.
inline PlaylistContent::Slide slide(PlaylistContent::Slide tags)
{
    for (const char *tag : {"DATEDEBUT", "DATEFIN", "HEUREDEBUT", "HEUREFIN", "DATEDEBUT1", "DATEFIN1",
                            "HEUREDEBUT1", "HEUREFIN1", "JOURSSEMAINE", "JOURSSEMAINE1"})
        tags.insert(QString::fromLatin1(tag), QStringLiteral("NULL"));
    const PlaylistContent::Slide defaults{{"SLIDEENABLE", "ON"}, {"SLIDEOPACITY", "100"}, {"NUMEROECRAN", "1"}};
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        if (!tags.contains(it.key()))
            tags.insert(it.key(), it.value());
    return tags;
}

// A slide of the picture `image` (a path below the media folder) with its
// checksum, shown `delaySeconds`, named `name`.
inline PlaylistContent::Slide pictureSlide(const QString &image, const QString &checksum, int delaySeconds,
                                           const QString &name)
{
    return slide({{"SLIDETYPE", ""},
                  {"SLIDEDELAY", QString::number(delaySeconds)},
                  {"SLIDENAMEIMAGE", image},
                  {"SLIDENAMEIMAGECHK", checksum},
                  {"SLIDENAMEVIDEO", ""},
                  {"SLIDENAMEVIDEOCHK", ""},
                  {"SLIDENAMETXT", ""},
                  {"NOMAFFICHE", name}});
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

// The program's day logs in `dataRoot`, oldest first.
inline QString programLog(const QString &dataRoot)
{
    QString log;
    for (const QString &name : QDir(dataRoot).entryList({QStringLiteral("Qdebug-*.txt")}, QDir::Files, QDir::Name))
        log += QString::fromUtf8(TestSupport::readFile(dataRoot + QLatin1Char('/') + name));
    return log;
}

// Each slide of screen 1 as the program's slide clock armed it, in order:
// its name, when the program got to it, where its time counts from and when
// the program was to end it (in ms, on the pixel poller's clock). The screen
// can show a slide's end only after `dueMs`, however late a busy machine
// draws it.
struct ArmedSlide
{
    QString name;
    qint64 armedMs = 0;
    qint64 startMs = 0;
    qint64 dueMs = 0;
};

inline QList<ArmedSlide> armedSlides(const QString &log)
{
    QList<ArmedSlide> slides;
    static const QRegularExpression named(QStringLiteral("slotNomAffiche= \"([^\"]*)\""));
    // (A slide armed ahead of its cadence starts less than 0 ms in.)
    static const QRegularExpression clock(
        QStringLiteral("Slide clock 1: start at (\\d+), (-?\\d+) ms in, due at (\\d+)"));
    QString pending;
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        if (const auto m = named.match(line); m.hasMatch())
            pending = m.captured(1);
        else if (const auto c = clock.match(line); c.hasMatch() && !pending.isEmpty()) {
            const qint64 armed = c.captured(1).toLongLong();
            slides.append({pending, armed, armed - c.captured(2).toLongLong(), c.captured(3).toLongLong()});
            pending.clear();
        }
    }
    return slides;
}

// When each slide of screen 1 started on the program's slide clock, by
// name, in order: where the slide's time counts from (the clock's start less
// what the slide had run by then, which puts a late start back where it was
// due), or with `asArmed` when the program got to it, lateness and all. The
// program's own monotonic readings, on the pixel poller's clock.
inline QList<QPair<QString, qint64>> slideStarts(const QString &log, bool asArmed = false)
{
    QList<QPair<QString, qint64>> starts;
    for (const ArmedSlide &slide : armedSlides(log))
        starts.append({slide.name, asArmed ? slide.armedMs : slide.startMs});
    return starts;
}

// How each slide of screen 1 had its picture shown, by the program's own
// decision, in order: its name and "coupe" (drawn at once) or "fondu ..."
// (cross-faded); empty when the slide drew no picture.
inline QList<QPair<QString, QString>> slideReveals(const QString &log)
{
    QList<QPair<QString, QString>> reveals;
    static const QRegularExpression named(QStringLiteral("slotNomAffiche= \"([^\"]*)\""));
    static const QRegularExpression shown(QStringLiteral("Image de la diapositive : (.*)$"));
    for (const QString &line : log.split(QLatin1Char('\n'))) {
        if (const auto m = named.match(line); m.hasMatch())
            reveals.append({m.captured(1), QString()});
        else if (const auto r = shown.match(line); r.hasMatch() && !reveals.isEmpty() && reveals.last().second.isEmpty())
            reveals.last().second = r.captured(1).trimmed();
    }
    return reveals;
}

// How long each slide named `name` lasted by `starts`, from its start to
// the next slide's, in order.
inline QList<qint64> loggedLengths(const QList<QPair<QString, qint64>> &starts, const QString &name)
{
    QList<qint64> lengths;
    for (qsizetype i = 0; i + 1 < starts.size(); ++i)
        if (starts.at(i).first == name)
            lengths << starts.at(i + 1).second - starts.at(i).second;
    return lengths;
}

} // namespace OnScreen
