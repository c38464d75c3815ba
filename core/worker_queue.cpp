/*
 * Requests here share one path. A public slot hands submitRequest a key and a closure, which runs
 * at once when its channel is free and otherwise waits. The closure's start method builds the URL
 * and gives the reply to sendRequest, which connects the channel's answer and finish slots. The
 * answer slot gathers bytes in the channel's entry of m_Calls; the finish slot reads them, asks
 * requestFailed for the outcome and calls endRequest last, because that call empties the entry and
 * frees the channel. Events, QR code and diffuser state report by signal, while the ticket call
 * and the diffusion start end in the log.
 */
#include "worker.h"

#include "buildconfig.h"
#include "globalsettings.h"

#include <QDebug>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

// Requests to the ticketing service, the waiting-queue service and the
// fragrance diffuser of the box.

namespace {

const QByteArray diffuserToken = "Hq2VnR8sLxE4tYk7WcM1pZa9GdJ3uFb6NoT0iKe5SrXvQ";

// The diffuser listens on the box itself: no proxy, no TLS.
Worker::RequestSetup diffuserSetup()
{
    Worker::RequestSetup setup;
    setup.headers.append({QByteArray("X-API-Token"), QByteArray(diffuserToken)});
    setup.proxy = false;
    setup.tls = false;
    return setup;
}

// The name is set between the quotes as it stands, so it must be Latin-1 and hold no quote of its
// own. The value travels as UTF-8 in the part's body: formPart("serialNumber", "42") gives a part
// named serialNumber whose body is 42.
QHttpPart formPart(const char *name, const QString &value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(name)));
    part.setBody(value.toUtf8());
    return part;
}

} // namespace

// The choice is made when a request starts, not when it is submitted, so a request that waited
// uses the domain in force at its start. The address comes back without a trailing "/", which is
// why the callers' paths begin with one.
QString Worker::ticketingAddress() const
{
    // Boxes of the development server use the development instance.
    return GlobalSettings::getNomDeDomaine().contains(QLatin1String(BuildConfig::makerDevHost))
        ? m_Services.ticketingDevelopment
        : m_Services.ticketing;
}

void Worker::doInfoEvents(QString Id)
{
    // The closure copies Id because it may run long after this slot has returned, once the
    // requests ahead of it have ended.
    submitRequest(Channel::Events, QStringLiteral("events") + QChar(0) + Id,
                  [=, this] { startInfoEvents(Id); });
}

void Worker::doNfcTicket(QString Compte, QString Serial)
{
    // The key joins its parts with a null character so that different arguments cannot merge into
    // the same text: "AB" and "C" give another key than "A" and "BC". Two equal keys count as the
    // same request while one of them waits.
    submitRequest(Channel::NfcTicket,
                  QStringList{QStringLiteral("nfcTicket"), Compte, Serial}.join(QChar(0)),
                  [=, this] { startNfcTicket(Compte, Serial); });
}

void Worker::doBarCode(QString id, QString name)
{
    submitRequest(Channel::BarCode, QStringList{QStringLiteral("barCode"), id, name}.join(QChar(0)),
                  [=, this] { startBarCode(id, name); });
}

void Worker::doOlfactif(QString intensity)
{
    submitRequest(Channel::Olfactif, QStringLiteral("olfactif") + QChar(0) + intensity,
                  [=, this] { startNewOlfactif(intensity); });
}

void Worker::doStatusOlfactif()
{
    submitRequest(Channel::StatusOlfactif, QStringLiteral("statusOlfactif"),
                  [this] { startStatusOlfactif(); });
}

// ---------------------------------------------------------------------------
// Tickets to call

void Worker::startInfoEvents(const QString &Id)
{
    m_Erreur.clear();
    // The agency identifier is encoded: an "&" or "#" in it cannot add to
    // or cut the query.
    const QString url = m_Services.queue
                        + QStringLiteral("/?route=Ticket&action=ifTicketsToCall&idAgency=")
                        + queryValue(Id);
    RequestSetup setup;
    setup.contentType = QStringLiteral("multipart/form-data");
    setup.headers.append({QByteArray("X-Requested-With"), QByteArray("XMLHttpRequest")});
    const QNetworkRequest request = newRequest(m_ManagerPost, QUrl(url), setup);
    qDebug().noquote() << "startInfoEvents:" << urlForLog(url);
    // The parameters are all in the query, so the posted body is empty. m_ManagerPost is read at
    // the start of the request because retireManagerHeldBy may have exchanged it while this one
    // waited.
    sendRequest(Channel::Events, m_ManagerPost->post(request, QByteArray()),
                &Worker::onInfoEventsPostAnswer, &Worker::onInfoEventsPostFinish);
}

void Worker::onInfoEventsPostAnswer()
{
    collectAnswer(Channel::Events);
}

void Worker::onInfoEventsPostFinish()
{
    m_Erreur.clear();
    QString error;
    // The outcome is needed before decoding here, since a successful answer without a body has to
    // be told from a failure without one.
    const bool failed = requestFailed(Channel::Events, &error);
    // A delivered answer is always decoded, an empty one included: the
    // previous "OUI" must not call the tickets a second time.
    const ServiceCall &call = m_Calls[size_t(Channel::Events)];
    if (call.answered || !failed) {
        const QJsonObject jo = parseAnswer(call.answer);
        m_Erreur = jo.value(QLatin1String("erreur")).toString();
        qDebug().noquote() << "Reponse POST erreur: " + m_Erreur;
        const QJsonObject d = jo.value(QLatin1String("data")).toObject();
        // Only the JSON boolean true gives "OUI". A missing "data" object, a missing field, the
        // number 1 or the text "true" all give "NON"; {"data":{"ifTicketsToCall":true}} gives
        // "OUI".
        m_Events = d.value(QLatin1String("ifTicketsToCall")) == QJsonValue(true)
            ? QStringLiteral("OUI")
            : QStringLiteral("NON");
        qDebug().noquote() << "Reponse ifTicketsToCall: " + m_Events;
    }

    if (failed) {
        qDebug().noquote() << "Post failed Command Events: " + error;
        // The second argument stays empty on failure, so a receiver can tell an unknown state from
        // a plain "NON".
        emit signalReadyInfoEvents(error, QString());
    } else {
        qDebug() << "Post Command Events finished: ";
        emit signalReadyInfoEvents(m_Erreur, m_Events);
    }
    endRequest(Channel::Events);
}

// ---------------------------------------------------------------------------
// Exit by QR code

void Worker::startBarCode(const QString &id, const QString &name)
{
    QUrl url(ticketingAddress() + QStringLiteral("/launch/ee_register/exit-by-qr"));
    url.setQuery(QStringLiteral("id=") + queryValue(id));
    qDebug().noquote() << urlForLog(url) + QStringLiteral(" id=") + id;
    qDebug().noquote() << urlForLog(url) + QStringLiteral(" name=") + name;
    // The name is not part of the request. It is held here until onBarCodePostFinish hands it to
    // the receiver; since the channel runs one request at a time, a waiting scan does not replace
    // it before its own start.
    m_Id = name;

    // Like every outward request, it goes the way the resolver says; the
    // ticketing service is verified on every platform.
    RequestSetup setup;
    setup.tls = false;
    const QNetworkRequest request = newRequest(m_ManagerPost, url, setup);
    sendRequest(Channel::BarCode, m_ManagerPost->get(request), &Worker::onBarCode,
                &Worker::onBarCodePostFinish);
}

void Worker::onBarCode()
{
    collectAnswer(Channel::BarCode);
}

// The body is logged but not decoded: the result depends on requestFailed alone, and on success
// the receiver gets the name that startBarCode stored.
void Worker::onBarCodePostFinish()
{
    qDebug() << "onBarCodePostFinish ";
    qDebug().noquote() << "Reponse replyBarCode: "
                              + QString::fromUtf8(m_Calls[size_t(Channel::BarCode)].answer);
    QString error;
    if (requestFailed(Channel::BarCode, &error)) {
        qDebug().noquote() << "Get failed Status QRcode: " + error;
        emit signalReadyStatusQrcode(error, QString());
    } else {
        qDebug() << "Get Status QRcode finished: ";
        emit signalReadyStatusQrcode(m_strErreur, m_Id);
    }
    endRequest(Channel::BarCode);
}

// ---------------------------------------------------------------------------
// Call a ticket by serial number

void Worker::startNfcTicket(const QString &compte, const QString &serial)
{
    const QString url = ticketingAddress() + QStringLiteral("/api/callTicketBySerialNumber");
    qDebug().noquote() << urlForLog(url) + QStringLiteral(" compte=") + compte
                              + QStringLiteral(" serial=") + serial;

    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    body->append(formPart("serialNumber", serial));
    body->append(formPart("nomCompte", compte));

    RequestSetup setup;
    setup.tls = false;
    QNetworkReply *reply = m_ManagerPost->post(newRequest(m_ManagerPost, QUrl(url), setup), body);
    // Qt reads the multipart body while it sends, so the body has to live as long as the reply. As
    // the reply's child it is deleted together with it, after endRequest has called deleteLater.
    body->setParent(reply);
    sendRequest(Channel::NfcTicket, reply, &Worker::onNfcTicket, &Worker::onNfcTicketPostFinish);
}

void Worker::onNfcTicket()
{
    collectAnswer(Channel::NfcTicket);
}

// No signal is emitted here; the answer and any failure go to the log, and endRequest then lets
// the next waiting ticket call start.
void Worker::onNfcTicketPostFinish()
{
    qDebug() << "onNfcTicketPostFinish ";
    qDebug().noquote() << "Reponse onNfcTicket: "
                              + QString::fromUtf8(m_Calls[size_t(Channel::NfcTicket)].answer);
    QString error;
    if (requestFailed(Channel::NfcTicket, &error))
        qDebug().noquote() << "Post failed Command NfcTicket: " + error;
    endRequest(Channel::NfcTicket);
}

// ---------------------------------------------------------------------------
// Start a diffusion

void Worker::startNewOlfactif(const QString &intensity)
{
    m_Erreur.clear();
    m_Description.clear();
    QUrl url(QLatin1String(DiffuserAddress) + QStringLiteral("/start_diffusion"));
    // setQuery replaces the whole query. An intensity of "50" gives
    // /start_diffusion?slot=1&intensity=50.
    url.setQuery(QStringLiteral("slot=1&intensity=") + queryValue(intensity));
    qDebug().noquote() << "startNewOlfactif:" << urlForLog(url);
    sendRequest(Channel::Olfactif,
                m_ManagerDiffuser->get(newRequest(m_ManagerDiffuser, url, diffuserSetup())),
                &Worker::onNewOlfactif, &Worker::onNewOlfactifFinish);
}

void Worker::onNewOlfactif()
{
    collectAnswer(Channel::Olfactif);
}

void Worker::onNewOlfactifFinish()
{
    const ServiceCall &call = m_Calls[size_t(Channel::Olfactif)];
    // The body is decoded before the outcome is checked, so an error answer that carries JSON
    // still leaves its "error" and "description" in the members and in the log.
    if (call.answered) {
        const QJsonObject jo = parseAnswer(call.answer);
        m_Erreur = jo.value(QLatin1String("error")).toString();
        qDebug().noquote() << "Reponse GET erreur: " + m_Erreur;
        m_Description = jo.value(QLatin1String("description")).toString();
        qDebug().noquote() << "Reponse POST description: " + m_Description;
    }
    QString error;
    if (requestFailed(Channel::Olfactif, &error))
        qDebug().noquote() << "Get failed Command Olfactif: " + error;
    else
        qDebug() << "Get Command Olfactif finished: ";
    endRequest(Channel::Olfactif);
}

// ---------------------------------------------------------------------------
// Diffuser state

void Worker::startStatusOlfactif()
{
    m_Erreur.clear();
    QUrl url(QLatin1String(DiffuserAddress) + QStringLiteral("/get_status"));
    url.setQuery(QStringLiteral("slot=1"));
    qDebug().noquote() << "startStatusOlfactif:" << urlForLog(url);
    sendRequest(Channel::StatusOlfactif,
                m_ManagerDiffuser->get(newRequest(m_ManagerDiffuser, url, diffuserSetup())),
                &Worker::onStatusOlfactif, &Worker::onStatusOlfactifFinish);
}

void Worker::onStatusOlfactif()
{
    collectAnswer(Channel::StatusOlfactif);
}

QByteArray Worker::repairStatusAnswer(const QByteArray &answer)
{
    // Some diffusers wrap "slots" in an extra pair of braces. A document
    // that parses as it is stays as it is, so a well-formed answer whose
    // first key is "slots" keeps its opening brace.
    QJsonParseError check;
    QJsonDocument::fromJson(answer, &check);
    if (check.error == QJsonParseError::NoError)
        return answer;
    QByteArray repaired = answer;
    // Traced on {"error":"",{"slots":{"slot":{"capsule":{"end":"9"}}}}}: the brace before "slots"
    // goes here, which leaves four opening braces against five closing ones.
    repaired.replace("{\"slots\"", "\"slots\"");
    // The run of five closing braces becomes four and the document balances again. With a nested
    // object closing last, a run of six becomes five in the same way. Both replacements belong
    // together, as either one alone leaves the braces uneven.
    repaired.replace("}}}}}", "}}}}");
    return repaired;
}

void Worker::onStatusOlfactifFinish()
{
    const ServiceCall &call = m_Calls[size_t(Channel::StatusOlfactif)];
    if (call.answered) {
        const QByteArray repaired = repairStatusAnswer(call.answer);
        qDebug().noquote() << "Recept Post Json:" + QString::fromUtf8(repaired);
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(repaired, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            qDebug().noquote() << "JSON Parsing Error:" << parseError.errorString();
        else
            qDebug() << "JSON Parsed Successfully!";
        if (!document.isObject())
            qWarning().noquote() << "Le JSON n'est pas valide.";
        // For anything but an object this is an empty object, so the fields below are all
        // overwritten with empty text rather than kept from an earlier answer.
        const QJsonObject jo = document.object();

        // A value that is missing or is not a JSON string reads as empty text: "current":"12"
        // gives 12, while "current":12 gives nothing.
        const auto text = [](const QJsonObject &object, const char *name) {
            return object.value(QLatin1String(name)).toString();
        };
        // A missing level yields an empty object, so the descent from "slots" to "fragrance" needs
        // no check at each step; what lies below the gap simply reads as empty.
        const auto object = [](const QJsonObject &parent, const char *name) {
            return parent.value(QLatin1String(name)).toObject();
        };
        m_strErreurOlfactif = text(jo, "error");
        const QString description = text(jo, "description");
        const QJsonObject slot = object(object(jo, "slots"), "slot");
        const QString slotId = text(slot, "id");
        const QJsonObject capsule = object(slot, "capsule");
        m_capsuleId = text(capsule, "id");
        const QJsonObject fragrance = object(capsule, "fragrance");
        m_fragranceId = text(fragrance, "id");
        m_fragranceName = text(fragrance, "name");
        m_current = text(capsule, "current");
        m_end = text(capsule, "end");

        qDebug().noquote() << "Error:" << m_strErreurOlfactif;
        qDebug().noquote() << "Description:" << description;
        qDebug().noquote() << "Slot ID:" << slotId;
        qDebug().noquote() << "Capsule ID:" << m_capsuleId;
        qDebug().noquote() << "Fragrance ID:" << m_fragranceId;
        qDebug().noquote() << "Fragrance Name:" << m_fragranceName;
        qDebug().noquote() << "Current:" << m_current;
        qDebug().noquote() << "End:" << m_end;
    }

    QString error;
    if (requestFailed(Channel::StatusOlfactif, &error)) {
        qDebug().noquote() << "Get failed Status Olfactif: " + error;
        // Even when an error body has just filled the members, a failed request passes on the
        // error text alone.
        emit signalReadyStatusOlfactif(error, QString(), QString(), QString(), QString(),
                                       QString());
    } else {
        qDebug() << "Get Status Olfactif finished: ";
        emit signalReadyStatusOlfactif(m_strErreurOlfactif, m_capsuleId, m_fragranceId,
                                       m_fragranceName, m_current, m_end);
    }
    endRequest(Channel::StatusOlfactif);
}
