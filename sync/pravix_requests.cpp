#include "pravix.h"

#include "contentname.h"
#include "globalsettings.h"
#include "logs.h"
#include "mailbox.h"
#include "proxyresolver.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QUrlQuery>

namespace {

// A checksum answer is a small JSON object; anything larger is not one.
constexpr qint64 kChecksumAnswerCap = 64 * 1024;
constexpr qint64 kDateAnswerCap = 4096;

bool isClockBoard(const QString &board)
{
    return board == QLatin1String("raspbian") || board == QLatin1String("raspberry4")
        || board == QLatin1String("raspberry3") || board == QLatin1String("ubuntu-20.04")
        || board == QLatin1String("ubuntu") || board == QLatin1String("raspberry5")
        || board == QLatin1String("zadizuvuv-erur-uvur");
}

} // namespace

// Quotes and apostrophes are ordinary characters here: names reach the
// players, the processes and the URLs as arguments or percent-encoded,
// never through a shell, and a stored value runs to the end of its line.
bool Pravix::isPlaylistName(const QString &name)
{
    return ContentName::isPlainName(name);
}

// The player judges the names it shows by the same rule.
bool Pravix::isMediaName(const QString &name)
{
    return ContentName::isMediaName(name);
}

bool Pravix::isServerChecksum(const QString &text)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    return hex.match(text).hasMatch();
}

void Pravix::prepareRequest(QNetworkRequest &request, const QUrl &url, bool tls)
{
    if (!m_requestManager)
        m_requestManager = new QNetworkAccessManager(this);
    m_lastRequestUrl = url;
    request.setUrl(url);
    const QStringList proxy = getProxyForUrl(url.toString()).split(QLatin1Char(':'));
    if (proxy.size() == 2 && !proxy.first().isEmpty()) {
        m_requestManager->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy.at(0), proxy.at(1).toUShort()));
        qDebug().noquote() << "Host=" << proxy.at(0) << " Port=" << proxy.at(1);
    }
    const QString board = GlobalSettings::getSystemBoard();
    if (tls && (board == QLatin1String("raspbian") || board == QLatin1String("android"))) {
        QSslConfiguration config = request.sslConfiguration();
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        config.setProtocol(QSsl::TlsV1_2OrLater);
        request.setSslConfiguration(config);
    }
}

void Pravix::abortChecksumRequest()
{
    if (m_md5Reply) {
        m_md5Reply->disconnect(this);
        m_md5Reply->abort();
        m_md5Reply->deleteLater();
        m_md5Reply = nullptr;
    }
    m_md5Pending = false;
}

void Pravix::getMd5Player(QString Path)
{
    // One checksum request at a time: an older one still running is ended,
    // so its answer can never be taken for this one's.
    abortChecksumRequest();
    QUrl url(m_fileServer + QStringLiteral("json_Cmd.php"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("Cmd_Php"), QStringLiteral("GET_MD5"));
    query.addQueryItem(QStringLiteral("PathDir"), QString::fromLatin1(QUrl::toPercentEncoding(Path, "/")));
    query.addQueryItem(QStringLiteral("CHK"), QStringLiteral("5"));
    url.setQuery(query);
    qDebug().noquote() << "Requestmd5 urlCMD" << url.toString();
    QNetworkRequest request;
    // The content check's 3000 ms wait ends the request.
    prepareRequest(request, url, true);
    md5Player.clear();
    QNetworkReply *reply = m_requestManager->get(request);
    reply->ignoreSslErrors();
    m_md5Reply = reply;
    m_md5Pending = true;
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        if (received > kChecksumAnswerCap)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, &Pravix::requestmd5);
}

void Pravix::requestmd5()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!m_md5Pending || !reply || reply != m_md5Reply) {
        // A late or replaced answer: never taken for the current request.
        qDebug().noquote() << "Requestmd5 Fatal error";
        if (reply)
            reply->deleteLater();
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        md5Player = reply->errorString();
        if (md5Player.isEmpty())
            md5Player = QStringLiteral("error");
        qDebug().noquote() << "Requestmd5 ERROR: " + md5Player;
        if (md5Player.contains(QLatin1String("Network access is disabled."))) {
            // Set under the mailbox lock, and only over no pending word.
            const QString pending = Mailbox::read(Mailbox::kServiceMailbox, Mailbox::kCommandKey);
            if (Mailbox::isEmptyWord(pending))
                Mailbox::resetIf(Mailbox::kServiceMailbox, Mailbox::kCommandKey, pending,
                                 QStringLiteral("ERRORMESSAGE: Network access is disabled."));
        }
    } else {
        const QByteArray body = reply->read(kChecksumAnswerCap);
        qDebug().noquote() << "Requestmd5 Recept Json:" + QString::fromUtf8(body).left(200);
        const QJsonValue value = QJsonDocument::fromJson(body).object().value(QStringLiteral("md5"));
        QString md5 = value.isString() ? value.toString() : QString();
        // Checksums are compared as the box writes them: upper case. An answer
        // that is no checksum is kept as a difference.
        if (isServerChecksum(md5))
            md5 = md5.toUpper();
        else if (!md5.isEmpty())
            md5 = md5.left(64);
        qDebug().noquote() << "md5Player: " + md5;
        // An empty member still ends the wait; it is no checksum.
        md5Player = md5.isEmpty() ? QStringLiteral(" ") : md5;
        m_ChecksumPlayer.append(md5);
        if (m_CurrentNamePlayList2.isEmpty())
            m_md5CurrentParam2.append(QStringLiteral(" "));
    }
    reply->disconnect(this);
    reply->deleteLater();
    m_md5Reply = nullptr;
    m_md5Pending = false;
}

void Pravix::getDateTimeJson()
{
    m_indicDateTime = 0;
    // Tomorrow 03:00, moved past a spring-forward gap.
    fixRebootMoment();
    const QUrl url(GlobalSettings::getNomDeDomaineDateTime() + QStringLiteral("kelvo/getDateTimeJson.php"));
    qDebug().noquote() << "urlCMD" << url.toString();
    QNetworkRequest request;
    prepareRequest(request, url, false);
    request.setTransferTimeout(30000);
    QNetworkReply *reply = m_requestManager->get(request);
    reply->ignoreSslErrors();
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        if (received > kDateAnswerCap)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, &Pravix::requestDateTime);
}

QDateTime Pravix::dateTimeFromAnswer(const QByteArray &body)
{
    // Exactly a quoted "yyyy-MM-dd hh:mm:ss": anything else could carry text
    // into the clock command.
    static const QRegularExpression form(QStringLiteral("^\"(\\d{4}-\\d{2}-\\d{2}) (\\d{2}:\\d{2}:\\d{2})\"$"));
    const auto match = form.match(QString::fromLatin1(body.trimmed()));
    if (!match.hasMatch())
        return {};
    const QDate date = QDate::fromString(match.captured(1), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(match.captured(2), QStringLiteral("hh:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

bool Pravix::clockNeedsSetting(const QDateTime &server, const QDateTime &now)
{
    const QTime tick = now.time();
    const QTime high = tick.addSecs(300);
    const QTime low = tick.addSecs(-300);
    qDebug().noquote() << "timeNextFive:" << high.toString() << "timebeforeFive:" << low.toString();
    const QTime serverTime = server.time();
    if (serverTime > high || serverTime < low)
        return true;
    return server.date() != now.date();
}

void Pravix::requestDateTime()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    qDebug().noquote() << "requestDateTime";
    if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote() << "ERROR: requestDateTime" << reply->errorString();
        return;
    }
    const QByteArray body = reply->read(kDateAnswerCap);
    qDebug().noquote() << "Recept Date Time Json:" + QString::fromLatin1(body).left(64);
    const QDateTime server = dateTimeFromAnswer(body);
    if (!server.isValid()) {
        qDebug().noquote() << "ERROR: requestDateTime: not a date and time";
        return;
    }
    m_indicDateTime = 2;
    const QDateTime current = now();
    m_timeNow = current.time();
    if (!clockNeedsSetting(server, current))
        return;
    qDebug().noquote() << "MAJ DATE & HOUR:";
    if (isClockBoard(GlobalSettings::getSystemBoard()))
        // Rebuilt from the parsed values: nothing of the answer's own text
        // reaches the command line.
        SendSystemCommand(QStringLiteral("sudo date -s ") + server.date().toString(QStringLiteral("yyyy/MM/dd"))
                          + QStringLiteral(";sudo date -s ") + server.time().toString(QStringLiteral("hh:mm:ss")));
}

void Pravix::deleteServerFile(const QString &path)
{
    if (m_fileServer.isEmpty() || path.isEmpty())
        return;
    QUrl url(m_fileServer + QStringLiteral("json_Cmd.php"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("Cmd_Php"), QStringLiteral("DELETE_FILE"));
    query.addQueryItem(QStringLiteral("PathFile"), QString::fromLatin1(QUrl::toPercentEncoding(path, "/")));
    url.setQuery(query);
    qDebug().noquote() << "urlSpec:" + url.toString();
    QNetworkRequest request;
    prepareRequest(request, url, true);
    request.setTransferTimeout(30000);
    QNetworkReply *reply = m_requestManager->get(request);
    reply->ignoreSslErrors();
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}
