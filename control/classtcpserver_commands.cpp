// The letters of the maintenance protocol: queries answered from memory and
// the settings files, settings writes, reset and reboot, live control.

#include "classtcpserver.h"

#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "paramstore.h"
#include "slideclock.h"
#include "storebatch.h"
#include "tcpframe.h"

#include <QDebug>
#include <QFile>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QTcpSocket>

#include <charconv>

namespace {

// These paths are relative. Direct file calls in this file pass them through dataPath(), while
// getParam() and StoreBatch take them as they stand. The two .tarvo files are written with
// setParamCrypt() and the .txt files with setParam(), so a key has to be written with the call
// that matches its file.
const QString kBoxStore = QStringLiteral("DATA/BOX.tarvo");
const QString kNetwork = QStringLiteral("DATA/NETWORK.txt");
const QString kScreen = QStringLiteral("DATA/SCREEN.txt");
const QString kEcam = QStringLiteral("DATA/ECAM.txt");
const QString kMaker = QStringLiteral("MAKER.tarvo");

// One fixed-width field of a reply: `width` bytes whatever the characters
// of the value, so that no stored value moves a later column or makes the
// reply too long to send.
void w(QByteArray &out, const QString &value, int width)
{
    TcpFrame::appendField(out, value, width);
}

// A list entry sent unchanged, as far as a frame can carry it.
QByteArray entryPayload(const QString &entry, const char *log)
{
    // The cut is noticed by comparing byte counts, not characters, because the frame limit is in
    // bytes: an accented letter takes two of them in UTF-8.
    QByteArray bytes = TcpFrame::fitUtf8(entry, TcpFrame::kMaxPayload);
    if (bytes.size() < entry.toUtf8().size())
        qDebug().noquote() << QLatin1String(log) + QStringLiteral(" entrée raccourcie à %1 octets").arg(bytes.size());
    return bytes;
}

// Bytes `from`..`to` of a request, decoded.
QString field(const QByteArray &payload, int from, int to)
{
    // Both ends are inclusive, so 10..29 is 20 bytes. mid() clips at the end of the payload: a
    // request that stops early gives a shorter or empty field, not an error.
    return QString::fromUtf8(payload.mid(from, to - from + 1));
}

// A decimal number with spaces around it; anything else reads 0.
qint64 number(const QByteArray &payload, int from, int to)
{
    bool ok = false;
    // Missing bytes, blanks, stray letters and values too large for 64 bits all end in 0, so
    // callers cannot tell "absent" from "0". A minus sign is accepted, which is why callers that
    // need an index guard against negatives themselves.
    const qint64 value = payload.mid(from, to - from + 1).trimmed().toLongLong(&ok, 10);
    return ok ? value : 0;
}

// A settings field as it goes into a key/value file: one line whatever the
// peer sent (control characters become spaces), white space simplified.
QString settingsField(const QByteArray &payload, int from, int to)
{
    // Replacing comes before simplified(), which then drops the padding of the fixed-width field
    // and merges inner runs of spaces: "a", line feed, "b", three spaces becomes "a b". A line
    // break left in the value would start a new line in the key/value file.
    QString text = field(payload, from, to);
    for (QChar &c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    return text.simplified();
}

// A peer's free text as it goes into the log: control characters shown as "?".
QString printable(const QByteArray &payload)
{
    // Line feeds are replaced too, so text sent by a peer cannot start a log line of its own. The
    // result is for logging; handlers work on the raw payload.
    QString text = QString::fromUtf8(payload);
    for (QChar &c : text) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F))
            c = QLatin1Char('?');
    }
    return text;
}

// Status fields, written straight into the reply (it is asked for often).
void appendNumber(QByteArray &out, int value, int width = 0)
{
    // Sixteen bytes hold any 32-bit int, sign included (11 characters at most). to_chars() writes
    // no terminating zero, so the length comes from the end pointer. The width is a minimum: 7
    // with width 3 gives "007", while a longer number is written in full.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (qsizetype n = end - digits; n < width; ++n)
        out += '0';
    out.append(digits, end - digits);
}

// Playlist and slide indexes: two digits from 0 to 99, else "-1".
void appendTwoDigits(QByteArray &out, int value)
{
    // The result is two characters in either branch: 7 gives "07", and both -3 and 100 give "-1".
    if (value >= 0 && value <= 99)
        appendNumber(out, value, 2);
    else
        out += "-1";
}

// Unlike appendTwoDigits(), this keeps values above 99: 7 gives "07", 120 gives "120", and -1
// stays "-1" because it is written without padding.
void appendIndex(QByteArray &out, int value)
{
    appendNumber(out, value, value == -1 ? 0 : 2);
}

// Opening for writing would empty an existing file, so the existence check has to come first. True
// means the file is there, whether it was just created or not; a new one is left empty.
bool createIfMissing(const QString &relative, const QString &successLine)
{
    const QString path = dataPath(relative);
    if (QFile::exists(path))
        return true;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    qDebug().noquote() << successLine;
    return true;
}

} // namespace

void classTcpServer::processFrames(QByteArrayView line)
{
    runFrames(TcpFrame::decode(line), 0);
}

// Runs the frames of a block from `from` on, then reports its error. When the
// turn has run out, the rest waits with the asking client for its next turn
// (false).
bool classTcpServer::runFrames(const TcpFrame::Block &block, qsizetype from)
{
    // The index is relative to the whole block, so a resumed run passes the saved position and
    // frames before it are not run twice.
    for (qsizetype i = from; i < block.frames.size(); ++i) {
        // Without an asker there is nobody to reply to, so the remaining frames are dropped. The
        // error of the block is still reported below.
        if (!m_asker)
            break;
        // The test skips the first frame of each run, so every turn makes progress even when its
        // time is already used up. Resumed at 3, frame 3 runs whatever the clock says, and the
        // deadline counts from frame 4 on.
        if (i > from && m_turn.hasExpired()) {
            const auto client = m_clients.find(m_asker);
            if (client == m_clients.end())
                break;
            // The block is kept together with the index of the first frame not yet run, before the
            // resume is queued. Returning here leaves the block's error unreported; the run that
            // reaches the end reports it, so it comes after the frames that preceded it and once.
            client->pending = block;
            client->next = i;
            resumeLater(m_asker);
            return false;
        }
        const QByteArray &frame = block.frames.at(i);
        // Byte 0 is the command letter and the payload starts at byte 3. All offsets used by the
        // handlers count from there, not from the start of the frame.
        runCommand(frame.at(0), frame.mid(3));
    }
    if (block.error == TcpFrame::NoError)
        return true;
    if (block.error == TcpFrame::BadLength) {
        qDebug() << "TramesRecues=" << block.taken;
        qDebug().noquote() << TcpFrame::plainText(block.error) + QStringLiteral(" Taille reçu=")
                                  + QString::number(block.receivedLength) + QStringLiteral(" Taille calculé=")
                                  + QString::number(block.declaredLength);
    } else {
        qDebug().noquote() << TcpFrame::plainText(block.error);
    }
    // A framing error is told to the program through this signal; no frame goes back to the peer
    // from here.
    emit SignalMessage(TcpFrame::redText(block.error));
    return true;
}

// Runs one request to its end before the next frame of the block is looked at. Handlers answer
// through sendFrame() or writeToCurrent(), which reach the current asker, so a handler that
// returns without calling them leaves the client without an answer. That silence is how a failed
// settings write is told.
void classTcpServer::runCommand(char letter, const QByteArray &payload)
{
    // Live control of the player is served only in a remote-control mode.
    static const QByteArray gated("KYRZQ");
    // The mode is compared as text: an empty mode, "0" and "1" sort before "2" and block these
    // letters, while "2" and "3" let them through. A blocked request gets no reply.
    if (gated.contains(letter) && GlobalSettings::getTelecommande().compare(QLatin1String("2")) < 0)
        return;

    switch (letter) {
    case 'G': getInformation(); break;
    case 'H': getInformation2(); break;
    case 'I': getParameters(); break;
    case 'J': getParameters2(); break;
    case 'K': setSynchro(payload); break;
    case 'L': getStatusOlfactif(); break;
    case 'S': setParameters(payload); break;
    case 'T': setParameters2(payload); break;
    case 'U': setSystem(payload); break;
    case 'V':
        qDebug().noquote() << "classTcpServer-->ResetSystem";
        // The result of the removal is not looked at, so a box without this file answers and
        // reboots all the same. As in the other rebooting requests, the reply is sent before
        // slotReboot() is called.
        QFile::remove(dataPath(kBoxStore));
        sendFrame('V', {});
        slotReboot();
        break;
    case 'W':
        qDebug().noquote() << "classTcpServer-->ActiveDebug";
        QFile::remove(dataPath(QStringLiteral("DebugActif.txt")));
        sendFrame('W', {});
        slotReboot();
        break;
    case 'X':
        qDebug().noquote() << "classTcpServer-->ActiveReboot";
        sendFrame('X', {});
        slotReboot();
        break;
    case 'A': nextEntry('A', m_bluetoothMessages, m_indexBluetooth, "classTcpServer-->TestConnexion:"); break;
    case 'B': getPlaylistName(); break;
    case 'C': getSlide(payload); break;
    case 'E': nextEntry('E', m_ssidList, m_indexSsid, "classTcpServer-->GetSsid:"); break;
    case 'F': getSavRequest(); break;
    case 'D': getStatus(); break;
    case 'Y':
    case 'R': setPlaylistSlide(letter, payload); break;
    case 'Z': setActions(payload); break;
    case 'Q': setNfcCode(payload); break;
    case 'O': {
        // Three bytes at most are read, so the value fits an int. It is passed on without a range
        // check, and an empty payload means volume 0.
        const int volume = int(number(payload, 0, 2));
        qDebug().noquote() << "classTcpServer-->Music volume =" << volume;
        emit signalActionsMusicVolume(volume);
        sendFrame('O', {});
        break;
    }
    case 'P': {
        const long position = long(number(payload, 0, 9));
        qDebug().noquote() << "classTcpServer-->Music position =" << position;
        emit signalActionsMusicPosition(position);
        sendFrame('P', {});
        break;
    }
    case 'M': serviceMessage(payload); break;
    default: break; // unknown letters get no reply
    }
}

void classTcpServer::getInformation()
{
    // The store is loaded on each request, before the first getValue(), so the reply is built from
    // what this load put in memory.
    m_boxStore.loadParamCrypt(kBoxStore, {QStringLiteral("ALL")}, 0);
    QByteArray payload;
    w(payload, m_boxStore.getValue(QStringLiteral("NUMEROSERIE")), 10);
    w(payload, m_boxStore.getValue(QStringLiteral("ACCOUNT")), 20);
    w(payload, m_boxStore.getValue(QStringLiteral("MARQUE")), 20);
    w(payload, m_boxStore.getValue(QStringLiteral("MODELE")), 20);
    w(payload, m_boxStore.getValue(QStringLiteral("VERSION")), 10);
    w(payload, m_boxStore.getValue(QStringLiteral("CODE AGENCE")), 10);
    w(payload, m_boxStore.getValue(QStringLiteral("SHORTCODE")), 10);
    w(payload, GlobalSettings::getNomCompteAssociation(), 40);
    w(payload, GlobalSettings::getNomDeDomaine(), 40);
    // A name that does not fit its field ends in "..." to show it was cut.
    const QString player = GlobalSettings::getNomPlayer();
    // The fields before this one fill 180 bytes. A name of 40 bytes or more is cut to at most 37
    // and gets three dots, so even one of exactly 40 is shown as cut. The size is measured in
    // UTF-8 bytes because the columns are.
    if (player.toUtf8().size() >= 40)
        payload += TcpFrame::fitUtf8(player, 37) + "...";
    else
        payload += player.toUtf8();
    // The name takes at most 40 bytes, so the count cannot be negative: a 12-byte name makes 192
    // bytes and gets 28 spaces. This puts the mode at offset 220 whatever the name.
    payload.append(220 - payload.size(), ' ');
    // The remote-control mode closes the reply unpadded (one character).
    payload += TcpFrame::fitUtf8(GlobalSettings::getTelecommande(), TcpFrame::kMaxPayload - payload.size());
    qDebug().noquote() << QStringLiteral("classTcpServer-->GetInformation:") + QString::fromUtf8(payload);
    sendFrame('G', payload);
}

void classTcpServer::getInformation2()
{
    // The last running, non-loopback interface with a routable IPv4 address.
    QString address;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsRunning) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol
                && !ip.toString().startsWith(QLatin1String("169.254."))) {
                address = ip.toString();
                qDebug().noquote() << address;
                // This leaves the address loop but not the interface loop. The first suitable
                // address of an interface is taken, and a later interface that has one replaces
                // it.
                break;
            }
        }
    }
    QString mac;
    QString netmask;
    // A second pass finds the interface that owns the chosen address. Collecting MAC and netmask
    // here keeps the three values from the same interface. With no address found, all three stay
    // empty and their columns go out blank.
    for (const QNetworkInterface &iface : interfaces) {
        qDebug().noquote() << QStringLiteral("Interface: ") + iface.hardwareAddress() + QLatin1Char('\n');
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (!address.isEmpty() && entry.ip().toString() == address) {
                mac = iface.hardwareAddress();
                netmask = entry.netmask().toString();
            }
        }
    }
    qDebug().noquote() << QStringLiteral("Localhost name: ") + QHostInfo::localHostName();
    qDebug().noquote() << QStringLiteral("IP = ") + address;
    qDebug().noquote() << QStringLiteral("MAC = ") + mac;
    qDebug().noquote() << QStringLiteral("Netmask = ") + netmask;

    QByteArray payload;
    w(payload, GlobalSettings::getSystemBoard(), 20);
    w(payload, address, 20);
    w(payload, mac, 20);
    w(payload, netmask, 20);
    w(payload, getParam(QStringLiteral("IpCamera"), kEcam, 0), 20);
    w(payload, GlobalSettings::getNomDeDomaineProduction(), 40);
    w(payload, GlobalSettings::getWebSocket(), 40);
    qDebug().noquote() << QStringLiteral("classTcpServer-->GetInformation2:") + QString::fromUtf8(payload);
    sendFrame('H', payload);
}

// The five columns (10, 20, 20, 20, 20 bytes) have the order and offsets that setParameters()
// reads, so a client can edit this 90-byte payload and send it back under 'S'. Change both methods
// together.
void classTcpServer::getParameters()
{
    QByteArray payload;
    w(payload, getParam(QStringLiteral("IP_MODE"), kNetwork, 0), 10);
    w(payload, getParam(QStringLiteral("ADRESS_IP"), kNetwork, 0), 20);
    w(payload, getParam(QStringLiteral("ADRESS_MASK"), kNetwork, 0), 20);
    w(payload, getParam(QStringLiteral("ADRESS_GATEWAY"), kNetwork, 0), 20);
    w(payload, getParam(QStringLiteral("ADRESS_DNS"), kNetwork, 0), 20);
    qDebug().noquote() << QStringLiteral("classTcpServer-->GetParameters:") + QString::fromUtf8(payload);
    sendFrame('I', payload);
}

void classTcpServer::getParameters2()
{
    // The check comes before any setting is read, and a refused request ends without the 'J' reply
    // being built.
    if (refuseRemote("J"))
        return;
    QByteArray payload;
    // The columns of 5, 50, 100, 5, 10 and 10 bytes make 180, the layout setParameters2() expects.
    // A width changed here has to change in its offsets too.
    w(payload, getParam(QStringLiteral("SSIDCACHE"), kNetwork, 0), 5);
    w(payload, getParam(QStringLiteral("#011#"), kNetwork, 0), 50);
    w(payload, getParam(QStringLiteral("#012#"), kNetwork, 0), 100);
    w(payload, getParam(QStringLiteral("#300#"), kScreen, 0), 5);
    w(payload, getParam(QStringLiteral("#LARGEUR#"), kScreen, 0), 10);
    w(payload, getParam(QStringLiteral("#HAUTEUR#"), kScreen, 0), 10);
    qDebug().noquote() << QStringLiteral("classTcpServer-->GetParameters2:") + QString::fromUtf8(payload);
    sendFrame('J', payload);
}

void classTcpServer::getStatusOlfactif()
{
    // The answer shows the diffuser's previous status; this request asks
    // for the next one.
    emit signalStatusOlfactif();
    QByteArray payload;
    w(payload, m_capsuleId, 20);
    w(payload, m_fragranceId, 20);
    w(payload, m_fragranceName, 40);
    w(payload, m_current, 4);
    w(payload, m_end, 4);
    qDebug().noquote() << QStringLiteral("classTcpServer-->GetStatusOlfactif:") + QString::fromUtf8(payload);
    sendFrame('L', payload);
}

// Each request moves one step through the list. Two entries take three requests (first, second,
// "END"), and the fourth starts over. An empty list answers "END" at once, and so does a list that
// has become shorter than the cursor. The cursor is a member of the server, so connections share
// one position.
void classTcpServer::nextEntry(char letter, const QStringList &list, int &cursor, const char *log)
{
    QByteArray payload;
    if (cursor >= 0 && cursor < list.size()) {
        payload = entryPayload(list.at(cursor), log);
        ++cursor;
    } else {
        payload = "END";
        cursor = 0;
    }
    qDebug().noquote() << QLatin1String(log) + QString::fromUtf8(payload);
    sendFrame(letter, payload);
}

void classTcpServer::getPlaylistName()
{
    // Asking for a name restarts the slide walk, and getSlide() restarts the name walk in turn.
    // The walks therefore cannot be interleaved: after B, C, the next B returns the first playlist
    // again. A client reads all the names first, then the slides.
    m_indexSlide = 0;
    QByteArray payload;
    if (m_indexPlaylist >= 0 && m_indexPlaylist < m_playlistNames.size()) {
        const QString name = m_playlistNames.at(m_indexPlaylist);
        // The priority list may be shorter than the name list. The name then takes the space of
        // both columns, so the payload is 60 bytes either way.
        if (m_indexPlaylist < m_playlistPriorities.size()) {
            w(payload, name, 50);
            w(payload, m_playlistPriorities.at(m_indexPlaylist), 10);
        } else {
            w(payload, name, 60);
        }
        ++m_indexPlaylist;
    } else {
        payload = "END";
        m_indexPlaylist = 0;
    }
    qDebug().noquote() << QStringLiteral("classTcpServer-->GetPlaylistName:") + QString::fromUtf8(payload);
    sendFrame('B', payload);
}

void classTcpServer::getSlide(const QByteArray &payload)
{
    m_indexPlaylist = 0;
    // The playlist number selects the list but does not touch m_indexSlide. A client that switches
    // to another playlist before reaching "END" continues there at the same slide position, not at
    // the first slide.
    const qint64 playlist = number(payload, 0, 1);
    static const QStringList none;
    // The shared empty list gives both branches an object that outlives the statement, so the
    // reference binds without copying the slides. An unknown playlist then goes through
    // nextEntry() as an empty list, which answers "END" and resets the cursor.
    const QStringList &slides =
        playlist >= 0 && playlist < m_playlistSlides.size() ? m_playlistSlides.at(int(playlist)) : none;
    nextEntry('C', slides, m_indexSlide, "classTcpServer-->GetSlide:");
}

void classTcpServer::getSavRequest()
{
    if (refuseRemote("F"))
        return;
    // The code takes two characters so that the URL starts at offset 2 in every reply: "-1" fills
    // them, 0 becomes "0 ".
    const QString payload = QString::number(m_savCode).leftJustified(2, QLatin1Char(' ')) + m_savUrl;
    sendFrame('F', payload.toUtf8());
    // A request is reported once; then the code tells the channel state again.
    m_savCode = m_channelCode;
    m_savUrl.clear();
}

void classTcpServer::getStatus()
{
    // The live position of screen 1's slide: a peer compares it with its
    // own, so it must not be the one the slide started with.
    if (const int live = SlideClock::position(1); live >= 0)
        m_status.tempsEcoule = live;
    // The flag is copied before it is cleared, because the reply is built afterwards and still has
    // to carry '1'. The next poll carries '0' unless the flag is set again in between.
    const bool update = m_status.miseAJour;
    if (update) {
        qDebug().noquote() << "Demande d'une mise à jour au clients connectés!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!=" << 1;
        emit signalActionsMusicVolume(100);
        m_status.miseAJour = false;
    } else if (!m_statusFrame.isEmpty() && m_statusSent == m_status) {
        // Everything the frame shows comes from m_status, so equal status means equal bytes and
        // building can be skipped. The empty check covers the time before the first answer and the
        // poll that follows an update.
        writeToCurrent(m_statusFrame, true);
        return;
    }
    const TcpBoxStatus &s = m_status;
    QByteArray payload;
    payload.reserve(48);
    // With values in their usual ranges the payload is 38 characters: 1 for the flag, 2 + 2 for
    // the indexes, 8 for the time, three single digits, 3 + 3 + 3 for the levels, then 2 + 2 + 8 +
    // 1 for the music. A volume of 80 goes out as "080".
    payload += update ? '1' : '0';
    appendTwoDigits(payload, s.numeroPlaylist);
    appendIndex(payload, s.numeroAffiche);
    appendNumber(payload, s.tempsEcoule, 8);
    appendNumber(payload, s.playpause);
    appendNumber(payload, s.etatVeille);
    appendNumber(payload, s.etatParfum);
    appendNumber(payload, s.volume, 3);
    appendNumber(payload, s.parfum, 3);
    appendNumber(payload, s.lumino, 3);
    appendTwoDigits(payload, s.musicPlaylist);
    appendIndex(payload, s.musicAffiche);
    appendNumber(payload, s.musicTempsEcoule, 8);
    appendNumber(payload, s.musicPlaypause);
    const QByteArray frame = TcpFrame::build('D', payload);
    if (update) {
        // A frame that announces an update must not be kept, or later polls would repeat the
        // announcement. Clearing the cache makes the next poll build a fresh one.
        m_statusFrame.clear();
    } else {
        m_statusFrame = frame;
        m_statusSent = m_status;
    }
    // A status leaves as its position was read: a LAN master takes the
    // answer's arrival for that moment.
    writeToCurrent(frame, true);
}

void classTcpServer::setParameters(const QByteArray &payload)
{
    const QString logged = QStringLiteral("S") + printable(payload);
    // A payload below 90 bytes holds no complete set: the file is created if it is missing, no key
    // is written, and the request is still acknowledged and signalled. For a full payload the
    // commit creates the file.
    if (payload.size() < 90)
        createIfMissing(kNetwork, QStringLiteral("Create NETWORK.txt Success!"));
    qDebug().noquote() << QStringLiteral("classTcpServer-->SetParameters:") + logged;
    if (payload.size() >= 90) {
        qDebug().noquote() << QStringLiteral("SetParameters=") + logged;
        // The five keys land together, or the file stays as it was.
        StoreBatch batch;
        batch.setParam(kNetwork, QStringLiteral("IP_MODE"), settingsField(payload, 0, 9));
        batch.setParam(kNetwork, QStringLiteral("ADRESS_IP"), settingsField(payload, 10, 29));
        batch.setParam(kNetwork, QStringLiteral("ADRESS_MASK"), settingsField(payload, 30, 49));
        batch.setParam(kNetwork, QStringLiteral("ADRESS_GATEWAY"), settingsField(payload, 50, 69));
        batch.setParam(kNetwork, QStringLiteral("ADRESS_DNS"), settingsField(payload, 70, 89));
        // This has to be asked before commit(); afterwards the file exists and the answer would be
        // lost.
        const bool creating = batch.creates(kNetwork);
        if (!batch.commit()) {
            // No reply: the client sees the write was not made.
            qWarning().noquote() << "classTcpServer-->SetParameters: NETWORK.txt not written, no reply";
            return;
        }
        if (creating)
            qDebug().noquote() << "Create NETWORK.txt Success!";
    }
    // The acknowledgement comes before the signal, so it does not wait for the work of connected
    // slots. setParameters2() keeps the same order.
    sendFrame('S', {});
    emit signalSaveNetworkConfig();
}

void classTcpServer::setParameters2(const QByteArray &payload)
{
    const QString logged = QStringLiteral("T") + printable(payload);
    qDebug().noquote() << QStringLiteral("classTcpServer-->SetParameters2:") + logged;
    // A shorter payload writes nothing but is still acknowledged and signalled, so the 'T' reply
    // alone does not prove that settings were stored.
    if (payload.size() >= 180) {
        qDebug().noquote() << QStringLiteral("SetParameters=") + logged;
        // Network and screen files change both or neither.
        StoreBatch batch;
        batch.setParam(kNetwork, QStringLiteral("SSIDCACHE"), settingsField(payload, 0, 4));
        batch.setParam(kNetwork, QStringLiteral("#011#"), settingsField(payload, 5, 54));
        batch.setParam(kNetwork, QStringLiteral("#012#"), settingsField(payload, 55, 154));
        batch.setParam(kScreen, QStringLiteral("#300#"), settingsField(payload, 155, 159));
        batch.setParam(kScreen, QStringLiteral("#LARGEUR#"), settingsField(payload, 160, 169));
        batch.setParam(kScreen, QStringLiteral("#HAUTEUR#"), settingsField(payload, 170, 179));
        if (!batch.commit()) {
            qWarning().noquote() << "classTcpServer-->SetParameters2: NETWORK.txt and SCREEN.txt not written, no reply";
            return;
        }
    }
    sendFrame('T', {});
    emit signalSaveNetworkConfig();
}

void classTcpServer::setSystem(const QByteArray &payload)
{
    if (refuseRemote("U"))
        return;
    const QString logged = QStringLiteral("U") + printable(payload);
    qDebug().noquote() << QStringLiteral("classTcpServer-->SetSystem:") + logged;
    // Below 90 bytes nothing is stored, yet the reply and the reboot still follow. The early
    // return further down is for a failed write alone.
    if (payload.size() >= 90) {
        qDebug().noquote() << QStringLiteral("SetSystem=") + logged;
        // Identity, server and camera land together: a box must never
        // reboot to a new server under its old identity.
        StoreBatch batch;
        batch.setParamCrypt(kBoxStore, QStringLiteral("NUMEROSERIE"), settingsField(payload, 0, 9));
        batch.setParamCrypt(kBoxStore, QStringLiteral("ACCOUNT"), settingsField(payload, 10, 29));
        // One field of the request feeds three keys, so the three domain names are the same after
        // this request.
        const QString base = settingsField(payload, 30, 69);
        batch.setParamCrypt(kMaker, QStringLiteral("NOMDEDOMAINE"), base);
        batch.setParamCrypt(kMaker, QStringLiteral("NOMDEDOMAINEDATETIME"), base);
        batch.setParamCrypt(kMaker, QStringLiteral("NOMDEDOMAINEPRODUCTION"), base);
        batch.setParam(kEcam, QStringLiteral("IpCamera"), settingsField(payload, 70, 89));
        batch.setParamCrypt(kMaker, QStringLiteral("WEBSOCKET"), settingsField(payload, 90, 129));
        const bool creatingEcam = batch.creates(kEcam);
        if (!batch.commit()) {
            // No reply and no reboot: nothing was changed.
            qWarning().noquote() << "classTcpServer-->SetSystem: BOX.tarvo, MAKER.tarvo and ECAM.txt not written, "
                                    "no reply, no reboot";
            return;
        }
        if (creatingEcam)
            qDebug().noquote() << "Create Success!";
    }
    sendFrame('U', {});
    slotReboot();
}

void classTcpServer::setSynchro(const QByteArray &payload)
{
    qDebug().noquote() << QStringLiteral("classTcpServer-->SetSynchro:") + QStringLiteral("K") + printable(payload);
    // The minimum counts raw bytes before trimming. "-1" followed by two spaces is accepted and
    // asks for a plain synchro, while a bare "-1" is acknowledged and otherwise ignored. "12345"
    // is passed on as position 12345, and text that is no number as position 0.
    if (payload.size() >= 4) {
        // Masters send millisecond positions of five digits and more: the
        // whole payload is the position.
        const QByteArray text = payload.trimmed();
        qDebug().noquote() << QStringLiteral("classTcpServer-->SetSynchro: position=") + printable(text);
        bool ok = false;
        const int position = text.toInt(&ok, 10);
        if (ok && position == -1)
            emit signalSynchro();
        else {
            // The slide timer that applies it counts the time from here on.
            SlideClock::noteCorrection();
            emit signalVideoSynchro(ok ? position : 0);
        }
    }
    sendFrame('K', {});
}

void classTcpServer::setPlaylistSlide(char letter, const QByteArray &payload)
{
    // One digit of command, two of playlist, two of slide: "10307" is command 1, playlist 3, slide
    // 7. A negative number is raised to 0, so no negative index reaches the signals.
    const int command = qMax<qint64>(0, number(payload, 0, 0));
    const int playlist = qMax<qint64>(0, number(payload, 1, 2));
    const int slide = qMax<qint64>(0, number(payload, 3, 4));
    if (letter == 'Y') {
        qDebug().noquote() << "classTcpServer-->      Commande=" << command;
        qDebug().noquote() << "classTcpServer-->PlaylistNumber=" << playlist;
        qDebug().noquote() << "classTcpServer-->   SlideNumber=" << slide;
        // The player takes a playing jump to the slide it already shows as
        // done; the peers' correction must restart that slide on every box,
        // so it goes through the paused form first, which always jumps.
        if ((command & 0x01) != 0 && playlist == m_status.numeroPlaylist && slide == m_status.numeroAffiche)
            emit signalPlaylistSlide(command & ~0x01, playlist, slide);
        emit signalPlaylistSlide(command, playlist, slide);
    } else {
        emit signalPlaylistSlideMusic(command, playlist, slide);
        qDebug().noquote() << "classTcpServer-->      MusicCommande=" << command;
        qDebug().noquote() << "classTcpServer-->MusicPlaylistNumber=" << playlist;
        qDebug().noquote() << "classTcpServer-->   MusicSlideNumber=" << slide;
    }
    sendFrame(letter, {});
}

void classTcpServer::setActions(const QByteArray &payload)
{
    // The values go into m_status before the signal, so the next status request reports them
    // without waiting for the player, and the changed status makes getStatus() rebuild its frame.
    // "11080000050" reads as 1, 1, volume 80, parfum 0, lumino 50. Fields missing from a short
    // payload become 0, not "unchanged".
    m_status.etatVeille = int(number(payload, 0, 0));
    m_status.etatParfum = int(number(payload, 1, 1));
    m_status.volume = int(number(payload, 2, 4));
    m_status.parfum = int(number(payload, 5, 7));
    m_status.lumino = int(number(payload, 8, 10));
    qDebug().noquote() << "classTcpServer-->Etat de la veille =" << m_status.etatVeille;
    qDebug().noquote() << "classTcpServer-->Etat du parfum =" << m_status.etatParfum;
    qDebug().noquote() << "classTcpServer-->volume =" << m_status.volume;
    qDebug().noquote() << "classTcpServer-->parfum =" << m_status.parfum;
    qDebug().noquote() << "classTcpServer-->lumino =" << m_status.lumino;
    emit signalActions(m_status.etatVeille, m_status.etatParfum, m_status.volume, m_status.parfum,
                       m_status.lumino);
    sendFrame('Z', {});
}

void classTcpServer::setNfcCode(const QByteArray &payload)
{
    // The code is at most 20 bytes. Removing spaces takes out the padding and also any space
    // inside the code. The signal gets this text as it is; printable() is applied to the logged
    // copy.
    QString code = field(payload, 0, 19);
    code.remove(QLatin1Char(' '));
    emit signalNfcCode(code, 2000);
    qDebug().noquote() << QStringLiteral("classTcpServer-->NfcCode=") + printable(code.toUtf8());
    sendFrame('Q', {});
}

void classTcpServer::serviceMessage(const QByteArray &payload)
{
    // The message has no effect beyond this log entry, and the reply confirms that it was
    // received.
    qDebug().noquote() << QStringLiteral("🔧HALVEK🔧-->") + printable(payload);
    sendFrame('M', {});
}
