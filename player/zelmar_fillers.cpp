#include "zelmar.h"

#include "confinedpath.h"
#include "datapath.h"

#include <QDebug>
#include <QTime>
#include <QUrl>

namespace {

constexpr int kScreens = 4;
// One list per screen, screen 1 first.
using PerScreen = std::array<QStringList, kScreens>;

bool isSet(const QString &value)
{
    return isSetValue(value);
}

// Screen of slide j counted from 0, or -1 when its entry is not 1 to 4.
int screenOf(const QStringList &screens, qsizetype j)
{
    bool ok = false;
    const int n = entryAt(screens, j).toInt(&ok);
    return ok && n >= 1 && n <= kScreens ? n - 1 : -1;
}

// Entry j, or the empty text when the list is shorter.
QString at(const QStringList &list, qsizetype j)
{
    return entryAt(list, j, QStringLiteral(""));
}

// "dd/MM/yyyy" -> "yyyy,MM,dd", the form the pages split on commas.
QString pageDate(const QString &date)
{
    return date.mid(6, 4) + QLatin1Char(',') + date.mid(3, 2) + QLatin1Char(',') + date.mid(0, 2);
}

QString pageTime(QString time)
{
    return time.replace(QLatin1Char(':'), QLatin1Char(','));
}

template <typename Data>
std::array<Data *, kScreens> screensOf(Data *e1, Data *e2, Data *e3, Data *e4)
{
    return {e1, e2, e3, e4};
}

// Splits slides 0 to count-1 by screen: entry j of every source list goes
// to the list of slide j's screen, the empty text when the source is
// shorter, so that entry k of every list of a screen describes its slide k.
// A slide without a screen number 1 to 4 goes nowhere.
template <std::size_t N>
std::array<PerScreen, N> splitByScreen(qsizetype count, const QStringList &screens,
                                       const std::array<const QStringList *, N> &sources)
{
    std::array<PerScreen, N> lists;
    for (qsizetype j = 0; j < count; ++j) {
        const int s = screenOf(screens, j);
        if (s < 0)
            continue;
        for (std::size_t k = 0; k < N; ++k)
            lists[k][s].append(at(*sources[k], j));
    }
    return lists;
}

// Writes each screen's lists through their setters, which store and notify
// only when a list changed.
template <typename Data, std::size_t N>
void publish(const std::array<Data *, kScreens> &targets,
             const std::array<void (Data::*)(const QStringList &), N> &setters,
             const std::array<PerScreen, N> &lists)
{
    for (std::size_t k = 0; k < N; ++k)
        for (int s = 0; s < kScreens; ++s)
            (targets[s]->*setters[k])(lists[k][s]);
}

// `list` with `convert` applied to each of its first `count` entries (the
// empty text past its end).
template <typename Convert>
QStringList converted(const QStringList &list, qsizetype count, Convert convert)
{
    QStringList out;
    out.reserve(count);
    for (qsizetype j = 0; j < count; ++j)
        out.append(convert(j, at(list, j)));
    return out;
}

} // namespace

bool Zelmar::showSizeEcran(QString rotation, QString width, QString height, QStringList screenConfig,
                           QString brand, QString page, QString interaction, QString custom)
{
    setMediaDegre(rotation);
    setEcranLargeur(width);
    setEcranHauteur(height);
    setEcranPourcentageList(screenConfig);
    setMarque(brand);
    setManagerPlaying(page);
    setInTouchManagement(interaction);
    setEcranLED(custom);
    emit sizeEcranReady();
    return true;
}

bool Zelmar::showMeteo(QStringList types, QStringList screens, QStringList delays, QStringList cities,
                       QStringList langues, QStringList zips)
{
    using M = MeteoData;
    publish<M, 5>(screensOf(m_meteoManager->ecran1(), m_meteoManager->ecran2(), m_meteoManager->ecran3(),
                            m_meteoManager->ecran4()),
                  {&M::setType, &M::setDelay, &M::setCity, &M::setLangue, &M::setZip},
                  splitByScreen<5>(types.size(), screens, {&types, &delays, &cities, &langues, &zips}));
    return true;
}

bool Zelmar::showDateTime(QStringList dateDebut, QStringList heureDebut, QStringList dateFin,
                          QStringList heureFin, QStringList dateDebut1, QStringList heureDebut1,
                          QStringList dateFin1, QStringList heureFin1, QStringList jours,
                          QStringList jours1, QStringList screens)
{
    // Every slide gets an entry, even when a list of the playlist is shorter
    // than its slides: the page reads entry k of these lists for slide k of
    // the media lists. A slide without a start has no window, whatever its
    // end holds.
    const qsizetype count = screens.size();
    const QString null = QStringLiteral("NULL");
    const auto window = [&](const QStringList &starts, const QStringList &ends,
                            QString (*convert)(const QString &)) {
        const auto start = converted(starts, count, [&](qsizetype, const QString &v) {
            return isSet(v) ? convert(v) : null;
        });
        const auto end = converted(ends, count, [&](qsizetype j, const QString &v) {
            return isSet(at(starts, j)) ? convert(v) : null;
        });
        return std::pair{start, end};
    };
    const auto days = [&](const QStringList &list) {
        return converted(list, count, [&](qsizetype, const QString &v) { return isSet(v) ? v : null; });
    };
    const auto toDate = [](const QString &v) { return pageDate(v); };
    const auto toTime = [](const QString &v) { return pageTime(v); };

    const auto [dd, df] = window(dateDebut, dateFin, toDate);
    const auto [td, tf] = window(heureDebut, heureFin, toTime);
    const auto [dd2, df2] = window(dateDebut1, dateFin1, toDate);
    const auto [td2, tf2] = window(heureDebut1, heureFin1, toTime);
    const QStringList dow = days(jours);
    const QStringList dow2 = days(jours1);

    using S = ScreenData;
    publish<S, 10>(screensOf(m_screenTimeManager->ecran1(), m_screenTimeManager->ecran2(),
                             m_screenTimeManager->ecran3(), m_screenTimeManager->ecran4()),
                   {&S::setDateDebut, &S::setDateFin, &S::setTimeDebut, &S::setTimeFin, &S::setDateDebut2,
                    &S::setDateFin2, &S::setTimeDebut2, &S::setTimeFin2, &S::setDayOfWeek, &S::setDayOfWeek2},
                   splitByScreen<10>(count, screens, {&dd, &df, &td, &tf, &dd2, &df2, &td2, &tf2, &dow, &dow2}));
    return true;
}

bool Zelmar::showTextDefilement(QStringList types, QStringList screens, QStringList delays,
                                QStringList texts, QStringList textColors,
                                QStringList backgroundColors)
{
    using T = ScrollingTextData;
    publish<T, 5>(screensOf(m_scrollingTextManager->ecran1(), m_scrollingTextManager->ecran2(),
                            m_scrollingTextManager->ecran3(), m_scrollingTextManager->ecran4()),
                  {&T::setType, &T::setDelay, &T::setText, &T::setTextColor, &T::setBackgroundColor},
                  splitByScreen<5>(types.size(), screens,
                                   {&types, &delays, &texts, &textColors, &backgroundColors}));
    return true;
}

bool Zelmar::showPageWeb(QStringList types, QStringList screens, QStringList webAdresses,
                         QStringList webRefresh, QStringList images, QStringList txts)
{
    // Every slide gets an address and a script entry, also past the end of
    // a shorter list of the playlist.
    const qsizetype count = types.size();
    const QStringList scripts = converted(webAdresses, count, [&](qsizetype j, const QString &address) {
        return address.isEmpty() ? QStringLiteral("") : buildPageScript(address, at(images, j), at(txts, j));
    });
    using W = WebPageData;
    publish<W, 4>(screensOf(m_webPageManager->ecran1(), m_webPageManager->ecran2(),
                            m_webPageManager->ecran3(), m_webPageManager->ecran4()),
                  {&W::setType, &W::setAdress, &W::setRefresh, &W::setJsScript},
                  splitByScreen<4>(count, screens, {&types, &webAdresses, &webRefresh, &scripts}));
    return true;
}

bool Zelmar::showRss(QStringList types, QStringList screens, QStringList addresses, QStringList delays)
{
    using R = RssData;
    publish<R, 3>(screensOf(m_rssManager->ecran1(), m_rssManager->ecran2(), m_rssManager->ecran3(),
                            m_rssManager->ecran4()),
                  {&R::setType, &R::setAdress, &R::setDelay},
                  splitByScreen<3>(types.size(), screens, {&types, &addresses, &delays}));
    return true;
}

QString Zelmar::fileUrl(const QString &entry) const
{
    // A name from the server stays inside the player folder: the name is
    // judged without the prefix the engine put in front of it.
    const QString prefix = QStringLiteral("ZELMAR/");
    const bool inPlayer = entry.startsWith(prefix);
    const QString path = ConfinedPath::resolve(dataPath(inPlayer ? prefix : QString()),
                                               inPlayer ? entry.mid(prefix.size()) : entry,
                                               "media name");
    if (path.isEmpty())
        return QStringLiteral("");
    return QUrl::fromLocalFile(path).toString();
}

bool Zelmar::show_media4(QStringList enableSlide, QStringList mediaType, QStringList DelayTime,
                         QStringList mediaVideoList, QStringList mediaImageList, QStringList mediaOpacity,
                         QStringList mediaTxt, QStringList NumeroEcran, QStringList ListeNomAffiche)
{
    const qsizetype count = mediaType.size();
    const QString prefix = QStringLiteral("ZELMAR/");
    // Empty, or the file URL of the entry under the data tree; a stream
    // address (video only) passes unchanged.
    const auto media = [&](const QString &entry, bool stream) -> QString {
        const QString bare = QString(entry).remove(prefix);
        if (bare.isEmpty())
            return QStringLiteral("");
        if (stream && bare.contains(QLatin1String("://")))
            return bare;
        return fileUrl(entry);
    };
    const QStringList enable = converted(enableSlide, count, [&](qsizetype j, const QString &v) {
        return j < enableSlide.size() ? v : QStringLiteral("ON");
    });
    const QStringList videos = converted(mediaVideoList, count, [&](qsizetype, const QString &v) {
        return media(v, true);
    });
    const QStringList images = converted(mediaImageList, count, [&](qsizetype, const QString &v) {
        return media(v, false);
    });
    const QStringList txts = converted(mediaTxt, count, [&](qsizetype, const QString &v) {
        return media(v, false);
    });
    const auto lists = splitByScreen<8>(count, NumeroEcran,
                                        {&enable, &mediaType, &DelayTime, &videos, &images, &mediaOpacity,
                                         &txts, &ListeNomAffiche});

    // The lists are not emptied first: a list that did not change keeps its
    // value and emits nothing, so reloading the same playlist does not make
    // the pages re-read what they show.
    const std::array<MediaScreenData *, kScreens> targets{&m_screen1Data, &m_screen2Data, &m_screen3Data,
                                                          &m_screen4Data};
    using D = MediaScreenData;
    publish<D, 8>(targets,
                  {&D::setEnableList, &D::setTypeList, &D::setDelayList, &D::setVideoList, &D::setImageList,
                   &D::setOpacityList, &D::setTxtList, &D::setNomList},
                  lists);
    const PerScreen &delays = lists[2];
    for (int s = 0; s < kScreens; ++s)
        if (!delays[s].isEmpty())
            emit targets[s]->dataUpdated();
    emit mediaDataReady();
    return true;
}

bool Zelmar::showSiteWebTactile(QString url, QString timeout)
{
    qDebug().noquote() << now() + QStringLiteral("    SiteUrl=") + url;
    qDebug().noquote() << QStringLiteral("SiteTimeout=") + timeout;
    m_systemSettings->setSiteWebTactileUrlWithTimeout(url, timeout);
    return true;
}

QStringList Zelmar::meteoCityList(QStringList cities, QStringList)
{
    return cities;
}

QStringList Zelmar::meteoZipList(QStringList zips, QStringList)
{
    return zips;
}

QStringList Zelmar::webAddressList(QStringList addresses)
{
    return addresses;
}

QString Zelmar::buildPageScript(const QString &, const QString &, const QString &)
{
    return QStringLiteral("");
}
