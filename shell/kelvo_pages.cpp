/*
 * Switches the shell between its pages and reacts to numeric codes sent to it. slotButtons opens a
 * settings page, the synch page or the player, while slotStatus passes status codes to the player
 * object and refreshes its content on code 100. Both give checkIfApp a freshly read WEBAPPURL,
 * because an application command takes the place of the player. Page visibility lives in bool
 * members that are set before their signal goes out, so a handler reads the new state.
 * updateScreens keeps the page size in the same way.
 */
#include "kelvo.h"

#include "datapath.h"
#include "globalsettings.h"
#include "logs.h"
#include "networkbackend.h"
#include "paramstore.h"
#include "pravix.h"
#include "usinebackend.h"
#include "zelmar.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>

#include <cstdlib>

namespace {

const QString kMainPlaylist = QStringLiteral("ZELMAR/DATA/PLAYER.tarvo");

bool runsApplicationCommands(const QString &board)
{
    // The match is exact: "ubuntu" does not cover a name with a release number, so each needs its
    // own entry. On a board that is not listed, an #EXECUTE# URL is handled like any other player
    // URL.
    static const QStringList boards{QStringLiteral("windows"), QStringLiteral("ubuntu-20.04"),
                                    QStringLiteral("ubuntu"), QStringLiteral("raspberry5"),
                                    QStringLiteral("raspberry4"), QStringLiteral("raspberry3")};
    return boards.contains(board);
}

// One override cursor at most: a new shape replaces the current one instead
// of stacking another on top at every page change.
void setCursorShape(Qt::CursorShape shape)
{
    // Override cursors belong to QGuiApplication. With a core-only application, or none at all,
    // the cast gives null and the call does nothing.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(QCursor(shape));
    else
        QGuiApplication::setOverrideCursor(QCursor(shape));
}


} // namespace

QString Kelvo::webAppUrl()
{
    // The local store is filled again on each call, so no URL is kept here between two button
    // presses or status codes.
    ParamStore store;
    store.loadParamCrypt(kMainPlaylist, {QStringLiteral("ALL")});
    return store.getValue(QStringLiteral("WEBAPPURL"));
}

void Kelvo::slotButtons(int button)
{
    if (button == 4) {
        qDebug().noquote() << "🔧 Bouton Usine pressé";
        qDebug().noquote() << "🔧 Affichage de la page Usine";
        // Loaded before the page is announced as visible, so its first display already has the
        // values. The network page below follows the same order.
        m_usine->loadParameters();
        m_usineVisible = true;
        emit usineVisibleChanged();
        return;
    }
    if (button == 3) {
        qDebug().noquote() << "🔧 Bouton Configuration pressé";
        m_network->loadParameters();
        m_networkVisible = true;
        emit networkVisibleChanged();
        return;
    }

    const QString url = webAppUrl();
    if (button == 0) {
        qDebug().noquote() << "Lancement Synch";
        setSynchVisible(true);
        setPlayerVisible(false);
        return;
    }
    if (button != 1)
        return;

    // Comes before checkIfApp, so a command URL that contains http triggers this call too.
    if (url.contains(QLatin1String("http")) && !url.contains(QLatin1String("#RADIO#")))
        slotStartExecuteMouse();
    if (checkIfApp(url))
        return; // the application command runs instead of the player

    // Passes the stored size back in, so neither size signal fires; the call serves to emit
    // signalResize and write the log line before the player page appears.
    updateScreens(m_largeurPage, m_hauteurPage, 0);
    qDebug().noquote() << "Lancement Player:" << url;
    // The page exists before the player fills its lists, so that it shows
    // them; filled first, it would stay empty until the next reload.
    setSynchVisible(false);
    setPlayerVisible(true);
    m_zelmar->updateZelmar();
    // The page is entered many times; each click must still count once.
    connect(this, &Kelvo::signalMouseClick, m_zelmar, &Zelmar::slotMouseClick, Qt::UniqueConnection);
    connect(this, &Kelvo::signalTouchEvent, m_zelmar, &Zelmar::slotTouchEvent, Qt::UniqueConnection);
    if (isSetValue(url) && url.contains(QLatin1String("http")))
        m_zelmar->showTouchEcran();
}

bool Kelvo::checkIfApp(const QString &url)
{
    qDebug().noquote() << "checkIfApp:" << url;
    // The prefix runs up to the last #. "#EXECUTE#prog" has it at index 8, so nine characters are
    // kept and "#EXECUTE#" matches. A further # inside the command lengthens the prefix, and the
    // URL is then not taken as a command.
    const qsizetype lastHash = url.lastIndexOf(QLatin1Char('#'));
    const QString prefix = lastHash < 0 ? QString() : url.left(lastHash + 1);

    if (runsApplicationCommands(GlobalSettings::getSystemBoard())) {
        if (prefix == QLatin1String("#EXECUTE#")) {
            m_urlApps = url;
            m_urlApps.remove(QStringLiteral("#EXECUTE#"));
            qDebug().noquote() << "m_urlApps:" << m_urlApps;
            qDebug().noquote() << "memExecute:" << memExecute;
            // A command equal to memExecute is not started again, only the timer is stopped; a
            // different one goes to startApplicationCommand.
            if (memExecute == m_urlApps) {
                qDebug().noquote() << "timerApps->stop()";
                timerApps->stop();
            } else {
                qDebug().noquote() << " timerApps->start()";
                startApplicationCommand();
            }
            setCursorShape(Qt::ArrowCursor);
            return true;
        }
        m_urlAppsOrigine = url;
        m_urlAppsOrigine.remove(QLatin1Char('|'));
    }
    // The player runs without a pointer, whereas a command gets the arrow. Boards that run no
    // commands also end up here.
    setCursorShape(Qt::BlankCursor);
    return false;
}

void Kelvo::slotStatus(int status)
{
    switch (status) {
    case 0:
    case 1:
    case 2:
    case 8:
    case 9:
        m_zelmar->setCurrentStatus(QString::number(status));
        break;
    case 100:
        // The URL is read again, since new content may bring a different one. When it is a
        // command, the player is left as it is.
        if (checkIfApp(webAppUrl()))
            break;
        // New content never cuts the slide on screen short.
        if (m_playerVisible)
            m_zelmar->updateZelmarAtSlideEnd();
        else
            m_zelmar->updateZelmar();
        break;
    default:
        break;
    }
}

void Kelvo::hideUsine()
{
    qDebug().noquote() << "❌ Masquage de la page Usine";
    m_usineVisible = false;
    emit usineVisibleChanged();
    // Cleared before the focus is requested, so code reacting to the focus change no longer finds
    // a settings page marked open.
    m_pravix->settingsPageOpen = false;
    m_pravix->setWindowFocus(true);
}

void Kelvo::hideNetwork()
{
    qDebug().noquote() << "❌ Masquage de la page Network";
    m_networkVisible = false;
    emit networkVisibleChanged();
    m_pravix->settingsPageOpen = false;
}

// Each changed dimension is stored before its signal; while hauteurPageChanged runs, the width is
// still the old one. signalResize and the log line go out on every call, as the rotation is not
// compared with an earlier one.
void Kelvo::updateScreens(int width, int height, int rotation)
{
    if (height != m_hauteurPage) {
        m_hauteurPage = height;
        emit hauteurPageChanged();
    }
    if (width != m_largeurPage) {
        m_largeurPage = width;
        emit largeurPageChanged();
    }
    emit signalResize(width, height, rotation);
    qDebug().noquote() << "Largeur de l'écran:" << width;
    qDebug().noquote() << "Hauteur de l'écran:" << height;
    logLine(QStringLiteral("Events.tarvo"), QStringLiteral("Démarrage Logiciel Résolution largeur:")
                                                + QString::number(width) + QStringLiteral(" hauteur:")
                                                + QString::number(height));
}

void Kelvo::updateScreens(int width, int height)
{
    updateScreens(width, height, 0);
}

void Kelvo::setFastPass(int arg)
{
    emit signalFastPass(arg);
}

// The message handler reaches this slot through QMetaObject::invokeMethod with the string
// "onStopServer". A rename would still compile there and fail only at run time.
void Kelvo::onStopServer()
{
    qDebug().noquote() << "onStopServer: forced reboot requested";
    emit signalForceReboot();
}

void Kelvo::slotCloseEvent()
{
    qDebug().noquote() << "Event Fermeture";
    // Emitted first, so directly connected handlers have finished before the quit is requested.
    emit closeRequested();
    QCoreApplication::quit();
}

void Kelvo::slotCloseApps()
{
    qDebug().noquote() << "Fermeture de l'application!!!";
    // An immediate end, as the maintenance protocol asks; nothing is lost,
    // every store is renamed into place whole.
    std::_Exit(0);
}

void Kelvo::slotSaveConfig()
{
    qDebug().noquote() << "slotSaveConfig()";
}

void Kelvo::slotInfoStatusQRcode(QString erreur, QString id)
{
    Q_UNUSED(erreur)
    Q_UNUSED(id)
}

void Kelvo::setSynchVisible(bool visible)
{
    // Keeps repeated calls silent: slotButtons sets both pages on a switch, and only a real change
    // emits.
    if (m_synchVisible == visible)
        return;
    m_synchVisible = visible;
    emit synchVisibleChanged();
}

void Kelvo::setPlayerVisible(bool visible)
{
    if (m_playerVisible == visible)
        return;
    m_playerVisible = visible;
    emit playerVisibleChanged();
}

