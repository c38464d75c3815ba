#include "halvek.h"

#include "controller.h"
#include "globalsettings.h"
#include "tcpframe.h"
#include "tcpsocketclient.h"
#include "timerprocess.h"

#include <QDebug>
#include <QHostAddress>
#include <QTimer>

namespace {

// Steps of the link machine.
enum LinkStep {
    Start = 0,
    Open = 1,
    AwaitConnection = 2,
    IdentityRequest = 3,
    AwaitIdentity = 4,
    Poll = 5,
    AwaitPoll = 6,
    Stopped = 110,
};

constexpr int kMaxRetries = 5;
constexpr int kMaxIdentityTries = 3;
// Letter, length digits and the identity fields up to the server's URL, in bytes.
constexpr int kIdentityLength = 183;

// A field of a fixed-width reply, blanks trimmed and inner runs reduced. The
// main program lays the fields out by bytes of the UTF-8 text.
QString replyField(const QByteArray &frame, int from, int length)
{
    return TcpFrame::field(frame, from, length).simplified();
}

} // namespace

bool Halvek::linkRunning() const
{
    return linkTimer->isActive();
}

void Halvek::startLink()
{
    m_linkStep = Start;
    linkTimer->start();
}

void Halvek::openMainProgramLink()
{
    // Only one client is ever open: the previous one is unwired first, so a
    // late signal of a closed connection cannot touch the new one.
    dropLinkClient();
    // An error belongs to the client that had it.
    m_linkError.clear();

    qDebug().noquote() << "Going to create client";
    m_client = new tcpSocketClient(this, tcpSocketClient::Flavour::ServiceProgram);
    qDebug().noquote() << "Connecting...";
    connect(m_client, &tcpSocketClient::messageReceived, this, &Halvek::showMessage);
    connect(m_client, &tcpSocketClient::disconnected, this, &Halvek::clientDisconnected);
    connect(m_client, qOverload<QString>(&tcpSocketClient::connected), this, &Halvek::connected);
    connect(m_client, &tcpSocketClient::socketErrorOccurred, this, &Halvek::reactOnSocketError);
    connect(this, &Halvek::sendMessage, m_client, &tcpSocketClient::sendMessage);

    qDebug().noquote() << QStringLiteral("Start client à l'adresse:") + m_linkAddress;
    m_client->connectToHost(QHostAddress(m_linkAddress), m_linkPort);
    qDebug().noquote() << "clients[0]=" << m_client;
}

void Halvek::dropLinkClient()
{
    if (!m_client)
        return;
    m_client->disconnect(this);
    disconnect(this, &Halvek::sendMessage, m_client, nullptr);
    // Possibly inside one of its own signals: released once that returns.
    m_client->deleteLater();
    m_client = nullptr;
}

void Halvek::slotProcessConnexion()
{
    switch (m_linkStep) {
    case Start:
        m_linkConnected = false;
        m_linkAddress = QStringLiteral("127.0.0.1");
        qDebug().noquote() << QStringLiteral("Connexion à l'adresse (") + m_linkAddress + QStringLiteral(") en cours");
        m_linkError.clear();
        linkTimer->setInterval(linkMs(1000));
        m_lastSavCode = -2;
        m_linkDelay->start(linkMs(1000));
        m_linkRetries = 0;
        m_identityTries = 0;
        m_linkStep = Open;
        break;
    case Open:
        if (m_linkDelay->status() != 1)
            break;
        m_linkDelay->start(linkMs(10000));
        openMainProgramLink();
        m_linkStep = AwaitConnection;
        break;
    case AwaitConnection:
        if (m_linkConnected) {
            qDebug().noquote() << QStringLiteral("Connecté avec ") + m_linkAddress;
            m_identityTries = 0;
            m_linkStep = IdentityRequest;
        } else if (m_linkDelay->status() == 1) {
            linkLost();
        } else if (m_linkError.isEmpty()) {
            // Still connecting (a busy main program accepts late): wait for
            // the connection, an error or the end of the delay.
        } else if (m_linkRetries >= kMaxRetries) {
            linkLost();
        } else {
            m_linkDelay->start(linkMs(5000));
            ++m_linkRetries;
            m_linkStep = Open;
        }
        break;
    case IdentityRequest:
        linkTimer->setInterval(10);
        m_lastFrame.clear();
        emit sendMessage('G', QString());
        m_linkDelay->start(linkMs(5000));
        m_linkStep = AwaitIdentity;
        break;
    case AwaitIdentity:
        if (m_lastFrame.isEmpty()) {
            if (m_linkDelay->status() != 1) {
                if (!m_linkError.isEmpty())
                    m_linkStep = Stopped;
            } else if (++m_identityTries >= kMaxIdentityTries) {
                linkLost();
            } else {
                m_linkStep = IdentityRequest;
            }
            break;
        }
        if (m_lastFrame.startsWith(QLatin1Char('G')))
            readLinkIdentity();
        m_linkStep = Poll;
        break;
    case Poll:
        linkTimer->setInterval(linkMs(3000));
        m_lastFrame.clear();
        emit sendMessage('F', QString());
        m_linkDelay->start(linkMs(120000));
        m_linkStep = AwaitPoll;
        break;
    case AwaitPoll:
        if (m_lastFrame.isEmpty()) {
            if (m_linkDelay->status() != 1) {
                if (!m_linkError.isEmpty())
                    m_linkStep = Stopped;
            } else {
                m_linkStep = Start;
            }
            break;
        }
        if (m_lastFrame.startsWith(QLatin1Char('F')))
            actOnServiceRequest();
        m_linkStep = Poll;
        break;
    default:
        // A socket error while a reply was awaited: begin again with a new
        // client rather than stop, so a hang is still seen.
        m_linkStep = Start;
        break;
    }
}

void Halvek::linkLost()
{
    m_linkStep = Start;
    linkTimer->stop();
    // The main program is about to be stopped: its connection closing must
    // not start the link again while the restart runs (its end does that).
    dropLinkClient();
    ++m_countLinkRestart;
    startRestart();
}

void Halvek::showMessage(QString sender, QString message)
{
    Q_UNUSED(sender);
    decodeFrames(message.toUtf8());
}

void Halvek::decodeFrames(const QByteArray &bytes)
{
    const TcpFrame::Block block = TcpFrame::decode(bytes);
    for (const QByteArray &frame : block.frames) {
        m_lastFrame = QString::fromUtf8(frame);
        emit signalReception(m_lastFrame);
    }
    if (block.error != TcpFrame::NoError)
        qDebug().noquote() << TcpFrame::plainText(block.error);
}

void Halvek::connected(QString name)
{
    qDebug().noquote() << QStringLiteral("Joined with %1.\n").arg(name);
    m_linkConnected = true;
}

void Halvek::clientDisconnected()
{
    qDebug().noquote() << "Client disconnected!!!";
    m_linkStep = Start;
    linkTimer->start();
    dropLinkClient();
    m_linkConnected = false;
}

void Halvek::reactOnSocketError(QString error)
{
    qDebug().noquote() << error;
    m_linkError = error;
}

void Halvek::readLinkIdentity()
{
    // A reply cut short would blank the server and the brand the transfers use.
    const QByteArray frame = m_lastFrame.toUtf8();
    if (frame.size() < kIdentityLength) {
        qDebug().noquote() << QStringLiteral("Identité incomplète reçue (%1 octets), ignorée").arg(frame.size());
        return;
    }
    // The main program answered: its restarts so far were not in a row.
    m_countLinkRestart = 0;

    m_serial = replyField(frame, 3, 10);
    emit signalSerialNumber(m_serial);
    m_account = replyField(frame, 13, 20);
    emit signalNomCompte(m_account);
    qDebug().noquote() << QStringLiteral("Numéro de série:") + m_serial + QStringLiteral("         Compte:") + m_account;

    const QString brand = replyField(frame, 33, 20);
    qDebug().noquote() << QStringLiteral("         Marque:") + brand;
    const QString model = replyField(frame, 53, 20);
    qDebug().noquote() << QStringLiteral("         Modèle:") + model;
    qDebug().noquote() << QStringLiteral("        Version:") + replyField(frame, 73, 10);

    m_domainServer = replyField(frame, 143, 40);
    qDebug().noquote() << QStringLiteral("        Domaine:") + m_domainServer;
    emit signalDomaineServeur(m_domainServer);

    // The transfer thread reads these while they change.
    GlobalSettings::setReportedIdentity(brand, model, m_domainServer);
    m_uploadBase = GlobalSettings::getNomDeDomaine() + QStringLiteral("kelvo/");
    emit m_controller->signalInfo(m_uploadBase, m_dirDownload, m_marque, m_model, m_account, m_serial);
}

void Halvek::actOnServiceRequest()
{
    bool readable = false;
    const int code = m_lastFrame.mid(3, 2).trimmed().toInt(&readable);
    if (!readable) {
        qDebug().noquote() << QStringLiteral("Serveur WebSocket savCmd illisible: ") + m_lastFrame.mid(3, 2).toHtmlEscaped();
        return;
    }
    if (m_consoleVisible)
        qDebug().noquote() << QStringLiteral("Serveur WebSocket savCmd=") + QString::number(code);
    if (code == m_lastSavCode)
        return;
    m_lastSavCode = code;
    const QString url = m_lastFrame.mid(5);

    if (code == -1) {
        qDebug().noquote() << QStringLiteral("Serveur WebSocket Dumaro déconnecté!!!");
        m_linkConnected = false;
        return;
    }
    m_linkConnected = true;
    qDebug().noquote() << QStringLiteral("Serveur WebSocket Dumaro connecté.");
    // writeMailbox drops CR and LF: the URL cannot add a key of its own.
    switch (code) {
    case 5:
        queueMailboxCommand(QStringLiteral("MAJ"));
        writeMailbox(QStringLiteral("#201#"), url);
        break;
    case 6:
        queueMailboxCommand(QStringLiteral("STARTVPN"));
        break;
    case 7:
        queueMailboxCommand(QStringLiteral("STARTTEAMVIEWER"));
        break;
    case 8:
        queueMailboxCommand(QStringLiteral("STOPTEAMVIEWER"));
        break;
    case 9:
        queueMailboxCommand(QStringLiteral("REBOOT"));
        break;
    default:
        break;
    }
}
