/*
 * Takes in values and requests and makes them visible to the pages, in two ways. State held by
 * Zelmar itself is mostly compared, stored and announced through one template, so a repeated value
 * stays silent. The rest is handed to m_systemSettings, as a value or by emitting one of its
 * request signals; that object must exist before any of these calls, as none checks the pointer. A
 * few steps do work of their own first, such as reading the web address from a parameter file,
 * deleting files or refreshing the time that stamps the log.
 */
#include "zelmar.h"

#include "datapath.h"
#include "globalsettings.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTime>

namespace {

// Compare, assign, notify: the rule of every observable value of the pages.
template <typename T, typename Signal>
void assignIfChanged(Zelmar *engine, T &member, const T &value, Signal signal)
{
    // Stopping here on an equal value also ends loops: a slot that writes back the value it was
    // just told of causes no second signal.
    if (member == value)
        return;
    // The member changes before the signal goes out, because a directly connected slot runs inside
    // the emit and must read the new value.
    member = value;
    emit(engine->*signal)();
}

} // namespace

// ---- property setters -------------------------------------------------------

void Zelmar::setMediaDegre(const QString &value)
{
    assignIfChanged(this, m_mediaDegre, value, &Zelmar::mediaDegreeChanged);
}

void Zelmar::setEcranLargeur(const QString &value)
{
    assignIfChanged(this, m_ecranLargeur, value, &Zelmar::ecranLargeurChanged);
}

void Zelmar::setEcranHauteur(const QString &value)
{
    assignIfChanged(this, m_ecranHauteur, value, &Zelmar::ecranHauteurChanged);
}

void Zelmar::setEcranPourcentageList(const QStringList &value)
{
    assignIfChanged(this, m_ecranPourcentageList, value, &Zelmar::ecranPourcentageListChanged);
}

void Zelmar::setMarque(const QString &value)
{
    assignIfChanged(this, m_marque, value, &Zelmar::marqueChanged);
}

void Zelmar::setManagerPlaying(const QString &value)
{
    assignIfChanged(this, m_managerPlaying, value, &Zelmar::managerPlayingChanged);
}

void Zelmar::setInTouchManagement(const QString &value)
{
    assignIfChanged(this, m_inTouchManagement, value, &Zelmar::inTouchManagementChanged);
}

void Zelmar::setEcranLED(const QString &value)
{
    assignIfChanged(this, m_ecranLED, value, &Zelmar::ecranLEDChanged);
}

void Zelmar::setSystemProduct(const QString &value)
{
    assignIfChanged(this, m_systemProduct, value, &Zelmar::systemProductChanged);
}

bool Zelmar::lanSynchro() const
{
    // The setting is read again on each call, so a change takes effect without a restart. The
    // match is on exact text: "4" counts, "04" does not.
    const QString mode = GlobalSettings::getTelecommande();
    return mode == QLatin1String("4") || mode == QLatin1String("5") || mode == QLatin1String("7");
}

void Zelmar::setMouseClick(int)
{
    qDebug() << "Zelmar MouseClick:" << m_mouseClick;
    // Unlike the setters around it, this one notifies without comparing, so two calls in a row
    // give two signals.
    emit mouseClickChanged();
}

void Zelmar::setTouchEvent(int value)
{
    assignIfChanged(this, m_touchEvent, value, &Zelmar::touchEventChanged);
}

void Zelmar::setIntervalTimeRefresh(int value)
{
    assignIfChanged(this, m_intervalTimeRefresh, value, &Zelmar::intervalTimeRefreshChanged);
}

void Zelmar::setEcranNoirVisible(bool value)
{
    assignIfChanged(this, m_ecranNoirVisible, value, &Zelmar::ecranNoirVisibleChanged);
}

void Zelmar::setEvenementLoop(bool value)
{
    assignIfChanged(this, m_evenementLoop, value, &Zelmar::evenementLoopChanged);
}

void Zelmar::setAfficheEvenementActive(bool value)
{
    assignIfChanged(this, m_afficheEvenementActive, value, &Zelmar::afficheEvenementActiveChanged);
}

// ---- system settings and page requests --------------------------------------

void Zelmar::setCurrentStatus(const QString &value)
{
    m_systemSettings->setCurrentStatus(value);
}

void Zelmar::showTouchEcran()
{
    emit m_systemSettings->requestShowTouchEcran();
}

void Zelmar::slotMousePosition(int x, int y)
{
    m_systemSettings->setMouseX(x);
    m_systemSettings->setMouseY(y);
}

void Zelmar::slotPlayerStop()
{
    emit m_systemSettings->requestInitStop();
}

void Zelmar::slotPlayerRestart()
{
    emit m_systemSettings->requestRestart();
}

void Zelmar::slotInfoPlayer(QString codePostal, QString ville, QString latitude, QString longitude)
{
    // The four values are stored without a signal from here, so code that needs them has to read
    // them after this call.
    m_codePostal = codePostal;
    m_ville = ville;
    m_latitude = latitude;
    m_longitude = longitude;
}

void Zelmar::slotEcranNoir(bool value)
{
    setEcranNoirVisible(value);
}

void Zelmar::publishSystemProduct()
{
    // The flag is set before its signal so that slots find it true. The product follows later: a
    // slot directly connected to initializedChanged still sees the previous one and should wait
    // for systemProductChanged.
    m_initialized = true;
    emit initializedChanged();
    qDebug() << "System Product:" << GlobalSettings::getSystemBoard();
    setSystemProduct(GlobalSettings::getSystemBoard());
}

void Zelmar::setCurrentIndicePlayer(const QString &value)
{
    m_systemSettings->setCurrentIndicePlayer(value);
}

void Zelmar::setTicketVisible(bool value)
{
    m_systemSettings->setTicketVisible(value);
}

void Zelmar::setPlaylistSlide(int command, int slide, int nextMedia)
{
    qDebug().noquote() << "----------------------------------setPlaylistSlide=" + QString::number(slide)
                              + "---------------------------------";
    // The pages act when the slide changes and read the other two then.
    m_systemSettings->setPlaylistCommand(command);
    // Any nonzero number counts as true, negative ones included.
    m_systemSettings->setPlaylistNextMedia(nextMedia != 0);
    m_systemSettings->setPlaylistSlide(slide);
}

void Zelmar::setBacheImage(bool active)
{
    qDebug() << "--setBacheImage--active=" << active;
    m_systemSettings->setBacheImageActive(active);
}

void Zelmar::setBoucleUnique()
{
    qDebug() << "----------------------------------setBoucleUnique---------------------------------";
    emit m_systemSettings->requestBoucleUnique();
}

void Zelmar::setSinglePlayeur(bool value)
{
    m_systemSettings->setSinglePlayeur(value);
}

void Zelmar::setMusiqueFile(const QString &value)
{
    m_systemSettings->setMusiqueFile(value);
}

void Zelmar::setUrlSiteWeb()
{
    ParamStore store;
    store.loadParamCrypt(QStringLiteral("ZELMAR/DATA/PLAYER.tarvo"), {QStringLiteral("ALL")});
    const QString url = store.getValue(QStringLiteral("WEBAPPURL"));
    const bool web = isSetValue(url)
                     && url.startsWith(QLatin1String("http"));
    m_systemSettings->setUrlSiteWeb(web ? url : QStringLiteral(""));
}

void Zelmar::deleteSlideImages()
{
    QDir folder(dataPath(QStringLiteral("ZELMAR/")));
    // The list of names is complete before the first removal, so deleting does not disturb the
    // loop. Qt matches the filter without regard to case, so "A.PNG" goes too; subfolders are not
    // entered.
    for (const QString &name : folder.entryList({QStringLiteral("*.png")}, QDir::Files))
        folder.remove(name);
}

void Zelmar::deleteRssCache()
{
    QDir folder(dataPath(QStringLiteral("RSS/")));
    // Hidden files are listed only when asked for; without that flag they would stay behind in the
    // cache.
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden))
        folder.remove(name);
}

void Zelmar::slotSendCurrentDayOfWeek()
{
    // The stored time must be refreshed before now() is called below, which formats m_now and not
    // the clock.
    m_now = wallNow().time();
    qDebug().noquote() << now() + QStringLiteral("slotSendCurrentDayOfWeek!!!!!!!!!!!!!!!!!!!!!!!!");
    // Qt counts days from Monday as 1 to Sunday as 7, so a Wednesday is passed on as "3".
    m_systemSettings->setCurrentDayOfWeek(QString::number(wallNow().date().dayOfWeek()));
}

void Zelmar::setDureeOpacite(const QString &value)
{
    // Text that is not a whole number becomes 0: "250" gives 250, while "0.5" and "abc" both give
    // 0.
    m_systemSettings->setSystemDureeOpacite(value.toInt());
}

void Zelmar::setSystemMarque(const QString &value)
{
    m_systemSettings->setSystemMarque(value);
}

void Zelmar::setSystemMuted(const QString &value)
{
    // Only the exact text "OUI" mutes; "oui" or an empty value turns muting off.
    m_systemSettings->setSystemMuted(value == QLatin1String("OUI"));
}

void Zelmar::setSystemPath()
{
    m_systemSettings->setSystemPath(dataPath(QString()));
}

void Zelmar::setJsonPath(const QString &value)
{
    m_systemSettings->setJsonPath(value);
}

void Zelmar::setTicketMode(const QString &value)
{
    m_systemSettings->setTicketMode(value);
}

// The engine's log time stamp, "hh:mm:ss-->".
QString Zelmar::now() const
{
    // Lines logged between two updates of m_now carry the same stamp, for example "09:05:03-->".
    // While m_now is still a null time, only the arrow is returned.
    return m_now.toString(QStringLiteral("hh:mm:ss")) + QStringLiteral("-->");
}

// ---- steps connected at construction, filled by the later services -----------

