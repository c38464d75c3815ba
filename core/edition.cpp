/*
 * Fills the process-wide settings in layers: a built-in row chosen by brand comes first, then the
 * values given in the edition store replace the row's. The brand is itself read from the store, so
 * the store is located and read before a row can be applied. MARQUE and MODEL also steer dataPath,
 * which makes the order of assignments matter wherever a path is built. The main program's route
 * ends by writing a plain copy or the whole store, while the service program's route only reads
 * the store.
 */
#include "edition.h"

#include "buildconfig.h"
#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "paramstore.h"
#include "seams.h"

#include <QDebug>
#include <QFile>
#include <QStandardPaths>

namespace {

using GS = GlobalSettings;

QString http(const char *host) { return QStringLiteral("http://") + QLatin1String(host) + QLatin1Char('/'); }
QString makerWebSocket() { return QStringLiteral("wss://") + QLatin1String(BuildConfig::makerWebSocketHost); }

bool given(const QString &value)
{
    return isSetValue(value);
}

// One built-in edition. The rows are compile-time constants pointing at string literals, so
// nothing is owned or freed; applyRow turns a row into settings.
struct EditionRow
{
    // Brand name to match exactly, case included. It is null in the default row, which rowFor
    // therefore never compares and returns only when nothing else fits.
    const char *key;
    const char *marque;
    const char *model;
    const char *versionName;
    const char *account;
    // Selects the hosts that applyRow writes into the three NOMDEDOMAINE settings. Corvial is the
    // one that may take them from a file in the data tree.
    enum Servers { Maker, Distributor, Corvial, Authority } servers;
    const char *background;
    const char *logo;
    bool fixedRemote; // TELECOMMANDE "0" / TYPESERIAL "1" whatever the platform
    bool webSocket;   // the maker WebSocket, else none
};

constexpr const char kNewBackground[] = ":/images/NewBackground.jpg";
constexpr const char kMakerLogo[] = ":/images/logo_orvel_quadri_blanc.png";

// Rows in the order in which the brand key is tested; the last one is the
// default row for any other brand.
constexpr EditionRow kRows[] = {
    {"HELMSTAD", "HELMSTAD", "Brenvo", "HELMSTAD", "", EditionRow::Distributor,
     ":/images/Distributeur/HELMSTAD-Background.jpg",
     ":/images/Distributeur/LogoHELMSTAD-petitFormat.png", false, false},
    {"CORVIAL", "ORVEL", "Dumaro", "CORVIAL", "92130_CORVIAL", EditionRow::Corvial, kNewBackground,
     kMakerLogo, true, false},
    {"FALMIRA", "FALMIRA", "Dumaro", "FALMIRA", "", EditionRow::Maker, kNewBackground,
     ":/images/Distributeur/LogoVide-petitFormat.png", false, true},
    {"ROVANTIS", "ORVEL", "Dumaro", "ROVANTIS", "78960_ROVANTIS", EditionRow::Maker, kNewBackground,
     kMakerLogo, false, true},
    {"TRELM", "ORVEL", "Dumaro", "TRELM", "72000_TRELM", EditionRow::Maker, kNewBackground, kMakerLogo,
     false, true},
    {"VERDAMO", "ORVEL", "Dumaro", "VERDAMO", "", EditionRow::Maker,
     ":/images/Distributeur/Verdamo-background.jpg", ":/images/Distributeur/Logo-without-tag.png",
     false, true},
    {"SALVEIRO", "ORVEL", "Dumaro", "ORVEL", "", EditionRow::Authority, kNewBackground, kMakerLogo,
     false, false},
    {"KORDIS", "ORVEL", "Dumaro", "KORDIS", "31100_KORDIS", EditionRow::Maker, kNewBackground,
     kMakerLogo, false, true},
    {nullptr, "ORVEL", "Dumaro", "ORVEL", "", EditionRow::Maker, kNewBackground, kMakerLogo, false,
     true},
};

const EditionRow &rowFor(const QString &brand, bool withKordis = true)
{
    for (const EditionRow &row : kRows) {
        // With KORDIS left out, that brand falls through to the default row and gets VERSIONNAME
        // "ORVEL" and an empty account instead of "KORDIS" and "31100_KORDIS".
        if (!withKordis && row.key && QLatin1String(row.key) == QLatin1String("KORDIS"))
            continue;
        if (row.key && brand == QLatin1String(row.key))
            return row;
    }
    // The fallback is found by position, so a new brand must be added above the last row.
    return kRows[std::size(kRows) - 1];
}

bool productTypeRaspbian()
{
    return Seams::productType() == QLatin1String("raspbian");
}

void applyRow(const EditionRow &row)
{
    // Brand, model and account are set before the servers, because the Corvial case calls
    // dataPath, which may build its root from them.
    GS::MARQUE = QLatin1String(row.marque);
    GS::MODEL = QLatin1String(row.model);
    GS::VERSIONNAME = QLatin1String(row.versionName);
    GS::NOMCOMPTEASSOCIATION = QLatin1String(row.account);
    switch (row.servers) {
    case EditionRow::Maker:
        GS::NOMDEDOMAINE = BuildConfig::httpsBase(BuildConfig::makerHost);
        GS::NOMDEDOMAINEDATETIME = http(BuildConfig::makerHost);
        GS::NOMDEDOMAINEPRODUCTION = http(BuildConfig::makerHost);
        break;
    case EditionRow::Distributor:
        GS::NOMDEDOMAINE = BuildConfig::httpsBase(BuildConfig::distributorHost);
        GS::NOMDEDOMAINEDATETIME = http(BuildConfig::distributorHost);
        GS::NOMDEDOMAINEPRODUCTION = http(BuildConfig::makerHost);
        break;
    case EditionRow::Authority:
        GS::NOMDEDOMAINE = BuildConfig::httpsBase(BuildConfig::authorityHost);
        GS::NOMDEDOMAINEDATETIME = http(BuildConfig::makerHost);
        GS::NOMDEDOMAINEPRODUCTION = BuildConfig::httpsBase(BuildConfig::authorityHost);
        break;
    case EditionRow::Corvial: {
        const QString list = QStringLiteral("DATA/LISTSERVEUR.txt");
        // The list file supplies the three servers one key each. Without it, all three settings
        // take the same intranet address.
        if (QFile::exists(dataPath(list))) {
            GS::NOMDEDOMAINE = getParam(QStringLiteral("#000#"), list);
            GS::NOMDEDOMAINEDATETIME = getParam(QStringLiteral("#001#"), list);
            GS::NOMDEDOMAINEPRODUCTION = getParam(QStringLiteral("#002#"), list);
        } else {
            GS::NOMDEDOMAINE = BuildConfig::httpsBase(BuildConfig::intranetHost);
            GS::NOMDEDOMAINEDATETIME = GS::NOMDEDOMAINE;
            GS::NOMDEDOMAINEPRODUCTION = GS::NOMDEDOMAINE;
        }
        break;
    }
    }
    GS::BACKGROUND = QLatin1String(row.background);
    GS::LOGO = QLatin1String(row.logo);
    // The two settings are opposites here. On raspbian most rows give TELECOMMANDE "1" and
    // TYPESERIAL "0"; a row with fixedRemote gives "0" and "1" there, as other platforms do.
    const bool remote = !row.fixedRemote && productTypeRaspbian();
    GS::TELECOMMANDE = remote ? QStringLiteral("1") : QStringLiteral("0");
    GS::TYPESERIAL = remote ? QStringLiteral("0") : QStringLiteral("1");
    GS::WEBSOCKET = row.webSocket ? makerWebSocket() : QString();
    GS::SYSTEMTRAYTIME = QStringLiteral("0");
}

// Writes one key into the edition store found at start-up. The brand and
// model levels of the data tree may have changed since (Android), so the
// store is written where it was read, not where dataPath now points.
bool writeStoreKey(const QString &storePath, const char *key, const QString &value)
{
    if (setParamCryptFileAt(storePath, QLatin1String(key), value))
        return true;
    qWarning().noquote() << QStringLiteral("MAKER: cannot write ") + QLatin1String(key)
                                + QStringLiteral(" into ") + storePath;
    return false;
}

// The store's given values replace the row's.
void applyOverrides(ParamStore &store, const QString &storePath)
{
    store.readParamCrypt(storePath, {QStringLiteral("ALL")});
    // A key that is missing or not set leaves the field alone, so the row's value stays in force.
    auto override = [&store](const char *key, QString &field) {
        const QString value = store.getValue(QLatin1String(key));
        if (given(value))
            field = value;
    };

    override("MARQUE", GS::MARQUE);
    override("MODEL", GS::MODEL);
    override("VERSIONNAME", GS::VERSIONNAME);
    // Works in one direction only: "OEMSERIAL" forces "1", and any other content keeps what the
    // row chose.
    if (store.getValue(QStringLiteral("TYPESERIAL")) == QLatin1String("OEMSERIAL"))
        GS::TYPESERIAL = QStringLiteral("1");
    override("NOMCOMPTEASSOCIATION", GS::NOMCOMPTEASSOCIATION);
    override("NOMDEDOMAINE", GS::NOMDEDOMAINE);
    override("NOMDEDOMAINEDATETIME", GS::NOMDEDOMAINEDATETIME);
    override("NOMDEDOMAINEPRODUCTION", GS::NOMDEDOMAINEPRODUCTION);
    override("BACKGROUND", GS::BACKGROUND);
    override("LOGO", GS::LOGO);
    GS::SYSTEMTRAYTIME = QStringLiteral("0");
    override("SYSTEMTRAYTIME", GS::SYSTEMTRAYTIME);
    override("MOVEX", GS::MOVEX);
    override("MOVEY", GS::MOVEY);
    override("SCREENW", GS::SCREENW);
    override("SCREENH", GS::SCREENH);
    const QString remote = store.getValue(QStringLiteral("TELECOMMANDE"));
    // A given store value is taken as it is. Otherwise the platform alone decides, and the value
    // set by applyRow is replaced either way.
    GS::TELECOMMANDE = given(remote) ? remote
                                     : (productTypeRaspbian() ? QStringLiteral("1") : QStringLiteral("0"));

    const QString webSocket = store.getValue(QStringLiteral("WEBSOCKET"));
    // Must follow the NOMDEDOMAINE override, since the second case looks at the domain finally in
    // force. A given address wins; failing that, a maker domain brings the maker address; failing
    // that, the row's value is written back if the store lists the key. When the key is not listed
    // either, the row's value holds in memory and the store is left alone.
    if (given(webSocket)) {
        GS::WEBSOCKET = webSocket;
    } else if (GS::NOMDEDOMAINE.contains(QLatin1String(BuildConfig::makerDomain))
               || GS::NOMDEDOMAINE.contains(QLatin1String(BuildConfig::makerOldDomain))) {
        GS::WEBSOCKET = makerWebSocket();
        // Saved so that later starts find a given value and take the first case.
        writeStoreKey(storePath, "WEBSOCKET", GS::WEBSOCKET);
    } else if (store.balises().contains(QStringLiteral("WEBSOCKET"))) {
        writeStoreKey(storePath, "WEBSOCKET", GS::WEBSOCKET);
    }
}

// Plain copy of the values the service program and the player read. The
// file is created by its first write: an empty one made beforehand would
// stay behind on a full disk. False when a value could not be written.
bool updateEditionFile(const QString &txtPath)
{
    // Has to be sampled before the first setParam, as that write creates the file. `txtPath`
    // serves only this test and the log; the writes use the relative name, so the caller must pass
    // the path that name leads to.
    const bool creating = !QFile::exists(txtPath);
    const QString txt = QStringLiteral("MAKER.txt");
    bool written = setParam(QStringLiteral("MARQUE"), GS::MARQUE, txt);
    if (creating && !written)
        qDebug().noquote() << QStringLiteral("Erreur création du fichier ") + txtPath;
    // `&=` does not short-circuit: after a failed key the remaining ones are still tried, and one
    // failure is enough to make the result false.
    written &= setParam(QStringLiteral("MODEL"), GS::MODEL, txt);
    written &= setParam(QStringLiteral("SYSTEMTRAYTIME"), GS::SYSTEMTRAYTIME, txt);
    written &= setParam(QStringLiteral("TELECOMMANDE"), GS::TELECOMMANDE, txt);
    return written;
}

// False when a value could not be written; a store this call created is
// then removed again, so that the next start writes it whole instead of
// finding an empty or partial one.
bool writeEditionStore(const QString &storePath)
{
    // The store writer adds keys to an existing file only.
    const bool creating = !QFile::exists(storePath);
    if (creating) {
        // The QFile lives in this block only, so the new file is closed again before the keys are
        // written into it.
        QFile file(storePath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
            qDebug().noquote() << QStringLiteral("Erreur création du fichier ") + storePath;
            return false;
        }
        qDebug().noquote() << QStringLiteral("Create Success!:") + storePath;
    }
    // Pointers to the live settings, written in this order. TYPESERIAL is not among them, so a
    // store created here leaves that choice to the row at the next start.
    const std::pair<const char *, const QString *> fields[] = {
        {"MARQUE", &GS::MARQUE},
        {"MODEL", &GS::MODEL},
        {"VERSIONNAME", &GS::VERSIONNAME},
        {"NOMCOMPTEASSOCIATION", &GS::NOMCOMPTEASSOCIATION},
        {"NOMDEDOMAINE", &GS::NOMDEDOMAINE},
        {"NOMDEDOMAINEDATETIME", &GS::NOMDEDOMAINEDATETIME},
        {"NOMDEDOMAINEPRODUCTION", &GS::NOMDEDOMAINEPRODUCTION},
        {"BACKGROUND", &GS::BACKGROUND},
        {"LOGO", &GS::LOGO},
        {"SYSTEMTRAYTIME", &GS::SYSTEMTRAYTIME},
        {"MOVEX", &GS::MOVEX},
        {"MOVEY", &GS::MOVEY},
        {"SCREENW", &GS::SCREENW},
        {"SCREENH", &GS::SCREENH},
        {"TELECOMMANDE", &GS::TELECOMMANDE},
        {"WEBSOCKET", &GS::WEBSOCKET},
    };
    bool written = true;
    for (const auto &[key, value] : fields)
        written &= writeStoreKey(storePath, key, *value);
    // Only a store made by this call is removed. One that was there before stays, even half
    // updated, because its earlier content would be lost with it.
    if (creating && !written) {
        QFile::remove(storePath);
        qWarning().noquote() << QStringLiteral("MAKER: store not created, removed: ") + storePath;
    }
    return written;
}

// Windows and Android use a fixed place that does not depend on the brand. Other boards go through
// dataPath, whose root can include MARQUE and MODEL, so these must hold their defaults before the
// call.
QString editionStorePath()
{
    const QString name = QStringLiteral("MAKER.tarvo");
    const QString board = GS::systemBoard;
    if (board == QLatin1String("windows"))
        return executableFolder() + QLatin1Char('/') + name;
    if (board == QLatin1String("android"))
        return appDataFolder() + QStringLiteral("/ORVEL/Dumaro/") + name;
    return dataPath(name);
}

} // namespace

// Runs in a strict order: default brand and model, store path, brand from the store, row, then
// store values on top. A first start has no store, so the default row is applied and written out
// as the new store.
void detectEdition()
{
    ParamStore store;
    QString brand = QStringLiteral("ORVEL");
    // Set ahead of editionStorePath so that the store is looked for in the default tree, whatever
    // brand it turns out to name.
    GS::MARQUE = QStringLiteral("ORVEL");
    GS::MODEL = QStringLiteral("Dumaro");

    const QString storePath = editionStorePath();
    qDebug().noquote() << QStringLiteral("strfile=") + storePath;

    const bool storeExists = QFile::exists(storePath);
    if (storeExists) {
        store.readParamCrypt(storePath, {QStringLiteral("ALL")});
        // The brand picks the row but need not equal the row's MARQUE. A store naming ROVANTIS
        // selects a row with MARQUE "ORVEL"; applyOverrides then sets MARQUE to "ROVANTIS" again,
        // and later data paths follow that.
        const QString marque = store.getValue(QStringLiteral("MARQUE"));
        if (given(marque))
            brand = marque;
    }

    applyRow(rowFor(brand));
    // applyRow does not touch these four, so they get their starting value here, before the store
    // may replace them.
    GS::MOVEX = GS::MOVEY = GS::SCREENW = GS::SCREENH = QStringLiteral("-1");

    // A store naming SALVEIRO goes to the else branch: its other values are not applied, and the
    // row is written over it with MARQUE "ORVEL". Once that is written, later starts pick the
    // default row and put the stored servers, background and logo on top.
    if (storeExists && brand != QLatin1String("SALVEIRO")) {
        applyOverrides(store, storePath);
        // Created where the plain writer puts it and the player reads it back
        // (the data tree of the final brand and model), not beside the store.
        // A copy that could not be written is logged; the values in force
        // stay those of the store.
        updateEditionFile(dataPath(QStringLiteral("MAKER.txt")));
    } else {
        qDebug().noquote() << QStringLiteral("qERROR: Le fichier MAKER n'existe pas:") + storePath
                                  + QStringLiteral(" read\n");
        writeEditionStore(storePath);
    }

    // Runs after both branches so that it also catches a name taken from the store. Only the
    // setting in memory changes; the store keeps its text.
    if (GS::BACKGROUND == QLatin1String(":/images/Background-Orvel.jpg"))
        GS::BACKGROUND = QStringLiteral(":/images/NewBackground.jpg");
}

void detectServiceEdition()
{
    const QString name = QStringLiteral("MAKER.tarvo");
    const QString board = GS::systemBoard;
    QString storePath;
    if (board == QLatin1String("windows")) {
        storePath = executableFolder() + QLatin1Char('/') + name;
    } else if (board == QLatin1String("android")) {
        const QString documents = Seams::dataRoot().isEmpty()
            ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
            : Seams::dataRoot();
        storePath = documents + QStringLiteral("/Orvel/Dumaro/") + name;
    } else {
        storePath = dataPath(name);
    }

    ParamStore store;
    QString brand = QStringLiteral("ORVEL");
    GS::MARQUE = QStringLiteral("ORVEL");
    GS::MODEL = QStringLiteral("Dumaro");
    const bool storeExists = QFile::exists(storePath);
    if (storeExists) {
        store.readParamCrypt(storePath, {QStringLiteral("ALL")});
        const QString marque = store.getValue(QStringLiteral("MARQUE"));
        if (given(marque))
            brand = marque;
    }
    // `false` drops the KORDIS row: such a store starts from the default row, and the fields below
    // then bring in what the store gives.
    applyRow(rowFor(brand, false));
    // Without a store the default row stands as applied.
    if (!storeExists)
        return;

    // Settings outside this list, such as TELECOMMANDE, TYPESERIAL and WEBSOCKET, keep the row's
    // value even if the store holds another.
    const std::pair<const char *, QString *> fields[] = {
        {"MARQUE", &GS::MARQUE},
        {"MODEL", &GS::MODEL},
        {"VERSIONNAME", &GS::VERSIONNAME},
        {"NOMDEDOMAINE", &GS::NOMDEDOMAINE},
        {"NOMDEDOMAINEDATETIME", &GS::NOMDEDOMAINEDATETIME},
        {"NOMDEDOMAINEPRODUCTION", &GS::NOMDEDOMAINEPRODUCTION},
        {"BACKGROUND", &GS::BACKGROUND},
        {"LOGO", &GS::LOGO},
        {"NOMCOMPTEASSOCIATION", &GS::NOMCOMPTEASSOCIATION},
    };
    for (const auto &[key, field] : fields) {
        const QString value = store.getValue(QLatin1String(key));
        if (given(value))
            *field = value;
    }
}
