/*
 * Puts a package on the TV in steps driven by the update timer: stepTvInstall sends a request,
 * moves on, and later ticks look at what the reply left behind. The prepare request fills
 * m_sonyAssetId and the upload fills m_sonyUploadStatus, while m_updateDelay limits how long steps
 * 11 and 13 wait for them. Each request goes through followReply, which keeps it in m_tvReplies
 * until it finishes, so that tvGiveUp can abort whatever still runs. Step 100 has no case here and
 * marks the end.
 */
#include "halvek.h"

#include "datapath.h"
#include "timerprocess.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

// Steps 10 to 15 of the update guide: an Android package installed on the
// TV through its REST service on the box's own address. The TV gives an
// upload slot (an asset ID), takes the package into it and installs it.

namespace {

const QByteArray kPskHeader = "X-Auth-PSK";
const QByteArray kPsk = "9381";

void setTvHeaders(QNetworkRequest &request)
{
    request.setRawHeader(kPskHeader, kPsk);
    // The TV answers itself: a redirect elsewhere is not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
}

// The file name sits between double quotes in a part header.
QString headerSafeName(const QString &name)
{
    // A quote or backslash would break the quoted value, and a line break would break the header
    // itself, so these are dropped: a name a"b.apk is sent as ab.apk.
    QString safe = name;
    safe.removeIf([](QChar c) {
        return c == QLatin1Char('"') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control;
    });
    return safe;
}

} // namespace

// Both methods share one envelope. Only installApp carries the asset ID; for prepareAppUpload the
// params array still holds one object, an empty one.
QByteArray Halvek::sonyRequestBody(const QString &method, const QString &assetId)
{
    QJsonObject params;
    if (method == QLatin1String("installApp"))
        params.insert(QStringLiteral("assetId"), assetId);
    QJsonObject body;
    body.insert(QStringLiteral("method"), method);
    body.insert(QStringLiteral("version"), QStringLiteral("1.0"));
    body.insert(QStringLiteral("id"), 104);
    body.insert(QStringLiteral("params"), QJsonArray{params});
    return QJsonDocument(body).toJson(QJsonDocument::Indented);
}

// Returns an empty string for every failure, which step 11 reads as "no ID yet". A body
// {"result":[{"assetId":"abc"}]} gives abc; a result that is not an array counts as an empty one,
// and an assetId that is not a string gives an empty string.
QString Halvek::parseSonyAssetId(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        qWarning().noquote() << "Erreur de parsing JSON:" << error.errorString();
        return QString();
    }
    const QJsonObject top = document.object();
    if (!top.contains(QStringLiteral("result"))) {
        qWarning().noquote() << "Le champ 'result' n'existe pas";
        return QString();
    }
    const QJsonArray result = top.value(QStringLiteral("result")).toArray();
    if (result.isEmpty()) {
        qWarning().noquote() << "Le tableau 'result' est vide";
        return QString();
    }
    return result.first().toObject().value(QStringLiteral("assetId")).toString();
}

// Enters the guide at step 10, without the download steps. The name is relative to the data
// folder, because step 12 passes it through dataPath.
void Halvek::startTvInstall(const QString &name)
{
    m_tvPackage = name;
    indice_maj = 10;
    majTimer->start();
}

void Halvek::stepTvInstall()
{
    switch (indice_maj) {
    case 10:
        // Cleared before the request goes out, so that an ID from an earlier install cannot carry
        // step 11 forward.
        m_sonyAssetId.clear();
        m_updateDelay->start(5000);
        sendSonyPrepareAppUpload();
        indice_maj = 11;
        break;
    case 11:
        // The ID is tested before the delay, so one that arrived by the tick on which the delay
        // ends still counts.
        if (!m_sonyAssetId.isEmpty())
            indice_maj = 12;
        else if (m_updateDelay->status() == 1)
            tvGiveUp();
        break;
    case 12:
        // Step 13 must see only the outcome of this upload, so the previous text goes first.
        m_sonyUploadStatus.clear();
        m_updateDelay->start(10000);
        uploadSonyApk(dataPath(m_tvPackage), m_sonyAssetId);
        indice_maj = 13;
        break;
    case 13:
        // These texts must match the ones uploadSonyApk stores, letter for letter. An empty status
        // means the upload has not ended or never began; the delay ends that wait.
        if (m_sonyUploadStatus == QLatin1String("Upload successful"))
            indice_maj = 14;
        else if (m_sonyUploadStatus == QLatin1String("Upload failed") || m_updateDelay->status() == 1)
            tvGiveUp();
        break;
    case 14:
        qDebug().noquote() << QStringLiteral(" 🔄 Mise à jour de la TV sony en cours...");
        // The guide does not wait for this answer: step 15 runs on the next tick, and the reply is
        // only logged.
        sendSonyInstallApp(m_sonyAssetId);
        indice_maj = 15;
        break;
    case 15:
        qDebug().noquote() << QStringLiteral(" 🔄 Mise à jour de la TV envoyée!!!");
        // On the next tick GuideMAJDumaro takes 100 to its default case, which stops majTimer,
        // starts linkTimer again and goes back to step 0.
        indice_maj = 100;
        break;
    default:
        break;
    }
}

void Halvek::tvGiveUp()
{
    qDebug().noquote() << QStringLiteral("TV install given up at step") << indice_maj;
    // Nothing may answer into a guide that has moved on.
    const QList<QNetworkReply *> running = m_tvReplies;
    // An abort ends the reply, and its finished handler then takes it out of m_tvReplies. The loop
    // walks a copy so that the list does not change under it.
    for (QNetworkReply *reply : running)
        reply->abort();
    indice_maj = 100;
}

namespace {

// Follows a TV reply: its body is read up to the limit (a longer one is cut
// off as an error), and `done` runs once it has finished.
void followReply(QNetworkReply *reply, QList<QNetworkReply *> &replies, qint64 limit,
                 std::function<void(QNetworkReply *, const QByteArray &)> done)
{
    replies << reply;
    // Shared by the two handlers below, which outlive this call; the bytes are freed once both
    // connections are gone with the reply.
    auto body = std::make_shared<QByteArray>();
    // Asks for one byte more than the limit allows, which is enough to notice a body that is too
    // long. With a limit of 1000 and 400 bytes held, at most 601 are read, and a total of 1001
    // triggers the abort.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, limit] {
        *body += reply->read(limit + 1 - body->size());
        if (body->size() > limit) {
            qWarning().noquote() << "TV reply too large, cut off:" << reply->url().toString();
            reply->abort();
        }
    });
    // The list is captured by reference, so it has to outlive the reply; the callers pass the
    // member m_tvReplies.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, body, &replies, done = std::move(done)] {
        replies.removeAll(reply);
        if (reply->error() == QNetworkReply::NoError)
            *body += reply->readAll();
        // The callback still uses the reply, so it runs before the deletion is asked for. The
        // deletion is deferred because this code runs inside a signal of that same reply.
        done(reply, *body);
        reply->deleteLater();
    });
}

} // namespace

void Halvek::sendSonyPrepareAppUpload()
{
    QNetworkRequest request(QUrl(m_tvBase + QStringLiteral("/sony/appControl")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    setTvHeaders(request);
    QNetworkReply *reply = m_network->post(request, sonyRequestBody(QStringLiteral("prepareAppUpload"), QString()));
    followReply(reply, m_tvReplies, kTvReplyLimit, [this](QNetworkReply *reply, const QByteArray &body) {
        // On an error m_sonyAssetId stays empty, and step 11 gives up when its delay ends.
        if (reply->error() != QNetworkReply::NoError) {
            qWarning().noquote() << "Erreur:" << reply->errorString();
            return;
        }
        m_sonyAssetId = parseSonyAssetId(body);
        qDebug().noquote() << "SonyAssetID=" << m_sonyAssetId;
    });
}

void Halvek::uploadSonyApk(const QString &path, const QString &assetId)
{
    // The early returns here leave m_sonyUploadStatus empty, so step 13 ends through its delay and
    // not through a failure text.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        qWarning().noquote() << "File does not exist:" << path;
        return;
    }
    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "Cannot open file:" << path;
        delete file;
        return;
    }
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/vnd.android.package-archive"));
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"%1\"")
                       .arg(headerSafeName(QFileInfo(path).fileName())));
    // Streamed from the file: a package may be large.
    part.setBodyDevice(file);
    // The file belongs to the form, and the form to the reply once it exists. The post only starts
    // here, so both must live until the reply is done; its deleteLater then frees all three.
    file->setParent(form);
    form->append(part);

    // The asset ID is one segment of the path, whatever it holds.
    const QString url = m_tvBase + QStringLiteral("/sony/appupload/")
                        + QString::fromLatin1(QUrl::toPercentEncoding(assetId, QByteArray(), "."));
    // The asset ID is already encoded in the text, a/b as a%2Fb, so StrictMode is used: it refuses
    // a malformed URL where the tolerant mode would try to repair it.
    QNetworkRequest request{QUrl(url, QUrl::StrictMode)};
    setTvHeaders(request);
    qDebug().noquote() << "Request URL:" << url;
    QNetworkReply *reply = m_network->post(request, form);
    form->setParent(reply);
    // Only the header names are kept for the failure log, not their values.
    const QList<QByteArray> headerNames = request.rawHeaderList();
    followReply(reply, m_tvReplies, kTvReplyLimit,
                [this, assetId, headerNames](QNetworkReply *reply, const QByteArray &body) {
                    // Stays 0 when the request failed before any HTTP answer came.
                    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                    if (reply->error() == QNetworkReply::NoError) {
                        m_sonyUploadStatus = QStringLiteral("Upload successful");
                        qDebug().noquote() << "Upload successful - Status:" << status;
                        qDebug().noquote() << "Response:" << QString::fromUtf8(body.left(4096));
                        qDebug().noquote() << "assetID:" << assetId;
                    } else {
                        m_sonyUploadStatus = QStringLiteral("Upload failed");
                        qWarning().noquote() << "Upload failed:" << reply->url().toString();
                        qWarning().noquote() << "Error:" << reply->errorString();
                        qWarning() << "Headers:" << headerNames;
                        qWarning() << "Status code:" << status;
                    }
                });
}

void Halvek::sendSonyInstallApp(const QString &assetId)
{
    QNetworkRequest request(QUrl(m_tvBase + QStringLiteral("/sony/appControl")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    setTvHeaders(request);
    QNetworkReply *reply = m_network->post(request, sonyRequestBody(QStringLiteral("installApp"), assetId));
    followReply(reply, m_tvReplies, kTvReplyLimit, [](QNetworkReply *reply, const QByteArray &body) {
        if (reply->error() != QNetworkReply::NoError)
            qWarning().noquote() << "Erreur:" << reply->errorString();
        else
            qDebug().noquote() << "Réponse:" << QString::fromUtf8(body.left(4096));
    });
}
