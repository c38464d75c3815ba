/*
 * Holds three parallel lists with one integer per screen, and tells listeners when they change.
 * The single-value setters go through one helper that checks the index and drops unchanged values,
 * so writing the same value twice signals once. A whole-screen update skips that filter and
 * signals each time the index is valid. Where a per-screen signal is sent, it follows the list
 * signals, once the new values are stored.
 */
#include "playercontroller.h"

#include <QDebug>

PlayerController::PlayerController(QObject *parent)
    : QObject(parent)
    , m_indexEcrans(ScreenCount, 0)
    , m_positionsVideo(ScreenCount, 0)
    , m_tempsEcoules(ScreenCount, 0)
{
}

QList<int> PlayerController::indexEcrans() const { return m_indexEcrans; }
QList<int> PlayerController::positionsVideo() const { return m_positionsVideo; }
QList<int> PlayerController::tempsEcoules() const { return m_tempsEcoules; }

// As unsigned, -1 becomes a huge number and fails the test just as 4 does; 0 to 3 pass.
bool PlayerController::isValidScreen(int screenIndex)
{
    // Unsigned, so that a negative index is refused by the same test.
    if (static_cast<unsigned>(screenIndex) < static_cast<unsigned>(ScreenCount))
        return true;
    qWarning() << "Index écran invalide:" << screenIndex;
    return false;
}

int PlayerController::valueAt(const QList<int> &list, int screenIndex)
{
    return isValidScreen(screenIndex) ? list.at(screenIndex) : 0;
}

bool PlayerController::storeIfChanged(QList<int> &list, int screenIndex, int value)
{
    // The index test must come first: at() requires an index within the list, and the short
    // circuit keeps a refused one from reaching it.
    if (!isValidScreen(screenIndex) || list.at(screenIndex) == value)
        return false;
    list[screenIndex] = value;
    return true;
}

void PlayerController::emitListsChanged()
{
    emit indexEcransChanged();
    emit positionsVideoChanged();
    emit tempsEcoulesChanged();
}

int PlayerController::getIndexEcran(int screenIndex) const { return valueAt(m_indexEcrans, screenIndex); }
int PlayerController::getPositionVideo(int screenIndex) const { return valueAt(m_positionsVideo, screenIndex); }
int PlayerController::getTempsEcoule(int screenIndex) const { return valueAt(m_tempsEcoules, screenIndex); }

void PlayerController::setIndexEcran(int screenIndex, int value)
{
    if (!storeIfChanged(m_indexEcrans, screenIndex, value))
        return;
    // Logged counting from 1, so index 0 reads as screen 1; the invalid index warning prints the
    // raw index.
    qDebug() << " setIndexEcran" << screenIndex + 1 << ":" << "Index=" << value;
    emit indexEcransChanged();
    emit screenDataChanged(screenIndex);
}

void PlayerController::setPositionVideo(int screenIndex, int value)
{
    if (!storeIfChanged(m_positionsVideo, screenIndex, value))
        return;
    emit positionsVideoChanged();
    emit screenDataChanged(screenIndex);
}

void PlayerController::setTempsEcoule(int screenIndex, int value)
{
    if (!storeIfChanged(m_tempsEcoules, screenIndex, value))
        return;
    emit tempsEcoulesChanged();
    emit screenDataChanged(screenIndex);
}

void PlayerController::resetAllScreens()
{
    // fill() without a size keeps the length, so each list still has ScreenCount entries.
    m_indexEcrans.fill(0);
    m_positionsVideo.fill(0);
    m_tempsEcoules.fill(0);
    emitListsChanged();
}

void PlayerController::resetScreen(int screenIndex)
{
    // Goes through updateScreen, so a screen already at zero is announced again.
    updateScreen(screenIndex, 0, 0, 0);
}

void PlayerController::captureCurrentStatus()
{
    qDebug() << "=== Status des écrans ===";
    for (int i = 0; i < ScreenCount; ++i) {
        qDebug() << "Écran" << i + 1 << ":" << "Index=" << m_indexEcrans.at(i)
                 << "Position=" << m_positionsVideo.at(i) << "Temps=" << m_tempsEcoules.at(i);
    }
}

void PlayerController::updateScreen(int screenIndex, int index, int position, int temps)
{
    // Stored and announced even when unchanged: the engine restores a screen
    // this way and the page must hear about it.
    if (!isValidScreen(screenIndex))
        return;
    // All three values are stored before the first signal, so a directly connected slot never
    // reads a half-updated screen.
    m_indexEcrans[screenIndex] = index;
    m_positionsVideo[screenIndex] = position;
    m_tempsEcoules[screenIndex] = temps;
    emitListsChanged();
    emit screenDataChanged(screenIndex);
}
