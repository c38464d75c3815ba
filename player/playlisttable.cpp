/*
 * Cuts the "|"-joined texts of playlist files into string lists and answers lookups by tag and
 * playlist index. The name tables turn an enum value into its tag text, while split() does the
 * cutting and remembers its latest results in m_splits, which it reorders even on a hit, so
 * concurrent calls on one table need outside locking. The accessors read the public parallel lists
 * and give an empty result for an unknown playlist. clear() drops lists and remembered splits
 * together.
 */
#include "playlisttable.h"

#include <algorithm>
#include <cstring>

namespace {

// Indexed by SlideTag, so the order must follow the enum: MeteoCity is 17 and entry 17 is
// "WIDGETMETEOCITY". Too many names fail to compile, but a missing or swapped one does not: it
// shifts or mixes up the names silently.
constexpr std::array<QLatin1StringView, PlaylistTable::SlideTagCount> kSlideTags{
    QLatin1StringView("SLIDEENABLE"), QLatin1StringView("SLIDETYPE"),
    QLatin1StringView("SLIDEDELAY"), QLatin1StringView("SLIDEOPACITY"),
    QLatin1StringView("DATEDEBUT"), QLatin1StringView("HEUREDEBUT"),
    QLatin1StringView("DATEFIN"), QLatin1StringView("HEUREFIN"),
    QLatin1StringView("DATEDEBUT1"), QLatin1StringView("DATEFIN1"),
    QLatin1StringView("HEUREDEBUT1"), QLatin1StringView("HEUREFIN1"),
    QLatin1StringView("JOURSSEMAINE"), QLatin1StringView("JOURSSEMAINE1"),
    QLatin1StringView("NUMEROECRAN"), QLatin1StringView("SLIDERSSADRESSE"),
    QLatin1StringView("SLIDERSSDELAY"), QLatin1StringView("WIDGETMETEOCITY"),
    QLatin1StringView("WIDGETMETEOLANGUE"), QLatin1StringView("WIDGETMETEOZIP"),
    QLatin1StringView("SLIDENAMEIMAGE"), QLatin1StringView("SLIDENAMEVIDEO"),
    QLatin1StringView("SLIDENAMETXT"), QLatin1StringView("WIDGETTEXTDEFIL"),
    QLatin1StringView("WIDGETTEXTCOLOR"), QLatin1StringView("WIDGETTEXTBACKGROUNDCOLOR"),
    QLatin1StringView("WIDGETURLFLASHCODE"), QLatin1StringView("SLIDERWEBPELVARO"),
    QLatin1StringView("SLIDERURLTRANSPORTS"), QLatin1StringView("SLIDERIDAFFLUENCE"),
    QLatin1StringView("SLIDERWEBADRESSE"), QLatin1StringView("SLIDERWEBREFRESH"),
    QLatin1StringView("NOMAFFICHE"),
};

constexpr std::array<QLatin1StringView, PlaylistTable::RawTagCount> kRawTags{
    QLatin1StringView("POWERTIME"), QLatin1StringView("POWERTIME1"),
    QLatin1StringView("CONFIGECRAN"),
};

constexpr std::array<QLatin1StringView, PlaylistTable::ValueTagCount> kValueTags{
    QLatin1StringView("PRIORITE"), QLatin1StringView("FREQUENCE"),
    QLatin1StringView("NBREAFFICHEHAUTE"), QLatin1StringView("SLIDERSSREFRESH"),
    QLatin1StringView("SLIDERSSMAXITEM"), QLatin1StringView("ROTATION2"),
    QLatin1StringView("ECRANLARGEUR"), QLatin1StringView("ECRANHAUTEUR"),
    QLatin1StringView("DISPLAYNAME"),
};

} // namespace

// at() throws std::out_of_range for the closing count enumerators, which have no name.
QLatin1StringView PlaylistTable::tagName(SlideTag tag) { return kSlideTags.at(tag); }
QLatin1StringView PlaylistTable::tagName(RawTag tag) { return kRawTags.at(tag); }
QLatin1StringView PlaylistTable::tagName(ValueTag tag) { return kValueTags.at(tag); }

// The lists share one playlist index, so emptying only some of them would pair entries of
// different playlists.
void PlaylistTable::clear()
{
    for (auto &list : slides)
        list.clear();
    for (auto &list : raw)
        list.clear();
    for (auto &list : values)
        list.clear();
    listAffiches.clear();
    // Default pairs hold an empty list, the mark of a free slot, and let go of the shared strings.
    m_splits.fill({});
}

QStringList PlaylistTable::split(const QString &text)
{
    // Most recently used first; a split list is never empty, an empty list
    // marks a free slot. The repeated texts stay while each playlist's own
    // lists (names, files) pass through.
    for (auto hit = m_splits.begin(); hit != m_splits.end(); ++hit) {
        if (!hit->second.isEmpty() && hit->first == text) {
            // Moves the hit to the front and shifts the slots before it by one: A B C D with a hit
            // on C becomes C A B D.
            std::rotate(m_splits.begin(), hit, hit + 1);
            return m_splits.front().second;
        }
    }

    static const QString empty = QStringLiteral("");
    const char16_t *const begin = QStringView(text).utf16();
    const char16_t *const end = begin + text.size();
    // One entry more than there are bars: "a||b" gives "a", "" and "b", and an empty text gives
    // one empty entry. The loop below fills exactly this many through `out`.
    QStringList entries(QStringView(text).count(QLatin1Char('|')) + 1);
    QString *out = entries.data();
    // The last distinct entries, shared by the entries equal to them.
    std::array<QString, 4> recent;
    std::size_t next = 0;
    const char16_t *from = begin;
    // The last entry ends at `end` instead of a bar, so the loop runs one step past the last
    // character; `p != end` is tested first so that nothing is read there.
    for (const char16_t *p = begin;; ++p) {
        if (p != end && *p != u'|')
            continue;
        const qsizetype size = p - from;
        if (size == 0) {
            *out = empty;
        } else {
            // Sizes are compared first, which keeps memcmp inside `known`. Unused slots have size
            // 0 and cannot match, as empty entries were handled above.
            const auto same = std::find_if(recent.cbegin(), recent.cend(), [&](const QString &known) {
                return known.size() == size
                       && std::memcmp(known.constData(), from, size_t(size) * sizeof(char16_t)) == 0;
            });
            if (same != recent.cend()) {
                *out = *same;
            } else {
                recent[next] = QString(reinterpret_cast<const QChar *>(from), size);
                *out = recent[next];
                // Slots are replaced in turn: the fifth distinct entry takes the place of the
                // first.
                next = (next + 1) % recent.size();
            }
        }
        ++out;
        if (p == end)
            break;
        from = p + 1;
    }

    // Brings the least recently used slot to the front, where the new pair overwrites it.
    std::rotate(m_splits.begin(), m_splits.end() - 1, m_splits.end());
    m_splits.front() = {text, entries};
    return entries;
}

QStringList PlaylistTable::slideList(SlideTag tag, int playlist) const
{
    // Only the playlist index is checked, by QList::value(); the tag indexes a std::array directly
    // and must be a real one.
    return slides[tag].value(playlist);
}

QStringList PlaylistTable::rawList(RawTag tag, int playlist) const
{
    return raw[tag].value(playlist);
}

QString PlaylistTable::value(ValueTag tag, int playlist) const
{
    return values[tag].value(playlist);
}
