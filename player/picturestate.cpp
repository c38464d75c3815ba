#include "picturestate.h"

#include "animatedpicture.h"
#include "picturedecoder.h"
#include "pictureprobe.h"
#include "sequencerclock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QQmlEngine>

namespace {

// The picture layer's probe comes with the picture state: every page that
// has one has the other.
void registerPictureProbe()
{
    qmlRegisterType<PictureProbe>("PlayerInfo", 1, 0, "PictureProbe");
    qmlRegisterType<AnimatedPicture>("PlayerInfo", 1, 0, "AnimatedPicture");
    qmlRegisterType<PictureDecoder>("PlayerInfo", 1, 0, "PictureDecoder");
}
Q_COREAPP_STARTUP_FUNCTION(registerPictureProbe)

} // namespace

PictureState::PictureState(QObject *parent)
    : QObject(parent)
    , m_clock(SequencerClock::system())
{
}

PictureState::~PictureState()
{
    cancelClear();
}

void PictureState::setClock(SequencerClock *clock)
{
    cancelClear();
    m_clock = clock ? clock : SequencerClock::system();
}

void PictureState::setPictureCovered(bool covered)
{
    if (covered == m_pictureCovered)
        return;
    m_pictureCovered = covered;
    emit changed();
}

void PictureState::setClearDelayMs(int ms)
{
    m_clearDelayMs = qMax(0, ms);
    emit changed();
}

void PictureState::startClear()
{
    cancelClear();
    m_clearTimer = m_clock->singleShot(m_clearDelayMs, [this]() {
        m_clearTimer = 0;
        emit clearImages();
    });
}

void PictureState::cancelClear()
{
    if (m_clearTimer != 0)
        m_clock->cancel(m_clearTimer);
    m_clearTimer = 0;
}

QVariantMap PictureState::leave(bool hasImage, bool previousHasImage, bool first, bool tarpaulin)
{
    // At the loop end the last slide's picture stays until the first one is
    // drawn; only the very first start has nothing to keep. A picture held
    // for a video that never showed a frame of its slide is on screen too.
    // A video's picture that covered the last slide's picture stands in for
    // it: the new picture shows as after a video, not in a cross-fade run
    // under the video's frame and seen only at its end.
    const bool previousShown = (previousHasImage && !m_pictureCovered) || m_pictureKept || m_clearHeld;
    m_pictureKept = false;
    m_pictureCovered = false;
    bool keepBack = false;
    bool hideMain = false;
    bool clear = false;
    if (hasImage && (!first || m_pictureShown)) {
        // The previous picture stays, as it was shown, until the next one
        // is loaded (reveal starts the fade).
        keepBack = previousShown && !tarpaulin;
        hideMain = true;
    } else if (hasImage) {
        // Nothing of a picture to keep: what is up (a video's frame held
        // over the change) stays until the new picture is drawn.
        clear = true;
        hideMain = true;
    } else {
        startClear();
    }
    m_clearHeld = false;
    emit changed();
    return {{QStringLiteral("keepBack"), keepBack},
            {QStringLiteral("backOpacity"), keepBack ? m_shownOpacity : 0.0},
            {QStringLiteral("hideMain"), hideMain},
            {QStringLiteral("clear"), clear}};
}

void PictureState::show(double target, int fadeMs, int lateMs)
{
    // A clear pending from a slide without image must not take this one.
    cancelClear();
    m_clearHeld = false;
    m_pictureShown = true;
    m_pendingOpacity = qBound(0.0, target, 1.0);
    m_pendingFadeMs = qMax(0, fadeMs);
    m_changeAt = m_clock->now() - qMax(0, lateMs);
    m_revealPending = true;
    emit changed();
}

void PictureState::cancelReveal()
{
    if (!m_revealPending)
        return;
    m_revealPending = false;
    emit changed();
}

QVariantMap PictureState::reveal(bool ready, double backOpacity, bool backUsable, bool sameAsBack)
{
    if (!m_revealPending)
        return {{QStringLiteral("action"), QStringLiteral("none")}};
    m_revealPending = false;
    QVariantMap answer;
    if (!ready) {
        // A missing, empty or unreadable file: the slide keeps its time and
        // the last picture stays up, as it was shown. Before any picture was
        // drawn, the backdrop stands in for it rather than black.
        const bool backdrop = backOpacity == 0 || !backUsable;
        if (backdrop)
            m_shownOpacity = 1.0;
        answer = {{QStringLiteral("action"), QStringLiteral("failed")}, {QStringLiteral("backdrop"), backdrop}};
    } else if (m_pendingFadeMs != 0 && backOpacity != 0
               && !(sameAsBack && backUsable && qFuzzyCompare(backOpacity, m_pendingOpacity))) {
        // Cross-faded: the back over the main, each partly through. The same
        // picture at the same opacity is left as it stands (a cut): the two
        // half-through copies of it would show it darker, a dip at each loop
        // of a playlist of one picture.
        answer = {{QStringLiteral("action"), QStringLiteral("fade")},
                  {QStringLiteral("to"), m_pendingOpacity},
                  {QStringLiteral("backFrom"), backOpacity},
                  {QStringLiteral("fadeMs"), m_pendingFadeMs},
                  {QStringLiteral("ago"), qMax<qint64>(0, m_clock->now() - m_changeAt)}};
        m_shownOpacity = m_pendingOpacity;
    } else {
        answer = {{QStringLiteral("action"), QStringLiteral("cut")}, {QStringLiteral("to"), m_pendingOpacity}};
        m_shownOpacity = m_pendingOpacity;
    }
    if (answer.value(QStringLiteral("action")) == QLatin1String("fade"))
        qDebug().noquote() << QStringLiteral("Image de la diapositive : fondu de %1 ms (%2 ms passées)")
                                  .arg(m_pendingFadeMs)
                                  .arg(answer.value(QStringLiteral("ago")).toLongLong());
    else if (ready)
        qDebug().noquote() << "Image de la diapositive : coupe";
    emit changed();
    return answer;
}

void PictureState::keepPicture()
{
    cancelClear();
    m_clearHeld = false;
    m_pictureKept = true;
    emit changed();
}

void PictureState::holdPicture()
{
    if (m_clearTimer == 0)
        return;
    cancelClear();
    m_clearHeld = true;
    emit changed();
}

void PictureState::releasePicture()
{
    // A video's picture covers it: it is no longer the picture on screen
    // that the next slide's fades from.
    m_pictureKept = false;
    m_pictureCovered = true;
    if (m_clearHeld) {
        m_clearHeld = false;
        startClear();
    }
    emit changed();
}

void PictureState::cleared()
{
    cancelClear();
    m_revealPending = false;
    m_pictureShown = false;
    emit changed();
}
