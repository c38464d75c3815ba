/*
 * Polls a web service for the crowd level of one group and exposes the result as a percentage, a
 * text and a colour, each with a change signal. Choosing a new group sends a POST at once, and the
 * end of that request, good or bad, starts the timer that leads to the next one. One reply is held
 * at a time, and a null reply pointer means no request is running.
 */
#include "api_affluence.h"

#include "buildconfig.h"
#include "widgetreply.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrl>

API_AFFLUENCE::API_AFFLUENCE(QObject *parent)
    : QObject(parent)
    , m_base(QStringLiteral("https://") + QLatin1String(BuildConfig::crowdHost))
{
    // The timer is only configured here; it first runs once a request has ended.
    m_refreshTimer.setInterval(RefreshIntervalMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &API_AFFLUENCE::GuideRecupInfo);
}

API_AFFLUENCE::~API_AFFLUENCE()
{
    if (m_reply)
        m_reply->cancel();
}

void API_AFFLUENCE::setIdGroup(const QString &value)
{
    // An empty group keeps the one being shown.
    if (value.isEmpty() || value == m_idGroup)
        return;
    m_idGroup = value;
    emit idGroupChanged();
    // The refresh wait starts when this request ends.
    GuideRecupInfo();
}

void API_AFFLUENCE::setPourcentAffluence(const QString &value)
{
    m_pourcentAffluence = value;
    emit pourcentAffluenceChanged();
}

// Signals even when the value is unchanged. The field was emptied silently when the request began,
// so an answer without a colour would compare equal and the screen would keep the old one.
void API_AFFLUENCE::setColorAffluence(const QString &value)
{
    m_colorAffluence = value;
    emit colorAffluenceChanged();
}

void API_AFFLUENCE::setTextAffluence(const QString &value)
{
    m_textAffluence = value;
    emit textAffluenceChanged();
}

void API_AFFLUENCE::GuideRecupInfo()
{
    // The screen keeps the last notified values until an answer arrives.
    m_colorAffluence.clear();
    m_pourcentAffluence.clear();
    m_textAffluence.clear();
    // Stopped so that a refresh cannot fire and cancel the request about to be sent.
    m_refreshTimer.stop();
    // An answer still coming for the previous group must not overwrite
    // this one's.
    if (m_reply) {
        m_reply->cancel();
        m_reply->deleteLater();
    }

    const QUrl url(m_base + QStringLiteral("/BackEnd/"));
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "multipart/form-data");
    // Encoding keeps the group inside its own field: an "&" in it is sent as %26.
    const QByteArray body = "affichage=" + QUrl::toPercentEncoding(QStringLiteral("getDataAffluence"))
        + "&idEnsemble=" + QUrl::toPercentEncoding(m_idGroup);
    WidgetNetwork::applyPacProxy(&m_network, url.host());
    WidgetNetwork::applyTls(request);

    m_reply = new WidgetReply(m_network.post(request, body), MaxAnswerBytes, m_timeoutMs, this);
    connect(m_reply, &WidgetReply::finished, this, &API_AFFLUENCE::onInfoAffluencePostFinish);
}

void API_AFFLUENCE::onInfoAffluencePostAnswer()
{
    // The answer is read whole at its end: a reply arriving in pieces would
    // otherwise be parsed from its first piece.
    if (!m_reply)
        return;
    if (m_reply->failed()) {
        qDebug() << "Error recept Post Json!!!!!";
        return;
    }
    const QByteArray text = m_reply->body();
    if (!text.contains("affluenceTempsReelEnPourcentage"))
        return;
    qDebug().noquote() << "Recept Post Json:" << QString::fromUtf8(text);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (!document.isObject()) {
        qWarning().noquote() << "crowd-level answer is not a JSON object, ignored:"
                             << error.errorString();
        return;
    }
    const QJsonObject answer = document.object();
    // A missing value, or one that is not a whole JSON number, counts as 0.
    const int percent = answer.value(QLatin1String("affluenceTempsReelEnPourcentage")).toInt(0);
    // Turns the percentage into a fraction with two significant digits: 57 gives "0.57", 5 gives
    // "0.05" and 100 gives "1".
    setPourcentAffluence(QString::number(percent / 100.0, 'g', 2));
    setTextAffluence(QString::number(answer.value(QLatin1String("affluenceTempsReel")).toInt(0)));
    setColorAffluence(answer.value(QLatin1String("couleurHexa")).toString());
}

void API_AFFLUENCE::onInfoAffluencePostFinish()
{
    if (!m_reply)
        return;
    // Must run before the pointer is cleared below, since it reads the answer through it.
    onInfoAffluencePostAnswer();
    if (m_reply->failed()) {
        const QString text = m_reply->errorString();
        qDebug().noquote() << "Post failed Command: " + text.section(QLatin1Char('/'), -1);
    } else {
        qDebug().noquote() << "Post Command finished: ";
    }
    m_reply->deleteLater();
    m_reply = nullptr;
    // Also reached after a failure, so a lost connection is retried after the usual wait.
    m_refreshTimer.start();
}
