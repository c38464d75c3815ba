#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <utility>

// The loaded playlists as parallel lists: entry i of every list belongs to
// playlist i (load order). The per-slide lists of a playlist come from a
// server file and may differ in length, so every read goes through the
// bound-checked accessors: an index past the end reads as empty.
class PlaylistTable
{
public:
    // Per-slide tags, in the order the loader stores them.
    enum SlideTag {
        SlideEnable, SlideType, SlideDelay, SlideOpacity,
        DateDebut, HeureDebut, DateFin, HeureFin,
        DateDebut1, DateFin1, HeureDebut1, HeureFin1,
        JoursSemaine, JoursSemaine1, NumeroEcran,
        RssAdresse, RssDelay, MeteoCity, MeteoLangue, MeteoZip,
        NameImage, NameVideo, NameTxt,
        TextDefil, TextColor, TextBackground,
        UrlFlashCode, WebPelvaro, UrlTransports, IdAffluence,
        WebAdresse, WebRefresh, NomAffiche,
        SlideTagCount
    };
    // "|"-lists kept whole, one per playlist.
    enum RawTag { PowerTime, PowerTime1, ConfigEcran, RawTagCount };
    // One text per playlist.
    enum ValueTag {
        Priorite, Frequence, NbreAfficheHaute, RssRefresh, RssMaxItem,
        Rotation, Largeur, Hauteur, DisplayName,
        ValueTagCount
    };

    static QLatin1StringView tagName(SlideTag tag);
    static QLatin1StringView tagName(RawTag tag);
    static QLatin1StringView tagName(ValueTag tag);

    // Number of playlists (entries of the SLIDEENABLE list).
    int count() const { return int(slides[SlideEnable].size()); }
    // Empties every list together.
    void clear();

    // Entries of a "|"-list of a playlist file: cut on every "|", empty
    // entries kept. Lists of equal texts, and equal entries of one list,
    // share their strings: most per-slide tags repeat one entry for every
    // slide ("NULL|NULL|..."), and the playlists of one load repeat them.
    QStringList split(const QString &text);

    QStringList slideList(SlideTag tag, int playlist) const;
    QStringList rawList(RawTag tag, int playlist) const;
    QString value(ValueTag tag, int playlist) const;

    const QList<QStringList> &enableLIST() const { return slides[SlideEnable]; }
    const QStringList &PrioriteLIST() const { return values[Priorite]; }
    const QStringList &displayNames() const { return values[DisplayName]; }

    std::array<QList<QStringList>, SlideTagCount> slides;
    std::array<QList<QStringList>, RawTagCount> raw;
    std::array<QStringList, ValueTagCount> values;
    // Screen-1 visuals of each playlist: type, delay, name and file joined by "-".
    QList<QStringList> listAffiches;

private:
    // The texts split last with their lists, most recently used first.
    std::array<std::pair<QString, QStringList>, 32> m_splits;
};

// Entry `i` of `list`, or `fallback` when the list has no such entry. Every
// per-slide read of the engine goes through it.
inline QString entryAt(const QStringList &list, qsizetype i, const QString &fallback = QString())
{
    return i >= 0 && i < list.size() ? list.at(i) : fallback;
}
