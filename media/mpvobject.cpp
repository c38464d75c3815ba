#include "mpvobject.h"

#include "mpvrenderer.h"

#include <QDebug>
#include <QQuickWindow>
#include <QUrl>

MpvObject::MpvObject(QQuickItem *parent)
    : QQuickFramebufferObject(parent)
{
    m_positionTimer.setInterval(1000);
    connect(&m_positionTimer, &QTimer::timeout, this, &MpvObject::onPositionTimer);
}

MpvObject::~MpvObject()
{
    m_positionTimer.stop();
}

QString MpvObject::logPrefix() const
{
    return QStringLiteral("[MPV]:%1]").arg(m_instanceName);
}

QQuickFramebufferObject::Renderer *MpvObject::createRenderer() const
{
    qDebug().noquote() << logPrefix() << "createRenderer() appelé";
    // Keep the framebuffer across hide/show so that a hidden player does not
    // lose its last frame.
    if (window())
        window()->setPersistentGraphics(true);
    return new MpvRenderer();
}

void MpvObject::setSource(const QString &source)
{
    m_source = source;
    m_videoReady = false;
    m_position = 0;
    m_duration = 0;
    emit sourceChanged();
    // Recorded for the player; nothing loads it in this build.
    m_pendingSource = source.startsWith(QLatin1String("file://")) ? QUrl(source).toLocalFile()
                                                                  : source;
    qDebug().noquote() << logPrefix() << "setSource path final =" << m_pendingSource;
    qDebug().noquote() << logPrefix() << "setSource: not available in this build";
}

void MpvObject::setVolume(int volume)
{
    qDebug().noquote() << logPrefix() << "setVolume =" << volume;
    if (volume == m_volume)
        return;
    m_volume = volume;
    emit volumeChanged();
}

void MpvObject::setMute(bool mute)
{
    if (mute == m_mute)
        return;
    m_mute = mute;
    emit muteChanged();
}

void MpvObject::setLoop(bool loop)
{
    qDebug().noquote() << logPrefix() << "Loop";
    if (loop == m_loop)
        return;
    m_loop = loop;
    emit loopChanged();
}

void MpvObject::setInstanceName(const QString &name)
{
    m_instanceName = name;
    emit instanceNameChanged();
}

void MpvObject::setPlaylist(const QStringList &files, bool loop)
{
    if (files.isEmpty())
        return;
    m_pendingPlaylist = files;
    m_pendingLoop = loop;
    m_loop = loop;
    qDebug().noquote() << logPrefix() << "setPlaylist: not available in this build";
}

void MpvObject::setPlaylist(const QStringList &files)
{
    setPlaylist(files, true);
}

void MpvObject::play()
{
    qDebug().noquote() << logPrefix() << "play()";
    m_positionTimer.start();
}

void MpvObject::pause()
{
    qDebug().noquote() << logPrefix() << "pause()";
}

void MpvObject::stop()
{
    qDebug().noquote() << logPrefix() << "stop()";
    m_positionTimer.stop();
    m_position = 0;
    m_videoReady = false;
    emit positionChanged();
}

void MpvObject::seek(double seconds)
{
    Q_UNUSED(seconds)
    qDebug().noquote() << logPrefix() << "seek: not available in this build";
}

void MpvObject::seekRelative(double seconds)
{
    Q_UNUSED(seconds)
    qDebug().noquote() << logPrefix() << "seekRelative: not available in this build";
}

void MpvObject::onMpvEvents()
{
}

void MpvObject::onPositionTimer()
{
}
