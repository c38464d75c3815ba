/*
 * At most one request runs on each channel, and others wait in that channel's queue. submitRequest
 * starts or queues a closure, sendRequest resets the channel's entry in m_Calls and connects the
 * reply, and collectAnswer gathers the body up to a size limit. requestFailed then turns the
 * outcome into an error text, and endRequest releases the reply and schedules the next waiting
 * closure. The finish slots must therefore read the body and the outcome before endRequest.
 * m_Erreur is shared by several channels, so the finish slots here clear it before they decode
 * their own answer.
 */
#include "worker.h"

#include "buildconfig.h"
#include "globalsettings.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

// Requests to the management server, and the request machinery that every
// service request shares.

namespace {

// Key of the management server's external API.
const QString apiKey = QStringLiteral("qT7vLm2XcR9pWk4HsZ1bNe6GjY0aUd3FoV8iKx5MtB");

using FormFields = QList<QPair<QString, QString>>;

// Every byte but the unreserved ones is percent-encoded: a "+" or "&" in a
// value reaches the server as itself.
QByteArray formBody(const FormFields &fields)
{
    QByteArray body;
    for (const auto &field : fields) {
        // The separator goes between pairs. Each pair adds at least "=", so the body is no longer
        // empty after the first one. The fields name = "A&B+C" and code = "7" give
        // name=A%26B%2BC&code=7.
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(field.first) + '=' + QUrl::toPercentEncoding(field.second);
    }
    return body;
}

// A form body posted to the management server; `ajax` adds "Isajax".
Worker::RequestSetup formSetup(bool ajax)
{
    Worker::RequestSetup setup;
    setup.contentType = QStringLiteral("application/x-www-form-urlencoded");
    if (ajax)
        setup.headers.append({QByteArray("Isajax"), QByteArray("true")});
    return setup;
}

// The service addresses carry no trailing "/": their paths start with one.
QString serviceAddress(const char *host)
{
    return BuildConfig::httpsBase(host).chopped(1);
}

} // namespace

Worker::ServiceAddresses Worker::ServiceAddresses::fromBuild()
{
    ServiceAddresses addresses;
    addresses.development = serviceAddress(BuildConfig::makerDevHost);
    addresses.management = serviceAddress(BuildConfig::makerHost);
    addresses.ticketing = serviceAddress(BuildConfig::ticketingHost);
    addresses.ticketingDevelopment = serviceAddress(BuildConfig::ticketingDevHost);
    addresses.queue = serviceAddress(BuildConfig::crowdHost);
    return addresses;
}

// The start methods read m_Services when they run, so new addresses reach requests still waiting
// but not one already sent.
void Worker::setServiceAddresses(Worker::ServiceAddresses addresses)
{
    m_Services = addresses;
}

// ---------------------------------------------------------------------------
// Shared machinery

QPointer<QNetworkReply> &Worker::replyHandle(Channel channel)
{
    switch (channel) {
    case Channel::Post:
        return m_ReplyPost;
    case Channel::Serial:
        return m_ReplySerial;
    case Channel::Price:
        return m_ReplyPrice;
    case Channel::Python:
        return m_ReplyPython;
    case Channel::Events:
        return m_ReplyEvents;
    case Channel::BarCode:
        return m_ReplyBarCode;
    case Channel::NfcTicket:
        return m_ReplyNfcTicket;
    case Channel::Olfactif:
        return m_ReplyOlfactif;
    case Channel::StatusOlfactif:
    case Channel::Count:
        // The last handle is returned after the switch so that every path returns a reference. A
        // new channel needs its own case, or it would share the handle of StatusOlfactif and the
        // two would block each other.
        break;
    }
    return m_ReplyStatusOlfactif;
}

// The closure has to reach sendRequest. Without a reply in the handle the channel does not count
// as busy, and without a finished reply nobody calls endRequest to move the queue on.
void Worker::submitRequest(Channel channel, const QString &key, std::function<void()> start)
{
    if (!replyHandle(channel)) {
        start();
        return;
    }
    ServiceCall &call = m_Calls[size_t(channel)];
    // The key is compared with the waiting requests, not with the running one. If A runs, a second
    // A is queued, since the state may have changed after the first was sent; a third A is dropped
    // because one already waits.
    for (const WaitingRequest &waiting : std::as_const(call.waiting)) {
        if (waiting.key == key) {
            qDebug().noquote() << "request already waiting, not queued twice:" << key;
            return;
        }
    }
    // The bound keeps a slow or silent service from piling up closures. A refused request leaves a
    // log line and emits no signal from here.
    if (call.waiting.size() >= MaxWaitingRequests) {
        qWarning().noquote() << "request refused, too many waiting:" << key;
        return;
    }
    qDebug().noquote() << "request queued behind the running one:" << key;
    call.waiting.enqueue({key, std::move(start)});
}

void Worker::sendRequest(Channel channel, QNetworkReply *reply, void (Worker::*answerSlot)(),
                         void (Worker::*finishSlot)())
{
    ServiceCall &call = m_Calls[size_t(channel)];
    // The previous request's body, flag and fault are dropped before the new reply is connected; a
    // fault left over would make requestFailed report the new request as failed.
    call.answer.clear();
    call.answered = false;
    call.fault.clear();
    replyHandle(channel) = reply;
    connect(reply, &QNetworkReply::readyRead, this, answerSlot);
    // This connection must come before the finish slot, as Qt calls slots in the order they were
    // connected. The finish slot ends in endRequest, which cuts the reply's connections to this
    // object, and its signals may lead to requests on other channels that should already find the
    // new manager.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { retireManagerHeldBy(reply); });
    connect(reply, &QNetworkReply::finished, this, finishSlot);

    // The access manager drops a reply that stays silent for the stall
    // time; this ends one that trickles forever.
    QTimer::singleShot(m_StallTimeoutMs * RequestDeadlineStalls, reply, [this, channel, reply] {
        // A finished reply can still exist until its deferred deletion, and by then the channel
        // may hold the next request, which must not be cut in its place.
        if (reply->isFinished())
            return;
        qWarning().noquote() << "request abandoned after its deadline:" << urlForLog(reply->url());
        abandonRequest(channel, QStringLiteral("Operation timed out"));
    });
}

void Worker::retireManagerHeldBy(QNetworkReply *reply)
{
    // A request cut (stall time, deadline) before its answer header was
    // whole may have left its manager's network thread reading a header
    // that never ends, serving no other request meanwhile: the requests
    // after it go through a manager of their own, set up as this one.
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::OperationCanceledError && error != QNetworkReply::TimeoutError)
        return;
    // A valid status code means the answer header was read, so the manager can go on serving and
    // is kept.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return;
    // The reference is bound to the member itself, so that exchanging the manager below changes
    // what later requests use.
    QNetworkAccessManager *&manager = reply->manager() == m_ManagerDiffuser ? m_ManagerDiffuser : m_ManagerPost;
    // Several channels share a manager. When two of their requests are cut together, the first
    // replaces it; the second reply then belongs to neither current manager and must not retire
    // the fresh one.
    if (reply->manager() != manager)
        return; // already put aside
    // The proxy is copied before the exchange, because afterwards the old manager can no longer be
    // reached through this reference.
    const QNetworkProxy proxy = manager->proxy();
    retireStuckManager(manager, reply->url());
    manager->setTransferTimeout(m_StallTimeoutMs);
    manager->setProxy(proxy);
}

void Worker::abandonRequest(Channel channel, const QString &fault)
{
    // What arrived of a cut answer is not decoded.
    ServiceCall &call = m_Calls[size_t(channel)];
    // The fault has to be stored before abort(), which emits finished: the finish slot runs within
    // that call and reads the fault through requestFailed.
    call.fault = fault;
    call.answer.clear();
    call.answered = false;
    if (QNetworkReply *reply = replyHandle(channel))
        reply->abort();
}

void Worker::collectAnswer(Channel channel)
{
    QNetworkReply *reply = replyHandle(channel);
    if (!reply) {
        qCritical() << "reply is NULL in collectAnswer()";
        return;
    }
    ServiceCall &call = m_Calls[size_t(channel)];
    // The size is checked before reading, so an oversized piece is not added to the body. With a
    // limit of 100 bytes and 90 gathered, 10 more are accepted and 11 end the request.
    if (call.answer.size() + reply->bytesAvailable() > MaxAnswerBytes) {
        qWarning().noquote() << "answer longer than" << MaxAnswerBytes << "bytes, abandoned:"
                             << urlForLog(reply->url());
        abandonRequest(channel, QStringLiteral("Answer too large"));
        // Nothing may follow the abandoning here: the finish slot has already run and endRequest
        // has emptied the channel.
        return;
    }
    const QByteArray bytes = reply->readAll();
    if (!bytes.isEmpty()) {
        call.answer += bytes;
        // The flag is raised by received bytes, not by success. An empty successful answer leaves
        // it false, and an error answer with a body sets it, which lets the finish slots decode
        // the server's own message.
        call.answered = true;
    }
}

// Call this before endRequest, which empties the handle and would turn any outcome into "No
// reply". On success the text is cleared, so it can be passed on as it is.
bool Worker::requestFailed(Channel channel, QString *errorText)
{
    const ServiceCall &call = m_Calls[size_t(channel)];
    const QNetworkReply *reply = replyHandle(channel);
    // The stored fault comes first because abort() leaves the reply with a cancelled error.
    // Checked later, an answer that was too large would be reported as "Operation timed out".
    if (!call.fault.isEmpty()) {
        *errorText = call.fault;
        return true;
    }
    if (!reply) {
        *errorText = QStringLiteral("No reply");
        return true;
    }
    if (reply->error() == QNetworkReply::NoError) {
        errorText->clear();
        return false;
    }
    // Nothing here cancels a reply without saying why: a cancelled one is
    // the access manager's stall time-out.
    *errorText = reply->error() == QNetworkReply::OperationCanceledError
        ? QStringLiteral("Operation timed out")
        : errorTail(reply->errorString());
    return true;
}

void Worker::endRequest(Channel channel)
{
    QPointer<QNetworkReply> &handle = replyHandle(channel);
    if (handle) {
        // Late signals of the old reply must not reach the slots, which look up the reply by
        // channel and would act on the next request.
        disconnect(handle, nullptr, this, nullptr);
        // This runs inside the reply's own finished signal, so the reply may not be deleted on the
        // spot; deleteLater waits for the event loop.
        handle->deleteLater();
    }
    handle = nullptr;
    ServiceCall &call = m_Calls[size_t(channel)];
    call.answer.clear();
    if (call.waiting.isEmpty())
        return;
    // The next start is queued so that the current finish slot and the signal handling around it
    // return first. One request is taken per call, and its own endRequest takes the one after it.
    QMetaObject::invokeMethod(
        this,
        [this, channel] {
            ServiceCall &next = m_Calls[size_t(channel)];
            // Between endRequest and this call the channel is free, so a newly submitted request
            // may have started directly. The waiting ones then stay queued until that request
            // ends.
            if (replyHandle(channel) || next.waiting.isEmpty())
                return;
            next.waiting.dequeue().start();
        },
        Qt::QueuedConnection);
}

QJsonObject Worker::parseAnswer(const QByteArray &answer)
{
    qDebug().noquote() << "Recept Post Json:" + QString::fromUtf8(answer);
    // Text that does not parse, or whose top level is not an object, gives an empty object; the
    // callers' lookups then fall back to empty text or false.
    const QJsonObject jo = QJsonDocument::fromJson(answer).object();
    qDebug() << "jo size: " << jo.size();
    return jo;
}

// ---------------------------------------------------------------------------
// Request slots

void Worker::doAssociationPlayerHttp(QString Compte, QString Login, QString Groupe, QString Serial,
                                     QString CodeMacAddress, QString Name)
{
    // The association and the player information share their reply handle.
    submitRequest(Channel::Post,
                  QStringList{QStringLiteral("association"), Compte, Login, Groupe, Serial,
                              CodeMacAddress, Name}
                      .join(QChar(0)),
                  [=, this] {
                      startAssociationPlayerHttp(Compte, Login, Groupe, Serial, CodeMacAddress,
                                                 Name);
                  });
}

void Worker::doInfoPlayerHttp(QString Serial)
{
    // The prefix is part of the key because two kinds of request wait in the Post queue; an
    // association and a player query must not be taken for duplicates.
    submitRequest(Channel::Post, QStringLiteral("infoPlayer") + QChar(0) + Serial,
                  [=, this] { startInfoPlayerHttp(Serial); });
}

void Worker::doNewSerial(QString TypeSerial, QString macAddress)
{
    submitRequest(Channel::Serial,
                  QStringList{QStringLiteral("serial"), TypeSerial, macAddress}.join(QChar(0)),
                  [=, this] { startNewSerial(TypeSerial, macAddress); });
}

void Worker::doPrice(QString provRef, QString provWidth, QString provHeight, QString serialNumber)
{
    submitRequest(Channel::Price,
                  QStringList{QStringLiteral("price"), provRef, provWidth, provHeight, serialNumber}
                      .join(QChar(0)),
                  [=, this] { startPrice(provRef, provWidth, provHeight, serialNumber); });
}

void Worker::doPython(QString compte, QString uuid)
{
    submitRequest(Channel::Python,
                  QStringList{QStringLiteral("python"), compte, uuid}.join(QChar(0)),
                  [=, this] { startPython(compte, uuid); });
}

// ---------------------------------------------------------------------------
// Association

void Worker::startAssociationPlayerHttp(const QString &Compte, const QString &Login,
                                        const QString &Groupe, const QString &Serial,
                                        const QString &CodeMacAddress, const QString &Name)
{
    // Cleared at the start so that a failure without a body reports false and not the result of an
    // earlier association.
    m_AssociationOK = false;
    m_Erreur.clear();

    // The domain from GlobalSettings is joined without a "/", so it must end in one, unlike the
    // addresses in m_Services.
    const QString url = GlobalSettings::getNomDeDomaineProduction()
                        + QStringLiteral("WebManager/modeles/AssocierPlayerDepuisExterieur.php");
    FormFields fields{{QStringLiteral("clefExterieure"), apiKey},
                      {QStringLiteral("nomCompte"), Compte},
                      {QStringLiteral("numSerie"), Serial},
                      {QStringLiteral("code"), CodeMacAddress}};
    if (!Login.isEmpty())
        fields.append({QStringLiteral("login"), Login});
    fields.append({QStringLiteral("nomGroupe"), Groupe});
    fields.append({QStringLiteral("name"), Name});

    // The log goes to the server with the box's reports: the key is masked.
    QString line = QStringLiteral("Url=") + urlForLog(url);
    for (const auto &field : std::as_const(fields))
        line += QLatin1Char(' ') + field.first + QLatin1Char('=')
                + (field.second == apiKey ? maskedKey(apiKey) : field.second);
    qDebug().noquote() << line;

    const QNetworkRequest request = newRequest(m_ManagerPost, QUrl(url), formSetup(false));
    sendRequest(Channel::Post, m_ManagerPost->post(request, formBody(fields)),
                &Worker::onPostAnswer, &Worker::onPostFinish);

    // This is an interim notice: false with this text means the request is under way. The result
    // follows in a second signal from onPostFinish, so a receiver must not take the first one as a
    // refusal.
    emit signalReadyAssociation(false, QStringLiteral("ASSOCIATION EN COURS"));
}

void Worker::onPostAnswer()
{
    collectAnswer(Channel::Post);
}

void Worker::onPostFinish()
{
    // Decoded from the whole body, an error body included.
    m_Erreur.clear();
    const ServiceCall &call = m_Calls[size_t(Channel::Post)];
    if (call.answered) {
        const QJsonObject jo = parseAnswer(call.answer);
        // toBool gives true for the JSON boolean alone; a missing field, 1 or "true" reads as
        // false.
        m_AssociationOK = jo.value(QLatin1String("associationOK")).toBool();
        qDebug() << "Reponse POST associationOK: " << int(m_AssociationOK);
        m_Erreur = jo.value(QLatin1String("erreur")).toString();
        qDebug().noquote() << "Reponse POST erreur: " + m_Erreur;
    }

    QString error;
    if (requestFailed(Channel::Post, &error)) {
        qDebug().noquote() << "Post failed Command: " + error;
        emit signalReadyAssociation(m_AssociationOK, error);
    } else {
        qDebug() << "Post Command finished: ";
        emit signalReadyAssociation(m_AssociationOK, m_Erreur);
    }
    endRequest(Channel::Post);
}

// ---------------------------------------------------------------------------
// Player information

void Worker::startInfoPlayerHttp(const QString &Serial)
{
    m_CodePostale.clear();
    m_Ville.clear();
    m_Erreur.clear();

    const QString url =
        GlobalSettings::getNomDeDomaine() + QStringLiteral("WebManager/modeles/GetDataPlayer.php");
    const FormFields fields{{QStringLiteral("clefExterieure"), apiKey},
                            {QStringLiteral("numSerie"), Serial}};

    const QNetworkRequest request = newRequest(m_ManagerPost, QUrl(url), formSetup(false));
    qDebug().noquote() << "startInfoPlayerHttp:" << urlForLog(url);
    sendRequest(Channel::Post, m_ManagerPost->post(request, formBody(fields)),
                &Worker::onInfoPlayerPostAnswer, &Worker::onInfoPlayerPostFinish);
}

void Worker::onInfoPlayerPostAnswer()
{
    collectAnswer(Channel::Post);
}

void Worker::onInfoPlayerPostFinish()
{
    m_Erreur.clear();
    const ServiceCall &call = m_Calls[size_t(Channel::Post)];
    // An answer without a body leaves the values of the previous answer,
    // except those the request cleared.
    if (call.answered) {
        const QJsonObject jo = parseAnswer(call.answer);
        m_Erreur = jo.value(QLatin1String("erreur")).toString();
        qDebug().noquote() << "Reponse POST erreur: " + m_Erreur;
        const QJsonObject d = jo.value(m_Serial).toObject();
        // The helper logs the value and returns it, empty when the field is missing or not a
        // string. An answer with a body thus overwrites all the members below, even those it does
        // not mention.
        const auto text = [&d](const char *name, const char *label) {
            const QString value = d.value(QLatin1String(name)).toString();
            qDebug().noquote() << QLatin1String(label) + value;
            return value;
        };
        m_Compte = text("nomCompte", "Reponse m_Compte: ");
        m_NomPlayer = text("nom", "Reponse m_NomPlayer: ");
        m_CodePostale = text("codePostal", "Reponse m_CodePostale: ");
        m_Ville = text("ville", "Reponse m_Ville: ");
        m_Groupe = text("groupName", "Reponse m_Groupe: ");
        m_Latitude = text("latitude", "Reponse m_Latitude: ");
        m_Longitude = text("longitude", "Reponse m_Longitude: ");
    }

    QString error;
    if (requestFailed(Channel::Post, &error)) {
        qDebug().noquote() << "Post failed Command: " + error;
        // The error text takes the first place and the player fields stay empty, even if the
        // failed answer had a body that was decoded above.
        emit signalReadyInfoPlayer(error, QString(), QString(), QString(), QString(), QString(),
                                   QString(), QString());
    } else {
        qDebug() << "Post Command finished: ";
        emit signalReadyInfoPlayer(m_Erreur, m_Compte, m_CodePostale, m_Ville, m_NomPlayer,
                                   m_Groupe, m_Latitude, m_Longitude);
    }
    endRequest(Channel::Post);
}

// ---------------------------------------------------------------------------
// New serial number

void Worker::startNewSerial(const QString &TypeSerial, const QString &macAddress)
{
    m_Erreur.clear();
    const QString url =
        GlobalSettings::getNomDeDomaineProduction() + QStringLiteral("WebManager/?page=getSerialNumber");
    const FormFields fields{{QStringLiteral("clefExterieure"), apiKey},
                            {QStringLiteral("typeSerialNumber"), TypeSerial},
                            {QStringLiteral("code"), macAddress}};
    qDebug().noquote() << "code:" << macAddress;

    const QNetworkRequest request = newRequest(m_ManagerPost, QUrl(url), formSetup(true));
    qDebug().noquote() << "startNewSerial:" << urlForLog(url);
    sendRequest(Channel::Serial, m_ManagerPost->post(request, formBody(fields)),
                &Worker::onNewSerialPostAnswer, &Worker::onNewSerialPostFinish);
}

void Worker::onNewSerialPostAnswer()
{
    collectAnswer(Channel::Serial);
}

void Worker::onNewSerialPostFinish()
{
    m_Erreur.clear();
    const ServiceCall &call = m_Calls[size_t(Channel::Serial)];
    if (call.answered) {
        const QJsonObject jo = parseAnswer(call.answer);
        m_Erreur = jo.value(QLatin1String("erreur")).toString();
        qDebug().noquote() << "Reponse POST erreur: " + m_Erreur;
        // Serial number and short code are both replaced when a body arrived, so an answer that
        // carries just "erreur" leaves them empty and the receiver does not see an older pair.
        m_SerialNumber = jo.value(QLatin1String("serialNumber")).toString();
        qDebug().noquote() << "Reponse POST serial: " + m_SerialNumber;
        m_ShortCode = jo.value(QLatin1String("shortCode")).toString();
        qDebug().noquote() << "Reponse POST code: " + m_ShortCode;
    }

    QString error;
    if (requestFailed(Channel::Serial, &error)) {
        qDebug().noquote() << "Post failed Command Serial: " + error;
        emit signalReadyInfoSerial(error, QString(), QString());
    } else {
        qDebug() << "Post Command Serial finished: ";
        emit signalReadyInfoSerial(m_Erreur, m_SerialNumber, m_ShortCode);
    }
    endRequest(Channel::Serial);
}

// ---------------------------------------------------------------------------
// Price image

void Worker::startPrice(const QString &provRef, const QString &provWidth, const QString &provHeight,
                        const QString &serialNumber)
{
    m_Erreur.clear();
    // An answer without a body must not hand on the previous product's
    // image.
    m_UrlImage.clear();
    const QString url = m_Services.development + QStringLiteral("/WebManager/?page=getProvImageText");
    const QByteArray body = formBody({{QStringLiteral("provRef"), provRef},
                                      {QStringLiteral("provWidth"), provWidth},
                                      {QStringLiteral("provHeight"), provHeight},
                                      {QStringLiteral("numeroSerie"), serialNumber}});

    const QNetworkRequest request = newRequest(m_ManagerPost, QUrl(url), formSetup(true));
    // The encoded body is logged as it is sent, which is possible here because this request
    // carries no API key.
    qDebug().noquote() << "startPrice:" << urlForLog(url) << QString::fromUtf8(body);
    sendRequest(Channel::Price, m_ManagerPost->post(request, body), &Worker::onNewPricePostAnswer,
                &Worker::onNewPricePostFinish);
}

void Worker::onNewPricePostAnswer()
{
    collectAnswer(Channel::Price);
}

void Worker::onNewPricePostFinish()
{
    const ServiceCall &call = m_Calls[size_t(Channel::Price)];
    m_Erreur.clear();
    if (call.answered) {
        m_UrlImage.clear();
        QString text = QString::fromUtf8(call.answer);
        qDebug().noquote() << "Recept Post Json:" + text;
        // The image path comes as an escaped JSON string: "..\/kelvo\/...".
        if (text.contains(QLatin1String("..\\/kelvo"))) {
            // Traced on a line break followed by "..\/kelvo\/a.png" in quotes: this step leaves
            // "../kelvo/a.png" after the break, the next removes the break, the quote and the two
            // dots, and the last drops the closing quote, giving /kelvo/a.png. The middle step
            // must come before the quotes are removed, as its pattern contains one.
            text.remove(QLatin1Char('\\'));
            text.remove(QLatin1String("\n\".."));
            text.remove(QLatin1Char('"'));
            m_UrlImage = text;
            qDebug().noquote() << "Reponse POST Url: " + m_UrlImage;
        } else {
            // Any other body is taken as the server's error message, in full and unparsed, while
            // the image address stays empty.
            m_Erreur = text;
        }
    }

    QString error;
    if (requestFailed(Channel::Price, &error)) {
        qDebug().noquote() << "Post failed Command Price: " + error;
        emit signalReadyPrice(error, QString());
    } else {
        qDebug() << "Post Command Price finished: ";
        emit signalReadyPrice(m_Erreur, m_UrlImage);
    }
    endRequest(Channel::Price);
}

// ---------------------------------------------------------------------------
// Script by identifier

void Worker::startPython(const QString &compte, const QString &uuid)
{
    m_Erreur.clear();
    // An answer without a body must not hand on the previous script.
    m_NewPython.clear();
    const QString url = m_Services.management + QStringLiteral("/WebManager/api/media/getPythonByUUID");
    QJsonObject object;
    object.insert(QStringLiteral("nomCompte"), compte);
    object.insert(QStringLiteral("uuid"), uuid);
    // The identifiers go through QJsonObject so that quotes or backslashes in them are escaped and
    // the body remains valid JSON.
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Indented);

    RequestSetup setup;
    setup.contentType = QStringLiteral("application/json");
    const QNetworkRequest request = newRequest(m_ManagerPost, QUrl(url), setup);
    qDebug().noquote() << "startPython:" << urlForLog(url) << QString::fromUtf8(body);
    sendRequest(Channel::Python, m_ManagerPost->post(request, body), &Worker::onNewPythonAnswer,
                &Worker::onNewPythonFinish);
}

void Worker::onNewPythonAnswer()
{
    collectAnswer(Channel::Python);
}

void Worker::onNewPythonFinish()
{
    const ServiceCall &call = m_Calls[size_t(Channel::Python)];
    m_Erreur.clear();
    if (call.answered) {
        m_NewPython.clear();
        const QString text = QString::fromUtf8(call.answer);
        const QJsonObject jo = parseAnswer(call.answer);
        const QJsonValue python = jo.value(QLatin1String("python"));
        // The type is checked so that a number or null under "python" is logged as unusable
        // instead of quietly passing for an empty script.
        if (python.isString()) {
            m_NewPython = python.toString();
            qDebug().noquote() << QStringLiteral("Valeur 'python' extraite avec succès");
        } else {
            qDebug().noquote() << QStringLiteral("Le champ 'python' n'existe pas ou n'est pas une chaîne");
        }
        // The whole body becomes the error text when the word "python" appears nowhere in it, so a
        // plain message such as "unknown uuid" reaches the receiver unchanged.
        if (!text.contains(QLatin1String("python")))
            m_Erreur = text;
        else
            qDebug().noquote() << "m_NewPython= " + m_NewPython.mid(20);
    }

    QString error;
    if (requestFailed(Channel::Python, &error)) {
        // The server's own text when it sent one, else what failed: an
        // empty error text would read as a script delivered.
        if (!m_Erreur.isEmpty())
            error = m_Erreur;
        // At this point the text is the server's "unknown uuid" if such a body came with the
        // failure; with no body, or one that mentions "python", it is still the text set by
        // requestFailed.
        qDebug().noquote() << "Post failed Command Python: " + error;
        emit signalReadyPython(error, QString());
    } else {
        qDebug() << "Post Command Python finished: ";
        emit signalReadyPython(m_Erreur, m_NewPython);
    }
    endRequest(Channel::Python);
}
