/*
 * Drives shutters through a gateway's HTTPS interface. The settings are read once, at
 * construction; with an address and a token present, the device list is then fetched and written
 * to an information file. After that playlist events lead: an event cancels any planned opening
 * and posts the close command at once, while its end starts a one-shot timer whose expiry posts
 * the open command. Requests are asynchronous, and each reply handler finds its reply through
 * sender(), so these handlers work only as slots. Commands go to the pilots named in the
 * configuration, not to the devices discovered.
 */
#include "classtahoma.h"

#include "datapath.h"
#include "kvfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace {

const QString kConfigFile = QStringLiteral("DATA/TAHOMA_CONFIG.txt");
const QString kInfoFile = QStringLiteral("DATA/TAHOMA_INFO.txt");
// Carries the command text on the reply from sendCommand to onExecReply, so that requests in
// flight together each keep their own command.
const char kCommandProperty[] = "tahomaCommand";

QString rule()
{
    return QStringLiteral("# ") + QString(59, QLatin1Char('-'));
}

// Gateway values go into key lines of a file that is read back line by
// line: a control character (CR LF above all) must not start a line of its
// own.
QString cleanValue(QString value)
{
    // The parameter is a copy, so the caller's string stays as it was. Each control character
    // becomes one space: CR LF turns into two spaces and the length does not change.
    for (QChar &c : value) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    }
    return value;
}

QString keyLine(const QString &key, const QString &value)
{
    return key + QStringLiteral("=\"") + cleanValue(value) + QLatin1Char('"');
}

// Writes `lines`, each ending in CR LF, through a temporary file.
bool writeLines(const QString &path, const QStringList &lines)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + "\r\n";
    return replaceFileAtomically(path, bytes);
}

// Turns a JSON scalar into text. Null, a missing value, an array or an object all end at the last
// return as an empty string.
QString stateText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        // JSON numbers arrive as doubles. A whole one survives the round trip through qint64 and
        // prints without exponent: 1234567 gives "1234567", where the default format would give
        // "1.23457e+06". 21.5 fails the test and takes the 17-digit form, which keeps the exact
        // double.
        const double d = value.toDouble();
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

} // namespace

classTahoma::classTahoma(QObject *parent)
    : QObject(parent)
{
    // Both helpers are children of this object and are deleted with it, which is why the
    // destructor has nothing to do.
    m_network = new QNetworkAccessManager(this);
    m_openDelayTimer = new QTimer(this);
    // Each start gives at most one opening; a repeating timer would send the open command again
    // after every delay.
    m_openDelayTimer->setSingleShot(true);
    connect(m_openDelayTimer, &QTimer::timeout, this, &classTahoma::onOpenDelayTimeout);

    // loadConfig also returns true for a file with empty values, hence the two extra tests. The
    // reply is handled from the event loop, so slots connected after the constructor returns still
    // get its signals.
    if (loadConfig() && !m_token.isEmpty() && !m_ip.isEmpty())
        refreshFromBox();
    else
        qDebug().noquote() << "[Tahoma] Configuration absente ou incomplete -- module inactif";
}

classTahoma::~classTahoma() = default;

// The result says only that a file was there to read, not that its values are usable. On a first
// start the template is written and false returned, so the members keep their initial values.
bool classTahoma::loadConfig()
{
    const QString path = dataPath(kConfigFile);
    if (path.isEmpty())
        return false;
    if (!QFileInfo::exists(path)) {
        writeDefaultConfig(path);
        return false;
    }

    m_ip = getParam(QStringLiteral("IP"), kConfigFile);
    const QString port = getParam(QStringLiteral("PORT"), kConfigFile);
    // toInt gives 0 for text that is not a number, so "abc", "0" and "-5" all end on the default
    // port through the next test.
    m_port = port.isEmpty() ? kDefaultPort : port.toInt();
    if (m_port < 1)
        m_port = kDefaultPort;
    m_token = getParam(QStringLiteral("TOKEN"), kConfigFile);
    m_gatewayPin = getParam(QStringLiteral("GATEWAY_PIN"), kConfigFile);
    // Missing, invalid and negative values all become 0, which slotPlaylistEvent takes as no
    // automatic opening.
    m_openDelay = std::max(0, getParam(QStringLiteral("DELAI_OUVERTURE_SECONDES"), kConfigFile).toInt());
    const QString close = getParam(QStringLiteral("COMMANDE_FERMETURE"), kConfigFile);
    // An empty value keeps the command set in the member's initialiser; sendCommand would drop an
    // empty command without sending anything.
    if (!close.isEmpty())
        m_closeCommand = close;
    const QString open = getParam(QStringLiteral("COMMANDE_OUVERTURE"), kConfigFile);
    if (!open.isEmpty())
        m_openCommand = open;
    loadPilots();

    // Only the presence of the token is logged, so its value stays out of the log.
    qDebug().noquote() << "[Tahoma] Config:" << m_ip << ":" << m_port << "token="
                       << (m_token.isEmpty() ? "<vide>" : "<defini>") << "delai=" << m_openDelay
                       << "pilotes=" << m_pilots.size();
    return true;
}

bool classTahoma::writeDefaultConfig(const QString &path)
{
    // An existing file counts as success and is left untouched, so the installer's settings are
    // not overwritten by the template.
    if (QFileInfo::exists(path))
        return true;
    // The template leaves the module inactive: IP and TOKEN are empty, and a PILOTE_COUNT of 0
    // admits no pilot even if the example lines are uncommented.
    const QStringList lines{
        rule(),
        QStringLiteral("# Configuration du module Somfy TaHoma pour kelvo"),
        QStringLiteral("# Format : BALISE=\"valeur\" (une par ligne)"),
        QStringLiteral("# Renseigner IP, TOKEN, et la liste des volets a piloter"),
        rule(),
        QStringLiteral("IP=\"\""),
        QStringLiteral("PORT=\"%1\"").arg(kDefaultPort),
        QStringLiteral("TOKEN=\"\""),
        QStringLiteral("GATEWAY_PIN=\"\""),
        QStringLiteral("# Delai en secondes avant ouverture lorsqu'une playlist normale est detectee"),
        QStringLiteral("# apres une playlist evenement. 0 ou vide = pas d'ouverture automatique."),
        QStringLiteral("DELAI_OUVERTURE_SECONDES=\"%1\"").arg(0),
        QStringLiteral("# Commandes envoyees (cf. ELEMENT_x_COMMANDS dans TAHOMA_INFO.txt)"),
        QStringLiteral("COMMANDE_FERMETURE=\"close\""),
        QStringLiteral("COMMANDE_OUVERTURE=\"open\""),
        QStringLiteral("# Liste des volets a piloter : PILOTE_COUNT puis PILOTE_n_URL / PILOTE_n_LABEL"),
        QStringLiteral("PILOTE_COUNT=\"0\""),
        QStringLiteral("# Exemple :"),
        QStringLiteral("# PILOTE_1_URL=\"rts://1234-5678-9012/16719131\""),
        QStringLiteral("# PILOTE_1_LABEL=\"Cuisine\""),
    };
    if (!writeLines(path, lines)) {
        qDebug().noquote() << "[Tahoma] Echec creation fichier" << path;
        return false;
    }
    return true;
}

void classTahoma::loadPilots()
{
    m_pilots.clear();
    // One read of the file, and only the pilots it names: a count far
    // beyond its lines (a typo, "2147483647") or one line with a huge
    // number ("PILOTE_999999_URL") costs nothing more.
    const QHash<QString, QString> params = readParams(kConfigFile);
    // A missing or invalid count gives 0, and since pilot numbers start at 1 the list then stays
    // empty.
    const int count = params.value(QStringLiteral("PILOTE_COUNT")).toInt();
    // Without leading zeros each number has a single spelling, so the key rebuilt below with arg()
    // is the one matched here. Nine digits at most, 999999999, always fit an int.
    static const QRegularExpression urlKey(QStringLiteral("^PILOTE_([1-9]\\d{0,8})_URL$"));
    QList<int> numbers;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        const QRegularExpressionMatch match = urlKey.match(it.key());
        // The count is the highest number accepted, not a quantity, and gaps are allowed: with a
        // count of 3 and URLs numbered 1, 3 and 5, pilots 1 and 3 are kept.
        if (match.hasMatch() && match.captured(1).toInt() <= count && !it.value().isEmpty())
            numbers.append(match.captured(1).toInt());
    }
    // A QHash iterates in no defined order; sorting makes the pilots, and so the actions sent,
    // follow their numbers.
    std::sort(numbers.begin(), numbers.end());
    // Only the URL is required. A pilot without a label is still driven, with an empty label in
    // signalCommandSent.
    for (const int i : std::as_const(numbers))
        m_pilots.append({params.value(QStringLiteral("PILOTE_%1_URL").arg(i)),
                         params.value(QStringLiteral("PILOTE_%1_LABEL").arg(i))});
}

QString classTahoma::apiUrl() const
{
    // One arg() call: a "%2" inside the address must stay text.
    return QStringLiteral("https://%1:%2%3")
        .arg(m_ip, QString::number(m_port), QStringLiteral("/enduser-mobile-web/1/enduserAPI"));
}

QNetworkRequest classTahoma::gatewayRequest(const QString &path) const
{
    QNetworkRequest request(QUrl(apiUrl() + path));
    // The gateway presents its own self-signed certificate.
    QSslConfiguration tls = request.sslConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    request.setSslConfiguration(tls);
    // A stalled transfer is aborted and ends in finished with an error, so the reply handlers
    // report it instead of waiting forever.
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    return request;
}

// To be called right after the request is issued, before control returns to the event loop, so
// that no signal is missed. The reply is also the context of the connections, which therefore end
// with it.
void classTahoma::watch(QNetworkReply *reply)
{
    connect(reply, &QNetworkReply::sslErrors, reply, [reply](const QList<QSslError> &) { reply->ignoreSslErrors(); });
    // The body is left unread until the reply ends: what is buffered is what
    // came, cut off past the cap.
    connect(reply, &QNetworkReply::readyRead, reply, [reply] {
        // A body of exactly kMaxBodyBytes still passes. abort() makes the reply finish with an
        // error, so an oversized answer takes the normal error path of onSetupReply or
        // onExecReply.
        if (reply->bytesAvailable() > kMaxBodyBytes) {
            qDebug().noquote() << "[Tahoma] Reponse trop grande, abandonnee:" << reply->url().path();
            reply->abort();
        }
    });
}

void classTahoma::refreshFromBox()
{
    if (m_ip.isEmpty() || m_token.isEmpty()) {
        qDebug().noquote() << "[Tahoma] refreshFromBox annule : IP ou token vide";
        return;
    }
    QNetworkReply *reply = m_network->get(gatewayRequest(QStringLiteral("/setup/devices")));
    watch(reply);
    connect(reply, &QNetworkReply::finished, this, &classTahoma::onSetupReply);
}

void classTahoma::onSetupReply()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    // This runs inside a signal of the reply, so deletion must wait for the event loop. Asking for
    // it before the first test frees the reply on every path below.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote() << "[Tahoma] /setup/devices error:" << reply->errorString();
        emit signalConnected(false);
        emit signalError(reply->errorString());
        return;
    }
    // Reading stops one byte past the cap. Empty, cut or invalid JSON gives a null document, which
    // the isArray test refuses.
    const QJsonDocument document = QJsonDocument::fromJson(reply->read(kMaxBodyBytes + 1));
    if (!document.isArray()) {
        qDebug().noquote() << "[Tahoma] /setup/devices : reponse inattendue";
        emit signalError(QStringLiteral("Reponse JSON inattendue"));
        return;
    }

    // Cleared only once the answer has proved to be an array: a failed refresh keeps the previous
    // list and information file.
    m_devices.clear();
    QString name, localIp, model, country, ledMode;
    const QJsonArray elements = document.array();
    for (const QJsonValue &value : elements) {
        // toObject() gives an empty object for any other type, so a malformed entry becomes a
        // device with empty fields and is still counted.
        const QJsonObject element = value.toObject();
        const QJsonObject definition = element.value(QLatin1String("definition")).toObject();
        TahomaDevice device;
        device.url = element.value(QLatin1String("deviceURL")).toString();
        device.label = element.value(QLatin1String("label")).toString();
        device.controllableName = element.value(QLatin1String("controllableName")).toString();
        device.widgetName = definition.value(QLatin1String("widgetName")).toString();
        const qsizetype scheme = device.url.indexOf(QLatin1String("://"));
        device.protocol = scheme < 0 ? device.url : device.url.left(scheme);

        // The element with "/pod/" in its URL supplies the heading values of the information file.
        // Without one they stay empty; with several, a later state replaces an earlier one.
        if (device.url.contains(QLatin1String("/pod/"))) {
            const QJsonArray states = element.value(QLatin1String("states")).toArray();
            for (const QJsonValue &stateValue : states) {
                const QJsonObject state = stateValue.toObject();
                const QString stateName = state.value(QLatin1String("name")).toString();
                const QString text = stateText(state.value(QLatin1String("value")));
                if (stateName == QLatin1String("core:NameState"))
                    name = text;
                else if (stateName == QLatin1String("core:LocalIPv4AddressState"))
                    localIp = text;
                else if (stateName == QLatin1String("core:CountryCodeState"))
                    country = text;
                else if (stateName == QLatin1String("internal:LightingLedPodModeState"))
                    ledMode = text;
            }
            model = device.controllableName;
        }

        const QJsonArray commands = definition.value(QLatin1String("commands")).toArray();
        for (const QJsonValue &command : commands)
            device.commands << command.toObject().value(QLatin1String("commandName")).toString();
        m_devices.append(device);
    }

    // Written before the signals go out, so a slot reacting to them already finds the new file if
    // the write succeeded.
    writeInfoFile(name, localIp, model, country, ledMode, m_devices);
    emit signalConnected(true);
    emit signalDevicesUpdated(int(m_devices.size()));
    qDebug().noquote() << "[Tahoma] Decouverte OK :" << m_devices.size() << "elements";
}

void classTahoma::writeInfoFile(const QString &name, const QString &localIp, const QString &model,
                                const QString &country, const QString &ledMode, const QList<TahomaDevice> &devices)
{
    const QString path = dataPath(kInfoFile);
    // The PIN comes from the configuration and not from the gateway's answer, and the three BOUTON
    // lines are always written empty.
    QStringList lines{
        rule(),
        QStringLiteral("# Informations Somfy TaHoma decouvertes (fichier auto-genere)"),
        QStringLiteral("# Ne pas editer manuellement : ecrase a chaque demarrage"),
        rule(),
        keyLine(QStringLiteral("NOM"), name),
        keyLine(QStringLiteral("IP_LOCALE"), localIp),
        keyLine(QStringLiteral("MODELE"), model),
        keyLine(QStringLiteral("PAYS"), country),
        keyLine(QStringLiteral("GATEWAY_PIN"), m_gatewayPin),
        keyLine(QStringLiteral("LED_MODE"), ledMode),
        keyLine(QStringLiteral("BOUTON_1"), QString()),
        keyLine(QStringLiteral("BOUTON_2"), QString()),
        keyLine(QStringLiteral("BOUTON_3"), QString()),
        keyLine(QStringLiteral("ELEMENT_COUNT"), QString::number(devices.size())),
        QString(),
    };
    // Numbering in the file starts at 1: index 0 becomes ELEMENT_1_ and the last number equals
    // ELEMENT_COUNT.
    for (qsizetype i = 0; i < devices.size(); ++i) {
        const TahomaDevice &device = devices.at(i);
        const QString prefix = QStringLiteral("ELEMENT_%1_").arg(i + 1);
        lines << QStringLiteral("# --- Element %1 ---").arg(i + 1)
              << keyLine(prefix + QStringLiteral("LABEL"), device.label)
              << keyLine(prefix + QStringLiteral("URL"), device.url)
              << keyLine(prefix + QStringLiteral("PROTOCOL"), device.protocol)
              << keyLine(prefix + QStringLiteral("WIDGET"), device.widgetName)
              << keyLine(prefix + QStringLiteral("COMMANDS"), device.commands.join(QLatin1Char(',')));
    }
    if (path.isEmpty() || !writeLines(path, lines))
        qDebug().noquote() << "[Tahoma] Echec ecriture" << path;
}

void classTahoma::slotPlaylistEvent(int active, QString playlistName, bool loop)
{
    Q_UNUSED(playlistName)
    qDebug().noquote() << "[Tahoma] slotPlaylistEvent active=" << active << " loop=" << (loop ? "true" : "false");
    // The flag is set and the timer stopped before closing, so an opening planned by an earlier
    // call cannot undo this one.
    if (active == 1) {
        m_eventActive = true;
        m_openDelayTimer->stop();
        closeShutters();
        return;
    }
    // Cleared before the delay is tested, so the event is over even when no automatic opening is
    // configured.
    m_eventActive = false;
    if (m_openDelay < 1) {
        qDebug().noquote() << "[Tahoma] DELAI_OUVERTURE_SECONDES non configure -- aucune ouverture automatique";
        return;
    }
    // Starting a running timer restarts it: with a delay of 30, two calls 10 s apart open 30 s
    // after the second. The cap matters from 2147484 s on, whose milliseconds exceed INT_MAX.
    qDebug().noquote() << "[Tahoma] Playlist normale detectee, ouverture programmee dans" << m_openDelay << "s";
    // Seconds from a file: the product may not fit a timer's int.
    m_openDelayTimer->start(int(std::min<qint64>(qint64(m_openDelay) * 1000, INT_MAX)));
}

// Leaves the timer and m_eventActive alone: when called directly, an opening already planned still
// takes place. Only slotPlaylistEvent cancels it.
void classTahoma::closeShutters()
{
    if (m_pilots.isEmpty()) {
        qDebug().noquote() << "[Tahoma] Aucun volet pilote configure -- fermeture ignoree";
        return;
    }
    qDebug().noquote() << "[Tahoma] Fermeture de" << m_pilots.size() << "volet(s)";
    sendCommand(m_pilots, m_closeCommand);
}

// Does not look at m_eventActive, so a direct call opens even during an event; that test belongs
// to the delayed path in onOpenDelayTimeout.
void classTahoma::openShutters()
{
    if (m_pilots.isEmpty()) {
        qDebug().noquote() << "[Tahoma] Aucun volet pilote configure -- ouverture ignoree";
        return;
    }
    qDebug().noquote() << "[Tahoma] Ouverture de" << m_pilots.size() << "volet(s)";
    sendCommand(m_pilots, m_openCommand);
}

void classTahoma::onOpenDelayTimeout()
{
    // Second guard beside the stop() in slotPlaylistEvent: a timeout that still arrives once an
    // event has begun must not open the shutters.
    if (m_eventActive)
        return;
    openShutters();
}

// Sends one request for the whole list, with one action per pilot: two pilots and "close" give two
// actions, each holding its deviceURL and a single command without parameters.
void classTahoma::sendCommand(const QList<TahomaPilot> &pilots, const QString &command)
{
    if (pilots.isEmpty() || command.isEmpty())
        return;
    // The opening and closing slots are public and can be called while the configuration is
    // incomplete, since the constructor then skips only the refresh.
    if (m_ip.isEmpty() || m_token.isEmpty()) {
        qDebug().noquote() << "[Tahoma] IP ou token vide -- commande ignoree";
        return;
    }
    QJsonArray actions;
    for (const TahomaPilot &pilot : pilots) {
        const QJsonObject commandObject{{QStringLiteral("name"), command}, {QStringLiteral("parameters"), QJsonArray()}};
        actions.append(QJsonObject{{QStringLiteral("commands"), QJsonArray{commandObject}},
                                   {QStringLiteral("deviceURL"), pilot.url}});
    }
    const QJsonObject body{{QStringLiteral("actions"), actions},
                           {QStringLiteral("label"), QStringLiteral("kelvo - %1").arg(command)}};

    QNetworkRequest request = gatewayRequest(QStringLiteral("/exec/apply"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    reply->setProperty(kCommandProperty, command);
    watch(reply);
    connect(reply, &QNetworkReply::finished, this, &classTahoma::onExecReply);
}

void classTahoma::onExecReply()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    const QString command = reply->property(kCommandProperty).toString();
    // One error stands for the whole batch: signalError is emitted once, no pilot is reported as
    // commanded, and nothing is sent again.
    if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote() << "[Tahoma] /exec/apply error:" << reply->errorString();
        emit signalError(reply->errorString());
        return;
    }
    // An answer without execId is not treated as a failure; stateText then leaves the logged value
    // empty.
    const QJsonValue execId = QJsonDocument::fromJson(reply->read(kMaxBodyBytes + 1)).object().value(QLatin1String("execId"));
    qDebug().noquote() << "[Tahoma] commande" << command << "envoyee, execId=" << stateText(execId);
    // The single reply covers every pilot, so each gets its own signal. Reading m_pilots here
    // matches what was sent, because both callers pass that list and it is filled only during
    // construction.
    for (const TahomaPilot &pilot : std::as_const(m_pilots))
        emit signalCommandSent(pilot.label, command);
}
