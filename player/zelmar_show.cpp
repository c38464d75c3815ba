/*
 * Turns one playlist of m_table into what the player's pages show. updateZelmarIndice announces
 * the playlist, decides whether it needs a layout, copies its slide lists, corrects them step by
 * step and passes them to fillModels, which hands them to the show functions. The lists are
 * parallel: position i under each tag describes slide i, so a step that cuts or merges slides must
 * treat the tags alike. m_memIndicePlayerUpdate remembers the playlist last laid out, and
 * stopToPlay blocks layouts. Each way out of updateZelmarIndice goes through finishShowing, which
 * clears the loading flag.
 */
#include "zelmar.h"

#include "buildconfig.h"
#include "globalsettings.h"

#include <QDebug>
#include <QTimer>

namespace {

using PT = PlaylistTable;

bool isSet(const QString &value)
{
    return isSetValue(value);
}

// The screen of each of `n` slides: its NUMEROECRAN entry when that is 1
// to 4, else screen 1.
QStringList normalisedScreens(const QStringList &screens, qsizetype n)
{
    QStringList result;
    result.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QString entry = entryAt(screens, i);
        // The entries are compared as text, so "5", "01" or "2 " all give screen 1. The result has
        // n entries whatever the length of `screens`, which keeps it in line with the slides.
        const bool valid = entry == QLatin1String("1") || entry == QLatin1String("2")
                           || entry == QLatin1String("3") || entry == QLatin1String("4");
        result.append(valid ? entry : QStringLiteral("1"));
    }
    return result;
}

// Web pages of the management site that only wrap a video stream.
QString streamingPrefix()
{
    return QStringLiteral("https://") + QLatin1String(BuildConfig::makerHost)
           + QStringLiteral("/WebManager/?page=streaming&link=");
}

} // namespace

// The playlist that is already laid out gets its status sent but no new layout. Code that wants it
// laid out afresh first sets m_memIndicePlayerUpdate to -1, as slotDetectionCamera does.
void Zelmar::updateZelmarIndice(int indice)
{
    ChargementPlaylistEnCours = true;
    qDebug() << "----------------------------------ChargementPlaylistEnCours=" << ChargementPlaylistEnCours;
    slotSendCurrentDayOfWeek();

    const int count = m_table.count();
    // With 3 playlists, both -1 and 3 become 0. An empty table gives 0 too, and the test of count
    // further down then stops before slides are taken.
    if (indice < 0 || indice >= count)
        indice = 0;
    qDebug() << "UpdateZelmarIndice indiceValid=" << indice << " m_memIndicePlayerUpdate"
             << m_memIndicePlayerUpdate;

    m_NumeroPlaylist = indice;
    // A playlist laid out now starts at its first slide, or where an
    // interruption found it: its status never names the slide the last
    // list stood at (past the end of a shorter list).
    if (indice != m_memIndicePlayerUpdate && !stopToPlay)
        m_NumeroAffiche = m_resumePlaylist == indice ? m_snapshotIndex[0] : 0;
    emit signalStatus(false, indice, m_NumeroAffiche, 0, m_playPause, m_etatVeille, m_etatParfum,
                      m_volume, m_parfum, m_luminosite);
    // Only the cycle's own showings of playlist 0 make a pass: a jump to it
    // just after the cycle came back to it (a LAN master putting a box on
    // its slide at a loop end) is no pass too short to show anything.
    if (indice == 0 && !m_jumpShowing)
        watchPass();

    qDebug() << "UpdateZelmarIndice indiceValid=" << indice << "m_memIndicePLayerUpdate="
             << m_memIndicePlayerUpdate << "stopToPlay=" << stopToPlay;
    // Must stay after watchPass, which may have set stopToPlay a moment ago: the showing that
    // proves the pass too short is then not laid out either.
    if (indice == m_memIndicePlayerUpdate || stopToPlay) {
        finishShowing();
        return;
    }

    const QString type = m_table.value(PT::Priorite, indice);
    qDebug().noquote() << now() + QStringLiteral("======== Playlist ") + QString::number(indice)
                              + QStringLiteral(" type=") + type + QStringLiteral(" nom=")
                              + m_table.value(PT::DisplayName, indice) + QStringLiteral(" ========");
    // Noted before the checks below, so a playlist that turns out to have nothing to show also
    // counts as laid out and is not tried again while the index stays the same.
    m_memIndicePlayerUpdate = indice;

    qDebug() << "enableLIST.count()=" << count << " indiceValid=" << indice;
    if (count <= indice) {
        finishShowing();
        return;
    }

    // A working copy: blanking, slicing and merging the lists leaves m_table as it was for the
    // next showing.
    SlideLists lists = takeSlides(indice);
    qDebug() << "type.count()=" << lists[PT::SlideType].size();
    const bool emptyPlaylist = !lists[PT::SlideType].isEmpty()
                               && lists[PT::SlideType].first() == QLatin1String("NULL");
    if (emptyPlaylist)
        emit signalForcePlayerToUpdate();

    unwrapStreamLinks(lists);
    const Geometry page = geometry(lists, indice);
    normaliseSlides(lists, type, indice);
    // Has to follow normaliseSlides. That step replaces a whole list when its first entry is
    // "NULL" and counts the playlist's own slides; run on merged lists, it would wipe the mosaic's
    // entries and count its slides as well.
    applyMosaic(lists, indice);

    bool anyEnabled = false;
    const QStringList &enable = lists[PT::SlideEnable];
    // Anything but "OFF" enables a slide, the empty text included, so the blanks that
    // normaliseSlides puts in place of a "NULL" list mean that all slides are enabled. An empty
    // list enables nothing.
    for (qsizetype i = 0; i < enable.size(); ++i) {
        qDebug() << "enable.at(" << i << ")" << enable.at(i);
        if (enable.at(i) != QLatin1String("OFF")) {
            anyEnabled = true;
            break;
        }
    }
    // With nothing to show, the models keep their previous content and the end of the loop is
    // called directly.
    if (!anyEnabled || emptyPlaylist) {
        slotTempsBoucle();
        finishShowing();
        return;
    }

    fillModels(lists, page, indice);
    // After the layout: the pages put their screens back to reporting every
    // loop end when a layout comes, so an earlier request would be undone.
    if (count == 1)
        setBoucleUnique();
    finishShowing();
}

// Sends the elapsed time of the current slide, unlike the status at the start of
// updateZelmarIndice, which gives 0 because a showing is beginning.
void Zelmar::emitStatus(bool miseAjour)
{
    emit signalStatus(miseAjour, m_NumeroPlaylist, m_NumeroAffiche, m_tempsEcoule, m_playPause,
                      m_etatVeille, m_etatParfum, m_volume, m_parfum, m_luminosite);
}

void Zelmar::watchPass()
{
    // A pass runs from one showing of playlist 0 to the next. A pass under a
    // second means that nothing can be shown: the player pauses for a minute
    // instead of spinning.
    if (!m_mesureTourEnCours) {
        m_tempsTour.start();
        m_mesureTourEnCours = true;
        return;
    }
    const qint64 elapsed = m_tempsTour.elapsed();
    qDebug() << "Temps du tour (en ms):" << elapsed;
    if (elapsed < 1000) {
        qDebug() << "Relance le playeur dans 60 secondes!!!! ";
        // Only the flag is set here; the caller tests it next, and finishShowing then calls
        // slotPlayerStop.
        stopToPlay = true;
        timerStopToPlay->start(60000);
        publishSystemProduct();
    }
    // Clearing the flag makes the next showing of playlist 0 start the clock anew instead of
    // measuring. With showings at 0 s, 30 s and 60 s, the first pass is measured and the clock
    // restarts at 60 s.
    m_mesureTourEnCours = false;
}

// stopToPlay can come from watchPass or from slotPowerStatus when the screen goes off; in both
// cases the stop is applied here, before the loading flag falls.
void Zelmar::finishShowing()
{
    if (stopToPlay)
        slotPlayerStop();
    ChargementPlaylistEnCours = false;
    qDebug() << "----------------------------------ChargementPlaylistEnCours=" << ChargementPlaylistEnCours;
}

Zelmar::SlideLists Zelmar::takeSlides(int indice)
{
    SlideLists lists;
    for (int tag = 0; tag < PT::SlideTagCount; ++tag)
        lists[tag] = m_table.slideList(PT::SlideTag(tag), indice);
    // The weather lists are worked out from the slide types, so this has to happen before
    // unwrapStreamLinks blanks some of those types.
    lists[PT::MeteoCity] = meteoCityList(lists[PT::MeteoCity], lists[PT::SlideType]);
    lists[PT::MeteoZip] = meteoZipList(lists[PT::MeteoZip], lists[PT::SlideType]);
    lists[PT::WebAdresse] = webAddressList(lists[PT::WebAdresse]);
    // Media files are relative to the player folder of the data tree.
    for (auto tag : {PT::NameImage, PT::NameVideo, PT::NameTxt})
        for (QString &entry : lists[tag])
            entry.prepend(QStringLiteral("ZELMAR/"));
    return lists;
}

// Turns a web slide that only wraps a stream into a video slide: the bare stream address goes into
// the video list and the type is blanked. Must run after takeSlides, which puts "ZELMAR/" before
// each video name; here the prefixed name is replaced as a whole, so the address stays usable.
void Zelmar::unwrapStreamLinks(SlideLists &lists) const
{
    const QString prefix = streamingPrefix();
    const QString tvChannel = QStringLiteral(KELVO_TV_HLS_URL);
    QStringList &types = lists[PT::SlideType];
    QStringList &videos = lists[PT::NameVideo];
    const QStringList &addresses = lists[PT::WebAdresse];
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const QString &address = addresses.at(i);
        QString video;
        if (address.contains(prefix)) {
            qDebug() << "Correction pour Lien Streaming!!!!!!";
            video = QString(address).remove(prefix);
        } else if (address == tvChannel) {
            qDebug() << "Correction pour NRJ!!!!!!";
            video = address;
        } else {
            continue;
        }
        // The lists may differ in length, so each one is checked by itself before it is written.
        if (i < types.size())
            types[i] = QStringLiteral("");
        if (i < videos.size())
            videos[i] = video;
    }
}

Zelmar::Geometry Zelmar::geometry(const SlideLists &lists, int indice) const
{
    Geometry page;
    page.width = m_table.value(PT::Largeur, indice);
    page.height = m_table.value(PT::Hauteur, indice);
    page.rotation = m_table.value(PT::Rotation, indice);
    if (!isSet(page.width))
        page.width = QStringLiteral("-1");
    if (!isSet(page.height))
        page.height = QStringLiteral("-1");
    page.custom = QStringLiteral("NON");
    // One missing dimension is enough to drop both: a width of 1920 with no height gives the
    // window's m_Largeur by m_Hauteur, not a mix of the two.
    if (page.width == QLatin1String("-1") || page.height == QLatin1String("-1")) {
        page.width = QString::number(m_Largeur);
        page.height = QString::number(m_Hauteur);
    } else {
        // A playlist made for a given size (an LED wall) is never rotated.
        page.custom = QStringLiteral("OUI");
        page.rotation = QStringLiteral("0");
    }
    qDebug().noquote() << QStringLiteral("RotationDegre: ") + page.rotation;
    // Matters for the window-sized case alone, since a custom size has already been given rotation
    // 0.
    if (!isSet(page.rotation))
        page.rotation = QStringLiteral("0");
    if (!lists[PT::NameTxt].isEmpty())
        qDebug().noquote() << QStringLiteral("Chemin Fichier: ") + lists[PT::NameTxt].first();
    page.config = m_table.rawList(PT::ConfigEcran, indice);
    if (!page.config.isEmpty() && page.config.first() == QLatin1String("NULL"))
        page.config = {QStringLiteral("0-0-100-100")};
    return page;
}

// Brings the lists to a form the later steps can rely on and, for a "Haute" playlist, cuts them to
// the slice now due. The number of delays is taken as the number of slides.
void Zelmar::normaliseSlides(SlideLists &lists, const QString &type, int indice)
{
    const qsizetype n = lists[PT::SlideDelay].size();

    lists[PT::NumeroEcran] = normalisedScreens(lists[PT::NumeroEcran], n);

    // A list whose first entry is "NULL" holds no data; n blanks replace it so that its positions
    // still match the slides.
    for (auto tag : {PT::SlideEnable, PT::UrlFlashCode, PT::WebPelvaro, PT::UrlTransports, PT::IdAffluence}) {
        if (!lists[tag].isEmpty() && lists[tag].first() == QLatin1String("NULL"))
            lists[tag] = QStringList(n, QStringLiteral(""));
    }

    const int nb = m_table.value(PT::NbreAfficheHaute, indice).toInt();
    // Zero, a negative number, text that is no number, or more than the playlist holds all mean
    // the whole playlist.
    m_nbreAffichePlaylistHaute = nb <= 0 || nb > n ? int(n) : nb;
    setBacheImage(false);

    if (type == QLatin1String("Haute")) {
        qDebug() << "Priorite Haute";
        qDebug() << "m_nbreAffichePlaylistHaute=" << m_nbreAffichePlaylistHaute;
        qDebug() << "m_controlPlaylistHaute=" << m_controlPlaylistHaute;
        // Each interruption shows the next slice of the playlist.
        for (QStringList &list : lists)
            list = list.mid(m_controlPlaylistHaute, m_nbreAffichePlaylistHaute);
        // With 5 slides shown 2 at a time, the start goes 0, 2, 4: the third slice holds the one
        // slide left, since mid() stops at the end of the list. The start then reaches 6, which is
        // past 5, and returns to 0.
        m_controlPlaylistHaute += m_nbreAffichePlaylistHaute;
        if (m_controlPlaylistHaute >= n)
            m_controlPlaylistHaute = 0;
    } else if (type == QLatin1String("Deroulante")) {
        setBacheImage(true);
    }
}

// Lays out m main slides, then n mosaic slides, until the main ones run out. For 5 main slides, 3
// mosaic slides, n=1, m=2 and cursor 0, the order is main 0, 1, mosaic 0, main 2, 3, mosaic 1,
// main 4, mosaic 2, and the cursor is back at 0. A short last group of main slides is still
// followed by its n mosaic slides.
QList<Zelmar::MosaicStep> Zelmar::mosaicOrder(int mainCount, int mosaCount, int n, int m, int &cursor)
{
    QList<MosaicStep> order;
    if (mainCount <= 0 || mosaCount <= 0 || n <= 0 || m <= 0)
        return order;
    // The cursor outlives the call and the mosaic playlist may have shrunk since, so it is brought
    // back into range before use.
    if (cursor < 0 || cursor >= mosaCount)
        cursor = 0;
    int main = 0;
    while (main < mainCount) {
        for (int k = 0; k < m && main < mainCount; ++k)
            order.append({false, main++});
        for (int k = 0; k < n; ++k) {
            order.append({true, cursor});
            cursor = (cursor + 1) % mosaCount;
        }
    }
    return order;
}

void Zelmar::applyMosaic(SlideLists &lists, int indice)
{
    const QString type = m_table.value(PT::Priorite, indice);
    // The mosaic goes into ordinary playlists alone, and not into itself. A negative
    // m_indiceMosaique, or a count or frequency of zero or less, turns it off.
    if (!(type.isEmpty() || type == QLatin1String("Normale")) || m_indiceMosaique < 0
        || m_indiceMosaique == indice || m_mosaiqueNbAffiches <= 0 || m_mosaiqueFrequence <= 0
        || m_indiceMosaique >= m_table.count())
        return;

    // The mosaic slides skip normaliseSlides on purpose: it would overwrite
    // m_nbreAffichePlaylistHaute and the setBacheImage choice made for the main playlist. The
    // screen numbers are therefore corrected separately below.
    SlideLists mosaic = takeSlides(m_indiceMosaique);
    unwrapStreamLinks(mosaic);
    const int mainCount = int(lists[PT::SlideType].size());
    const int mosaCount = int(mosaic[PT::SlideType].size());
    if (mainCount == 0 || mosaCount == 0)
        return;
    // Mosaic slides without a valid screen number go to screen 1, as the
    // same slides do when their playlist is shown alone.
    mosaic[PT::NumeroEcran] = normalisedScreens(mosaic[PT::NumeroEcran], mosaCount);

    // m_mosaiqueCurseur is passed by reference and moves on, so the next layout continues with the
    // mosaic slide after the last one used.
    const QList<MosaicStep> order = mosaicOrder(mainCount, mosaCount, m_mosaiqueNbAffiches,
                                                m_mosaiqueFrequence, m_mosaiqueCurseur);
    const QString empty = QStringLiteral("");
    // The same order is applied to each tag, and missing entries are filled with blanks, so all
    // lists come out as long as `order` and stay parallel.
    for (int tag = 0; tag < PT::SlideTagCount; ++tag) {
        QStringList merged;
        merged.reserve(order.size());
        for (const MosaicStep &step : order)
            merged.append(entryAt(step.fromMosaic ? mosaic[tag] : lists[tag], step.index, empty));
        lists[tag] = merged;
    }
    qDebug().noquote() << QStringLiteral("🧩 Mosaïque appliquée -> mainCount=") + QString::number(mainCount)
                              + QStringLiteral(" mosaCount=") + QString::number(mosaCount)
                              + QStringLiteral(" N=") + QString::number(m_mosaiqueNbAffiches)
                              + QStringLiteral(" M=") + QString::number(m_mosaiqueFrequence)
                              + QStringLiteral(" total après=") + QString::number(lists[PT::SlideType].size())
                              + QStringLiteral(" cursor=") + QString::number(m_mosaiqueCurseur);
}

void Zelmar::fillModels(const SlideLists &lists, const Geometry &page, int indice)
{
    const QStringList &types = lists[PT::SlideType];
    // The other fillers walk the type list: the date filler, which walks the
    // screen list, must see the same slides.
    const QStringList screens = lists[PT::NumeroEcran].mid(0, types.size());
    const QStringList &delays = lists[PT::SlideDelay];

    // The screens are put back for this layout: lists an earlier layout of
    // the same step left for them are no longer theirs.
    for (PendingHandOver &h : m_pendingHandOver)
        h.pending = false;
    // Without the screen geometry nothing else is filled. The calls after it only log a failure,
    // so one bad content type does not hold back the others.
    if (!showSizeEcran(page.rotation, page.width, page.height, page.config,
                       GlobalSettings::getMarque(), QStringLiteral("PLAYER"), m_interaction, page.custom)) {
        qDebug() << "Erreur: Show SizeEcran";
        return;
    }
    if (!showMeteo(types, screens, delays, lists[PT::MeteoCity], lists[PT::MeteoLangue], lists[PT::MeteoZip]))
        qDebug() << "Erreur: Show Meteo";
    if (!showDateTime(lists[PT::DateDebut], lists[PT::HeureDebut], lists[PT::DateFin], lists[PT::HeureFin],
                      lists[PT::DateDebut1], lists[PT::HeureDebut1], lists[PT::DateFin1],
                      lists[PT::HeureFin1], lists[PT::JoursSemaine], lists[PT::JoursSemaine1], screens))
        qDebug() << "Erreur: Show DateTime";
    if (!showTextDefilement(types, screens, delays, lists[PT::TextDefil], lists[PT::TextColor],
                            lists[PT::TextBackground]))
        qDebug() << "Erreur: Show Text defilement";
    // On raspbian the first test fails and showPageWeb is not called at all, which logs no error.
    if (GlobalSettings::getSystemBoard() != QLatin1String("raspbian")
        && !showPageWeb(types, screens, lists[PT::WebAdresse], lists[PT::WebRefresh],
                        lists[PT::NameImage], lists[PT::NameTxt]))
        qDebug() << "Erreur: Show Page Web";
    setRssFeeds(types, screens, lists[PT::RssAdresse], lists[PT::RssDelay],
                m_table.value(PT::RssRefresh, indice), m_table.value(PT::RssMaxItem, indice));
    // Must come before show_media4: it sets m_siteWebAppActif anew, and an active web application
    // takes the place of the media.
    showWebApplication();
    if (!m_siteWebAppActif
        && !show_media4(lists[PT::SlideEnable], types, delays, lists[PT::NameVideo], lists[PT::NameImage],
                        lists[PT::SlideOpacity], lists[PT::NameTxt], screens, lists[PT::NomAffiche],
                        lists[PT::IdAffluence]))
        qDebug() << "Erreur: Show Media4";
}

// Reads the site address and its timeout afresh at each layout. A marker inside the address
// chooses between a full web application, a waiting site, a radio and a plain site; the marker is
// removed before the address is used.
void Zelmar::showWebApplication()
{
    ParamStore mainFile;
    mainFile.loadParamCrypt(QStringLiteral("ZELMAR/DATA/PLAYER.tarvo"), {QStringLiteral("ALL")});
    QString url = mainFile.getValue(QStringLiteral("WEBAPPURL"));
    QString timeout = mainFile.getValue(QStringLiteral("WEBAPPTIMEOUT"));
    m_siteWebAppActif = false;

    // The site is still called, with empty texts, so that an address from an earlier layout does
    // not stay in place.
    if (!isSet(url) || !url.contains(QLatin1String("http"))) {
        qDebug() << "SiteWebTactile->#VIDE#";
        if (!showSiteWebTactile(QStringLiteral(""), QStringLiteral("")))
            qDebug() << "Erreur: Show SiteWebTactile";
        return;
    }

    // The address may be a list separated by "|". The first piece containing "http" is taken with
    // the timeout at the same position: if that is the second piece and the timeouts are "5|10",
    // the timeout is "10". The markers are then looked for in that piece alone.
    if (url.contains(QLatin1Char('|'))) {
        const QStringList urls = url.split(QLatin1Char('|'));
        const QStringList timeouts = timeout.split(QLatin1Char('|'));
        for (qsizetype i = 0; i < urls.size(); ++i) {
            if (urls.at(i).contains(QLatin1String("http"))) {
                url = urls.at(i);
                if (i < timeouts.size())
                    timeout = timeouts.at(i);
                break;
            }
        }
    }

    bool shown = true;
    if (url.contains(QLatin1String("#SITEWEBAPP#"))) {
        qDebug() << "SiteWebTactile->#SITEWEBAPP#";
        url.remove(QStringLiteral("#SITEWEBAPP#"));
        shown = showSiteWebTactile(url, QStringLiteral("OFF"));
        m_siteWebAppActif = true;
    } else if (url.contains(QLatin1String("#ATTENTE#"))) {
        qDebug() << "SiteWebTactile->#ATTENTE#";
        url.remove(QStringLiteral("#ATTENTE#"));
        setMusiqueFile(QStringLiteral("qrc:/images/Short.mp3"));
        shown = showSiteWebTactile(url, timeout);
        const qsizetype at = url.indexOf(QLatin1String("idAgency="));
        // 9 is the length of "idAgency=". Everything after it is taken, so the parameter has to be
        // the last one: an address ending in "idAgency=42" gives "42". checkEvents sends this
        // value with its request, which is why it is set before timerEvents starts.
        m_idAgency = at >= 0 ? url.mid(at + 9) : QStringLiteral("1");
        qDebug() << "Déclenchement de VELLIS avec l'ID=" << m_idAgency;
        timerEvents->start();
    } else if (url.contains(QLatin1String("#RADIO#"))) {
        m_urlRadio = url;
        m_urlRadio.remove(QStringLiteral("#RADIO#"));
        m_urlRadio.remove(QLatin1Char('|'));
        qDebug() << "Déclenchement de la RADIO à l'adresse " << m_urlRadio;
        qDebug() << "--setActiveRadio--";
        // A playlist of pictures reports no video name: the marker itself
        // starts the radio.
        startRadioForMarker();
    } else {
        qDebug() << "SiteWebTactile->#ELSE#";
        setMusiqueFile(QStringLiteral(""));
        shown = showSiteWebTactile(url, timeout);
    }
    if (!shown)
        qDebug() << "Erreur: Show SiteWebTactile";
}
