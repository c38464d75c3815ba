#include "zelmar.h"

#include "confinedpath.h"
#include "contentname.h"
#include "datapath.h"
#include "buildconfig.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "paramstore.h"
#include "programlauncher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTime>
#include <QUrl>

#include <algorithm>

namespace {

// A video entry of a slide may be a live stream: only these network schemes
// are handed to the players.
bool isNetworkStream(const QString &entry)
{
    static const QStringList schemes{QStringLiteral("rtsp"), QStringLiteral("rtp"), QStringLiteral("rtmp"),
                                     QStringLiteral("srt"),  QStringLiteral("udp"), QStringLiteral("http"),
                                     QStringLiteral("https")};
    const qsizetype end = entry.indexOf(QLatin1String("://"));
    return end > 0 && schemes.contains(entry.left(end).toLower());
}

// A page script file is small; a larger one is read up to this size.
constexpr qint64 kPageScriptMaxBytes = 1024 * 1024;

// A JavaScript string literal of `text`: names from the playlist cannot end
// the string or the statement.
QString jsString(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QStringLiteral("\\\""); break;
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case 0x2028: out += QStringLiteral("\\u2028"); break;
        case 0x2029: out += QStringLiteral("\\u2029"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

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
    // A file of the content set is judged by the installer's own rule: the
    // player shows exactly the names the installer stores.
    // A name with a control character anywhere is the installer's to
    // refuse too, with its line.
    const QString rest = entry.mid(prefix.size());
    const bool control = std::any_of(rest.cbegin(), rest.cend(),
                                     [](QChar c) { return c.category() == QChar::Other_Control; });
    if (inPlayer
        && (control || rest.startsWith(QLatin1String("IMAGE/")) || rest.startsWith(QLatin1String("VIDEO/"))
            || rest.startsWith(QLatin1String("TEXT/")))) {
        return ContentName::fileUrl(dataPath(prefix), rest);
    }
    const QString path = ConfinedPath::resolve(dataPath(inPlayer ? prefix : QString()),
                                               inPlayer ? entry.mid(prefix.size()) : entry,
                                               "media name");
    if (path.isEmpty())
        return QStringLiteral("");
    return QUrl::fromLocalFile(path).toString();
}

bool Zelmar::show_media4(QStringList enableSlide, QStringList mediaType, QStringList DelayTime,
                         QStringList mediaVideoList, QStringList mediaImageList, QStringList mediaOpacity,
                         QStringList mediaTxt, QStringList NumeroEcran, QStringList ListeNomAffiche,
                         QStringList idAffluence)
{
    const qsizetype count = mediaType.size();
    const QString prefix = QStringLiteral("ZELMAR/");
    // Empty, or the file URL of the entry under the data tree; a stream
    // address (video only) passes unchanged.
    const auto media = [&](const QString &entry, bool stream) -> QString {
        const QString bare = QString(entry).remove(prefix);
        // "NULL" is how a slide without this medium reads: not a file name.
        if (bare.isEmpty() || bare == QLatin1String("NULL"))
            return QStringLiteral("");
        if (stream && bare.contains(QLatin1String("://"))) {
            if (isNetworkStream(bare))
                return bare;
            // Any other scheme names something of the box itself to the
            // player (a local file, a list of files, a device).
            qDebug().noquote() << QStringLiteral("Flux vidéo refusé: ") + bare.left(200);
            return QStringLiteral("");
        }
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
    // The crowd-level group of each slide: "NULL" is a slide without one.
    const QStringList groups = converted(idAffluence, count, [](qsizetype, const QString &v) {
        return v == QLatin1String("NULL") ? QString() : v;
    });
    const auto lists = splitByScreen<9>(count, NumeroEcran,
                                        {&enable, &mediaType, &DelayTime, &videos, &images, &mediaOpacity,
                                         &txts, &ListeNomAffiche, &groups});

    // The lists are not emptied first: a list that did not change keeps its
    // value and emits nothing, so reloading the same playlist does not make
    // the pages re-read what they show.
    const std::array<MediaScreenData *, kScreens> targets{&m_screen1Data, &m_screen2Data, &m_screen3Data,
                                                          &m_screen4Data};
    using D = MediaScreenData;
    publish<D, 9>(targets,
                  {&D::setEnableList, &D::setTypeList, &D::setDelayList, &D::setVideoList, &D::setImageList,
                   &D::setOpacityList, &D::setTxtList, &D::setNomList, &D::setIdAffluenceList},
                  lists);
    const PerScreen &delays = lists[2];
    for (int s = 0; s < kScreens; ++s) {
        if (delays[s].isEmpty())
            continue;
        emit targets[s]->dataUpdated();
        queueScreenHandOver(s);
    }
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

// Weather slides the playlist left without a place show the box's own.
QStringList Zelmar::meteoCityList(QStringList cities, QStringList types)
{
    for (qsizetype k = 0; k < types.size() && k < cities.size(); ++k)
        if (types.at(k) == QLatin1String("WIDGETMETEO") && cities.at(k).isEmpty())
            cities[k] = m_ville;
    return cities;
}

QStringList Zelmar::meteoZipList(QStringList zips, QStringList types)
{
    for (qsizetype k = 0; k < types.size() && k < zips.size(); ++k)
        if (types.at(k) == QLatin1String("WIDGETMETEO") && zips.at(k).isEmpty())
            zips[k] = m_codePostal;
    return zips;
}

// Two customer editions show pages of the management server that carry the
// box's identity: the agenda of an agency and a dock page.
QStringList Zelmar::webAddressList(QStringList addresses)
{
    const QString edition = GlobalSettings::getVersionName();
    if (edition == QLatin1String("TRELM")) {
        static const QString agenda = QStringLiteral("/WebManager/?page=afficherAgendaTRELM");
        const QString agency = getParamCrypt(QStringLiteral("CODE AGENCE"), QStringLiteral("DATA/BOX.tarvo"));
        if (!isSetValue(agency))
            return addresses;
        const QString current = QLatin1String(BuildConfig::makerHost) + agenda;
        const QString former = QLatin1String(BuildConfig::makerOldHost) + agenda;
        for (QString &address : addresses)
            if (address.contains(current) || address.contains(former))
                address = QStringLiteral("https://") + current + QStringLiteral("&idCentre=") + agency;
        return addresses;
    }
    if (edition != QLatin1String("KORDIS"))
        return addresses;
    const QString dockPage = BuildConfig::httpsBase(BuildConfig::dockHost) + QStringLiteral("dock");
    for (QString &address : addresses) {
        if (!isSetValue(GlobalSettings::getNomGroupe()))
            GlobalSettings::setNomGroupe(getParam(QStringLiteral("NOMGROUPE"), QStringLiteral("MAKER.txt")));
        if (!isSetValue(GlobalSettings::getNomPlayer()))
            GlobalSettings::setNomPlayer(getParam(QStringLiteral("NOMPLAYER"), QStringLiteral("MAKER.txt")));
        const QString player = GlobalSettings::getNomPlayer();
        if (m_numeroSerie == QLatin1String("NULL") || !player.isEmpty())
            m_numeroSerie = getParamCrypt(QStringLiteral("NUMEROSERIE"), QStringLiteral("DATA/BOX.tarvo"));
        const QString account = GlobalSettings::getNomCompteAssociation();
        const QString group = GlobalSettings::getNomGroupe();
        if (!address.contains(dockPage) || !isSetValue(account) || !isSetValue(group) || !isSetValue(player))
            continue;
        const QStringList parts = player.split(QLatin1Char('-'));
        QString dock = player;
        QString place = QStringLiteral("default");
        if (parts.size() >= 2) {
            dock = parts.at(0);
            const QString side = parts.at(1);
            if (side.contains(QLatin1Char('l'), Qt::CaseInsensitive))
                place = QStringLiteral("left");
            else if (side.contains(QLatin1Char('r'), Qt::CaseInsensitive))
                place = QStringLiteral("right");
        }
        // The identity values are query values: encoded, so that none adds a key.
        const auto value = [](const QString &text) {
            return QString::fromLatin1(QUrl::toPercentEncoding(text));
        };
        address = dockPage + QStringLiteral("?compte=") + value(account) + QStringLiteral("&numero=")
                  + value(m_numeroSerie) + QStringLiteral("&dock=") + value(group + QLatin1Char('_') + dock)
                  + QStringLiteral("&place=") + place;
    }
    return addresses;
}

// The script a web-page slide runs in its page: a script file shipped beside
// the program, else a program of that name started once, else the page's
// background set from the slide's image and text.
QString Zelmar::buildPageScript(const QString &address, const QString &image, const QString &text)
{
    const QString key = urlToScriptName(address);
    if (key.isEmpty())
        return QStringLiteral("");
    QString imageName = image;
    QString textName = text;
    imageName.remove(QStringLiteral("ZELMAR/"));
    textName.remove(QStringLiteral("ZELMAR/"));
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/Scripts/");
    const QString jsPath = folder + key + QStringLiteral(".txt");
    const QString exePath = folder + key + QStringLiteral(".exe");
    qDebug().noquote() << QStringLiteral("pathFileScriptJs:") + jsPath;
    qDebug().noquote() << QStringLiteral("pathFileScriptExe:") + exePath;
    if (QFileInfo::exists(jsPath)) {
        qDebug().noquote() << QStringLiteral("pathFileScriptJs=") + jsPath;
        QFile file(jsPath);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qDebug().noquote() << QStringLiteral("qERROR: ") + jsPath + QStringLiteral(" read\n");
            return QStringLiteral("");
        }
        const QString script = QString::fromUtf8(file.read(kPageScriptMaxBytes));
        qDebug().noquote() << QStringLiteral("lecture=") + script;
        return script;
    }
    if (QFileInfo::exists(exePath)) {
        if (!m_scriptProgramsStarted.contains(key)) {
            qDebug().noquote() << QStringLiteral("pathFileScriptExe=") + exePath;
            auto *process = new QProcess(this);
            process->setStandardOutputFile(QProcess::nullDevice());
            process->setStandardErrorFile(QProcess::nullDevice());
            if (ProgramLauncher::start(process, exePath, {}))
                process->waitForStarted(1000);
            m_scriptProgramsStarted.insert(key);
        }
        return QStringLiteral("");
    }
    if (imageName.isEmpty() && textName.isEmpty())
        return QStringLiteral("");
    const QString base = BuildConfig::httpsBase(BuildConfig::makerHost) + QStringLiteral("kelvo/vx_") + m_codeCompte;
    return QStringLiteral("setBackgroundHtml(") + jsString(base + QLatin1Char('/') + imageName)
           + QStringLiteral(") \n setBackgroundBody(") + jsString(base + QLatin1Char('/') + textName)
           + QLatin1Char(')');
}
