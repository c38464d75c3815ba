/*
 * Checks Wi-Fi names, passwords and IPv4 text, writes the dhcpcd and wpa_supplicant configuration
 * from the stored settings, lists the networks in range and joins the chosen one. A scan runs as
 * an external program: its result fills m_availableNetworks, and picking an entry there sets
 * m_ssidName, which both the configuration writer and the join read. The join is a state machine
 * kept in indice_ConnexionWifi, advanced one step per call, while the process result arrives
 * separately through m_connexionFinished and m_connexionOutput. On success it goes on to a reboot;
 * on failure it stops and leaves the page open.
 */
#include "networkbackend.h"

#include "networkbackend_p.h"
#include "seams.h"
#include "systemfile.h"
#include "timerprocess.h"

#include <QDebug>
#include <QPasswordDigestor>
#include <QRegularExpression>
#include <QTimer>

namespace NetworkPrivate {

namespace {

// Covers the Unicode control category, so tab, carriage return, line feed and DEL all count. Names
// and passwords end up in a line-based configuration file, where a line break inside a value would
// start a new setting.
bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// Compares against ASCII ranges on purpose: QChar::isDigit() would also accept digits of other
// scripts, which are no hexadecimal digits in a configuration file.
bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

} // namespace

// The limit is 32 bytes of UTF-8, not 32 characters: 17 times "é" is 34 bytes and is refused. An
// empty name passes; checkConnexionWifi() takes it to mean that no network was chosen.
bool wifiNameAccepted(const QString &ssid)
{
    return !hasControlCharacter(ssid) && ssid.toUtf8().size() <= 32;
}

bool isRawPsk(const QString &password)
{
    if (password.size() != 64)
        return false;
    for (const QChar c : password)
        if (!isHexDigit(c))
            return false;
    return true;
}

// Three forms pass: empty for an open network, a passphrase of 8 to 63 bytes, or exactly 64
// hexadecimal digits. Length is counted in UTF-8 bytes, so "éééé" passes with its 8 bytes, while
// 64 times "z" fails because it is neither a short enough passphrase nor a key.
bool wifiPasswordAccepted(const QString &password)
{
    if (hasControlCharacter(password))
        return false;
    const qsizetype bytes = password.toUtf8().size();
    return bytes == 0 || (bytes >= 8 && bytes <= 63) || isRawPsk(password);
}

bool isDottedIpv4(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return false;
    for (int i = 1; i <= 4; ++i)
        if (match.captured(i).toInt() > 255)
            return false;
    return true;
}

} // namespace NetworkPrivate

using namespace NetworkPrivate;

namespace {

const QString kDhcpcdConf = QStringLiteral("/etc/dhcpcd.conf");
const QString kWpaConf = QStringLiteral("/etc/wpa_supplicant/wpa_supplicant.conf");
constexpr qsizetype kScanOutputCap = 256 * 1024;
constexpr int kScanTimeoutMs = 30000;
constexpr int kConnectTimeoutMs = 20000;

// Renamed into place: a crash never leaves a half-written system file.
bool writeSystemFile(const QString &absolutePath, const QByteArray &bytes, const char *written)
{
    // The path goes through Seams::systemPath() before any access, so both the write and the error
    // message use the mapped path rather than the constant.
    const QString path = Seams::systemPath(absolutePath);
    // Where only the file itself is writable, it is rewritten in place.
    if (!replaceSystemFile(path, bytes)) {
        qWarning().noquote() << "❌ Erreur: impossible d'écrire" << path;
        return false;
    }
    qDebug().noquote() << written;
    return true;
}

// wpa_supplicant takes a '#' that follows an unpaired double quote as the
// start of a comment, even inside the quoted value.
bool quotedFormMisread(const QString &value)
{
    // Wider than the misreading itself: any value holding both characters counts, whatever their
    // order or pairing. That costs nothing, since the unquoted forms chosen instead mean the same
    // to the supplicant.
    return value.contains(QLatin1Char('"')) && value.contains(QLatin1Char('#'));
}

} // namespace

QString NetworkBackend::maskToCidr(const QString &mask, bool *known)
{
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("255.255.255.0"), QStringLiteral("/24")},
        {QStringLiteral("255.255.0.0"), QStringLiteral("/16")},
        {QStringLiteral("255.0.0.0"), QStringLiteral("/8")},
        {QStringLiteral("255.255.255.128"), QStringLiteral("/25")},
        {QStringLiteral("255.255.255.192"), QStringLiteral("/26")},
        {QStringLiteral("255.255.255.224"), QStringLiteral("/27")},
        {QStringLiteral("255.255.255.240"), QStringLiteral("/28")},
        {QStringLiteral("255.255.255.248"), QStringLiteral("/29")},
        {QStringLiteral("255.255.255.252"), QStringLiteral("/30")},
    };
    for (const auto &[text, suffix] : table) {
        if (text == mask) {
            if (known)
                *known = true;
            return suffix;
        }
    }
    if (known)
        *known = false;
    return QStringLiteral("/24");
}

// Builds the whole file from the members and replaces the old one, so lines added to it by hand
// are lost. With automatic addressing, or an address of five characters or fewer, only the DHCP
// part is written.
bool NetworkBackend::writeDhcpcdConf()
{
    QString text;
    if (!m_ipAuto && m_ipAddress.size() > 5) {
        const QString suffix = maskToCidr(m_maskAddress);
        for (const char *interface : {"eth0", "wlan0"}) {
            text += QStringLiteral("interface ") + QLatin1String(interface) + QLatin1Char('\n');
            text += QStringLiteral("static ip_address=") + m_ipAddress + suffix + QLatin1Char('\n');
            text += QStringLiteral("static routers=") + m_gatewayAddress + QLatin1Char('\n');
            // The configured server comes first and the public resolver second, which leaves name
            // resolution a fallback when the first one does not answer.
            text += QStringLiteral("static domain_name_servers=") + m_dnsAddress + QStringLiteral(" 8.8.8.8\n");
            text += QLatin1Char('\n');
        }
    }
    text += QStringLiteral("# DHCP configuration\n"
                           "hostname\n"
                           "clientid\n"
                           "persistent\n"
                           "option rapid_commit\n"
                           "option domain_name_servers, domain_name, domain_search, host_name\n"
                           "option classless_static_routes\n"
                           "option ntp_servers\n"
                           "require dhcp_server_identifier\n"
                           "slaac private\n"
                           "nohook lookup-hostname\n");
    return writeSystemFile(kDhcpcdConf, text.toUtf8(), "✅ Fichier dhcpcd.conf écrit");
}

// The file holds a single network block, so each write forgets the network configured before.
// Name, hidden flag and password must be set in the members first.
bool NetworkBackend::writeWpaSupplicantConf()
{
    QString text = QStringLiteral("ctrl_interface=DIR=/var/run/wpa_supplicant GROUP=netdev\r\n"
                                  "update_config=1\r\n"
                                  "country=FR\r\n"
                                  "\r\n"
                                  "network={\r\n");
    // Written verbatim between quotes; a value the supplicant would misread
    // that way goes as the hexadecimal name, or as the key derived from the
    // passphrase (what wpa_passphrase computes).
    if (quotedFormMisread(m_ssidName))
        text += QStringLiteral("ssid=") + QString::fromLatin1(m_ssidName.toUtf8().toHex()) + QStringLiteral("\r\n");
    else
        text += QStringLiteral("ssid=\"") + m_ssidName + QStringLiteral("\"\r\n");
    // A hidden network does not announce its name, so the supplicant has to probe for it by name;
    // without this line it would not be found.
    if (m_ssidHidden)
        text += QStringLiteral("scan_ssid=1\r\n");
    // The order of these tests matters: empty means an open network, then a raw key is recognised
    // before the passphrase forms. Only what is left is written between quotes.
    if (m_wifiPasswordReal.isEmpty()) {
        text += QStringLiteral("key_mgmt=NONE\r\n");
    } else if (isRawPsk(m_wifiPasswordReal)) {
        // 64 hexadecimal digits are the key itself; quoted they would be
        // read as an over-long passphrase.
        text += QStringLiteral("psk=") + m_wifiPasswordReal + QStringLiteral("\r\n");
    } else if (quotedFormMisread(m_wifiPasswordReal)) {
        // The network name is the salt, so the key fits this name only and has to be derived again
        // when the name changes. The 32 bytes become 64 hexadecimal digits, the same unquoted form
        // as a raw key.
        const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(
            QCryptographicHash::Sha1, m_wifiPasswordReal.toUtf8(), m_ssidName.toUtf8(), 4096, 32);
        text += QStringLiteral("psk=") + QString::fromLatin1(key.toHex()) + QStringLiteral("\r\n");
    } else {
        text += QStringLiteral("psk=\"") + m_wifiPasswordReal + QStringLiteral("\"\r\n");
    }
    text += QStringLiteral("}\r\n");
    return writeSystemFile(kWpaConf, text.toUtf8(), "✅ Fichier wpa_supplicant.conf écrit");
}

// Starts a scan and returns at once; readResultConfigSSID() handles the output. The refresh button
// stays off in between, so a user cannot ask for a second scan on top of the first.
void NetworkBackend::refreshNetworks()
{
    qDebug().noquote() << "🔄 Rafraîchissement des réseaux WiFi";
    m_refreshButtonEnabled = false;
    emit refreshButtonEnabledChanged();

    LaunchOptions options;
    options.timeoutMs = kScanTimeoutMs;
    options.outputCap = kScanOutputCap;
    options.mergeChannels = false;
    bool started = false;
    // The two sources print different formats, a table with a header line here and "ESSID:" fields
    // from the other program. scanEntries() makes the same choice by board name, so both places
    // must change together.
    if (board() == QLatin1String("raspberry5"))
        started = m_processSsid->launch(QStringLiteral("sudo"),
                                        {QStringLiteral("nmcli"), QStringLiteral("-f"), QStringLiteral("SSID,SIGNAL"),
                                         QStringLiteral("dev"), QStringLiteral("wifi")},
                                        options);
    else
        started = m_processSsid->launch(kelvoHome() + QStringLiteral("/DATA/ssid_Search"), {}, options);
    // Without a running process no result will come to switch the button back on, so it is done
    // here. If a scan is still running, its own result does it.
    if (!started && !m_processSsid->isRunning()) {
        m_refreshButtonEnabled = true;
        emit refreshButtonEnabledChanged();
    }
}

// Turns pairs of escaped bytes into the character they encode in UTF-8. For "caf\xC3\xA9" the
// backslash is at 3 and the eight characters up to 11 become "é", giving "café". Decoding stops at
// the first backslash that does not open such a pair, and the rest stays as it was.
QString NetworkBackend::decodeHexEscapes(const QString &text)
{
    QString result = text;
    // An upper bound for the loop: each replacement uses up two backslashes, so the search
    // normally runs out first and ends it.
    const qsizetype passes = text.count(QLatin1Char('\\'));
    for (qsizetype pass = 0; pass < passes; ++pass) {
        const qsizetype at = result.indexOf(QLatin1Char('\\'));
        if (at < 0 || at + 8 > result.size() || result.at(at + 1) != QLatin1Char('x')
            || result.at(at + 5) != QLatin1Char('x'))
            break;
        bool ok1 = false;
        bool ok2 = false;
        const int first = result.mid(at + 2, 2).toInt(&ok1, 16);
        const int second = result.mid(at + 6, 2).toInt(&ok2, 16);
        if (!ok1 || !ok2)
            break;
        QByteArray bytes;
        bytes.append(char(first));
        bytes.append(char(second));
        result.replace(at, 8, QString::fromUtf8(bytes));
    }
    return result;
}

// parts tells the caller whether the output is worth showing. On the raspberry5 it needs at least
// one network; elsewhere any text left after cleaning is enough, so output without an "ESSID:"
// gives an empty list with parts true.
QStringList NetworkBackend::scanEntries(const QString &boardName, const QString &text, bool *parts)
{
    QStringList entries;
    if (parts)
        *parts = false;
    if (boardName == QLatin1String("raspberry5")) {
        // Anchored to the end of the line, so digits inside a name are left alone: "Box 5   72"
        // gives the signal 72 and the name "Box 5".
        static const QRegularExpression signal(QStringLiteral("(\\d+)\\s*$"));
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Starts at 1 because the first line holds the column titles.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QRegularExpressionMatch match = signal.match(lines.at(i));
            if (!match.hasMatch())
                continue;
            entries << lines.at(i).left(match.capturedStart()).trimmed() + QStringLiteral(" (Signal:")
                           + match.captured(1) + QStringLiteral("%)");
        }
        if (parts)
            *parts = !entries.isEmpty();
        return entries;
    }
    QString cleaned = text;
    cleaned.remove(QLatin1Char('"'));
    cleaned.remove(QLatin1Char('\r'));
    cleaned.remove(QLatin1Char('\n'));
    cleaned = decodeHexEscapes(cleaned);
    // With quotes and line breaks gone, the marker alone separates the names: "Cell ESSID:A
    // ESSID:B" splits into "Cell", "A" and "B". The loop below skips the first part, the text
    // before the first marker.
    const QStringList split = cleaned.split(QStringLiteral("ESSID:"), Qt::SkipEmptyParts);
    if (parts)
        *parts = !split.isEmpty();
    for (qsizetype i = 1; i < split.size(); ++i)
        entries << split.at(i).trimmed();
    return entries;
}

void NetworkBackend::readResultConfigSSID(const ProgramResult &result)
{
    // Done before any early return, otherwise a failed scan would leave the button off for good.
    m_refreshButtonEnabled = true;
    emit refreshButtonEnabledChanged();
    qDebug().noquote() << "RESULT SSIDA:";
    // An output cut by the cap or the time-out could end in half a name.
    if (!result.started || result.timedOut || result.truncated) {
        qWarning().noquote() << "NetworkBackend: Wi-Fi scan gave no usable list"
                             << (result.timedOut ? "(time-out)" : result.truncated ? "(output too long)" : "");
        return;
    }
    const QString text = QString::fromUtf8(result.output);
    qDebug().noquote() << "RESULT SSID:" << text;

    bool parts = false;
    const QStringList entries = scanEntries(board(), text, &parts);
    if (!parts)
        return;
    // Reached only with usable output, so a failed scan keeps the previous list on the page.
    // Duplicates are compared as whole entries: on the raspberry5 the signal is part of the text,
    // so one name seen at 72% and 60% stays twice.
    m_availableNetworks.clear();
    for (const QString &entry : entries)
        if (!m_availableNetworks.contains(entry))
            m_availableNetworks << entry;
    emit availableNetworksChanged();
}

// An index outside the list, such as -1 for no selection, is stored and announced but leaves
// m_ssidName as it was.
void NetworkBackend::updateNetworkIndex(int index)
{
    m_networkIndex = index;
    emit networkIndexChanged();
    if (index < 0 || index >= m_availableNetworks.size())
        return;
    QString name = m_availableNetworks.at(index);
    if (board() == QLatin1String("raspberry5")) {
        // Takes off the suffix that scanEntries() added, so "MyBox (Signal:72%)" becomes "MyBox"
        // again. The pattern has to follow any change of that format, or the join would use a
        // wrong name.
        static const QRegularExpression signal(QStringLiteral("\\(Signal:.*?%\\)"));
        name.remove(signal);
        name = name.trimmed();
    }
    m_ssidName = name;
    emit ssidNameChanged();
}

// Only stores the outcome; checkConnexionWifi() judges it on its next call in state 1, which keeps
// messages and state changes in one place.
void NetworkBackend::finishedConnexionWifi(const ProgramResult &result)
{
    m_connexionOutput = QString::fromLatin1(result.output);
    m_connexionFinished = true;
    qDebug().noquote() << "m_processConnexionWifi->readyOut: " + m_connexionOutput;
    qDebug().noquote() << "finishedConnexionWifi: " + QString::number(result.exitCode) + QLatin1Char('/')
                              + (result.crashed || result.timedOut ? QStringLiteral("CrashExit")
                                                                   : QStringLiteral("NormalExit"));
}

// Going back to 0 lets the next check start from the beginning.
void NetworkBackend::stopConnexionCheck()
{
    m_timerConnexionWifi->stop();
    m_connexionOutput.clear();
    indice_ConnexionWifi = 0;
}

// Makes one step per call and does not block. The usual path is 0, 1, 100, 101; a failed start or
// join leads to 110, and a board that does not join here goes from 0 straight to 100.
void NetworkBackend::checkConnexionWifi()
{
    qDebug().noquote() << "indice_ConnexionWifi=" << indice_ConnexionWifi;
    switch (indice_ConnexionWifi) {
    case 0: {
        // No network chosen (a box on its cable): nothing to join.
        if (board() != QLatin1String("raspberry5") || m_ssidName.isEmpty()) {
            indice_ConnexionWifi = 100;
            break;
        }
        // Cleared before the launch, so that a result left from an earlier attempt is not taken
        // for this one.
        m_connexionOutput.clear();
        m_connexionFinished = false;
        emit showMessage(tr("Connexion au wifi en cours... "), QStringLiteral("network"));
        // Name and password are arguments of their own: nothing in them
        // reaches a shell, and the password stays out of the log.
        QStringList arguments{QStringLiteral("nmcli"), QStringLiteral("dev"), QStringLiteral("wifi"),
                              QStringLiteral("connect"), m_ssidName};
        QString logged = QStringLiteral("sudo nmcli dev wifi connect ") + m_ssidName;
        // An open network gets no password argument at all, rather than an empty one.
        if (!m_wifiPasswordReal.isEmpty()) {
            arguments << QStringLiteral("password") << m_wifiPasswordReal;
            logged += QStringLiteral(" password ********");
        }
        qDebug().noquote() << "command=" + logged;
        LaunchOptions options;
        options.timeoutMs = kConnectTimeoutMs;
        options.outputCap = 64 * 1024;
        options.logArguments = false;
        if (!m_processConnexionWifi->launch(QStringLiteral("sudo"), arguments, options)) {
            emit showMessage(tr("Problème de connexion au wifi "), QStringLiteral("error"));
            indice_ConnexionWifi = 110;
            break;
        }
        // Same delay as the process time-out, as a second guard: state 1 ends even if no result
        // has been delivered by then.
        m_waitConnexion->start(kConnectTimeoutMs);
        indice_ConnexionWifi = 1;
        break;
    }
    // While there is neither a result nor an elapsed wait, the state stays 1 and the next call
    // looks again. Success needs the interface name in the output, as nmcli names the device it
    // activated.
    case 1:
        // Whatever ends the attempt other than a joined network (a refusal,
        // no Wi-Fi device, no answer in time) is a failure, and said so.
        if (m_connexionFinished && !m_connexionOutput.contains(QLatin1String("Connection activation failed"))
            && m_connexionOutput.contains(QLatin1String("wlan0"))) {
            emit showMessage(tr("Connexion au wifi réussi "), QStringLiteral("success"));
            indice_ConnexionWifi = 100;
        } else if (m_connexionFinished || m_waitConnexion->status() == 1) {
            qWarning().noquote() << "NetworkBackend: Wi-Fi connection failed:" << m_connexionOutput.trimmed();
            emit showMessage(tr("Problème de connexion au wifi "), QStringLiteral("error"));
            indice_ConnexionWifi = 110;
        }
        break;
    case 2:
        indice_ConnexionWifi = 100;
        break;
    case 100:
        emit showMessage(tr("Configuration sauvegardée."), QStringLiteral("info"));
        // The reboot has its own timer and no longer depends on this state machine. Moving on to
        // 101 at once matters: a second pass through this state would schedule a second reboot.
        QTimer::singleShot(3000, this, &NetworkBackend::reboot);
        m_waitConnexion->start(3000);
        indice_ConnexionWifi = 101;
        break;
    case 101:
        if (m_waitConnexion->status() == 1) {
            stopConnexionCheck();
            emit closeRequested();
        }
        break;
    case 110:
        // The failure stays on the page until the technician moves on; no
        // reboot into settings whose network could not be joined.
        stopConnexionCheck();
        break;
    // An unknown state ends the check and closes the page instead of leaving the timer running.
    default:
        stopConnexionCheck();
        emit closeRequested();
        break;
    }
}
