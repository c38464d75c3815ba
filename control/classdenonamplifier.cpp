/*
 * Holds a target volume and mute state for an amplifier and keeps both sides in step over HTTP.
 * User calls change the local state and emit the signal at once; a volume then waits on
 * m_sendTimer, while a mute is sent immediately. Polling reads the amplifier's state back into the
 * same two fields. Because both directions write them, onPollReply() gives way to the user by
 * checking m_userAdjusting, the send timer and m_sendCount. Both kinds of request are built by
 * requestUrl() and started by get(), so they share the host check, the timeout and the size limit.
 */
#include "classdenonamplifier.h"

#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>

const QString g_denonDefaultHost = QStringLiteral("192.168.1.50");

namespace {

// 97 is the amplifier's ceiling, not 100. Wide, so that a page's huge step
// cannot overflow the sum.
int clampVolume(qint64 percent)
{
    return int(std::clamp<qint64>(percent, 0, 97));
}

// The host part of the URL comes from a web page: only an address or a
// plain host name may stand there, never "host/path?" or "user@host".
bool isHostName(const QString &host)
{
    if (host.isEmpty())
        return false;
    // Address literals are accepted here, since the pattern below has no colon and would turn an
    // IPv6 address down.
    if (QHostAddress(host).protocol() != QAbstractSocket::UnknownNetworkLayerProtocol)
        return true;
    // The lookahead bounds the whole name to 253 characters; each label has 1 to 63 letters,
    // digits or hyphens, with no hyphen at either end. "amp-1.lan" passes, "-amp" and "a/b" do
    // not.
    static const QRegularExpression name(QStringLiteral(
        "^(?=.{1,253}\\.?$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
        "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    return name.match(host).hasMatch();
}

const QString kVolumeXml = QStringLiteral("<MainZone><Volume>%1</Volume></MainZone>");
// The codes are 1 for muted and 2 for not muted, and onPollReply() reads them back the same way.
const QString kMuteOnXml = QStringLiteral("<MainZone><Mute>1</Mute></MainZone>");
const QString kMuteOffXml = QStringLiteral("<MainZone><Mute>2</Mute></MainZone>");

} // namespace

// Sets up the timers without starting one: no request leaves until a slot is called.
classDenonAmplifier::classDenonAmplifier(const QString &host, quint16 port, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_port(port)
{
    m_network = new QNetworkAccessManager(this);

    m_sendTimer = new QTimer(this);
    m_sendTimer->setSingleShot(true);
    m_sendTimer->setInterval(250);
    connect(m_sendTimer, &QTimer::timeout, this, &classDenonAmplifier::onSendVolumeTimeout);

    m_holdTimer = new QTimer(this);
    // Shorter than the send delay, so each tick of a hold restarts m_sendTimer before it fires.
    // The signals follow the hold step by step, but the amplifier gets one request, 250 ms after
    // the last step.
    m_holdTimer->setInterval(120);
    connect(m_holdTimer, &QTimer::timeout, this, &classDenonAmplifier::onHoldTick);

    m_graceTimer = new QTimer(this);
    m_graceTimer->setSingleShot(true);
    m_graceTimer->setInterval(2000);
    connect(m_graceTimer, &QTimer::timeout, this, &classDenonAmplifier::onUserAdjustGraceTimeout);

    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(3000);
    connect(m_pollTimer, &QTimer::timeout, this, &classDenonAmplifier::onPollTick);

    qDebug().noquote() << "[Denon] Contrôleur créé pour" << baseUrl();
}

classDenonAmplifier::classDenonAmplifier(QObject *parent)
    : classDenonAmplifier(g_denonDefaultHost, 11080, parent)
{
}

classDenonAmplifier::~classDenonAmplifier()
{
    m_holdTimer->stop();
    m_pollTimer->stop();
}

QString classDenonAmplifier::baseUrl() const
{
    // One arg() call: a "%2" inside the host must stay text.
    return QStringLiteral("http://%1:%2").arg(m_host, QString::number(m_port));
}

QUrl classDenonAmplifier::requestUrl(const QString &path, const QUrlQuery &query) const
{
    // Checked at each request rather than once in the constructor, because m_host and m_port are
    // public and can change between two calls.
    if (!isHostName(m_host) || m_port == 0) {
        qWarning().noquote() << "[Denon] Adresse invalide, requête non envoyée:" << baseUrl();
        return QUrl();
    }
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(m_host);
    url.setPort(m_port);
    url.setPath(path);
    url.setQuery(query);
    return url;
}

// Returns a reply that is still running. The caller connects to finished and schedules the
// deletion there.
QNetworkReply *classDenonAmplifier::get(const QUrl &url)
{
    QNetworkRequest request(url);
    // The timeout counts time without any transfer, not the whole duration, so an answer that
    // keeps trickling in is bounded only by the size check below.
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    // An endless or oversized answer is cut off rather than buffered. The
    // body is left unread until the reply ends, so what is buffered is what
    // came.
    connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        if (reply->bytesAvailable() > kMaxBodyBytes) {
            qWarning().noquote() << "[Denon] Réponse trop grande, abandonnée:" << reply->url().toDisplayString();
            // abort() makes the reply finish with an error, so the finished handlers take their
            // error path and still free it.
            reply->abort();
        }
    });
    return reply;
}

void classDenonAmplifier::setVolume(int percent)
{
    applyVolume(percent);
}

// Common path of the user's volume changes. Only the timer is armed here; the value is read when
// it fires, so intermediate values are not sent.
void classDenonAmplifier::applyVolume(qint64 percent)
{
    const int volume = clampVolume(percent);
    if (volume != m_volumePercent) {
        // Stored before the signal, so a slot that reads volumePercent() sees the new value.
        m_volumePercent = volume;
        emit volumeChanged(volume);
    }
    // Restarted even without a change, so the last of a burst is what goes out.
    m_sendTimer->start();
}

void classDenonAmplifier::stepUp(int step)
{
    // At 95, a step of 5 asks for 100 and is clamped to 97.
    applyVolume(qint64(m_volumePercent) + step);
}

void classDenonAmplifier::stepDown(int step)
{
    applyVolume(qint64(m_volumePercent) - step);
}

void classDenonAmplifier::startHold(classDenonAmplifier::Direction dir)
{
    m_holdTimer->stop();
    // A grace period left over from the previous hold would otherwise clear m_userAdjusting in the
    // middle of this one.
    m_graceTimer->stop();
    m_userAdjusting = true;
    m_holdDirection = dir;
    // The first step is taken at once, so a short press still moves the volume by one.
    applyVolume(qint64(m_volumePercent) + (dir == Up ? 1 : -1));
    m_holdTimer->start();
}

void classDenonAmplifier::onHoldTick()
{
    applyVolume(qint64(m_volumePercent) + (m_holdDirection == Up ? 1 : -1));
}

void classDenonAmplifier::stopHold()
{
    m_holdTimer->stop();
    // Polls keep off the user's value a little longer, until the amplifier
    // has surely taken it.
    m_graceTimer->start();
}

void classDenonAmplifier::onUserAdjustGraceTimeout()
{
    m_userAdjusting = false;
}

void classDenonAmplifier::toggleMute()
{
    // The state changes without waiting for the reply and is not rolled back if the request fails;
    // a later poll brings in the amplifier's real state.
    m_muted = !m_muted;
    sendSetConfig(m_muted ? kMuteOnXml : kMuteOffXml);
    emit muteChanged(m_muted);
}

void classDenonAmplifier::setMuted(bool muted)
{
    // Sends and signals even when the state is already the wanted one, unlike a poll, which
    // signals only differences.
    m_muted = muted;
    sendSetConfig(muted ? kMuteOnXml : kMuteOffXml);
    emit muteChanged(muted);
}

void classDenonAmplifier::startPolling(int intervalMs)
{
    m_pollTimer->setInterval(intervalMs);
    // The first reading is asked for right away instead of after one interval.
    onPollTick();
    m_pollTimer->start();
}

void classDenonAmplifier::stopPolling()
{
    // A reply already under way is still applied when it arrives.
    m_pollTimer->stop();
}

void classDenonAmplifier::onSendVolumeTimeout()
{
    // A muted amplifier keeps its volume until it is unmuted.
    if (m_muted)
        return;
    // The interface counts in tenths: 30 goes out as 300.
    sendSetConfig(kVolumeXml.arg(m_volumePercent * 10));
}

void classDenonAmplifier::sendSetConfig(const QString &xml)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("type"), QStringLiteral("12"));
    query.addQueryItem(QStringLiteral("data"), QString::fromLatin1(QUrl::toPercentEncoding(xml)));
    const QUrl url = requestUrl(QStringLiteral("/ajax/globals/set_config"), query);
    if (url.isEmpty())
        return;
    // Counted only once the URL is valid, so a request that never left does not invalidate a poll.
    // A poll asked at count 4 is discarded if a mute raises the count to 5 before its reply is
    // handled.
    ++m_sendCount;
    QNetworkReply *reply = get(url);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onSetConfigReply(reply); });
}

void classDenonAmplifier::onSetConfigReply(QNetworkReply *reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        qWarning().noquote() << "[Denon] Erreur set_config:" << reply->errorString();
        emit connectionError(reply->errorString());
    }
    // Deferred, because this runs inside a signal of the reply itself.
    reply->deleteLater();
}

void classDenonAmplifier::onPollTick()
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("type"), QStringLiteral("12"));
    // The changing timestamp gives each poll its own URL, so a cached answer does not stand in for
    // a fresh one.
    query.addQueryItem(QStringLiteral("_"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    const QUrl url = requestUrl(QStringLiteral("/ajax/globals/get_config"), query);
    if (url.isEmpty())
        return;
    QNetworkReply *reply = get(url);
    const quint64 sendCount = m_sendCount;
    connect(reply, &QNetworkReply::finished, this, [this, reply, sendCount] { onPollReply(reply, sendCount); });
}

void classDenonAmplifier::onPollReply(QNetworkReply *reply, quint64 sendCount)
{
    // Scheduled first, so that the early returns below free the reply too.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        return;
    const QString body = QString::fromUtf8(reply->read(kMaxBodyBytes + 1));

    // The lazy gap takes the first numeric volume after <MainZone>, skipping one that stands
    // before it.
    static const QRegularExpression volumeRe(QStringLiteral("<MainZone>[\\s\\S]*?<Volume>(\\d+)</Volume>"));
    static const QRegularExpression muteRe(QStringLiteral("<MainZone>[\\s\\S]*?<Mute>(\\d+)</Mute>"));
    const QRegularExpressionMatch volumeMatch = volumeRe.match(body);
    if (!volumeMatch.hasMatch())
        return;
    bool ok = false;
    const int raw = volumeMatch.captured(1).toInt(&ok);
    // A number too large for int fails to convert, and the whole reading is dropped, mute
    // included.
    if (!ok)
        return;
    // Rounded half up: 305 gives 31, 304 gives 30.
    const int percent = clampVolume((qint64(raw) + 5) / 10);

    const QRegularExpressionMatch muteMatch = muteRe.match(body);
    // A missing mute element counts as code 2, not muted.
    const int muteCode = muteMatch.hasMatch() ? muteMatch.captured(1).toInt() : 2;
    const bool muted = muteCode == 1;

    // The user's own value wins: while a hold lasts, while a change waits
    // for its quiet period, and over a reading asked before the latest send.
    if (m_userAdjusting || m_sendTimer->isActive() || sendCount != m_sendCount)
        return;
    if (percent != m_volumePercent) {
        // Set directly, not through applyVolume(), which would arm the send timer and send the
        // amplifier its own value back.
        m_volumePercent = percent;
        emit volumeChanged(percent);
    }
    if (muted != m_muted) {
        m_muted = muted;
        emit muteChanged(muted);
    }
}
