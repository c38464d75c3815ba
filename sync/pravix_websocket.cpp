/*
 * Keeps the encrypted WebSocket channel to the server: it connects, watches the connection,
 * carries out received commands and sends reports. initWebSocket creates the socket and wires the
 * timers and must run before connectWebSocket; a lost or failed attempt ends in channelDown, which
 * arms the next one. An incoming text is decoded on a worker thread and returns to this object's
 * thread, where handleChannelMessage picks the command family. Outgoing data is wrapped in a
 * command envelope, encrypted by encodeChannelText and passed through sendEncoded; file and image
 * messages are built on a worker first. m_webSocketConnected is the shared switch: at any value
 * but 1, nothing is sent.
 */
#include "pravix.h"

#include "api_screenshot_view.h"
#include "api_sensor.h"
#include "channelsocket.h"
#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "logs.h"
#include "qaesencryption.h"
#include "textfile.h"

#include <QBuffer>
#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImage>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Key and vector of the channel cipher, the same for both directions.
const QByteArray kMessageKey = QByteArrayLiteral("58302917460381952746018395720461");
// One AES block of 16 bytes, as CBC needs; the key above has the 32 bytes of AES-256. Changing
// either one means changing it on the server as well.
const QByteArray kMessageIv = QByteArrayLiteral("QWMTLXEVNAHRGUBK");

// A handshake or a pong that does not come within this is given up.
constexpr int kChannelWatchdogMs = 30000;

std::function<QString()> &liveLogSource()
{
    // Created on first use and shared by the whole program; empty until setLiveLogSource fills it,
    // which readDebugFile tests.
    static std::function<QString()> source;
    return source;
}

QString number6(double value)
{
    // Six significant digits without trailing zeros, so a width of 1920.0 is written "1920".
    return QString::number(value, 'g', 6);
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The shape of messages in both directions: the name under "command", the content under "data".
// handleChannelMessage takes the same two keys apart.
QJsonObject envelope(const QString &command, const QJsonObject &data)
{
    return QJsonObject{{QStringLiteral("command"), command}, {QStringLiteral("data"), data}};
}

} // namespace

void Pravix::setLiveLogSource(std::function<QString()> source)
{
    liveLogSource() = std::move(source);
}

// Encrypts, then writes the bytes as base64, then percent-encodes them, so that "+", "/" and "="
// can stand in the token of a URL. A JSON text of 20 bytes is padded to 32, which makes 44 base64
// characters, and the final "=" becomes "%3D". It works on its argument and constants alone, so
// the workers may call it too.
QByteArray Pravix::encodeChannelText(const QByteArray &json)
{
    QAESEncryption cipher(QAESEncryption::AES_256, QAESEncryption::CBC, QAESEncryption::PKCS7);
    const QByteArray base64 = cipher.encode(json, kMessageKey, kMessageIv).toBase64();
    return base64.toPercentEncoding();
}

// Undoes base64, cipher and padding in that order and returns the JSON object. Each failure gives
// an empty object and a reason in error, which may be null. A valid but empty object leaves error
// untouched, so an empty result alone does not prove a failure. The text is taken as plain base64,
// without percent-encoding.
QJsonObject Pravix::decodeChannelText(const QString &text, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QJsonObject();
    };
    // The framework's default decoding: line breaks (base64 wrapped every 76
    // characters) and other characters outside the alphabet are skipped;
    // what is not a message fails at the cipher or the JSON below.
    const auto decoded = QByteArray::fromBase64Encoding(text.toLocal8Bit());
    if (!decoded || decoded.decoded.isEmpty())
        return fail(QStringLiteral("not base64"));
    // CBC output is a multiple of 16 bytes, so another length shows a cut or foreign message
    // before the cipher runs.
    if (decoded.decoded.size() % 16 != 0)
        return fail(QStringLiteral("not whole cipher blocks"));
    QAESEncryption cipher(QAESEncryption::AES_256, QAESEncryption::CBC, QAESEncryption::PKCS7);
    const QByteArray plain = cipher.decode(decoded.decoded, kMessageKey, kMessageIv);
    const QByteArray unpadded = cipher.removePadding(plain);
    // A valid padding always takes at least one byte away.
    if (unpadded.size() == plain.size())
        return fail(QStringLiteral("bad padding"));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(unpadded, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("bad JSON: ") + parseError.errorString());
    // An array or a bare value is valid JSON too, but has no "command" to look up.
    if (!document.isObject())
        return fail(QStringLiteral("not a JSON object"));
    return document.object();
}

// The box's description sent as the AUTH content when the channel opens. Values the sensor
// supplies are empty strings while there is no sensor. RES is the page size times the pixel ratio:
// 960 by 540 at ratio 2 is reported as "1920x1080".
QJsonObject Pravix::authData() const
{
    QString version = QSysInfo::productVersion();
    if (!GlobalSettings::getModelTV().isEmpty())
        version += QStringLiteral(" (TV:") + GlobalSettings::getModelTV() + QLatin1Char(')');
    const QString board = GlobalSettings::getSystemBoard();
    return QJsonObject{
        {QStringLiteral("NOMCOMPTE"), m_account},
        {QStringLiteral("NUMEROSERIE"), m_serial},
        {QStringLiteral("TYPE"), board},
        {QStringLiteral("SHORTLINK"), m_shortCodeStored},
        {QStringLiteral("RES"), number6(m_largeurPage * m_pixelRatio) + QLatin1Char('x')
                                    + number6(m_hauteurPage * m_pixelRatio)},
        {QStringLiteral("SYS"), board},
        {QStringLiteral("VER"), version},
        {QStringLiteral("BOX"), m_version},
        {QStringLiteral("USB"), m_sensor ? m_sensor->usb() : QString()},
        {QStringLiteral("IP"), m_ipAddress},
        {QStringLiteral("MAC"), m_MacAdress},
        {QStringLiteral("TMP"), m_sensor ? m_sensor->temp() : QString()},
        {QStringLiteral("DSK"), m_sensor ? m_sensor->disk() : QString()},
        {QStringLiteral("CONNECTIONSPEED"), QString::number(m_vitesseFichier / 1000)},
        {QStringLiteral("RAM"), m_sensor ? m_sensor->ram() : QString()},
        {QStringLiteral("STATE"), m_boxState},
        {QStringLiteral("SCREEN"), m_boxPowerState},
        {QStringLiteral("CONNECTIONTYPE"), m_connectionType},
    };
}

// Builds the channel without opening it. The ping, reconnect, live-log, resolution and
// remote-command timers are used here but not created, so they must exist before the call. A
// second call would create another socket and connect the slots again.
void Pravix::initWebSocket()
{
    // A single worker decodes the messages one after the other, so they are handled in the order
    // they arrived.
    m_channelDecoder.setMaxThreadCount(1);
    m_timerHandshake = new QTimer(this);
    m_timerHandshake->setObjectName(QStringLiteral("webSocketHandshakeTimer"));
    m_timerHandshake->setInterval(kChannelWatchdogMs);
    m_timerHandshake->setSingleShot(true);
    connect(m_timerHandshake, &QTimer::timeout, this, [this] {
        qDebug().noquote() << "WebSocket: no handshake within" << m_timerHandshake->interval() << "ms, given up";
        // The abort can itself report a disconnection and so call channelDown; the direct call
        // covers the case where it does not. channelDown tolerates both.
        m_webSocket->abort();
        channelDown();
    });
    m_timerPongWait = new QTimer(this);
    m_timerPongWait->setObjectName(QStringLiteral("webSocketPongTimer"));
    m_timerPongWait->setInterval(kChannelWatchdogMs);
    m_timerPongWait->setSingleShot(true);
    connect(m_timerPongWait, &QTimer::timeout, this, [this] {
        qDebug().noquote() << "WebSocket: no answer to the ping within" << m_timerPongWait->interval()
                           << "ms, connection dropped";
        m_webSocket->abort();
        channelDown();
    });

    m_webSocket = new ChannelSocket(kChannelMessageCap, this);
    connect(m_webSocket, &ChannelSocket::connected, this, &Pravix::onConnectedWebSocket);
    connect(m_webSocket, &ChannelSocket::textMessageReceived, this, &Pravix::onTextMessageReceived);
    connect(m_webSocket, &ChannelSocket::disconnected, this, &Pravix::onDisconnectedWebSocket);
    connect(m_webSocket, &ChannelSocket::pong, this, &Pravix::onPong);
    connect(m_webSocket, &ChannelSocket::sslErrorsIgnored, this, &Pravix::onSslErrors);
    connect(m_webSocket, &ChannelSocket::error, this, &Pravix::onChannelError);
    connect(m_webSocket, &ChannelSocket::binaryMessageReceived, this, [](qint64 size) {
        qDebug().noquote() << "WebSocket: binary message ignored," << size << "bytes";
    });
    // Any frame from the server shows it is alive.
    connect(m_webSocket, &ChannelSocket::frameReceived, this, [this] { m_timerPongWait->stop(); });
    // An attempt that ends without a disconnected notification still arms the retry.
    connect(m_webSocket, &ChannelSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        // Only for attempts that never got through: once connected, the disconnected signal leads
        // to channelDown.
        if (state == QAbstractSocket::UnconnectedState && m_webSocketConnected == 0)
            channelDown();
    });

    m_timerPing->setObjectName(QStringLiteral("webSocketPingTimer"));
    m_timerReconnect->setObjectName(QStringLiteral("webSocketReconnectTimer"));
    m_timerDebugFile->setObjectName(QStringLiteral("webSocketLiveLogTimer"));
    m_timerDebugFile->setSingleShot(false);
    connect(m_timerPing, &QTimer::timeout, this, &Pravix::sendWebSoketPing);
    connect(m_timerDebugFile, &QTimer::timeout, this, &Pravix::readDebugFile);
    // The remote-command cycle's second also reports the state.
    connect(m_timerCommandRemote, &QTimer::timeout, this, [this] {
        // sendState returns at once when nothing has changed, so this does not send a message
        // every second.
        if (m_webSocketConnected == 1)
            sendState();
    });

    // The resolution check steps once a second until it ends itself.
    m_timerResolution->setSingleShot(false);

    m_webSocketConnected = 0;
    m_contentCheckRequest = true;
    // Values that differ from any state other than -1, so the first sendState counts as a change.
    m_lastReportedState = -1;
    m_lastReportedScreen = -1;
    qDebug().noquote() << "initWebSocket";
}

// Opens the channel, with the encrypted AUTH message as the token of the URL. Nothing happens
// while the account, the serial number or the address is unset, or before initWebSocket has run.
void Pravix::connectWebSocket()
{
    const QString address = GlobalSettings::getWebSocket();
    // The text "NULL" stands for a value that is not set, as in the configuration upload.
    auto unset = [](const QString &value) { return value.isEmpty() || value == QLatin1String("NULL"); };
    if (unset(m_account) || unset(m_serial) || address.isEmpty())
        return;
    if (!m_webSocket)
        return;
    // One attempt at a time: a pending or open socket is left alone.
    if (m_webSocket->state() != QAbstractSocket::UnconnectedState) {
        qDebug().noquote() << "WebSocket: already open or opening, no second attempt";
        return;
    }
    const QByteArray json = QJsonDocument(envelope(QStringLiteral("AUTH"), authData())).toJson(QJsonDocument::Indented);
    qDebug().noquote() << "WebSocket->AUTH=" + QString::fromUtf8(json);
    // The factory page stores the address with a final "/": one "/" before
    // the query, whichever way the address was stored.
    QString base = address;
    // "host", "host/" and "host//" all end as "host/?token=...".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString url = base + QStringLiteral("/?token=") + QString::fromLatin1(encodeChannelText(json));
    logEvent(QStringLiteral("[WEBSOCKET AUTH]"));
    // Both timers are set before the socket opens: if opening fails at once, channelDown stops the
    // handshake timer and arms the retry. Set afterwards, they would undo that.
    m_timerReconnect->stop();
    m_timerHandshake->start();
    m_webSocket->open(QUrl(url, QUrl::TolerantMode));
}

// Turns the channel on: the handshake limit and the retry end here, and the regular pings begin.
// The flag is set before the signal, so a receiver of signalWebSocket can already send.
void Pravix::onConnectedWebSocket()
{
    qDebug().noquote() << "WebSocket connected";
    m_timerHandshake->stop();
    m_webSocketConnected = 1;
    logEvent(QStringLiteral("[WEBSOCKET CONNECTED]"));
    m_timerReconnect->stop();
    m_timerPing->start();
    // While the channel is up checks come only on request, and a request the
    // server sent while it was down is lost: every (re)connection asks for one.
    m_contentCheckRequest = true;
    emit signalWebSocket(1);
}

void Pravix::onDisconnectedWebSocket()
{
    qDebug().noquote() << "WebSocket Disconnected";
    channelDown();
}

// The one place where the channel is marked as down, for a lost connection as well as for an
// attempt that failed. It may be called several times for the same loss: the log entry and the
// signal come only if the channel was up, and a retry already running keeps its time.
void Pravix::channelDown()
{
    m_timerHandshake->stop();
    m_timerPongWait->stop();
    m_timerPing->stop();
    // Read before the flag is cleared, as the signal at the end depends on it.
    const bool wasConnected = m_webSocketConnected == 1;
    if (wasConnected)
        logEvent(QStringLiteral("[WEBSOCKET DISCONNECTED]"));
    m_webSocketConnected = 0;
    // Whatever the socket reports, and however often: one retry is armed.
    if (!m_timerReconnect->isActive())
        m_timerReconnect->start();
    if (wasConnected)
        emit signalWebSocket(0);
}

void Pravix::onChannelError()
{
    qDebug().noquote() << "WebSocket error:" << m_webSocket->errorString();
    // A refused or failed attempt may end without a disconnected notification.
    if (m_webSocketConnected == 0 && m_webSocket->state() == QAbstractSocket::UnconnectedState)
        channelDown();
}

void Pravix::onPong(quint64 elapsedTime, const QByteArray &payload)
{
    Q_UNUSED(payload);
    m_timerPongWait->stop();
    qDebug().noquote() << "Received pong from server. Round-trip time:" << elapsedTime << "ms";
}

void Pravix::onSslErrors(const QStringList &errors)
{
    // The server's certificate is accepted whatever it is (the socket did so).
    qDebug().noquote() << "SslErrors=" << errors;
}

void Pravix::sendWebSoketPing()
{
    if (!m_webSocket)
        return;
    m_webSocket->ping();
    // Not restarted while it runs: the 30 seconds count from the first unanswered ping, so further
    // pings cannot push the limit back.
    if (!m_timerPongWait->isActive())
        m_timerPongWait->start();
}

// Passes a message to the decoding worker and returns without waiting. m_channelDecodeChars counts
// the characters still waiting; a message that would take it above the cap is dropped. With a cap
// of 1,000 and 900 waiting, one of 100 still passes and one of 101 does not.
void Pravix::onTextMessageReceived(const QString &message)
{
    m_timerPongWait->stop();
    // Deciphering a large message takes long: never on the GUI thread. A
    // server that sends faster than that has its surplus dropped.
    if (m_channelDecodeChars + message.size() > kMaxChannelDecodeChars) {
        m_channelLog.debug(QStringLiteral("server"), "WebSocket: message dropped (" + QString::number(m_channelDecodeChars.load())
                                                         + " characters waiting to be decoded), "
                                                         + QString::number(message.size()) + " characters");
        return;
    }
    // Added before the job starts, because the worker may finish and subtract at any time after
    // that.
    m_channelDecodeChars += message.size();
    m_channelDecoder.start([this, message] {
        QString error;
        const QJsonObject object = decodeChannelText(message, &error);
        // Released as soon as the text is decoded; the time the command takes to run does not
        // count against the cap.
        m_channelDecodeChars -= message.size();
        // Queued to the object: discarded if it is gone meanwhile.
        QMetaObject::invokeMethod(
            this, [this, object, error, size = message.size()] { handleChannelMessage(object, error, size); },
            Qt::QueuedConnection);
    });
}

// Runs on this object's thread, so the command handlers may use members and timers. An empty
// object is a message that could not be decoded, or one without content; it is only logged. A
// command other than CMD and SAV has no effect.
void Pravix::handleChannelMessage(const QJsonObject &object, const QString &error, qsizetype size)
{
    if (object.isEmpty()) {
        m_channelLog.debug(QStringLiteral("server"), "WebSocket: message ignored (" + error + "), "
                                                         + QString::number(size) + " characters");
        return;
    }
    qDebug().noquote() << "Message decrypt:" + QString::fromUtf8(compact(object));
    const QString command = object.value(QStringLiteral("command")).toString();
    const QJsonObject data = object.value(QStringLiteral("data")).toObject();
    if (command == QLatin1String("CMD"))
        handlePlayerCommand(data);
    else if (command == QLatin1String("SAV"))
        handleServiceCommand(data);
}

// Carries out a player command by its number. A missing or wrongly typed field reads as 0, an
// empty text or false, and number 0 falls through to the default and does nothing.
void Pravix::handlePlayerCommand(const QJsonObject &data)
{
    const int cmd = data.value(QStringLiteral("CMD")).toInt();
    const QString url = data.value(QStringLiteral("URL")).toString();
    const int tps = data.value(QStringLiteral("TPS")).toInt();
    const QString slide = data.value(QStringLiteral("SLIDE")).toString();
    const QString playlist = data.value(QStringLiteral("PLAYLIST")).toString();
    const bool loop = data.value(QStringLiteral("LOOP")).toBool();
    const QString n = QString::number(cmd);
    qDebug().noquote() << "WebSocket->command: CMD [data]=" + n + "URL=" + url + " TPS=" + QString::number(tps)
                              + " SLIDE=" + slide + " PLAYLIST=" + playlist
                              + " LOOP=" + (loop ? "true" : "false");
    // This first switch only words the log entry; the second one acts. Numbers 7 to 9 act as well
    // but are logged with the general text.
    QString event;
    switch (cmd) {
    case 1: event = "[WEBSOCKET CMD] Update Player (" + n + ")"; break;
    case 2: event = "[WEBSOCKET CMD] System informations(" + n + ")"; break;
    case 3: event = "[WEBSOCKET CMD] Hardware informations(" + n + ")"; break;
    case 4: event = "[WEBSOCKET CMD] Screen SwitchOFF(" + n + ")"; break;
    case 5: event = "[WEBSOCKET CMD] Screen SwitchON(" + n + ")"; break;
    case 6: event = "[WEBSOCKET CMD] Launch (" + n + ") URL=" + url + " TPS=" + QString::number(tps); break;
    default: event = "[WEBSOCKET CMD] data=" + n; break;
    }
    if (m_webSocketConnected == 1)
        logEvent(event);
    switch (cmd) {
    // Only requests the check, by the same flag as relanceUpdate and a new connection; several
    // requests before it runs count as one.
    case 1: m_contentCheckRequest = true; break;
    case 2: sendSystem(); break;
    case 3: sendHardware(); break;
    case 4: commandScreenOff(); break;
    case 5:
        // Switches the screen on only if a command had switched it off; a screen that is off for
        // another reason stays off.
        if (m_screenOffByCommand == 1)
            commandScreenOn();
        break;
    case 6: emit signalLaunchUrl(url, tps); break;
    case 7: emit signalAffichePlaylistEvent(1, playlist, loop); break;
    case 8: emit signalAffichePlaylistEvent(0, QString(), false); break;
    case 9: emit signalAfficheParCode(slide, 0); break;
    default: break;
    }
}

// Builds the name of a daily log from a date the server sent, or gives an empty string if it is
// not one. The form allows only digits and dashes, so no folder separator can enter the file name.
// The calendar test then refuses what merely looks right, such as day 30 in month 02.
QString Pravix::dailyLogName(const QString &prefix, const QString &date)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]{2}-[0-9]{2}-[0-9]{2}$"));
    if (!form.match(date).hasMatch() || !QDate::fromString(date, QStringLiteral("yy-MM-dd")).isValid())
        return QString();
    return prefix + date + QStringLiteral(".txt");
}

// Carries out a service command by its number. Known or not, the number is first passed on with
// its URL through signalSavToTcpSocket; the switch then does the part that belongs to this class.
// Numbers 5 to 8 have no branch here, so for them the signal is all that happens.
void Pravix::handleServiceCommand(const QJsonObject &data)
{
    const int sav = data.value(QStringLiteral("SAV")).toInt();
    const QString url = data.value(QStringLiteral("URL")).toString();
    const QString date = data.value(QStringLiteral("DATE")).toString();
    qDebug().noquote() << "WebSocket->command: SAV [data]=" + QString::number(sav) + " [url]=" + url;
    // The position is the command number: entry 0 is Start Error, entry 12 the event file. A new
    // text has to go in at its own number.
    static const QStringList texts = {
        "[WEBSOCKET SAV] Start Error", "[WEBSOCKET SAV] Stop Error", "[WEBSOCKET SAV] ScreenShot",
        "[WEBSOCKET SAV] Start Debug", "[WEBSOCKET SAV] Recept Debug File", "[WEBSOCKET SAV] Update System",
        "[WEBSOCKET SAV] Start VPN", "[WEBSOCKET SAV] Start TeamViewer", "[WEBSOCKET SAV] Stop TeamViewer",
        "[WEBSOCKET SAV] Reboot", "[WEBSOCKET SAV] Start Debug Live", "[WEBSOCKET SAV] Stop Debug Live",
        "[WEBSOCKET SAV] Recept Event File"};
    // Numbers outside 0 to 12 would index past the list and get the general text.
    if (m_webSocketConnected == 1) {
        if (sav >= 0 && sav < texts.size())
            logEvent(texts.at(sav) + " (" + QString::number(sav) + ")");
        else
            logEvent("[WEBSOCKET SAV] data=" + QString::number(sav));
    }
    emit signalSavToTcpSocket(sav, url);

    // Sends the log of the requested day; the type tells the server which log it is, 1 for debug
    // and 2 for events. The date is captured by reference, which holds because the lambda is used
    // only within this call.
    auto sendLog = [this, &date](int type, const QString &prefix) {
        const QString name = dailyLogName(prefix, date);
        if (name.isEmpty()) {
            // Only a date may follow the prefix: nothing else is read.
            qDebug().noquote() << "sendFile: refused date" << date;
            sendChannelMessage(QStringLiteral("DEBUG"),
                               {{QStringLiteral("DEBUG"), type},
                                {QStringLiteral("MESSAGE"), "ERROR READ FILE: " + prefix + date + ".txt"}});
            return;
        }
        sendFile(type, dataPath(name));
    };

    switch (sav) {
    case 0: m_errorReporting = true; break;
    case 1: m_errorReporting = false; break;
    case 2: captureForChannel(); break;
    case 3: {
        // The old debug logs go first: on a full disk they free the room.
        purgeDebugFiles();
        const QByteArray day = now().date().toString(QStringLiteral("dd/MM/yyyy")).toUtf8() + "\n";
        if (!replaceFileAtomically(dataPath(QStringLiteral("DebugActif.txt")), platformTextBytes(day)))
            qDebug().noquote() << "qERROR: DebugActif.txt write\n";
        // Emitted even if the marker file could not be written, so debugging starts now in either
        // case.
        emit signalActiveDebug();
        break;
    }
    case 4: sendLog(1, QStringLiteral("Qdebug-")); break;
    case 9: commandReboot(); break;
    case 10:
        emit signalActiveDebugLive();
        // From here readDebugFile runs at each tick until command 11 stops the timer.
        m_timerDebugFile->start();
        break;
    case 11:
        emit signaldesActiveDebugLive();
        m_timerDebugFile->stop();
        break;
    case 12: sendLog(2, QStringLiteral("QEvents-")); break;
    default: break;
    }
}

// Deletes the debug logs at the top of the data tree. The pattern spares the event logs, whose
// names begin with "QEvents-". A file that cannot be deleted is logged and the loop goes on.
void Pravix::purgeDebugFiles()
{
    const QString root = dataPath(QString());
    // An empty path would make QDir work in the current folder and delete matching files there.
    if (root.isEmpty())
        return;
    QDir dir(root);
    const QStringList names = dir.entryList({QStringLiteral("Qdebug*")}, QDir::Files);
    for (const QString &name : names) {
        if (dir.remove(name))
            qDebug().noquote() << "Fichier supprimé:" + name;
        else
            qDebug().noquote() << "Erreur lors de la suppression:" + name;
    }
}

// The last gate before the socket. The connection is tested here again because a message built on
// a worker may be ready only after the channel has dropped; it is then discarded.
void Pravix::sendEncoded(const QByteArray &encoded)
{
    if (m_webSocketConnected != 1 || !m_webSocket)
        return;
    m_webSocket->sendBinaryMessage(encoded);
}

// Returns false if the channel is down. True means that the message was handed to the socket, not
// that the server received it.
bool Pravix::sendChannelMessage(const QString &command, const QJsonObject &data)
{
    if (m_webSocketConnected != 1)
        return false;
    sendEncoded(encodeChannelText(compact(envelope(command, data))));
    return true;
}

// Runs build on a pool thread and sends its result from this object's thread, where the socket
// lives. The function must not touch members, so callers capture copies of what they need. Several
// messages may be in work at once, and they go out in the order they are finished.
void Pravix::sendBuiltLater(std::function<QByteArray()> build)
{
    auto *watcher = new QFutureWatcher<QByteArray>(this);
    connect(watcher, &QFutureWatcher<QByteArray>::finished, this, [this, watcher] {
        sendEncoded(watcher->result());
        watcher->deleteLater();
    });
    // Set after the connection above, so that even a very short job cannot finish unnoticed.
    watcher->setFuture(QtConcurrent::run(std::move(build)));
}

// Reads a log file as the text of a DEBUG message. On failure it returns an empty string and fills
// error, which must not be null here. An empty file also gives an empty string, so callers have to
// look at error.
QString Pravix::fileMessageText(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = "ERROR READ FILE: " + path;
        return QString();
    }
    const qint64 size = file.size();
    // The newest lines are at the end of a log, so a long file loses its beginning. The cut is
    // made by bytes and may fall inside a line.
    if (size > kChannelFileCap) {
        qDebug().noquote() << "sendFile:" << path << size << "bytes, only the last" << kChannelFileCap << "sent";
        file.seek(size - kChannelFileCap);
    }
    // Read once into memory: a file still being written is taken as it is now.
    QByteArray bytes = file.read(kChannelFileCap);
    if (file.error() != QFileDevice::NoError) {
        *error = "ERROR READ TMP FILE: " + path;
        return QString();
    }
    // Line ends are unified first, or a carriage return would stay in front of each replaced line
    // break.
    bytes.replace("\r\n", "\n");
    QString text = QString::fromUtf8(bytes);
    text.remove(QLatin1Char('"'));
    // A line break becomes the two characters backslash and n. The JSON writer then escapes that
    // backslash, so the receiver gets the two characters, not a line break.
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return text;
}

// Sends a log file without holding up this thread: reading and encrypting happen on a worker. With
// the channel down nothing is logged, read or sent.
void Pravix::sendFile(int typeFile, QString pathFile)
{
    if (m_webSocketConnected == 1) {
        logEvent(typeFile == 1   ? QStringLiteral("[WEBSOCKET DEBUG FILE]")
                 : typeFile == 2 ? QStringLiteral("[WEBSOCKET EVENT FILE]")
                                 : QStringLiteral("[WEBSOCKET FILE]"));
    }
    if (m_webSocketConnected != 1)
        return;
    sendBuiltLater([typeFile, pathFile] {
        QString error;
        QString text = fileMessageText(pathFile, &error);
        // The error text travels in place of the content, so the request gets an answer even when
        // the file cannot be read.
        if (!error.isEmpty()) {
            qDebug().noquote() << "ERROR sendFile: " + pathFile + " read\n";
            text = error;
        }
        return encodeChannelText(compact(envelope(
            QStringLiteral("DEBUG"), {{QStringLiteral("DEBUG"), typeFile}, {QStringLiteral("MESSAGE"), text}})));
    });
}

// Sends an image as base64 in a DEBUG message. What QImage can load is written anew as JPEG,
// whatever its format was; other files go out as they are, up to the cap. If the file cannot be
// opened, MESSAGE is empty but still sent.
void Pravix::sendImageFile(int typeFile, QString pathFile)
{
    // Copied for the log line, since the worker must not read the member; sendEncoded makes the
    // actual decision later.
    const int status = m_webSocketConnected;
    sendBuiltLater([typeFile, pathFile, status] {
        QByteArray bytes;
        QImage image(pathFile);
        qDebug().noquote() << "[sendImageFile] path=" << pathFile << " exists=" << QFileInfo::exists(pathFile)
                           << " QImage.isNull=" << image.isNull() << " size=" << image.size();
        if (!image.isNull()) {
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG");
        } else {
            QFile file(pathFile);
            if (file.open(QIODevice::ReadOnly)) {
                bytes = file.read(kChannelFileCap);
                qDebug().noquote() << "[sendImageFile] QImage null -> lecture brute :" << bytes.size() << "octets";
            } else {
                qDebug().noquote() << "[sendImageFile] ECHEC ouverture fichier :" + file.errorString();
            }
        }
        // Base64 makes four characters of three bytes, so 3,000 bytes of image become 4,000
        // characters.
        const QString message = QString::fromLatin1(bytes.toBase64());
        qDebug().noquote() << "[sendImageFile] encoded length=" << message.size() << " wsStatus=" << status;
        return encodeChannelText(compact(envelope(
            QStringLiteral("DEBUG"), {{QStringLiteral("DEBUG"), typeFile}, {QStringLiteral("MESSAGE"), message}})));
    });
}

void Pravix::slotFileImage(QString path)
{
    // Type 3 marks an image; 0 is live text, 1 the debug log and 2 the event log.
    sendImageFile(3, path);
}

// Sends a piece of live log as type 0. Line breaks are replaced as in fileMessageText, but
// quotation marks stay.
void Pravix::sendDebugLive(QString text)
{
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    if (m_webSocketConnected != 1)
        return;
    logEvent(QStringLiteral("[WEBSOCKET DEBUG LIVE]"));
    sendChannelMessage(QStringLiteral("DEBUG"), {{QStringLiteral("DEBUG"), 0}, {QStringLiteral("MESSAGE"), text}});
}

// Polls the source set by setLiveLogSource and forwards what it returns. No source or an empty
// text sends nothing, so quiet periods cause no traffic.
void Pravix::readDebugFile()
{
    const auto &source = liveLogSource();
    if (!source)
        return;
    const QString text = source();
    if (!text.isEmpty())
        sendDebugLive(text);
}

void Pravix::sendError(QString message)
{
    // Service commands 0 and 1 switch this on and off; while it is off, errors are dropped and not
    // kept for later.
    if (!m_errorReporting)
        return;
    sendChannelMessage(QStringLiteral("ERROR"), {{QStringLiteral("ERROR"), 1}, {QStringLiteral("MESSAGE"), message}});
}

// Reports the box and screen state, but only when one of them differs from the last report.
void Pravix::sendState()
{
    if (m_boxState == m_lastReportedState && m_boxPowerState == m_lastReportedScreen)
        return;
    // Recorded even when the channel is down. A change noted that way is not repeated by this
    // method, but authData carries both values at the next connection.
    m_lastReportedState = m_boxState;
    m_lastReportedScreen = m_boxPowerState;
    const QJsonObject data{{QStringLiteral("STATE"), m_boxState}, {QStringLiteral("SCREEN"), m_boxPowerState}};
    qDebug().noquote() << "Websocket->STATE:" + QString::fromUtf8(compact(envelope(QStringLiteral("STATE"), data)));
    if (m_webSocketConnected == 1) {
        logEvent("[WEBSOCKET ETAT] State=" + QString::number(m_boxState) + " Screen="
                 + QString::number(m_boxPowerState));
        sendChannelMessage(QStringLiteral("STATE"), data);
    }
}

// Answers player command 2 with the system details. The identifier file is optional: if it cannot
// be read, the field stays empty and the rest is still sent.
void Pravix::sendSystem()
{
    const QString path = dataPath(QStringLiteral("DATA/IDTEAMVIEWER.tarvo"));
    QString teamViewer;
    QFile file(path);
    // At most 4,096 bytes are read, which bounds the message whatever the file holds.
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        teamViewer = QString::fromUtf8(file.read(4096));
    else
        qDebug().noquote() << "qERROR: " + path + " read\n";
    const QJsonObject data{
        {QStringLiteral("RES"), QString::number(m_largeurPage) + QLatin1Char('x') + QString::number(m_hauteurPage)},
        {QStringLiteral("SYS"), GlobalSettings::getSystemBoard()},
        {QStringLiteral("VER"), QSysInfo::productVersion()},
        {QStringLiteral("BOX"), m_version},
        {QStringLiteral("USB"), m_sensor ? m_sensor->usb() : QString()},
        {QStringLiteral("IP"), m_ipAddress},
        {QStringLiteral("MAC"), m_MacAdress},
        {QStringLiteral("IDTEAMVIEWER"), teamViewer},
    };
    qDebug().noquote() << "Websocket->SYSTEM:" + QString::fromUtf8(compact(envelope(QStringLiteral("SYSTEM"), data)));
    if (m_webSocketConnected == 1) {
        logEvent(QStringLiteral("[WEBSOCKET SYSTEM]"));
        sendChannelMessage(QStringLiteral("SYSTEM"), data);
    }
}

// Answers player command 3 with the sensor readings and the connection speed. Without a sensor its
// fields are empty strings, so the message keeps the same keys.
void Pravix::sendHardware()
{
    const QJsonObject data{
        {QStringLiteral("TMP"), m_sensor ? m_sensor->temp() : QString()},
        {QStringLiteral("DSK"), m_sensor ? m_sensor->disk() : QString()},
        {QStringLiteral("CONNECTIONSPEED"), QString::number(m_vitesseFichier / 1000)},
        {QStringLiteral("RAM"), m_sensor ? m_sensor->ram() : QString()},
    };
    qDebug().noquote() << "Websocket->HARDWARE:"
                              + QString::fromUtf8(compact(envelope(QStringLiteral("HARDWARE"), data)));
    if (m_webSocketConnected == 1) {
        logEvent(QStringLiteral("[WEBSOCKET HARDWARE]"));
        sendChannelMessage(QStringLiteral("HARDWARE"), data);
    }
}
