/*
 * Turns the PLAYER.tarvo files under ZELMAR/DATA/ into the parallel lists of m_table, where one
 * index stands for one playlist. A scan picks and orders the folders, and each file then passes
 * through m_storeSlide, a date and day filter, and either an append as a new playlist or a fusion
 * into playlist 0. The append, the fusion and the naming all read m_storeSlide, so it must hold
 * the current file before they are called. Once the files are in, the scan announces the
 * playlists, and a last pass over their types sets the special indexes, the timer and the
 * descriptors.
 */
#include "zelmar.h"

#include "datapath.h"
#include "globalsettings.h"

#include <QDebug>
#include <QDir>
#include <QStringBuilder>
#include <QTimer>

namespace {

const QString kMainFile = QStringLiteral("ZELMAR/DATA/PLAYER.tarvo");

QString folderFile(const QString &folder)
{
    return QStringLiteral("ZELMAR/DATA/") + folder + QStringLiteral("/PLAYER.tarvo");
}

// A "|"-list of the file, split as the table stores it.
QStringList split(PlaylistTable &table, const ParamStore &store, QLatin1StringView tag)
{
    return table.split(store.getValue(tag));
}

QString value(const ParamStore &store, QLatin1StringView tag)
{
    return store.getValue(tag);
}

// MOSAIQUE_NB_AFFICHES and MOSAIQUE_FREQUENCE: 1 when empty or below 1.
int mosaicCount(const QString &text)
{
    // Text that is not a number gives 0 from toInt and so also ends as 1: "3" gives 3, "abc" gives
    // 0, then 1.
    const int n = text.isEmpty() ? 1 : text.toInt();
    return n < 1 ? 1 : n;
}

} // namespace

// Runs the full load: at most one folder without "PLAYLIST" in its name, then the "PLAYLIST"
// folders in their sorted order, then the steps that need the finished table. The result is true
// whenever the pass reaches its end, even if no playlist was accepted.
bool Zelmar::loadPlaylists()
{
    const QStringList folders = QDir(dataPath(QStringLiteral("ZELMAR/DATA/")))
                                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot,
                                               QDir::Name | QDir::IgnoreCase);
    // The control server keeps only the last list it is sent, and nothing
    // can read it while the scan runs: it is sent once, when the scan ends,
    // instead of being copied again after every file.
    m_scanRunning = true;
    m_acceptedInScan = false;
    // Refilled by loadPlayerFileFrom with one entry per file loaded, refused files included.
    m_loadedFilters.clear();

    if (folders.isEmpty()) {
        loadPlayerFileFrom(kMainFile, nullptr);
    } else {
        for (const QString &name : folders) {
            m_now = wallNow().time();
            qDebug().noquote() << now() + QStringLiteral("Listfile: ") + name;
            if (!name.contains(QLatin1String("PLAYLIST"))) {
                loadPlayerFileFrom(folderFile(name), nullptr);
                // Only the first such folder in name order is loaded. It goes in ahead of the
                // "PLAYLIST" folders, so it gets a lower index than theirs.
                break;
            }
        }

        // Each "PLAYLIST" file is read once: the pairs read for its type are
        // the ones loaded afterwards.
        struct Folder
        {
            QString name;
            QList<QStringList> pairs;
        };
        // Musique and Texte go to the back in name order, the others to the front in reverse name
        // order. With PLAYLIST1 Haute, PLAYLIST2 Musique, PLAYLIST3 Haute and PLAYLIST4 Texte the
        // result is 3, 1, 2, 4. The order matters because the player starts on index 0 and a
        // Fusion file joins whatever is at index 0 by then.
        QList<Folder> ordered;
        for (const QString &name : folders) {
            if (!name.contains(QLatin1String("PLAYLIST")))
                continue;
            m_now = wallNow().time();
            // A folder whose file cannot be read stays in the list: its type is then empty, which
            // places it at the front.
            if (!m_storeSlide.loadParamCrypt(folderFile(name), {QStringLiteral("ALL")}))
                m_storeSlide.params = {QStringList(), QStringList()};
            const QString type = m_storeSlide.getValue(QStringLiteral("PRIORITE"));
            qDebug().noquote() << (now() % QStringLiteral("TYPE PLAYLIST=") % type
                                   % QStringLiteral(" Listfile: ") % name);
            // The pairs are kept with the folder because the next turn of the loop overwrites
            // m_storeSlide.
            Folder folder{name, m_storeSlide.params};
            if (type == QLatin1String("Musique") || type == QLatin1String("Texte"))
                ordered.append(std::move(folder));
            else
                ordered.prepend(std::move(folder));
        }
        for (Folder &folder : ordered) {
            m_now = wallNow().time();
            qDebug().noquote() << (now() % QStringLiteral("ListfileUpdate: ") % folder.name);
            loadPlayerFileFrom(folderFile(folder.name), &folder.pairs);
            // Released while its memory is still warm, for the next file.
            folder.pairs.clear();
        }
    }

    // Cleared before the signal goes out, so that a file loaded later through loadPlayerFile is
    // announced at once.
    m_scanRunning = false;
    if (m_acceptedInScan)
        emitPlaylistName();

    if (findPriceSlides()) {
        m_prixEtapePrecedente = -1;
        indicePrice = 0;
        slotTraitePrice();
    }

    if (!m_table.PrioriteLIST().isEmpty()) {
        indicePlayer = 0;
        updateZelmarIndice(0);
        m_indiceRetour = -1;
    }

    // descriptorPass only appends descriptors and only sets an index when it meets the matching
    // type, so values of the previous load would survive without these resets.
    m_descriptors.clear();
    m_indiceBoucleHaute = -1;
    // A ticket playlist of the previous load must not outlive it.
    m_indiceTicket = -1;
    descriptorPass();
    return true;
}

// Sorts the playlists by type in table order. If several have the type Haute, the last one gives
// the index and the frequency. A Ticket playlist met while m_ticketActif is false falls through to
// the last branch and gets a descriptor like an ordinary one.
void Zelmar::descriptorPass()
{
    const QStringList &types = m_table.PrioriteLIST();
    for (int i = 0; i < types.size(); ++i) {
        const QString &type = types.at(i);
        qDebug().noquote() << QStringLiteral("PrioriteLIST.at(") + QString::number(i)
                                  + QStringLiteral(" -->") + type;
        if (type == QLatin1String("Haute")) {
            m_indiceBoucleHaute = i;
            if (!m_ticketActif) {
                m_Freq = hauteFrequencyMs(m_table.value(PlaylistTable::Frequence, i));
                qDebug() << "timerAFFICH->start";
                qDebug() << "m_Freq=" << m_Freq;
                timerAFFICH->start(m_Freq);
                m_timerAffichActif = true;
            }
        } else if (type == QLatin1String("Ticket") && m_ticketActif) {
            m_indiceTicket = i;
        } else if (type.isEmpty() || type == QLatin1String("NULL")) {
            // The position in the list counts: an empty type followed by Haute leaves the timer
            // running, because the later entry starts it again.
            timerAFFICH->stop();
            m_timerAffichActif = false;
        } else {
            // The table index is stored too, since skipped entries make the positions differ: with
            // Haute, Texte, Musique the descriptors 0 and 1 point to playlists 1 and 2.
            m_descriptors.append({m_table.value(PlaylistTable::DisplayName, i), type, i});
        }
    }
}

// The length of the text selects the format: "00:05" is five minutes, 300000 ms, and "00:00:30" is
// 30000 ms. Any other length or an invalid time counts as 0, and whatever is below ten seconds is
// raised to 10000 ms. The longest time, 23:59:59, gives 86399000 ms, which fits an int.
int Zelmar::hauteFrequencyMs(const QString &frequence)
{
    int seconds = 0;
    if (frequence.size() == 5) {
        const QTime t = QTime::fromString(frequence, QStringLiteral("hh:mm"));
        if (t.isValid())
            seconds = (t.hour() * 60 + t.minute()) * 60;
    } else if (frequence.size() == 8) {
        const QTime t = QTime::fromString(frequence, QStringLiteral("hh:mm:ss"));
        if (t.isValid())
            seconds = (t.hour() * 60 + t.minute()) * 60 + t.second();
    }
    const int ms = seconds * 1000;
    return ms < 10000 ? 10000 : ms;
}

void Zelmar::loadPlayerFile(const QString &Path)
{
    loadPlayerFileFrom(Path, nullptr);
}

// Loads one file into the table, from the given pairs or, when the pointer is null, from the path.
// The path is needed in both cases, as it decides the validity and can supply the name.
void Zelmar::loadPlayerFileFrom(const QString &Path, const QList<QStringList> *preloaded)
{
    qDebug().noquote() << (now() % QStringLiteral("Chemin du player: ") % Path);
    if (preloaded) {
        m_storeSlide.params = *preloaded;
    } else if (!m_storeSlide.loadParamCrypt(Path, {QStringLiteral("ALL")})) {
        // An unreadable file is an empty playlist, never a copy of the
        // file read before it.
        m_storeSlide.params = {QStringList(), QStringList()};
    }
    const ParamStore &store = m_storeSlide;

    const QString type = store.getValue(QStringLiteral("PRIORITE"));
    const auto text = [&store](PlaylistTable::SlideTag tag) {
        return store.getValue(PlaylistTable::tagName(tag));
    };
    const QString enableText = text(PlaylistTable::SlideEnable);
    const QString dateDebutText = text(PlaylistTable::DateDebut);
    const QString dateFinText = text(PlaylistTable::DateFin);
    const QString dateDebut1Text = text(PlaylistTable::DateDebut1);
    const QString dateFin1Text = text(PlaylistTable::DateFin1);
    const QString joursText = text(PlaylistTable::JoursSemaine);
    const QString jours1Text = text(PlaylistTable::JoursSemaine1);
    // Each list as the file holds it, "|" between its entries.
    qDebug() << "---- loadPlayerFile - balises brutes ----";
    qDebug().noquote() << "  SLIDEENABLE  =" << enableText;
    qDebug().noquote() << "  DATEDEBUT    =" << dateDebutText;
    qDebug().noquote() << "  DATEFIN      =" << dateFinText;
    qDebug().noquote() << "  DATEDEBUT1   =" << dateDebut1Text;
    qDebug().noquote() << "  DATEFIN1     =" << dateFin1Text;
    qDebug().noquote() << "  JOURSSEMAINE =" << joursText;
    qDebug().noquote() << "  JOURSSEMAINE1=" << jours1Text;

    // The order of these seven lists is the order in which removeSlideOFF takes them below through
    // l[0] to l[6]; the two must change together.
    LoadedFilter filter{{m_table.split(enableText), m_table.split(dateDebutText), m_table.split(dateFinText),
                         m_table.split(dateDebut1Text), m_table.split(dateFin1Text), m_table.split(joursText),
                         m_table.split(jours1Text)},
                        {}};
    // A reference into filter, so it must not be used once filter has been moved into
    // m_loadedFilters.
    const auto &l = filter.lists;
    const QStringList enabled = removeSlideOFF(wallNow().date(), l[0], l[1], l[2], l[3], l[4], l[5], l[6]);
    filter.enabled = enabled;
    m_loadedFilters.append(std::move(filter));
    // A "PLAYLIST" file needs at least one entry equal to "ON". A file outside such a folder, like
    // ZELMAR/DATA/PLAYER.tarvo, is accepted even with none.
    const bool valid = enabled.contains(QStringLiteral("ON")) || !Path.contains(QLatin1String("PLAYLIST"));
    qDebug().noquote() << (QStringLiteral("validPlaylist=") % (valid ? QStringLiteral("true") : QStringLiteral("false"))
                           % QStringLiteral(" - Path=") % Path % QStringLiteral(" - TypePlaylist=") % type);

    if (!valid) {
        qDebug() << "VISUELS NON AJOUTES - PLAYLIST NON VALIDE!!!!";
    } else if (type != QLatin1String("Fusion")) {
        appendPlaylist(Path, type, enabled);
    } else {
        // The emptiness of the table is asked here, before the fusion adds its slides to it.
        fusePlaylist(Path, enabled, m_table.count() == 0);
    }

    m_now = wallNow().time();
    qDebug().noquote() << (now() % QStringLiteral("Version: ") % GlobalSettings::getVersion());
    m_brandLastLoad = GlobalSettings::getMarque();
    // Also set by a refused file, so after a scan it holds the value of the last file read.
    m_interaction = store.getValue(QStringLiteral("INTERACTION"));
}

// Adds the file as a new playlist at the end of the table. Each list gets one entry here, even an
// empty one, so that the same index keeps meaning the same playlist everywhere.
void Zelmar::appendPlaylist(const QString &Path, const QString &type, const QStringList &enabled)
{
    const ParamStore &store = m_storeSlide;
    // With no "OFF" entry there is nothing to drop, and the lists go in without being filtered.
    const bool keepAll = !enabled.contains(QStringLiteral("OFF"));
    for (int tag = 0; tag < PlaylistTable::SlideTagCount; ++tag) {
        QStringList entries = split(m_table, store, PlaylistTable::tagName(PlaylistTable::SlideTag(tag)));
        m_table.slides[tag].append(keepAll ? std::move(entries) : removeSlideOFF(entries, enabled));
    }
    for (int tag = 0; tag < PlaylistTable::RawTagCount; ++tag)
        m_table.raw[tag].append(split(m_table, store, PlaylistTable::tagName(PlaylistTable::RawTag(tag))));
    for (auto tag : {PlaylistTable::RssRefresh, PlaylistTable::RssMaxItem, PlaylistTable::Rotation,
                     PlaylistTable::Largeur, PlaylistTable::Hauteur})
        m_table.values[tag].append(value(store, PlaylistTable::tagName(tag)));

    if (type == QLatin1String("Texte") || type == QLatin1String("Musique")
        || GlobalSettings::getMarque() == QLatin1String("LUMBRA"))
        setSinglePlayeur(true);

    m_table.values[PlaylistTable::Priorite].append(type);
    // The type has just been appended, so the last position is the new playlist: with two already
    // there the size is now 3 and the index 2.
    const int index = int(m_table.PrioriteLIST().size()) - 1;

    if (type == QLatin1String("Mosaique")) {
        m_indiceMosaique = index;
        m_mosaiqueNbAffiches = mosaicCount(store.getValue(QStringLiteral("MOSAIQUE_NB_AFFICHES")));
        m_mosaiqueFrequence = mosaicCount(store.getValue(QStringLiteral("MOSAIQUE_FREQUENCE")));
        m_mosaiqueCurseur = 0;
        qDebug().noquote() << QStringLiteral("🧩 Playlist Mosaïque détectée : indice=") + QString::number(index)
                                  + QStringLiteral(" N=") + QString::number(m_mosaiqueNbAffiches)
                                  + QStringLiteral(" M=") + QString::number(m_mosaiqueFrequence);
    }

    // Name, type and visuals must all be in place before playlistAccepted, which outside a scan
    // emits them at once. The visuals are built from the slide lists appended above.
    m_table.values[PlaylistTable::DisplayName].append(playlistName(Path));
    m_table.listAffiches.append(visualList(index));
    playlistAccepted();
    m_table.values[PlaylistTable::Frequence].append(value(store, PlaylistTable::tagName(PlaylistTable::Frequence)));
    m_table.values[PlaylistTable::NbreAfficheHaute].append(
        value(store, PlaylistTable::tagName(PlaylistTable::NbreAfficheHaute)));
}

// Adds the slides that pass the filter to the end of playlist 0 instead of making a new one: 3
// slides there and 4 in the file, one of them dropped, make 6. On a table that already has a
// playlist, the name, type and other values of playlist 0 stay as they are.
void Zelmar::fusePlaylist(const QString &Path, const QStringList &enabled, bool tableWasEmpty)
{
    const ParamStore &store = m_storeSlide;
    qDebug() << "PLAYLIST FUSION!!!!!!!!";
    for (int tag = 0; tag < PlaylistTable::SlideTagCount; ++tag) {
        const QStringList fused = removeSlideOFF(
            split(m_table, store, PlaylistTable::tagName(PlaylistTable::SlideTag(tag))), enabled);
        QList<QStringList> &lists = m_table.slides[tag];
        if (lists.isEmpty())
            lists.append(fused);
        else
            lists[0] += fused;
    }

    if (tableWasEmpty) {
        // Stored as an empty type rather than "Fusion"; descriptorPass gives such an entry no
        // descriptor.
        m_table.values[PlaylistTable::Priorite].append(QStringLiteral(""));
        for (auto tag : {PlaylistTable::RssRefresh, PlaylistTable::RssMaxItem, PlaylistTable::Rotation,
                         PlaylistTable::Largeur, PlaylistTable::Hauteur, PlaylistTable::Frequence,
                         PlaylistTable::NbreAfficheHaute})
            m_table.values[tag].append(value(store, PlaylistTable::tagName(tag)));
        // The windows and the name too, so that every list of the table
        // keeps one entry per playlist.
        for (int tag = 0; tag < PlaylistTable::RawTagCount; ++tag)
            m_table.raw[tag].append(split(m_table, store, PlaylistTable::tagName(PlaylistTable::RawTag(tag))));
        m_table.values[PlaylistTable::DisplayName].append(playlistName(Path));
    }

    // Rebuilt from all slides of playlist 0, old and fused, so it replaces the earlier list;
    // appending it would show the old slides twice.
    const QStringList visuals = visualList(0);
    if (m_table.listAffiches.isEmpty())
        m_table.listAffiches.append(visuals);
    else
        m_table.listAffiches[0] = visuals;
    playlistAccepted();
}

QString Zelmar::playlistName(const QString &Path) const
{
    const QString name = m_storeSlide.getValue(QStringLiteral("DISPLAYNAME"));
    if (isSetValue(name))
        return name;
    // For ZELMAR/DATA/PLAYLIST3/PLAYER.tarvo part 2 is PLAYLIST3. For ZELMAR/DATA/PLAYER.tarvo it
    // is the file name itself, and m_numeroSerie is used instead. A path with fewer parts gives an
    // empty name.
    const QString part = Path.split(QLatin1Char('/')).value(2);
    qDebug().noquote() << QStringLiteral("Le nom de la playlist=") + part;
    return part.contains(QLatin1String("PLAYER.tarvo")) ? m_numeroSerie : part;
}

// Describes the slides of screen "1" as type-delay-name-file, for example
// Image-10-Promo-promo.jpg.
QStringList Zelmar::visualList(int playlist) const
{
    const QStringList screens = m_table.slideList(PlaylistTable::NumeroEcran, playlist);
    const QStringList names = m_table.slideList(PlaylistTable::NomAffiche, playlist);
    const QStringList types = m_table.slideList(PlaylistTable::SlideType, playlist);
    const QStringList delays = m_table.slideList(PlaylistTable::SlideDelay, playlist);
    const QStringList images = m_table.slideList(PlaylistTable::NameImage, playlist);
    const QStringList videos = m_table.slideList(PlaylistTable::NameVideo, playlist);
    // The lists come from separate tags and may differ in length. Stopping at the shortest keeps
    // each at() in range: 5 screens with 4 names give at most 4 visuals.
    const qsizetype shortest = std::min({names.size(), types.size(), delays.size(), images.size(),
                                         videos.size()});
    const QChar dash(QLatin1Char('-'));

    QStringList visuals;
    visuals.reserve(std::min(screens.size(), shortest));
    for (qsizetype i = 0; i < screens.size() && i < shortest; ++i) {
        if (screens.at(i) != QLatin1String("1"))
            continue;
        // The image wins when a slide has both; the video name is taken only when the image is
        // empty.
        const QString &file = !images.at(i).isEmpty() ? images.at(i) : videos.at(i);
        visuals.append(types.at(i) % dash % delays.at(i) % dash % names.at(i) % dash % file);
    }
    return visuals;
}

void Zelmar::playlistAccepted()
{
    if (m_scanRunning)
        m_acceptedInScan = true;
    else
        emitPlaylistName();
}

void Zelmar::emitPlaylistName()
{
    // Carries the lists of the whole table, not just the playlist added last.
    emit signalPlaylistName(m_table.displayNames(), m_table.PrioriteLIST(), m_table.listAffiches);
}
