/*
 * Stands in for the native video player where there is none: it keeps the properties QML writes
 * and reads them back, but plays nothing. The constructor wires two timers to their checks and
 * starts the one-second health timer; both checks have empty bodies, as do the playback and
 * stacking calls, so position, duration and state keep their initial values. The setters for loop
 * and visibility signal a change of value.
 */
#include "videoplayerhardware.h"

#include <QDebug>

namespace {
const char *const Banner = "════════════════════════════════════════════";
}

VideoPlayerHardware::VideoPlayerHardware(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
    m_lifeClock.start();
    qDebug().noquote() << Banner;
    qDebug().noquote() << "=== VideoPlayerHardware Init (INSTANCE) ===";
    qDebug().noquote() << "=== Instance:" << static_cast<const void *>(this) << "===";
    qDebug().noquote() << Banner;

    m_playbackTimer.setInterval(250);
    connect(&m_playbackTimer, &QTimer::timeout, this, &VideoPlayerHardware::checkPlayback);
    m_healthTimer.setInterval(1000);
    connect(&m_healthTimer, &QTimer::timeout, this, &VideoPlayerHardware::checkHealth);
    m_healthTimer.start();
    m_healthClock.start();

    // Printed once for each item created, so several lines mean several video items on the page.
    qWarning() << "VideoPlayerHardware only works on Android";
}

VideoPlayerHardware::~VideoPlayerHardware()
{
    m_playbackTimer.stop();
    m_healthTimer.stop();
}

float VideoPlayerHardware::progress() const
{
    // The casts come before the division: 30000 of 120000 gives 0.25, where whole numbers would
    // give 0. With no duration known the answer is 0 and nothing is divided.
    return m_duration > 0 ? float(m_position) / float(m_duration) : 0.0f;
}

void VideoPlayerHardware::setSource(const QString &source)
{
    // The native player reacts to the stored value; nothing to notify here.
    if (source != m_source)
        m_source = source;
}

void VideoPlayerHardware::setLoop(bool loop)
{
    // Writing the value already held sends no signal, so a QML binding that writes back does not
    // go round in circles.
    if (loop == m_loop)
        return;
    m_loop = loop;
    emit loopChanged();
}

void VideoPlayerHardware::setVideoX(int value) { m_videoX = value; }
void VideoPlayerHardware::setVideoY(int value) { m_videoY = value; }
void VideoPlayerHardware::setVideoWidth(int value) { m_videoWidth = value; }
void VideoPlayerHardware::setVideoHeight(int value) { m_videoHeight = value; }

void VideoPlayerHardware::setVideoVisible(bool visible)
{
    if (visible == m_videoVisible)
        return;
    m_videoVisible = visible;
    emit videoVisibleChanged();
}

void VideoPlayerHardware::setZOrderOnTop(bool) {}
void VideoPlayerHardware::setZOrderMediaOverlay(bool) {}
void VideoPlayerHardware::setContainerZOrder(float) {}
void VideoPlayerHardware::setSurfacesVisible(bool) {}

void VideoPlayerHardware::play() {}
void VideoPlayerHardware::pause() {}
void VideoPlayerHardware::stop() {}
void VideoPlayerHardware::setPosition(qlonglong) {}
void VideoPlayerHardware::seek(float) {}
void VideoPlayerHardware::updateContainerGeometry() {}

void VideoPlayerHardware::checkPlayback() {}
void VideoPlayerHardware::checkHealth() {}

void VideoPlayerHardware::itemChange(ItemChange change, const ItemChangeData &value)
{
    // The window is null when the item is taken out of its scene; only an arrival is logged.
    if (change == ItemSceneChange && value.window)
        qDebug() << "📱 Item attached to window";
    QQuickItem::itemChange(change, value);
}
