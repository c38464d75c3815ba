/*
 * Backs a settings page by keeping each editable value twice, as shown and as last loaded.
 * loadParameters reads the two encrypted stores, the camera file and the platform data, then takes
 * the loaded copies; the update slots change only the shown values. saveConfiguration writes what
 * differs between the two and schedules a reboot when every write succeeded. That order matters,
 * because the comparison has no meaning before a load. The interface language stands apart:
 * setCurrentLanguage applies and stores it at once, without waiting for validation.
 */
#include "usinebackend.h"

#include "buildconfig.h"
#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "mailbox.h"
#include "programlauncher.h"
#include "seams.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTimer>
#include <QTranslator>

namespace {

// Brings an address to the one form used for both comparing and storing: "a/b" becomes "a/b/" and
// "a/b/" stays as it is. An empty string stays empty, so a missing address never turns into a lone
// "/".
QString withFinalSlash(const QString &address)
{
    return address.isEmpty() || address.endsWith(QLatin1Char('/')) ? address : address + QLatin1Char('/');
}

// Store names are relative: the store calls take them as they stand, while direct file tests go
// through dataPath first.
const QString kBoxStore = QStringLiteral("DATA/BOX.tarvo");
const QString kMakerStore = QStringLiteral("MAKER.tarvo");
const QString kCameraFile = QStringLiteral("DATA/ECAM.txt");
// Given to loadParamCrypt in place of a list of key names; several different keys are then read
// from the loaded store.
const QString kAll = QStringLiteral("ALL");
// Caption of a reset that is not armed. loadParameters restores it and takes it as the loaded
// copy, so after a load a different caption means an armed reset.
const QString kResetIdle = QStringLiteral("RESET");

const QString kAccountCode = QStringLiteral("531970");
const QString kSerialCode = QStringLiteral("295806");
const QString kServerCode = QStringLiteral("9381");
const QString kResetCode = QStringLiteral("40391857");

// Pairs the code used by the page with the one kept in the store, which also names the translation
// file.
struct Language
{
    const char *page;
    const char *store;
};

// Each code occurs once on its side, so the two lookups are exact inverses for these rows. A new
// row also needs a translation resource named after its store code, or setCurrentLanguage fails to
// load it.
constexpr Language kLanguages[] = {
    {"de", "GER"}, {"el", "ELL"}, {"es", "ESP"}, {"fr", "FRA"}, {"it", "ITL"}, {"nl", "DUT"}, {"en", "US"},
};

// Shared by the access-code slots, which log the outcome and change no value; the entered text
// itself is not logged.
void logCode(const char *field, bool correct)
{
    qDebug().noquote() << QLatin1String(field)
                              + (correct ? QStringLiteral(" button - password correct")
                                         : QStringLiteral(" button - password incorrect"));
}

} // namespace

// The build's default addresses fill the two server fields only until loadParameters replaces them
// with what the store holds. The translator is a child of this object, so it needs no explicit
// delete.
UsineBackend::UsineBackend(QObject *parent)
    : QObject(parent)
    , m_serveurValue(QStringLiteral("http://") + QLatin1String(BuildConfig::makerHost) + QLatin1Char('/'))
    , m_webSocketValue(QStringLiteral("wss://") + QLatin1String(BuildConfig::makerWebSocketHost) + QLatin1Char('/'))
    , m_translator(new QTranslator(this))
{
}

// Uninstalls the translator while it still exists; the QObject base destructor deletes it
// afterwards as a child.
UsineBackend::~UsineBackend()
{
    QCoreApplication::removeTranslator(m_translator);
}

// Linear search with a fallback: "en" gives "US", while a code outside the table, such as "pt",
// gives "FRA". The caller therefore always gets a code that is in the table.
QString UsineBackend::languageStoreCode(const QString &pageCode)
{
    for (const Language &language : kLanguages)
        if (pageCode == QLatin1String(language.page))
            return QLatin1String(language.store);
    return QStringLiteral("FRA");
}

// The reverse search: "GER" gives "de", and an unknown or empty store code gives "fr".
QString UsineBackend::languagePageCode(const QString &storeCode)
{
    for (const Language &language : kLanguages)
        if (storeCode == QLatin1String(language.store))
            return QLatin1String(language.page);
    return QStringLiteral("fr");
}

// Refreshes the shown values and then the loaded copies that saveConfiguration compares against.
// It has to run before any save: until then the loaded copies are empty, so even the idle caption
// "RESET" would count as a change and the box store would be deleted.
void UsineBackend::loadParameters()
{
    m_boxStore.loadParamCrypt(kBoxStore, {kAll});
    m_accountValue = m_boxStore.getValue(QStringLiteral("ACCOUNT"));
    emit accountValueChanged();
    m_serialValue = m_boxStore.getValue(QStringLiteral("NUMEROSERIE"));
    emit serialValueChanged();

    m_marqueValue = GlobalSettings::getMarque();
    emit marqueValueChanged();
    m_modeleValue = GlobalSettings::getModel();
    emit modeleValueChanged();
    m_versionValue = GlobalSettings::getVersion();
    emit versionValueChanged();
    m_cheminValue = dataPath(QString());
    emit cheminValueChanged();

    // "NULL" is what a lookup gives for a key that is not there; the agency code then keeps its
    // previous value instead of showing that word.
    const QString agency = m_boxStore.getValue(QStringLiteral("CODE AGENCE"));
    if (agency != QLatin1String("NULL")) {
        m_codeValue = agency;
        emit codeValueChanged();
    }

    m_systemValue = GlobalSettings::getSystemBoard();
    emit systemValueChanged();
    m_produitValue = QSysInfo::prettyProductName();
    emit produitValueChanged();
    m_versionProduitValue = QSysInfo::productVersion();
    // The TV model is an optional suffix: product version "12" with TV model "X" is shown as "12
    // (TV:X)".
    if (!GlobalSettings::getModelTV().isEmpty())
        m_versionProduitValue += QStringLiteral(" (TV:") + GlobalSettings::getModelTV() + QLatin1Char(')');
    emit versionProduitValueChanged();
    m_kernelValue = QSysInfo::kernelVersion();
    emit kernelValueChanged();

    // Taken straight after reading, before the page can edit the values, so that a later
    // difference is the user's change.
    m_loadedAccount = m_accountValue;
    m_loadedSerial = m_serialValue;
    // A reset armed on an earlier showing and not validated is dropped: the
    // caption would otherwise say "RESET ACTIVE" while nothing is deleted.
    if (m_resetButtonText != kResetIdle) {
        m_resetButtonText = kResetIdle;
        emit resetButtonTextChanged();
    }
    m_loadedReset = m_resetButtonText;

    m_makerStore.loadParamCrypt(kMakerStore, {kAll});
    m_serveurValue = m_makerStore.getValue(QStringLiteral("NOMDEDOMAINE"));
    if (m_serveurValue != QLatin1String("NULL")) {
        m_loadedServeur = m_serveurValue;
        emit serveurValueChanged();
    } else {
        // Without a stored address the row is hidden. The field still holds "NULL", which is why
        // saveConfiguration tests the value before writing it.
        m_serveurVisible = false;
        emit serveurVisibleChanged();
    }
    m_webSocketValue = m_makerStore.getValue(QStringLiteral("WEBSOCKET"));
    if (m_webSocketValue != QLatin1String("NULL")) {
        m_loadedWebSocket = m_webSocketValue;
        emit webSocketValueChanged();
    } else {
        m_webSocketVisible = false;
        emit webSocketVisibleChanged();
    }

    const QString cameraFile = dataPath(kCameraFile);
    if (!cameraFile.isEmpty() && QFile::exists(cameraFile)) {
        m_ipCameraValue = getParam(QStringLiteral("IpCamera"), kCameraFile);
        emit ipCameraValueChanged();
    }
    m_loadedIpCamera = m_ipCameraValue;

    const QString remote = getParamCrypt(QStringLiteral("TELECOMMANDE"), kMakerStore);
    // A missing key reads as mode "0", and the loaded copy below gets the same "0", so the default
    // alone is not written back.
    m_synchValue = remote != QLatin1String("NULL") ? remote : QStringLiteral("0");
    emit synchValueChanged();
    m_loadedSynch = m_synchValue;

    const QString language = getParamCrypt(QStringLiteral("LANGUAGE"), kMakerStore);
    if (language == QLatin1String("NULL")) {
        // With no language stored, French is applied immediately, and setCurrentLanguage also
        // writes "FRA" to the store once the translation has loaded.
        setCurrentLanguage(QStringLiteral("fr"));
    } else {
        const QString code = languagePageCode(language);
        // The stored language is applied half a second later, after this method has returned. The
        // timer is bound to this object, so the switch is dropped if the object is destroyed
        // first.
        QTimer::singleShot(500, this, [this, code] {
            qDebug().noquote() << "⏰ Délai écoulé, changement de langue vers:" << code;
            setCurrentLanguage(code);
        });
    }
}

// Compares each shown value with its loaded copy and writes only the differences. The loaded
// copies are not updated here, so after a failed write a second validation finds the same
// differences and tries them again.
void UsineBackend::saveConfiguration()
{
    bool changed = false;
    // Every write is tried; one that failed means the configuration on disk
    // is not the one shown, so it is neither reported as saved nor rebooted into.
    bool saved = true;
    if (m_accountValue != m_loadedAccount) {
        // The &= operator does not short-circuit: the write runs even when an earlier one failed,
        // and one failure keeps the flag false to the end.
        saved &= m_boxStore.setParamCrypt(kBoxStore, QStringLiteral("ACCOUNT"), m_accountValue);
        changed = true;
    }
    if (m_serialValue != m_loadedSerial) {
        saved &= m_boxStore.setParamCrypt(kBoxStore, QStringLiteral("NUMEROSERIE"), m_serialValue);
        changed = true;
    }
    if (m_resetButtonText != m_loadedReset) {
        // The deleted file is the store the account and serial writes go to, so this step has to
        // stay after them: a later write would put the file back.
        const QString boxFile = dataPath(kBoxStore);
        if (!boxFile.isEmpty() && QFile::exists(boxFile) && !QFile::remove(boxFile))
            qWarning().noquote() << "UsineBackend: factory reset could not delete" << boxFile;
        changed = true;
    }

    // A server row that was hidden (no key) or left empty writes nothing:
    // "NULL/" or "/" would become the box's server. An address is stored
    // with a final "/", but one stored without it is the same address: only
    // a new address is written (and rebooted into).
    if (isSetValue(m_serveurValue)) {
        // Both sides are normalised before comparing: a loaded "a/b" and a shown "a/b/" are equal
        // and cause no write and no reboot.
        const QString serveur = withFinalSlash(m_serveurValue);
        if (serveur != withFinalSlash(m_loadedServeur)) {
            m_serveurValue = serveur;
            // The three keys receive the same address, so they have to be written together to stay
            // in step.
            for (const char *key : {"NOMDEDOMAINE", "NOMDEDOMAINEDATETIME", "NOMDEDOMAINEPRODUCTION"})
                saved &= m_makerStore.setParamCrypt(kMakerStore, QLatin1String(key), m_serveurValue);
            changed = true;
        }
    }
    if (isSetValue(m_webSocketValue)) {
        const QString webSocket = withFinalSlash(m_webSocketValue);
        if (webSocket != withFinalSlash(m_loadedWebSocket)) {
            m_webSocketValue = webSocket;
            saved &= m_makerStore.setParamCrypt(kMakerStore, QStringLiteral("WEBSOCKET"), m_webSocketValue);
            changed = true;
        }
    }

    if (m_ipCameraValue != m_loadedIpCamera) {
        // The file is created by its first write: an empty one made
        // beforehand would stay behind on a full disk.
        const QString cameraFile = dataPath(kCameraFile);
        // Tested before the write, since afterwards the file would exist in either case.
        const bool creating = !cameraFile.isEmpty() && !QFile::exists(cameraFile);
        const bool written = setParam(QStringLiteral("IpCamera"), m_ipCameraValue, kCameraFile);
        if (creating && written)
            qDebug().noquote() << "Create Success!";
        saved &= written;
        changed = true;
    }

    if (m_synchValue != m_loadedSynch) {
        saved &= setParamCryptFile(kMakerStore, QStringLiteral("TELECOMMANDE"), m_synchValue);
        changed = true;
    }
    if (!saved) {
        qWarning().noquote() << "UsineBackend: configuration not saved, a file could not be written";
        emit showMessage(QStringLiteral("Échec de la sauvegarde - configuration non enregistrée"), 1);
        // Leaves without closeRequested, so the page is not asked to close and the entered values
        // remain available for another try.
        return;
    }
    // Nothing differed, so the page closes without a message or a reboot.
    if (!changed) {
        emit closeRequested();
        return;
    }
    emit showMessage(QStringLiteral("Configuration sauvegardée - REDEMARRAGE DANS 3 Secondes"), 0);
    // The delay leaves time to read the message. The timer belongs to this object, so the backend
    // must outlive the closing page by three seconds for the reboot to happen.
    QTimer::singleShot(3000, this, &UsineBackend::rebootBox);
    emit closeRequested();
}

// The service program performs the reboot when it is installed.
void UsineBackend::rebootBox()
{
    // An empty data root means the default installation folder; the HALVEK directory beneath it
    // decides which of the two reboot paths is taken.
    const QString root = Seams::dataRoot().isEmpty() ? QStringLiteral("/home/KELVO") : Seams::dataRoot();
    if (QDir(root + QStringLiteral("/HALVEK")).exists()) {
        if (!Mailbox::appendCommandLine(Mailbox::kServiceMailbox, QStringLiteral("reboot")))
            qWarning().noquote() << "UsineBackend: reboot request not written to" << Mailbox::kServiceMailbox;
        // The paths are exclusive: once the directory exists, the direct command below is not run,
        // even when the request could not be written.
        return;
    }
    ProgramLauncher::startDetached(QStringLiteral("sudo"), {QStringLiteral("reboot")});
}

// Stores both sides before the single signal, so a binding on either one never sees a new width
// with an old height.
void UsineBackend::resize(int width, int height)
{
    m_pageWidth = width;
    m_pageHeight = height;
    emit pageSizeChanged();
}

void UsineBackend::onAccountButtonClicked(const QString &password)
{
    logCode("Account", password == kAccountCode);
}

void UsineBackend::onSerialButtonClicked(const QString &password)
{
    logCode("Serial", password == kSerialCode);
}

void UsineBackend::onServeurButtonClicked(const QString &password)
{
    logCode("Serveur", password == kServerCode);
}

void UsineBackend::onWebSocketButtonClicked(const QString &password)
{
    logCode("WebSocket", password == kServerCode);
}

void UsineBackend::onIpCameraButtonClicked(const QString &password)
{
    logCode("IpCamera", password == kServerCode);
}

// Only arms the reset by changing the caption; the file is deleted by saveConfiguration. Leaving
// without validating deletes nothing, and the next loadParameters disarms it.
void UsineBackend::onResetButtonClicked(const QString &password)
{
    if (password != kResetCode) {
        qDebug().noquote() << "Reset button - password incorrect";
        return;
    }
    m_resetButtonText = QStringLiteral("RESET ACTIVE");
    emit resetButtonTextChanged();
    qDebug().noquote() << "Reset activated";
}

void UsineBackend::onSynchButtonClicked()
{
    qDebug().noquote() << "Synch button clicked";
}

void UsineBackend::onCancelButtonClicked()
{
    emit closeRequested();
}

// Like the other update slots, it keeps the text in memory and checks nothing; writing waits for
// saveConfiguration. The signal is emitted even when the value is unchanged.
void UsineBackend::updateAccountValue(const QString &value)
{
    m_accountValue = value;
    emit accountValueChanged();
}

void UsineBackend::updateSerialValue(const QString &value)
{
    m_serialValue = value;
    emit serialValueChanged();
}

void UsineBackend::updateServeurValue(const QString &value)
{
    m_serveurValue = value;
    emit serveurValueChanged();
}

void UsineBackend::updateWebSocketValue(const QString &value)
{
    m_webSocketValue = value;
    emit webSocketValueChanged();
}

void UsineBackend::updateIpCameraValue(const QString &value)
{
    m_ipCameraValue = value;
    emit ipCameraValueChanged();
}

void UsineBackend::updateSynchValue(const QString &value)
{
    m_synchValue = value;
    emit synchValueChanged();
}

// Maps the page code to a store code, loads that translation and then records it. An unlisted code
// such as "pt" loads ":/translations/FRA.qm".
void UsineBackend::setCurrentLanguage(const QString &code)
{
    m_currentLanguage = code;
    const QString storeCode = languageStoreCode(code);
    const QString file = QStringLiteral(":/translations/%1.qm").arg(storeCode);
    qDebug().noquote() << "🌍 Changement de langue:" << code << "→" << storeCode;

    // The same translator object is reused for each language, so it is uninstalled before load
    // replaces its contents. Removing one that was not installed does no harm.
    QCoreApplication::removeTranslator(m_translator);
    if (!m_translator->load(file)) {
        qWarning().noquote() << "❌ Échec du chargement:" << file;
        return;
    }
    QCoreApplication::installTranslator(m_translator);
    // Reached only after a successful load, so a language whose file is absent is not recorded for
    // the next start.
    setParamCryptFile(kMakerStore, QStringLiteral("LANGUAGE"), storeCode);
    qDebug().noquote() << "✅ Traduction chargée et sauvegardée";
    emit currentLanguageChanged();
}
