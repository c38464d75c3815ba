/*
 * Holds the values behind the network and screen settings and writes them to disk. loadParameters
 * fills the members from two parameter files, the update methods change them and emit signals, and
 * saveConfiguration validates them, writes the system files and then the box's own copies, and
 * starts a repeating connection check. Outside programs run through ProgramLauncher objects,
 * several of which report back to slots here through their finished signal. The real Wi-Fi
 * password and its row of asterisks are separate members that must change together.
 */
#include "networkbackend.h"

#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "mailbox.h"
#include "networkbackend_p.h"
#include "seams.h"
#include "timerprocess.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QTimer>

namespace NetworkPrivate {

QString board()
{
    return GlobalSettings::getSystemBoard();
}

bool isRaspberry(const QString &name)
{
    return name == QLatin1String("raspberry3") || name == QLatin1String("raspberry4")
           || name == QLatin1String("raspberry5");
}

// Leaves out raspberry5, which isRaspberry accepts, so the two tests are not interchangeable.
bool isX11Raspberry(const QString &name)
{
    return name == QLatin1String("raspberry3") || name == QLatin1String("raspberry4");
}

QString kelvoHome()
{
    // A data root that is set replaces /home/KELVO in the paths built on this, such as the HALVEK
    // test in reboot().
    const QString root = Seams::dataRoot();
    return root.isEmpty() ? QStringLiteral("/home/KELVO") : root;
}

bool isDigits(const QString &text)
{
    // Empty text is not a number here; the resolution setters let it through with a test of their
    // own.
    if (text.isEmpty())
        return false;
    // Only ASCII 0 to 9 pass. Signs, spaces and the digits of other scripts, which QChar::isDigit
    // would accept, are refused.
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// "NULL" and "PB_OPEN" leave the value alone; anything else is a number (0
// when it is not one).
bool readIndex(const QString &value, int *index)
{
    // On false the caller's index keeps its former value, so the result has to be tested first.
    // loadParameters shares one variable: after a rotation of 2, an unset sound would otherwise
    // become 2 as well.
    if (value == QLatin1String("NULL") || value == QLatin1String("PB_OPEN"))
        return false;
    *index = value.toInt();
    return true;
}

} // namespace NetworkPrivate

using namespace NetworkPrivate;

NetworkBackend::NetworkBackend(QObject *parent)
    : QObject(parent)
{
    m_soundOutputList = {QStringLiteral("HDMI"), QStringLiteral("JACK")};
    m_availableNetworks = {QStringLiteral("------")};
    m_touchInputList = {QStringLiteral("------")};

    // Launchers and timers take this object as parent and are deleted with it. Each task has its
    // own launcher, so the result of one program does not arrive in the slot of another.
    m_processSsid = new ProgramLauncher(this);
    connect(m_processSsid, &ProgramLauncher::finished, this, &NetworkBackend::readResultConfigSSID);
    // Every start performs a first Wi-Fi scan.
    QTimer::singleShot(5000, this, &NetworkBackend::refreshNetworks);

    m_processScreen = new ProgramLauncher(this);
    m_processResolution = new ProgramLauncher(this);
    m_processMatrix = new ProgramLauncher(this);
    m_processTactile = new ProgramLauncher(this);
    connect(m_processTactile, &ProgramLauncher::finished, this, &NetworkBackend::finishedTactile);
    m_processConnexionWifi = new ProgramLauncher(this);
    connect(m_processConnexionWifi, &ProgramLauncher::finished, this, &NetworkBackend::finishedConnexionWifi);
    m_processRotation = new ProgramLauncher(this);
    connect(m_processRotation, &ProgramLauncher::finished, this, &NetworkBackend::finishedRotation);
    m_processReboot = new ProgramLauncher(this);
    connect(m_processReboot, &ProgramLauncher::finished, this, &NetworkBackend::finishedReboot);

    // Only sets a timer up; it runs from its start() on and then repeats at this interval until it
    // is stopped.
    const auto makeTimer = [this](int ms, void (NetworkBackend::*slot)()) {
        auto *timer = new QTimer(this);
        timer->setInterval(ms);
        connect(timer, &QTimer::timeout, this, slot);
        return timer;
    };
    m_timerWifiTest = makeTimer(500, &NetworkBackend::checkWifiConfigTimeout);
    m_timerSignalTest = makeTimer(500, &NetworkBackend::checkWifiPuissanceTimeout);
    m_timerConnexionWifi = makeTimer(1000, &NetworkBackend::checkConnexionWifi);
    m_timerRotation = makeTimer(100, &NetworkBackend::checkRotation);
    m_waitConnexion = new TimerProcess(this);
    m_waitRotation = new TimerProcess(this);

    // The rotation saved in DATA/SCREEN.txt is applied at every start.
    loadParameters();
}

NetworkBackend::~NetworkBackend() = default;

// Also runs when the page is opened (button 3 in Kelvo::slotButtons), so it must stay repeatable.
// Unsaved edits to the members it reads are replaced.
void NetworkBackend::loadParameters()
{
    qDebug().noquote() << "📂 NetworkBackend - Chargement des paramètres";
    const QString current = board();

    // Only the exact text FIXE selects fixed addressing; any other value counts as automatic.
    m_ipAuto = getParam(kIpMode, kNetworkFile) != QLatin1String("FIXE");
    emit ipAutoChanged();
    // In automatic mode the four addresses are not read and the members keep what they hold. The
    // signals below go out in both modes.
    if (!m_ipAuto) {
        m_ipAddress = getParam(kAddress, kNetworkFile);
        m_maskAddress = getParam(kMask, kNetworkFile);
        m_gatewayAddress = getParam(kGateway, kNetworkFile);
        m_dnsAddress = getParam(kDns, kNetworkFile);
    }
    m_ipFieldsEnabled = !m_ipAuto;
    emit ipAddressChanged();
    emit maskAddressChanged();
    emit gatewayAddressChanged();
    emit dnsAddressChanged();
    emit ipFieldsEnabledChanged();

    // An unset parameter reads as the text NULL, which must not end up as a network name, a
    // password or a screen size.
    const auto unsetIsEmpty = [](const QString &value) {
        return value == QLatin1String("NULL") ? QString() : value;
    };
    m_ssidName = unsetIsEmpty(getParam(kSsid, kNetworkFile));
    emit ssidNameChanged();
    m_wifiPasswordReal = unsetIsEmpty(getParam(kPassword, kNetworkFile));
    // A password of ten characters shows as ten asterisks. Validation and saving use
    // m_wifiPasswordReal.
    m_wifiPassword = QString(m_wifiPasswordReal.size(), QLatin1Char('*'));
    emit wifiPasswordChanged();
    m_ssidHidden = getParam(kHidden, kNetworkFile) == QLatin1String("TRUE");
    emit ssidHiddenChanged();

    int index = 0;
    // A stored "2" becomes index 2 and is handed to loadRotationIndex; "NULL" leaves the rotation
    // as it was.
    if (readIndex(getParam(kRotation, kScreenFile), &index)) {
        m_rotationIndex = index;
        loadRotationIndex(index);
    }
    if (readIndex(getParam(kSound, kScreenFile), &index)) {
        m_soundIndex = index;
        emit soundIndexChanged();
    }

    if (isRaspberry(current)) {
        // Also decides what a save writes: width and height go to the screen file only while this
        // is set.
        m_resolutionVisible = true;
        m_widthResolution = unsetIsEmpty(getParam(kWidth, kScreenFile));
        m_heightResolution = unsetIsEmpty(getParam(kHeight, kScreenFile));
        emit widthResolutionChanged();
        emit heightResolutionChanged();
        emit resolutionVisibleChanged();
    }
    // The touch scan is left to the event loop two seconds later, so this method returns before
    // it. Each load plans another scan.
    if (current == QLatin1String("raspberry5"))
        QTimer::singleShot(2000, this, &NetworkBackend::refreshTouchDevices);
}

// Returns the first refusal found, in the order network name, password, addresses, or an empty
// string when the values may be saved.
QString NetworkBackend::validationError() const
{
    if (!wifiNameAccepted(m_ssidName))
        return tr("Nom de réseau WiFi invalide");
    if (!wifiPasswordAccepted(m_wifiPasswordReal))
        return tr("Mot de passe WiFi invalide: 8 à 63 caractères ou 64 chiffres hexadécimaux");
    // Addresses count only in fixed mode, so leftovers in those fields do not block a save with
    // DHCP. An edited mask is checked on entry, in updateMaskAddress.
    if (!m_ipAuto) {
        for (const QString &address : {m_ipAddress, m_gatewayAddress, m_dnsAddress})
            if (!isDottedIpv4(address))
                return tr("Adresse IP invalide:") + QLatin1Char(' ') + address;
    }
    return QString();
}

void NetworkBackend::saveConfiguration()
{
    qDebug().noquote() << "💾 NetworkBackend - Sauvegarde de la configuration";
    // A value the system files cannot carry is refused before anything is
    // written: the supplicant rejects a whole file for one bad network.
    const QString refusal = validationError();
    // Nothing has changed at this point: the files, the connection check and the mask warning flag
    // are as they were before the call.
    if (!refusal.isEmpty()) {
        qWarning().noquote() << "NetworkBackend: configuration refused:" << refusal;
        emit showMessage(refusal, QStringLiteral("error"));
        return;
    }
    // The saving message takes the place of a mask warning. With the flag still set, the next
    // valid mask would emit an empty message and wipe this one out.
    m_maskWarningShown = false;
    emit showMessage(tr("Sauvegarde en cours..."), QString());

    // Only reports. The caller has to return by itself, or the save would carry on after the
    // failure.
    const auto failed = [this] {
        qWarning().noquote() << "❌ NetworkBackend: configuration not saved, a file could not be written";
        emit showMessage(tr("Échec de la sauvegarde de la configuration"), QStringLiteral("error"));
    };
    // The system files first: the box's own copy (DATA/NETWORK.txt) never
    // holds values the system did not take.
    if (!writeDhcpcdConf() || (!m_ssidName.isEmpty() && !writeWpaSupplicantConf())) {
        // The first failed write skips the second through the short circuit. An empty network name
        // skips the supplicant file and is not a failure.
        failed();
        return;
    }

    // The file is created by its first write: an empty one made beforehand
    // would stay behind on a full disk.
    const QString networkFile = dataPath(kNetworkFile);
    // Has to be tested before the first setParam, which creates the file. It only decides whether
    // the creation is logged.
    const bool creating = !networkFile.isEmpty() && !QFile::exists(networkFile);
    // Every write is tried; one that failed means the configuration on disk
    // is not the one shown, so it is neither reported as saved nor rebooted into.
    bool saved = setParam(kHidden, m_ssidHidden ? QStringLiteral("TRUE") : QStringLiteral("FALSE"), kNetworkFile);
    if (creating && saved)
        qDebug().noquote() << "✅ Fichier NETWORK.txt créé";
    // The &= operator calls setParam whatever saved holds, where && would stop at the first
    // failure. One false result keeps saved false to the end.
    saved &= setParam(kSsid, m_ssidName, kNetworkFile);
    saved &= setParam(kPassword, m_wifiPasswordReal, kNetworkFile);

    // DHCP writes the mode alone; the address keys are not written by such a save.
    if (m_ipAuto) {
        saved &= setParam(kIpMode, QStringLiteral("DHCP"), kNetworkFile);
    } else {
        saved &= setParam(kIpMode, QStringLiteral("FIXE"), kNetworkFile);
        saved &= setParam(kAddress, m_ipAddress, kNetworkFile);
        saved &= setParam(kMask, m_maskAddress, kNetworkFile);
        saved &= setParam(kGateway, m_gatewayAddress, kNetworkFile);
        saved &= setParam(kDns, m_dnsAddress, kNetworkFile);
    }

    saved &= setParam(kRotation, QString::number(m_rotationIndex), kScreenFile);
    saved &= setParam(kSound, QString::number(m_soundIndex), kScreenFile);
    if (m_resolutionVisible) {
        saved &= setParam(kWidth, m_widthResolution, kScreenFile);
        saved &= setParam(kHeight, m_heightResolution, kScreenFile);
    }
    if (!saved) {
        failed();
        return;
    }

    // Ends a check left over from an earlier save before the counter returns to zero, so the new
    // one starts from the beginning. The timer then calls checkConnexionWifi once a second.
    stopConnexionCheck();
    indice_ConnexionWifi = 0;
    m_timerConnexionWifi->start();
    qDebug().noquote() << "✅ Configuration sauvegardée";
}

void NetworkBackend::updateIpAddress(const QString &value)
{
    // Stored without a check; validationError judges it when a fixed configuration is saved. The
    // gateway and DNS setters work the same way.
    m_ipAddress = value;
    emit ipAddressChanged();
}

void NetworkBackend::updateMaskAddress(const QString &value)
{
    bool known = false;
    maskToCidr(value, &known);
    // An unknown mask is not stored: m_maskAddress keeps its previous value, which is also what a
    // save would write.
    if (!known) {
        m_maskWarningShown = true;
        emit showMessage(QStringLiteral("Format de masque invalide"), QStringLiteral("warning"));
        return;
    }
    // The empty message clears a warning raised by this method; without the flag, each accepted
    // mask would also erase unrelated messages.
    if (m_maskWarningShown) {
        m_maskWarningShown = false;
        emit showMessage(QString(), QString());
    }
    m_maskAddress = value;
    emit maskAddressChanged();
}

void NetworkBackend::updateGatewayAddress(const QString &value)
{
    m_gatewayAddress = value;
    emit gatewayAddressChanged();
}

void NetworkBackend::updateDnsAddress(const QString &value)
{
    m_dnsAddress = value;
    emit dnsAddressChanged();
}

void NetworkBackend::updateSsidName(const QString &value)
{
    m_ssidName = value;
    emit ssidNameChanged();
}

void NetworkBackend::updateWifiPassword(const QString &value)
{
    m_wifiPasswordReal = value;
    m_wifiPassword = QString(value.size(), QLatin1Char('*'));
    emit wifiPasswordChanged();
}

// The resolution reaches xrandr as an argument: digits only.
void NetworkBackend::updateWidthResolution(const QString &value)
{
    // Empty text clears the value. "1920" is stored, while "1920x" or "-5" is refused, leaving the
    // old value in place and emitting no signal.
    if (!value.isEmpty() && !isDigits(value)) {
        qWarning().noquote() << "NetworkBackend: width refused, digits only:" << value;
        return;
    }
    m_widthResolution = value;
    emit widthResolutionChanged();
}

void NetworkBackend::updateHeightResolution(const QString &value)
{
    if (!value.isEmpty() && !isDigits(value)) {
        qWarning().noquote() << "NetworkBackend: height refused, digits only:" << value;
        return;
    }
    m_heightResolution = value;
    emit heightResolutionChanged();
}

void NetworkBackend::updateIpAuto(bool value)
{
    m_ipAuto = value;
    // The address fields are enabled exactly when addressing is fixed. Both members are set before
    // either signal, so a handler does not find them contradicting each other.
    m_ipFieldsEnabled = !value;
    emit ipAutoChanged();
    emit ipFieldsEnabledChanged();
}

void NetworkBackend::updateSsidHidden(bool value)
{
    m_ssidHidden = value;
    emit ssidHiddenChanged();
}

void NetworkBackend::updateRotationIndex(int index)
{
    // Changes the member only; the index reaches the screen file with saveConfiguration.
    m_rotationIndex = index;
    emit rotationIndexChanged();
}

void NetworkBackend::updateSoundIndex(int index)
{
    m_soundIndex = index;
    // Unlike the rotation, a new sound choice is written at once, and only when it differs from
    // the file. Text that is not a number reads as 0, so picking index 0 then writes nothing until
    // saveConfiguration does.
    if (index != getParam(kSound, kScreenFile).toInt())
        setParam(kSound, QString::number(index), kScreenFile);
    emit soundIndexChanged();
}

void NetworkBackend::testWifiConnection()
{
    qDebug().noquote() << "📡 Test de connexion WiFi";
    m_wifiCheckStatus = tr("Test en cours...");
    emit wifiCheckStatusChanged();
    m_timerWifiTest->start();
}

void NetworkBackend::testSignalStrength()
{
    qDebug().noquote() << "📶 Test de la puissance du signal";
    m_signalStrength = tr("Mesure en cours...");
    emit signalStrengthChanged();
    m_timerSignalTest->start();
}

void NetworkBackend::checkWifiConfigTimeout()
{
}

void NetworkBackend::checkWifiPuissanceTimeout()
{
}

void NetworkBackend::rebootSystem()
{
    qDebug().noquote() << "🔄 Redémarrage du système";
    reboot();
}

void NetworkBackend::callRaindrop()
{
    qDebug().noquote() << "🔄 Démarrage du Panel Control";
    // None of the launchers above is used, so no slot here learns how the panel ended.
    ProgramLauncher::startDetached(QStringLiteral("rpcc"), {}, QString());
}

void NetworkBackend::cancel()
{
    qDebug().noquote() << "❌ Annulation";
    // Both test timers repeat, so leaving the page has to stop them. Edited members are not put
    // back here; the next opening of the page goes through loadParameters.
    m_timerWifiTest->stop();
    m_timerSignalTest->stop();
    emit closeRequested();
}

// The service program performs the reboot when it is installed.
void NetworkBackend::reboot()
{
    // With no data root set, this looks for /home/KELVO/HALVEK. When it exists, the request goes
    // to the mailbox alone: a failed write is logged and sudo is not tried.
    if (QDir(kelvoHome() + QStringLiteral("/HALVEK")).exists()) {
        if (!Mailbox::appendCommandLine(Mailbox::kServiceMailbox, QStringLiteral("reboot")))
            qWarning().noquote() << "NetworkBackend: reboot request not written to" << Mailbox::kServiceMailbox;
        return;
    }
    LaunchOptions options;
    options.timeoutMs = 0;
    // Through sudo, as every other reboot of the box: the box's user may not
    // reboot by itself, and a development machine logs it instead.
    if (!m_processReboot->launch(QStringLiteral("sudo"), {QStringLiteral("reboot")}, options))
        qWarning().noquote() << "NetworkBackend: reboot could not start";
}

// Logs the outcome only; a reboot command that failed is not repeated from here.
void NetworkBackend::finishedReboot(const ProgramResult &result)
{
    qDebug().noquote() << "m_processReboot->readyOut: " + QString::fromLocal8Bit(result.output);
    qDebug().noquote() << "finishedReboot: " + QString::number(result.exitCode) + QLatin1Char('/')
                              + (result.crashed ? QStringLiteral("CrashExit") : QStringLiteral("NormalExit"));
}

void NetworkBackend::updateValidationMessage(bool value)
{
    // Stored first, so handlers of both signals read the new value. The page is asked to close for
    // true and false alike.
    m_validmessage = value;
    qDebug().noquote() << "✅ m_validmessage=" << value;
    emit closeRequested();
    emit updateValidationMessageChanged();
}
