/*
 * Holds the state the user interface shows, namely page size and visible views, and announces
 * changes through signals. Button numbers arrive in slotButtons, which switches the views; other
 * calls are only passed on as signals for receivers to act on. The object also takes itself out of
 * the global kelvoInstance pointer when it is destroyed.
 */
#include "kelvo.h"

#include "globalsettings.h"
#include "logs.h"
#include "messagehandler.h"

#include <QCoreApplication>
#include <QDebug>

Kelvo::Kelvo(QObject *parent)
    : QObject(parent)
{
    qDebug().noquote() << "Kelvo - Version QObject/QML";
    // Nothing can be connected yet, so the signals emitted here reach no receiver; the interface
    // has to read the starting state from the properties.
    slotButtons(0);
}

Kelvo::~Kelvo()
{
    // Worker threads may still log while the application goes down.
    Kelvo *self = this;
    // Clears the pointer only if it still refers to this object. A failed exchange overwrites its
    // first argument, hence the local copy.
    kelvoInstance.compare_exchange_strong(self, nullptr);
}

QString Kelvo::marque() const
{
    return GlobalSettings::getMarque();
}

void Kelvo::setFastPass(int arg)
{
    emit signalFastPass(arg);
}

void Kelvo::updateScreens(int width, int height, int rotation)
{
    // Height is stored and announced before width, so a receiver of hauteurPageChanged may still
    // read the old width. signalResize follows once both are current, and is sent even when
    // neither changed.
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

// Buttons 0 and 1 exchange two views, hiding one as the other shows. Buttons 3 and 4 raise their
// flag and signal each time, even if it was already set. Other numbers do nothing.
void Kelvo::slotButtons(int button)
{
    switch (button) {
    case 4:
        qDebug().noquote() << "🔧 Bouton Usine pressé";
        qDebug().noquote() << "🔧 Affichage de la page Usine";
        m_usineVisible = true;
        emit usineVisibleChanged();
        break;
    case 3:
        qDebug().noquote() << "🔧 Bouton Configuration pressé";
        m_networkVisible = true;
        emit networkVisibleChanged();
        break;
    case 0:
        qDebug().noquote() << "Lancement Synch";
        setSynchVisible(true);
        setPlayerVisible(false);
        break;
    case 1:
        qDebug().noquote() << "Lancement Player: the player engine is not part of this build yet";
        setSynchVisible(false);
        setPlayerVisible(true);
        break;
    default:
        break;
    }
}

void Kelvo::slotStatus(int status)
{
    qDebug().noquote() << "slotStatus" << status << "ignored: the player engine is not part of this build yet";
}

void Kelvo::slotCloseEvent()
{
    qDebug().noquote() << "Event Fermeture";
    // Emitted before quit(), so directly connected receivers finish their work before the event
    // loop is told to end.
    emit closeRequested();
    QCoreApplication::quit();
}

void Kelvo::onStopServer()
{
    qDebug().noquote() << "onStopServer: forced reboot requested";
    emit signalForceReboot();
}

void Kelvo::setSynchVisible(bool visible)
{
    // Signalling only real changes keeps a receiver that sets the same value again from causing an
    // endless loop.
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
