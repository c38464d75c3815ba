#include "classdenonamplifier.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

const QString g_denonDefaultHost = QStringLiteral("192.168.1.50");

namespace {

// 97 is the amplifier's ceiling, not 100. Wide, so that a page's huge step
// cannot overflow the sum.
int clampVolume(qint64 percent)
{
    return int(std::clamp<qint64>(percent, 0, 97));
}

} // namespace

classDenonAmplifier::classDenonAmplifier(const QString &host, quint16 port, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_port(port)
{
    m_sendTimer = new QTimer(this);
    m_sendTimer->setSingleShot(true);
    m_sendTimer->setInterval(250);
    connect(m_sendTimer, &QTimer::timeout, this, &classDenonAmplifier::onSendVolumeTimeout);
    qDebug().noquote() << "[Denon] Contrôleur créé pour" << baseUrl();
}

classDenonAmplifier::classDenonAmplifier(QObject *parent)
    : classDenonAmplifier(g_denonDefaultHost, 11080, parent)
{
}

classDenonAmplifier::~classDenonAmplifier() = default;

QString classDenonAmplifier::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(m_host).arg(m_port);
}

void classDenonAmplifier::setVolume(int percent)
{
    applyVolume(percent);
}

void classDenonAmplifier::applyVolume(qint64 percent)
{
    const int volume = clampVolume(percent);
    if (volume != m_volumePercent) {
        m_volumePercent = volume;
        emit volumeChanged(volume);
    }
    // Restarted even without a change, so the last of a burst is what goes out.
    m_sendTimer->start();
}

void classDenonAmplifier::stepUp(int step)
{
    applyVolume(qint64(m_volumePercent) + step);
}

void classDenonAmplifier::stepDown(int step)
{
    applyVolume(qint64(m_volumePercent) - step);
}

void classDenonAmplifier::startHold(classDenonAmplifier::Direction dir)
{
    Q_UNUSED(dir)
    qDebug().noquote() << "classDenonAmplifier::startHold: not available in this build";
}

void classDenonAmplifier::stopHold()
{
    qDebug().noquote() << "classDenonAmplifier::stopHold: not available in this build";
}

void classDenonAmplifier::toggleMute()
{
    qDebug().noquote() << "classDenonAmplifier::toggleMute: not available in this build";
}

void classDenonAmplifier::setMuted(bool muted)
{
    Q_UNUSED(muted)
    qDebug().noquote() << "classDenonAmplifier::setMuted: not available in this build";
}

void classDenonAmplifier::startPolling(int intervalMs)
{
    Q_UNUSED(intervalMs)
    qDebug().noquote() << "classDenonAmplifier::startPolling: not available in this build";
}

void classDenonAmplifier::stopPolling()
{
    qDebug().noquote() << "classDenonAmplifier::stopPolling: not available in this build";
}

void classDenonAmplifier::onSendVolumeTimeout()
{
    // A muted amplifier keeps its volume until it is unmuted.
    if (m_muted)
        return;
    sendSetConfig(QStringLiteral("<MainZone><Volume>%1</Volume></MainZone>").arg(m_volumePercent * 10));
}

void classDenonAmplifier::sendSetConfig(const QString &xml)
{
    Q_UNUSED(xml)
    qDebug().noquote() << "classDenonAmplifier::sendSetConfig: not available in this build";
}
