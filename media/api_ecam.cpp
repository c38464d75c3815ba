/*
 * Connects to a camera over TCP, asks it two questions in checksummed frames and publishes the
 * gender and age lists it reports. A usable port starts the step timer, and SequencesConnexion
 * then walks m_step through reading the address, connecting, sending 'G' and sending 'S'. Incoming
 * bytes take the other path: donneesRecues cuts frames out of m_buffer and handleFrame checks
 * them. The two paths meet in m_step, which a valid answer moves on between ticks, and in
 * m_connected, which the socket's slots set.
 */
#include "api_ecam.h"
#include "kvfile.h"

#include "datapath.h"
#include "kvfile.h"
#include "timerprocess.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>

namespace {

// ASCII control codes: STX opens a frame, ETX closes it, and NAK at the start of an answer marks a
// refused command.
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char NAK = 0x15;
constexpr int MaxEtxInBuffer = 200;

// Two digits hold 0 to 255 only: 5 gives "05" and 255 gives "FF". This is why frame refuses longer
// payloads.
QByteArray hex2(int value)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(2, '0');
}

// (256 - sum of the bytes) mod 256.
int checksum(const QByteArray &bytes)
{
    // The bytes are summed unsigned, since a signed char above 127 would count as negative. The
    // outer modulo turns 256 into 0 when the sum is a multiple of 256.
    int sum = 0;
    for (char c : bytes)
        sum += static_cast<unsigned char>(c);
    return (256 - sum % 256) % 256;
}

} // namespace

API_ECAM::API_ECAM(QObject *parent)
    : QObject(parent)
    , m_socket(new QTcpSocket(this))
    , m_wait(new TimerProcess(this))
{
    // Only configured here; setPort starts it.
    m_stepTimer.setInterval(100);
    connect(&m_stepTimer, &QTimer::timeout, this, &API_ECAM::SequencesConnexion);
}

API_ECAM::~API_ECAM() = default;

void API_ECAM::setIp(const QString &value)
{
    m_ip = value;
    emit ipChanged();
}

void API_ECAM::setPort(const QString &value)
{
    m_port = value;
    // An unset port is stored but neither signalled nor allowed to start the sequence. After the
    // sequence has given up, m_abandoned keeps a new port from starting it again.
    if (!isSetValue(value))
        return;
    if (!m_abandoned)
        m_stepTimer.start();
    emit portChanged();
}

void API_ECAM::setGender(const QStringList &value)
{
    m_gender = value;
    emit genderChanged();
}

void API_ECAM::setAge(const QStringList &value)
{
    m_age = value;
    emit ageChanged();
}

void API_ECAM::start()
{
}

// Layout: STX, command, two hex digits of length, payload, two hex digits of checksum, ETX. The
// checksum covers everything before it, STX included. For 'G' without payload the sum is 2 + 71 +
// 48 + 48 = 169, so the checksum is 87 and the frame reads STX "G0057" ETX. An empty result means
// the payload is too long.
QByteArray API_ECAM::frame(char command, const QByteArray &payload)
{
    if (payload.size() > 255)
        return QByteArray();
    QByteArray bytes;
    bytes += STX;
    bytes += command;
    bytes += hex2(int(payload.size()));
    bytes += payload;
    bytes += hex2(checksum(bytes));
    bytes += ETX;
    return bytes;
}

void API_ECAM::Connexion(const QString &HostAddress, ushort port)
{
    // Retries reuse the same socket, so the signals are wired once; wiring them again would run
    // each slot several times per event.
    if (!m_socketWired) {
        m_socketWired = true;
        connect(m_socket, &QTcpSocket::readyRead, this, &API_ECAM::donneesRecues);
        connect(m_socket, &QTcpSocket::connected, this, &API_ECAM::connecte);
        connect(m_socket, &QTcpSocket::disconnected, this, &API_ECAM::deconnecte);
        connect(m_socket, &QTcpSocket::errorOccurred, this, &API_ECAM::erreurSocket);
    }
    // Ends the previous attempt, and the buffer is emptied with it so that half a frame from the
    // old connection is not joined to the new stream.
    m_socket->abort();
    m_buffer.clear();
    m_socket->connectToHost(HostAddress, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    qDebug() << "Tentative de connexion en cours...";
    qDebug().noquote() << "Adresse IP:" + HostAddress + " Port:" + QString::number(port);
}

void API_ECAM::communication(char Commande, QByteArray *Data)
{
    QByteArray payload = Data ? *Data : QByteArray();
    // Cut before framing, because Envoyer also stops at the first zero byte: a zero inside the
    // payload would cost the frame its checksum and ETX.
    const qsizetype zero = payload.indexOf('\0');
    if (zero >= 0)
        payload.truncate(zero);
    QByteArray bytes = frame(Commande, payload);
    if (bytes.isEmpty()) {
        qDebug() << "ERR007: La taille du tableau à envoyer dépasse 255 valeurs";
        return;
    }
    Envoyer(&bytes);
}

void API_ECAM::Envoyer(QByteArray *EnvoiTab)
{
    if (!EnvoiTab)
        return;
    const qsizetype zero = EnvoiTab->indexOf('\0');
    m_socket->write(zero >= 0 ? EnvoiTab->left(zero) : *EnvoiTab);
}

void API_ECAM::connecte()
{
    // Only raises the flag; step 2 of the sequence sees it at its next tick.
    if (m_connected)
        return;
    m_connected = true;
    qDebug() << "Connexion réussie !";
}

void API_ECAM::deconnecte()
{
    m_connected = false;
    qDebug() << "ERR001: Déconnecté du serveur </em>";
}

void API_ECAM::erreurSocket(QAbstractSocket::SocketError erreur)
{
    m_connected = false;
    const QString red = QStringLiteral("<em><font color=\"red\">");
    QString text;
    switch (erreur) {
    case QAbstractSocket::ConnectionRefusedError:
        text = red + QStringLiteral("ERR003: le serveur a refusé la connexion. (Vérifiez l'IP et le port).</em>");
        break;
    case QAbstractSocket::RemoteHostClosedError:
        text = red + QStringLiteral("ERR004: le serveur a coupé la connexion.</em>");
        break;
    case QAbstractSocket::HostNotFoundError:
        text = red + QStringLiteral("ERR002: le serveur n'a pas pu être trouvé. (Vérifiez l'IP et le port).</em>");
        break;
    case QAbstractSocket::NetworkError:
        text = red + QStringLiteral("ERR005: Problème sur le réseau. (Vérifier les câbles).</em>");
        break;
    case QAbstractSocket::UnknownSocketError:
        text = red + QStringLiteral("ERR005: Problème sur le réseau. (Vérifier les câbles).</em> ") + red
            + QStringLiteral("ERR006: Erreur non connue.</em>");
        break;
    default:
        text = red + QStringLiteral("ERR00X: ") + m_socket->errorString() + QStringLiteral("</em>");
        break;
    }
    qDebug().noquote() << text;
}

void API_ECAM::donneesRecues()
{
    if (m_socket->bytesAvailable() < 1)
        return;
    m_buffer += m_socket->readAll();
    // A backlog of more than 200 frame ends is discarded whole instead of being worked through.
    if (m_buffer.count(ETX) > MaxEtxInBuffer) {
        m_buffer.clear();
        return;
    }

    // Complete frames are collected first and handled after the loop, so slots reached through
    // handleFrame's signals cannot change m_buffer while it is being cut. A frame still without
    // its ETX stays for the next read.
    QList<QByteArray> frames;
    for (;;) {
        // Bytes before the first STX belong to no frame: a stray ETX there
        // would otherwise hold back every later frame.
        const qsizetype stx = m_buffer.indexOf(STX);
        if (stx < 0) {
            m_buffer.clear();
            break;
        }
        m_buffer.remove(0, stx);
        const qsizetype etx = m_buffer.indexOf(ETX);
        if (etx < 0)
            break;
        // A frame cut short by a new STX is dropped with what came before.
        const qsizetype start = m_buffer.lastIndexOf(STX, etx);
        // The body is kept without STX and ETX. From STX "A0" STX "G0057" ETX only "G0057" is
        // taken.
        frames << m_buffer.mid(start + 1, etx - start - 1);
        m_buffer.remove(0, etx + 1);
    }
    // What remains here is a started frame without an end; the limit keeps it from growing for
    // ever.
    if (m_buffer.size() > MaxBufferBytes) {
        qDebug() << "camera: no frame end in" << m_buffer.size() << "bytes, dropped";
        m_buffer.clear();
    }
    for (const QByteArray &f : std::as_const(frames))
        handleFrame(f);
}

void API_ECAM::handleFrame(const QByteArray &body)
{
    qDebug() << "Trame recue:" << body;
    // Checked before the length, as a refusal need not have the layout of a normal answer.
    if (body.startsWith(NAK)) {
        qDebug() << "ERR009: la commande envoyée est non valide.";
        return;
    }
    bool lengthOk = false;
    // Five bytes are the minimum: command, two of length, two of checksum. "G0057" therefore has
    // to declare length 0.
    const int length = body.size() >= 5 ? body.mid(1, 2).toInt(&lengthOk, 16) : -1;
    if (!lengthOk || length != body.size() - 5) {
        qDebug() << "ERR010: la taille du message n'est pas correct.";
        return;
    }
    bool sumOk = false;
    const int sum = body.right(2).toInt(&sumOk, 16);
    // STX was cut off with the frame but counts in the checksum, so it is put back in front.
    if (!sumOk || sum != checksum(STX + body.left(body.size() - 2))) {
        qDebug() << "ERR011: le Checksum du message n'est pas correct.";
        return;
    }
    const QByteArray payload = body.mid(3, length);
    switch (body.at(0)) {
    case 'G': {
        // The answer has fixed columns, 106 bytes in all. Columns beyond the end of a shorter
        // payload come out cut or empty, and the values are only logged.
        const auto field = [&](int offset, int width) {
            return QString::fromLatin1(payload.mid(offset, width));
        };
        qDebug().noquote() << "      Date et Heure:"
                           << QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy-hh:mm:ss"));
        qDebug().noquote() << "             Marque:" << field(20, 20);
        qDebug().noquote() << "             Modèle:" << field(40, 20);
        qDebug().noquote() << "        N° de série:" << field(60, 10);
        qDebug().noquote() << "            Version:" << field(0, 20);
        qDebug().noquote() << "Date de fabrication:" << field(70, 10);
        qDebug().noquote() << "         Mode Carte:" << field(80, 6);
        qDebug().noquote() << "           Ip Carte:" << field(86, 15);
        qDebug().noquote() << "         Port Carte:" << field(101, 5);
        // Only an answer that is waited for moves the sequence on.
        if (m_step == 5)
            m_step = 6;
        break;
    }
    case 'S':
        if (m_step == 12)
            m_step = 13;
        break;
    case 'A': {
        // Four leading bytes are skipped, then each person takes three: one for gender, two for
        // age. A length of 10 gives (10 - 4) / 3 = 2 people, and "M25F31" after the first four
        // bytes gives M, F and 25, 31. With nobody reported the previous lists stay.
        const int people = (length - 4) / 3;
        if (people <= 0)
            break;
        QStringList genders;
        QStringList ages;
        for (int i = 0; i < people; ++i) {
            const QByteArray group = payload.mid(4 + 3 * i, 3);
            genders << QString::fromLatin1(group.left(1));
            ages << QString::fromLatin1(group.mid(1, 2));
        }
        // Both lists are replaced before either signal, so a slot on genderChanged already reads
        // ages that match by index.
        m_gender = genders;
        m_age = ages;
        emit genderChanged();
        emit ageChanged();
        break;
    }
    default:
        break;
    }
}

void API_ECAM::SequencesConnexion()
{
    qDebug().noquote() << QTime::currentTime().toString(QStringLiteral("hh:mm:ss")) + "-->"
                       << "EtapesConnexion Camera:" << m_step;
    switch (m_step) {
    case 0: {
        const QString file = QStringLiteral("DATA/ECAM.txt");
        // Without the file or a usable address the timer stops with the step still 0, so a later
        // setPort begins again from here.
        if (!QFileInfo::exists(dataPath(file))) {
            m_stepTimer.stop();
            break;
        }
        const QString address = getParam(QStringLiteral("IpCamera"), file);
        if (!isSetValue(address)) {
            m_stepTimer.stop();
            break;
        }
        setIp(address);
        m_retries = 0;
        m_step = 1;
        break;
    }
    case 1:
        m_wait->start(m_waitMs);
        Connexion(m_ip, static_cast<ushort>(m_port.toUInt()));
        m_step = 2;
        break;
    case 2:
        // An expired wait leads back to step 1, at most twice. The connection test comes last on
        // purpose: it overrides a retry or a give-up chosen in the same tick.
        if (m_wait->status() == 1 && m_retries < 2) {
            ++m_retries;
            m_step = 1;
        } else if (m_retries >= 2) {
            m_step = 100;
        }
        if (m_connected) {
            m_retries = 0;
            m_ready = true;
            emit readyChanged();
            m_step = 3;
        }
        break;
    case 3:
    case 10:
        // The wait is started one step before the question is sent, so it is running when step 5
        // or 12 looks at it.
        m_wait->start(m_waitMs);
        m_step += 1;
        break;
    case 4:
        qDebug() << "----- Informations de la CPU ------";
        communication('G', nullptr);
        m_step = 5;
        break;
    case 11:
        qDebug() << "----- Start sampling------";
        communication('S', nullptr);
        m_step = 12;
        break;
    case 5:
    case 12:
        // Going back two steps, 5 to 3 or 12 to 10, restarts the wait and sends the question
        // again. A valid answer leaves this step through handleFrame, not here.
        if (m_wait->status() == 1 && m_retries < 2) {
            ++m_retries;
            m_step -= 2;
        } else if (m_retries >= 2) {
            m_step = 110;
        }
        break;
    case 6:
        // The second question gets its own two retries.
        m_retries = 0;
        m_step = 10;
        break;
    case 13:
        m_retries = 0;
        // The sequence is done and the step stays 13. 'A' frames keep arriving through the
        // socket's signal, which does not need this timer.
        m_stepTimer.stop();
        break;
    case 100:
        qDebug() << "Connexion abandonnée!!!";
        m_step = 101;
        break;
    case 110:
        qDebug() << "Communication abandonnée!!!";
        m_step = 111;
        break;
    case 101:
    case 111:
        // Set before the step returns to 0, so that setPort does not start the sequence over.
        m_abandoned = true;
        m_stepTimer.stop();
        m_step = 0;
        break;
    default:
        break;
    }
}
