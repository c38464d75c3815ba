/*
 * Drives the box from power-on to its idle state through GuideUpdate, a state machine that handles
 * one value of Indice_guide per timer tick. It loads the identity and the network addresses, shows
 * and logs them, checks the connection and the account, then opens the player page and settles in
 * the idle hub. Longer jobs such as obtaining a serial or pairing have machines of their own:
 * handOff stops the guide while one runs, and it resumes in the state given at the end. The
 * identity state must come first, because folders, serial and addresses used by the later states
 * are filled there. It can also run again, after a new serial or without a connection.
 */
#include "pravix.h"

#include "controller.h"
#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "logs.h"
#include "paramstore.h"
#include "programlauncher.h"
#include "seams.h"

#include <QDebug>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QSslSocket>
#include <QSysInfo>
#include <QTimer>

#include <cstdlib>

namespace {

const QString kNull = QStringLiteral("NULL");

// The store can hold the word NULL for a missing value, so both forms count as unset.
bool isUnset(const QString &value)
{
    return value.isEmpty() || value == QLatin1String("NULL");
}

// Six significant digits without trailing zeros: 1920.0 gives "1920" and 1707.5 stays "1707.5".
QString number6(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

// The data root replaces /home/KELVO when one is set. The relative part must not begin with a
// slash, as one is added here.
QString Pravix::homePath(const QString &relative)
{
    const QString base = Seams::dataRoot().isEmpty() ? QStringLiteral("/home/KELVO") : Seams::dataRoot();
    return base + QLatin1Char('/') + relative;
}

// Restarts the timer, so the next tick comes a full interval from now. The interval then holds for
// later start() calls without an argument.
void Pravix::setGuideInterval(int ms)
{
    m_timerGuideUpdate->start(ms);
}

// Stops the guide so that it and the helper do not run at the same time. The helper's own step
// counter is not touched: callers set it to 0 first. Indice_guide keeps its value until the
// helper's end sets a new one.
void Pravix::handOff(QTimer *helper)
{
    m_timerGuideUpdate->stop();
    m_timerCommandRemote->stop();
    helper->start();
}

// Counterpart of handOff. The state is set before the guide starts again, so its first tick
// already runs the new one.
void Pravix::handBack(QTimer *helper, int state)
{
    helper->stop();
    Indice_guide = state;
    m_timerGuideUpdate->start();
    m_timerCommandRemote->start();
}

// One tick of the guide. The usual path is 80 to 86, then 0 to 3, then 90 and the idle hub at 91;
// 100, 101, 200, 201 and 300 lead back to 90. A state that has to wait returns with Indice_guide
// unchanged and is run again at the next tick.
void Pravix::GuideUpdate()
{
    // Read once, so the states of this tick that use these members work with the same time.
    m_dateTimeNow = now();
    m_timeNow = m_dateTimeNow.time();
    ++m_TimerGeneral;

    // Logged on a change of state only; a waiting state would otherwise fill the log at each tick.
    if (Indice_guide != m_lastLoggedState) {
        qDebug().noquote() << m_timeNow.toString(QStringLiteral("hh:mm:ss-->")) + QStringLiteral("Indice_guide:")
                                  + QString::number(Indice_guide) + QStringLiteral(" m_TimerGeneral:")
                                  + QString::number(m_TimerGeneral) + QStringLiteral(" m_TimerMAJCheck:")
                                  + QString::number(m_TimerMAJCheck) + QStringLiteral(" m_indic_Connect_ok")
                                  + QString::number(m_indic_Connect_ok);
        m_lastLoggedState = Indice_guide;
    }

    assign(m_dateTime, m_dateTimeNow.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")), &Pravix::dateTimeChanged);

    // The bar follows ticks, not real progress: tick 1 shows 3, tick 16 shows 51 and tick 31 shows
    // 100. The 32nd would give 103 and is capped at 100.
    if (m_progressTicks < 32) {
        ++m_progressTicks;
        const int percent = qMin(100, int(m_progressTicks / 31.0 * 100));
        if (percent != m_loadingProgress) {
            m_loadingProgress = percent;
            emit loadingProgressChanged();
        }
        qDebug().noquote() << "indicePourcent=" << m_loadingProgress;
    }

    switch (Indice_guide) {
    case 80: stateIdentity(); return;
    case 81:
        if (!checkProxyPac())
            return;
        // Other brands stop a running video here. LUMBRA keeps it until state 3, when the player
        // page has had its three seconds.
        if (m_marque != QLatin1String("LUMBRA"))
            stopVideoProcess();
        Indice_guide = 82;
        return;
    case 82: stateBanner(); return;
    case 83:
        // The connection check has steps of its own and must begin at the first one each time the
        // guide gets here.
        indice_verifConnexion = 0;
        Indice_guide = 84;
        return;
    case 84: stateConnectivity(); return;
    case 85: stateShortCodeWait(); return;
    case 86:
        // A start-up that runs again finds the daemon of the first one.
        if (m_marque == QLatin1String("LUMBRA") && CmdTovand->state() == QProcess::NotRunning)
            ProgramLauncher::start(CmdTovand, homePath(QStringLiteral("tovand")), {QStringLiteral("5345")});
        Indice_guide = 0;
        return;
    case 0:
        // Without a seed std::rand would give the same draw at each start. The serial passed with
        // it sets boxes apart even when their draws agree.
        std::srand(unsigned(QTime::currentTime().msec()));
        m_nextSearchTime = nextUpdateSearchTime(m_timeNow.toString(QStringLiteral("hhmm")), m_serial, std::rand());
        Indice_guide = 1;
        return;
    case 1: Indice_guide = 2; return;
    case 2: statePlayerPage(); return;
    case 3:
        // Waits for the three seconds that statePlayerPage started.
        if (m_timeoutGeneral.status() != 1)
            return;
        if (m_marque == QLatin1String("LUMBRA"))
            stopVideoProcess();
        Indice_guide = 90;
        return;
    case 201: Indice_guide = 90; return;
    // Common way into the idle hub: it ends a content check still under way and clears the
    // counters, so that the hub starts afresh.
    case 90:
        if (m_checkUnderWay)
            endContentCheck();
        Indice_guide = 91;
        m_waitTicks = 0;
        indice_Command = 0;
        return;
    case 91: stateIdleHub(); return;
    case 100:
        // Makes state 101 run five seconds later; that state then reloads the power times and sets
        // the one-second tick again.
        setGuideInterval(5000);
        Indice_guide = 101;
        return;
    case 101:
        Indice_guide = 90;
        loadPowerTime();
        setGuideInterval(1000);
        m_timerCommandRemote->start();
        return;
    case 200:
        m_commandWord = QStringLiteral("NO");
        Indice_guide = 201;
        return;
    // Reports status 100 and marks the command as done, then takes the same five-second path
    // through state 101.
    case 300:
        setGuideInterval(5000);
        emit signalStatus(100);
        m_commandWord = QStringLiteral("DONE");
        Indice_guide = 101;
        return;
    // Holding state: ticks go on, but the guide stays here until Indice_guide is changed from
    // elsewhere.
    case 700: return;
    default:
        break;
    }
    // States not listed above are offered to the power sequence first, then to the content states.
    // A number that neither takes is logged and sent to 90, so the guide does not stall on it.
    if (stepPowerSequence(Indice_guide) || stepContentStates())
        return;
    qDebug().noquote() << "Erreur: Le programme va sur la case default!!! indice_guide=" + QString::number(Indice_guide);
    Indice_guide = 90;
}

// Fills the members that later states rely on from the identity store, and brings brand, model and
// version in the store up to date. It runs again after a serial has been stored, so it must not
// count on values from an earlier pass.
void Pravix::stateIdentity()
{
    assign(m_shortCodeViewVisible, false, &Pravix::shortCodeViewVisibleChanged);
    m_loadingProgress = 0;

    ParamStore &store = m_identityStore;
    // After a failed load the values of an earlier pass would still be in memory, so they are
    // dropped.
    if (!store.loadParamCrypt(QStringLiteral("DATA/BOX.tarvo"), {QStringLiteral("ALL")}))
        store.params = {QStringList(), QStringList()};
    const QString boxStore = QStringLiteral("DATA/BOX.tarvo");

    m_marque = GlobalSettings::getMarque();
    // Written only when different, which spares the store a rewrite at each start. The model below
    // follows the same rule.
    if (store.getValue(QStringLiteral("MARQUE")) != m_marque)
        store.setParamCrypt(boxStore, QStringLiteral("MARQUE"), m_marque);
    m_model = GlobalSettings::getModel();
    if (store.getValue(QStringLiteral("MODELE")) != m_model)
        store.setParamCrypt(boxStore, QStringLiteral("MODELE"), m_model);
    m_programName = GlobalSettings::getModel();

    m_storedVersion = store.getValue(QStringLiteral("VERSION"));
    // The stored version only moves up: a newer program replaces it, an older one leaves the
    // higher value in place.
    if (isUnset(m_storedVersion)
        || versionToNumber(GlobalSettings::getVersion(), 2) > versionToNumber(m_storedVersion, 2)) {
        m_storedVersion = GlobalSettings::getVersion();
        store.setParamCrypt(boxStore, QStringLiteral("VERSION"), m_storedVersion);
    }

    m_agencyCode = store.getValue(QStringLiteral("CODE AGENCE"));
    m_deviceType = store.getValue(QStringLiteral("TYPE APPAREIL"));
    // This member uses an empty string for a missing type, while the account and the serial keep
    // the word NULL and are tested with isUnset.
    if (m_deviceType == kNull)
        m_deviceType.clear();
    m_account = store.getValue(QStringLiteral("ACCOUNT"));
    m_shortCodeStored = store.getValue(QStringLiteral("SHORTCODE"));
    m_serial = store.getValue(QStringLiteral("NUMEROSERIE"));
    m_storedVersion = store.getValue(QStringLiteral("VERSION"));

    // Account "A1" and serial "00042" give "vx_A1/00042".
    m_boxFolder = QStringLiteral("vx_") + m_account + QLatin1Char('/') + m_serial;
    m_accountFolder = QStringLiteral("vx_") + m_account;
    m_downloadDir = QStringLiteral("PRAVIX/DOWNLOAD/");
    filepath = m_downloadDir + QStringLiteral("DATA/");
    m_backupDir = QStringLiteral("PRAVIX/BACKUP/");
    m_dataRoot = dataPath(QString());
    m_separator = QStringLiteral("|");
    m_fileServer = GlobalSettings::getNomDeDomaine() + QStringLiteral("kelvo/");
    m_updateDir = QStringLiteral("PRAVIX/UPDATE/");

    const QString separator(68, QLatin1Char('-'));
    const QStringList lines = infoLines();
    qDebug().noquote() << separator;
    for (const QString &line : lines)
        qDebug().noquote() << line;
    qDebug().noquote() << separator;

    emit m_controller->signalInfo(m_fileServer, m_downloadDir, m_marque, m_model, m_account, m_serial);

    // A box without an account or a serial has no identity to record, so INFO.txt is left as it
    // is.
    if (!isUnset(m_account) && !isUnset(m_serial))
        writeInfoFile(lines);

    readNetworkIdentity();

    emit m_controller->signalInfo(m_fileServer, m_downloadDir, m_marque, m_model, m_account, m_serial);
    // State 81 calls checkProxyPac until it returns true, and that check has to start from its
    // first step.
    m_proxyStep = 0;
    Indice_guide = 81;
}

// Feeds both the log and INFO.txt, so the two show the same values. The identity members must be
// filled before the call.
QStringList Pravix::infoLines() const
{
    return {
        QStringLiteral("----------->Account:") + m_account,
        QStringLiteral("----->Serial Number:") + m_serial,
        QStringLiteral("------>Program name:") + m_model,
        QStringLiteral("------------>Marque:") + m_marque,
        QStringLiteral("------------->Model:") + m_model,
        QStringLiteral("-->Software Version:") + GlobalSettings::getVersion(),
        QStringLiteral("---->System Version:") + m_storedVersion,
        QStringLiteral("---------->TV Model:") + GlobalSettings::getModelTV(),
        QStringLiteral("------>Default path:") + m_dataRoot,
        QStringLiteral("------->Agence Code:") + m_agencyCode,
        QStringLiteral("----->SystemProduct:") + GlobalSettings::getSystemBoard(),
        QStringLiteral("->prettyProductName:") + QSysInfo::prettyProductName(),
        QStringLiteral("---->productVersion:") + QSysInfo::productVersion(),
        QStringLiteral("-------->kernelType:") + QSysInfo::kernelType(),
        QStringLiteral("----->kernelVersion:") + QSysInfo::kernelVersion(),
        QStringLiteral("---------->buildAbi:") + QSysInfo::buildAbi(),
        QStringLiteral("--------->SSL version use for build:") + QSslSocket::sslLibraryBuildVersionString(),
        QStringLiteral("------>SSL version use for run-time:") + QString::number(QSslSocket::sslLibraryVersionNumber()),
        QStringLiteral("->SSL version use for VersionNumber:") + QString::number(QSslSocket::sslLibraryBuildVersionNumber()),
        QStringLiteral("->SSL version use for VersionString:") + QSslSocket::sslLibraryVersionString(),
    };
}

// The text is built whole and then replaces the file in one go, so a reader does not meet a
// half-written one. A failure is only logged.
void Pravix::writeInfoFile(const QStringList &lines)
{
    const QString path = dataPath(QStringLiteral("INFO.txt"));
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + '\n';
    if (path.isEmpty() || !replaceFileAtomically(path, bytes))
        qDebug().noquote() << QStringLiteral("qERROR: ") + path + QStringLiteral(" write\n");
}

// Works on the plain list it is given and changes no member. First it picks the box's IPv4
// address, then the hardware address and netmask that belong to it, then the kind of connection,
// and last the address that identifies the box. Fields for which nothing fits stay empty.
Pravix::NetworkIdentity Pravix::networkIdentity(const QList<NetworkInterface> &interfaces,
                                                const QString &productType)
{
    NetworkIdentity id;
    for (const NetworkInterface &nic : interfaces) {
        if (!nic.running || nic.loopback)
            continue;
        for (const auto &[ip, netmask] : nic.ipv4) {
            // Link-local addresses are self-assigned when no server gave one out, so they do not
            // show a working network.
            if (ip.startsWith(QLatin1String("169.254.")))
                continue;
            id.ip = ip;
            qDebug().noquote() << "IP:" << ip;
            // Leaves the inner loop only. A later interface with a usable address replaces the
            // earlier choice: with eth0 before wlan0, both connected, the result is wlan0's.
            break;
        }
    }
    QString macOfIp;
    for (const NetworkInterface &nic : interfaces) {
        qDebug().noquote() << "Interface: " + nic.hardwareAddress;
        for (const auto &[ip, netmask] : nic.ipv4) {
            if (!id.ip.isEmpty() && ip == id.ip) {
                macOfIp = nic.hardwareAddress;
                id.netmask = netmask;
            }
        }
    }
    id.macOfIp = macOfIp;

    for (const NetworkInterface &nic : interfaces) {
        qDebug().noquote() << "RESEARCH TYPE CONNEXION:" << nic.name << nic.hardwareAddress;
        // An interface is wireless when its name holds a "w", as wlan0 does. iOS is counted as
        // wireless outright, because its interface names lack that letter.
        if (!macOfIp.isEmpty() && nic.hardwareAddress == macOfIp) {
            id.connectionType = nic.name.contains(QLatin1Char('w')) || productType == QLatin1String("ios")
                ? QStringLiteral("CONNEXION WIFI")
                : QStringLiteral("CONNEXION FILAIRE");
            break;
        }
    }
    qDebug().noquote() << "Type connexion:" << id.connectionType;

    // The box is known to the server by its wireless address when it has
    // one, else by its wired one; an all-zero address identifies nothing.
    const QString zero = QStringLiteral("00:00:00:00:00:00");
    // Takes the first interface in list order that fits. It does not ask whether the interface is
    // running, so an unplugged cable or a lost wireless link does not change the box's identity.
    auto first = [&](const char *label, const std::function<bool(const QString &)> &nameFits) {
        for (const NetworkInterface &nic : interfaces) {
            qDebug().noquote() << label << nic.name << nic.hardwareAddress;
            if (!nic.hardwareAddress.isEmpty() && nic.hardwareAddress != zero && nameFits(nic.name))
                return nic.hardwareAddress;
        }
        return QString();
    };
    const QString wired = first("RESEARCH ETHERNET:", [](const QString &name) {
        return name.contains(QLatin1String("eth")) || name.contains(QLatin1String("enp"));
    });
    const QString wireless = first("RESEARCH WIFI:", [](const QString &name) { return name.contains(QLatin1Char('w')); });
    // The last choice, the address behind the current IP, serves boxes whose interface names match
    // neither pattern. It can be empty when there is no network.
    id.macAddress = !wireless.isEmpty() ? wireless : !wired.isEmpty() ? wired : macOfIp;
    return id;
}

// Copies what Qt reports into the plain structure that networkIdentity works on, then stores the
// result in the members.
void Pravix::readNetworkIdentity()
{
    QList<NetworkInterface> list;
    const auto all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &nic : all) {
        NetworkInterface entry;
        entry.name = nic.name();
        entry.hardwareAddress = nic.hardwareAddress();
        entry.running = nic.flags().testFlag(QNetworkInterface::IsRunning);
        entry.loopback = nic.flags().testFlag(QNetworkInterface::IsLoopBack);
        for (const QNetworkAddressEntry &address : nic.addressEntries()) {
            // Only IPv4 is kept, so an interface with IPv6 alone cannot supply the box's address.
            if (address.ip().protocol() == QAbstractSocket::IPv4Protocol)
                entry.ipv4.append({address.ip().toString(), address.netmask().toString()});
        }
        list << entry;
    }
    const NetworkIdentity id = networkIdentity(list, Seams::productType());
    qDebug().noquote() << "Localhost name: " + QHostInfo::localHostName();
    qDebug().noquote() << "IP = " + id.ip;
    qDebug().noquote() << "MAC = " + id.macOfIp;
    qDebug().noquote() << "Netmask = " + id.netmask;
    // The synchronisation page shows it: it hears of a new address.
    assign(m_ipAddress, id.ip, &Pravix::ipAddressChanged);
    m_netmask = id.netmask;
    m_connectionType = id.connectionType;
    // The serial request sends this address to the server, so it has to be read before stateBanner
    // starts that sequence.
    m_MacAdress = id.macAddress;
}

// Builds the start-up block for the log, one row per line under a title. Page size times pixel
// ratio gives physical pixels: 960 by 540 at a ratio of 2 shows as 1920x1080.
QString Pravix::bannerText() const
{
    const QString resolution = number6(m_largeurPage * m_pixelRatio) + QLatin1Char('x')
                               + number6(m_hauteurPage * m_pixelRatio);
    const QList<std::pair<const char *, QString>> rows = {
        {"        BRAND: ", GlobalSettings::getMarque()},
        {"       MODEL: ", GlobalSettings::getModel()},
        {"        NAME: ", GlobalSettings::getVersionName()},
        {"      SYSTEM: ", GlobalSettings::getSystemBoard()},
        {" ASSOCIATION: ", GlobalSettings::getNomCompteAssociation()},
        {"      DOMAIN: ", GlobalSettings::getNomDeDomaine()},
        {"  PRODUCTION: ", GlobalSettings::getNomDeDomaineProduction()},
        {"   WEBSOCKET: ", GlobalSettings::getWebSocket()},
        {"      REMOTE: ", GlobalSettings::getTelecommande()},
        {"   TRAY TIME: ", GlobalSettings::getSystemTrayTime()},
        {"      MOVE X: ", GlobalSettings::getMoveX()},
        {"      MOVE Y: ", GlobalSettings::getMoveY()},
        {"    SCREEN H: ", GlobalSettings::getScreenH()},
        {"    SCREEN W: ", GlobalSettings::getScreenW()},
        {"    DUMARO n°: ", m_serial},
        {"     VERSION: ", GlobalSettings::getVersion()},
        {"    TV MODEL: ", GlobalSettings::getModelTV()},
        {"  RESOLUTION: ", resolution},
        {"  CONNECTION: ", m_connectionType},
    };
    QString text = QStringLiteral("[START DUMARO]");
    // The labels are raw bytes and one holds a degree sign, so they are decoded as UTF-8.
    for (const auto &[label, value] : rows)
        text += QLatin1Char('\n') + QString::fromUtf8(label) + value;
    return text + QLatin1Char('\n');
}

// Fills the page with the identity, logs the banner and chooses the next machine: serial numbering
// for a box without a serial, player information for one that has it. It leaves Indice_guide
// alone, since the chosen machine sets the state in which the guide resumes.
void Pravix::stateBanner()
{
    qDebug().noquote() << "m_MacAdress=" + m_MacAdress;
    qDebug().noquote() << "m_Serial=" + m_serial;
    qDebug().noquote() << "m_Account=" + m_account;

    m_timerResolution->start();

    assign(m_serialNumber, m_serial == kNull ? QStringLiteral("_____") : m_serial, &Pravix::serialNumberChanged);
    setAccountButtonText(m_account);
    setResolutionButtonText(number6(m_largeurPage * m_pixelRatio) + QLatin1Char('*')
                            + number6(m_hauteurPage * m_pixelRatio));
    assign(m_shortCode, m_shortCodeStored, &Pravix::shortCodeChanged);
    updateQrCode();
    setEcranNoirVisible(false);
    setDiagnosticVisible(true);

    logEvent(bannerText());

    if (isUnset(m_serial)) {
        // Reset before the hand-off, so that the helper begins at its first step. handOff only
        // switches timers, so the rest of this function still runs before the helper's first tick.
        indice_progSerial = 0;
        handOff(m_timerProgSerial);
    } else {
        indice_infoPlayer = 0;
        handOff(m_timerInfoPlayer);
    }

    loadPowerTime();
    m_workText.clear();
    qDebug().noquote() << "m_PowerTimeOnOff.count():" << m_PowerTimeOnOff.size();
    QString summary;
    const QString off = QStringLiteral("--:--");
    for (int i = 0; i < m_PowerTimeOnOff.size(); ++i) {
        // The first entry is looked at on each turn. When both its times are "--:--" the whole
        // schedule is off, and the later entries are passed over whatever they hold.
        const QStringList &first = m_PowerTimeOnOff.at(0);
        if (first.size() >= 2 && first.at(0).contains(off) && first.at(1).contains(off)) {
            m_workText = QStringLiteral("Horaire marche: veille OFF ");
            summary = QStringLiteral("OFF");
            continue;
        }
        const QStringList &entry = m_PowerTimeOnOff.at(i);
        // An entry with one missing time is skipped, but the others keep their numbers: with the
        // second one left out, the list reads 1, 3, 4.
        if (entry.size() < 2 || entry.at(0).contains(off) || entry.at(1).contains(off))
            continue;
        // Falls back to "0" when the list of days is shorter than the schedule.
        const QString day = m_DayWeek.value(i, QStringLiteral("0"));
        m_workText += QStringLiteral("Programmation ") + QString::number(i + 1) + QStringLiteral(":          ")
                      + entry.at(0) + QStringLiteral("   /   ") + entry.at(1) + QStringLiteral("   /   ") + day
                      + QStringLiteral("<BR>");
        summary += QString::number(i + 1) + QStringLiteral(": ") + entry.at(0) + QLatin1Char('/') + entry.at(1)
                   + QLatin1Char('/') + day + QLatin1Char('\n');
    }
    setPowerButtonText(summary);
}

// Repeats the connection check until it reports an end, then decides whether the box needs
// pairing. A fast pass skips both.
void Pravix::stateConnectivity()
{
    if (m_fastPass) {
        Indice_guide = 85;
        return;
    }
    if (!GuideVerifConnexion())
        return;
    // Pairing is for a box that has a serial and an association account but no account of its own.
    // An agency code of NULL rules it out.
    if (m_agencyCode != kNull && !m_serial.contains(kNull) && !GlobalSettings::getNomCompteAssociation().isEmpty()
        && isUnset(m_account)) {
        // 2 means connected, so pairing can start. Otherwise the start-up goes back to the
        // identity state and tries the connection again.
        if (m_indic_Connect_ok == 2) {
            indice_appairage = 0;
            handOff(m_timerAppairage);
        } else {
            Indice_guide = 80;
        }
        return;
    }
    Indice_guide = 85;
}

// Holds the guide for twelve ticks and goes on at the thirteenth, unless the settings page is
// open; a fast pass does not wait. A box without an account stays in this state, shows its short
// code and runs the short code request at each further tick.
void Pravix::stateShortCodeWait()
{
    ++m_TimerMAJCheck;
    if (!((m_TimerMAJCheck > 12 && !settingsPageOpen) || m_fastPass))
        return;
    if (isUnset(m_account)) {
        setShortCodeViewVisible(true);
        GuideInfoPlayerShortCode();
        return;
    }
    // Cleared so that another start-up waits the full count again.
    m_TimerMAJCheck = 0;
    Indice_guide = 86;
}

// Reads what the player file holds, clears the counters for the idle hub and opens the player
// page.
void Pravix::statePlayerPage()
{
    m_playerDigest = getParamCrypt(QStringLiteral("EMPREINTE"), QStringLiteral("ZELMAR/DATA/PLAYER.tarvo"));
    m_playlistNames = getParamCrypt(QStringLiteral("PLAYLISTNAME"), QStringLiteral("ZELMAR/DATA/PLAYER.tarvo"));
    m_playerFilePath = QStringLiteral("/DATA/PLAYER.tarvo");
    m_boxState = 0;
    m_waitTicks = 0;
    indice_Command = 0;

    // The rotation setting is read on the raspbian board only; elsewhere it stays empty and the
    // unrotated branch is taken.
    const QString rotation = GlobalSettings::getSystemBoard() == QLatin1String("raspbian")
        ? getParam(QStringLiteral("#300#"), QStringLiteral("DATA/SCREEN.txt"))
        : QString();
    // A rotated screen, 1 to 3, opens with button 3 and leaves the tick interval and the black
    // screen as they are. Any other value sets the one-second tick and shows the black screen
    // before button 1.
    if (rotation == QLatin1String("1") || rotation == QLatin1String("2") || rotation == QLatin1String("3")) {
        emit signalButton(3);
    } else {
        setGuideInterval(1000);
        setEcranNoirVisible(true);
        emit signalButton(1);
    }
    // State 3 waits for this to run out before it moves to the idle hub.
    m_timeoutGeneral.start(3000);
    Indice_guide = 3;
}
