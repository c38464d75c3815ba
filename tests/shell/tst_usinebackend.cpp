// The factory page's back end: what a save writes (and deletes), the reboot
// that follows, the access codes, and the interface language with the seven
// translations the program carries.

#include "edition.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "mailbox.h"
#include "messagelog.h"
#include "networkbackend.h"
#include "paramstore.h"
#include "standins.h"
#include "testsupport.h"
#include "usinebackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

using TestSupport::MessageLog;

namespace {

struct UsineEnv
{
    TestSupport::DataRoot root;
    StandIns standins;

    UsineEnv()
    {
        // The reset comes before the board name is set; in the other order it would act on the
        // name that loadShowsStores expects back from systemValue().
        GlobalSettings::reset();
        GlobalSettings::systemBoard = QStringLiteral("raspberry4");
        // BOX.tarvo and ECAM.txt both live in DATA, so the folder has to exist before the first
        // store is written.
        QDir().mkpath(root.file(QStringLiteral("DATA")));
    }
    ~UsineEnv() { GlobalSettings::reset(); }

    // Keys and values pair up by position. The box store is the same for every caller, the maker
    // store is the caller's. If the box write fails the maker write isn't tried, so callers check
    // the result before they build on either file.
    bool writeStores(const QStringList &makerKeys, const QStringList &makerValues) const
    {
        return writeParamsCrypt({QStringLiteral("ACCOUNT"), QStringLiteral("NUMEROSERIE"), QStringLiteral("CODE AGENCE")},
                                {QStringLiteral("acme"), QStringLiteral("1234"), QStringLiteral("A7")},
                                QStringLiteral("DATA/BOX.tarvo"))
               && writeParamsCrypt(makerKeys, makerValues, QStringLiteral("MAKER.tarvo"));
    }
    // Reads the key from the store itself and not through the backend, so a comparison sees what
    // was really saved. An absent key comes back as the text "NULL".
    static QString maker(const char *key) { return getParamCrypt(QLatin1String(key), QStringLiteral("MAKER.tarvo")); }
    static QString box(const char *key) { return getParamCrypt(QLatin1String(key), QStringLiteral("DATA/BOX.tarvo")); }
};

// The order is a contract with the value lists passed to writeStores: server, WebSocket, remote
// control, language. Adding or moving a key means changing each of those lists.
const QStringList kServerKeys{QStringLiteral("NOMDEDOMAINE"), QStringLiteral("WEBSOCKET"),
                              QStringLiteral("TELECOMMANDE"), QStringLiteral("LANGUAGE")};

} // namespace

// Qt Test runs the private slots in the order declared here and takes a slot's rows from the one
// with the same name plus _data. The tests that touch the stores build their own UsineEnv, so none
// of them depends on what an earlier one saved.
class TestUsineBackend : public QObject
{
    Q_OBJECT

private slots:
    void loadShowsStores();
    void saveWithoutChangeOnlyCloses_data();
    void saveWithoutChangeOnlyCloses();
    void saveWritesAndReboots_data();
    void saveWritesAndReboots();
    void resetDeletesAfterAccountWrite();
    void loadDisarmsReset();
    void absentOrEmptyServerNotWritten();
    void cameraFileCreated();
    void accessCodes();
    void languageAtLoad_data();
    void languageAtLoad();
    void languageChoice_data();
    void languageChoice();
    void translationsComplete();
};

// Each stored value is different, so two fields swapped during the load would show. Account,
// serial and code come from the box store; server, WebSocket and remote control from the maker
// store; the system name from GlobalSettings.
void TestUsineBackend::loadShowsStores()
{
    UsineEnv env;
    QVERIFY(env.writeStores(kServerKeys, {QStringLiteral("http://srv.test/"), QStringLiteral("wss://ws.test/"),
                                          QStringLiteral("2"), QStringLiteral("FRA")}));
    UsineBackend usine;
    usine.loadParameters();
    QCOMPARE(usine.accountValue(), QStringLiteral("acme"));
    QCOMPARE(usine.serialValue(), QStringLiteral("1234"));
    QCOMPARE(usine.codeValue(), QStringLiteral("A7"));
    QCOMPARE(usine.serveurValue(), QStringLiteral("http://srv.test/"));
    QCOMPARE(usine.webSocketValue(), QStringLiteral("wss://ws.test/"));
    QCOMPARE(usine.synchValue(), QStringLiteral("2"));
    // Nothing has written DATA/ECAM.txt here, so this is the address shown when there is no camera
    // file.
    QCOMPARE(usine.ipCameraValue(), QStringLiteral("127.0.0.1"));
    QCOMPARE(usine.systemValue(), QStringLiteral("raspberry4"));
    QVERIFY(usine.serveurVisible());
}

void TestUsineBackend::saveWithoutChangeOnlyCloses_data()
{
    QTest::addColumn<bool>("shipped");
    QTest::addColumn<QString>("server");
    // The store a fresh box writes from its edition: addresses as the
    // edition gives them, the WebSocket one without a final "/".
    QTest::newRow("shipped edition") << true << QString();
    QTest::newRow("stored with final slashes") << false << QStringLiteral("http://srv.test/");
    QTest::newRow("stored server without slash") << false << QStringLiteral("http://old.test");
}

// An unchanged save must leave both stores identical byte for byte, close the page once, show no
// message and start no reboot. Comparing whole files also catches a rewrite that happens to keep
// the same values.
void TestUsineBackend::saveWithoutChangeOnlyCloses()
{
    QFETCH(bool, shipped);
    QFETCH(QString, server);
    UsineEnv env;
    if (shipped) {
        // In the empty root this call creates MAKER.tarvo. The checks after it make sure the row
        // really covers a WebSocket address without a final "/". The box store then gets no CODE
        // AGENCE, so a missing key must not look like a change either.
        detectEdition();
        QVERIFY(QFile::exists(env.root.file(QStringLiteral("MAKER.tarvo"))));
        QVERIFY(UsineEnv::maker("WEBSOCKET").startsWith(QLatin1String("wss://")));
        QVERIFY(!UsineEnv::maker("WEBSOCKET").endsWith(QLatin1Char('/')));
        QVERIFY(writeParamsCrypt({QStringLiteral("ACCOUNT"), QStringLiteral("NUMEROSERIE")},
                                 {QStringLiteral("acme"), QStringLiteral("1234")}, QStringLiteral("DATA/BOX.tarvo")));
    } else {
        QVERIFY(env.writeStores(kServerKeys, {server, QStringLiteral("wss://ws.test/"), QStringLiteral("0"),
                                              QStringLiteral("FRA")}));
    }
    // The log has to exist before the load, because the wait below counts a line that the delayed
    // language switch writes.
    MessageLog log;
    UsineBackend usine;
    usine.loadParameters();
    // The page's start-up language switch has written its key by now.
    QTRY_COMPARE_WITH_TIMEOUT(MessageLog::count(QStringLiteral("Changement de langue:")), 1, 10000);
    // Taken only after the language switch: it writes to MAKER.tarvo too, and an earlier snapshot
    // would blame the save for that difference.
    const QByteArray maker = TestSupport::readFile(env.root.file(QStringLiteral("MAKER.tarvo")));
    const QByteArray box = TestSupport::readFile(env.root.file(QStringLiteral("DATA/BOX.tarvo")));
    QVERIFY(usine.webSocketVisible());
    QSignalSpy closes(&usine, &UsineBackend::closeRequested);
    QSignalSpy messages(&usine, &UsineBackend::showMessage);
    usine.saveConfiguration();
    QCOMPARE(closes.size(), 1);
    QCOMPARE(messages.size(), 0);
    QCOMPARE(TestSupport::readFile(env.root.file(QStringLiteral("MAKER.tarvo"))), maker);
    QCOMPARE(TestSupport::readFile(env.root.file(QStringLiteral("DATA/BOX.tarvo"))), box);
    // Quiet window past the reboot delay: no reboot.
    QTest::qWait(3300);
    // The wait of 3.3 seconds outlasts the three seconds announced by a changing save, so a reboot
    // armed by mistake would have been recorded by now.
    QVERIFY(env.standins.calls(QStringLiteral("sudo")).isEmpty());
}

// Each row edits one field and names the keys that must all end up with the same stored text.
void TestUsineBackend::saveWritesAndReboots_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("stored");

    QTest::newRow("remote control") << QStringLiteral("synch") << QStringLiteral("3")
                                    << QStringList{QStringLiteral("TELECOMMANDE")} << QStringLiteral("3");
    QTest::newRow("server gets a trailing slash")
        << QStringLiteral("serveur") << QStringLiteral("http://new.test")
        << QStringList{QStringLiteral("NOMDEDOMAINE"), QStringLiteral("NOMDEDOMAINEDATETIME"),
                       QStringLiteral("NOMDEDOMAINEPRODUCTION")}
        << QStringLiteral("http://new.test/");
    QTest::newRow("websocket") << QStringLiteral("websocket") << QStringLiteral("wss://w2.test")
                               << QStringList{QStringLiteral("WEBSOCKET")} << QStringLiteral("wss://w2.test/");
    // A value that already ends in "/" must not get a second one.
    QTest::newRow("stored server without slash, changed")
        << QStringLiteral("serveur") << QStringLiteral("http://new.test/")
        << QStringList{QStringLiteral("NOMDEDOMAINE")} << QStringLiteral("http://new.test/");
}

// The stores are read straight after saveConfiguration, with no event loop in between, so the
// writes must be finished when it returns. Only the reboot is delayed. No HALVEK folder is made
// here, which leads to the sudo route; resetDeletesAfterAccountWrite covers the mailbox.
void TestUsineBackend::saveWritesAndReboots()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QStringList, keys);
    QFETCH(QString, stored);
    UsineEnv env;
    QVERIFY(env.writeStores(kServerKeys, {QStringLiteral("http://old.test"), QStringLiteral("wss://ws.test/"),
                                          QStringLiteral("0"), QStringLiteral("FRA")}));
    UsineBackend usine;
    usine.loadParameters();
    // A field name that matches no branch edits nothing, and the row then fails on the stored
    // value.
    if (field == QLatin1String("synch"))
        usine.updateSynchValue(value);
    else if (field == QLatin1String("serveur"))
        usine.updateServeurValue(value);
    else if (field == QLatin1String("websocket"))
        usine.updateWebSocketValue(value);
    // The spies are attached after the edit, so they count only what the save itself emits.
    QSignalSpy closes(&usine, &UsineBackend::closeRequested);
    QSignalSpy messages(&usine, &UsineBackend::showMessage);
    usine.saveConfiguration();
    for (const QString &key : keys)
        QCOMPARE(UsineEnv::maker(qPrintable(key)), stored);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().at(0).toString(), QStringLiteral("Configuration sauvegardée - REDEMARRAGE DANS 3 Secondes"));
    QCOMPARE(closes.size(), 1);

    // No service program here: sudo reboot, three seconds later (a quiet
    // window first: not before).
    QTest::qWait(2500);
    QVERIFY(env.standins.calls(QStringLiteral("sudo")).isEmpty());
    QVERIFY(TestSupport::waitFor([&] { return !env.standins.calls(QStringLiteral("sudo")).isEmpty(); }, 20000));
    // A recorded call begins with the program's own name, followed by its arguments.
    QCOMPARE(env.standins.calls(QStringLiteral("sudo")).first(),
             (QStringList{QStringLiteral("sudo"), QStringLiteral("reboot")}));
}

// One save both changes the account and carries out the reset. The account goes into BOX.tarvo,
// the very file the reset deletes, so the deletion has to come last; the other way round, the
// write would bring the file back.
void TestUsineBackend::resetDeletesAfterAccountWrite()
{
    UsineEnv env;
    QVERIFY(env.writeStores(kServerKeys, {QStringLiteral("http://srv.test/"), QStringLiteral("wss://ws.test/"),
                                          QStringLiteral("0"), QStringLiteral("FRA")}));
    // This folder stands for the installed service program and decides the reboot route. It is
    // made before the backend, so it is there whenever the backend looks.
    QVERIFY(QDir().mkpath(env.root.file(QStringLiteral("HALVEK"))));
    UsineBackend usine;
    usine.loadParameters();
    usine.updateAccountValue(QStringLiteral("other"));
    usine.onResetButtonClicked(QStringLiteral("40391857"));
    QCOMPARE(usine.resetButtonText(), QStringLiteral("RESET ACTIVE"));
    usine.saveConfiguration();
    QVERIFY(!QFile::exists(env.root.file(QStringLiteral("DATA/BOX.tarvo"))));
    // With the service program installed the reboot goes through its mailbox.
    QVERIFY(TestSupport::waitFor([] { return Mailbox::read(Mailbox::kServiceMailbox) == QLatin1String("reboot"); },
                                 5000));
    // By now the mailbox holds the order, so an empty sudo record shows that one route replaces
    // the other.
    QVERIFY(env.standins.calls(QStringLiteral("sudo")).isEmpty());
}

// Cancelling hides the page but the same object is shown again later. A reset armed in the earlier
// visit must not survive into the next one, where the user would not expect a save to delete the
// box store.
void TestUsineBackend::loadDisarmsReset()
{
    UsineEnv env;
    QVERIFY(env.writeStores(kServerKeys, {QStringLiteral("http://srv.test/"), QStringLiteral("wss://ws.test/"),
                                          QStringLiteral("0"), QStringLiteral("FRA")}));
    UsineBackend usine;
    usine.loadParameters();
    usine.onResetButtonClicked(QStringLiteral("40391857"));
    usine.onCancelButtonClicked();
    // Shown again: the caption says what a save would do.
    usine.loadParameters();
    QCOMPARE(usine.resetButtonText(), QStringLiteral("RESET"));
    // Arming has to work again from the disarmed state. The deleted file proves it, where the
    // caption alone would not.
    usine.onResetButtonClicked(QStringLiteral("40391857"));
    usine.saveConfiguration();
    QVERIFY(!QFile::exists(env.root.file(QStringLiteral("DATA/BOX.tarvo"))));
}

// Two ways of having no address: NOMDEDOMAINE is missing from the store, and the WebSocket field
// is emptied by hand. Neither may be written, and neither counts as a change, so no reboot message
// appears.
void TestUsineBackend::absentOrEmptyServerNotWritten()
{
    UsineEnv env;
    QVERIFY(env.writeStores({QStringLiteral("WEBSOCKET"), QStringLiteral("LANGUAGE")},
                            {QStringLiteral("wss://ws.test/"), QStringLiteral("FRA")}));
    UsineBackend usine;
    usine.loadParameters();
    QVERIFY(!usine.serveurVisible());
    usine.updateWebSocketValue(QString());
    QSignalSpy messages(&usine, &UsineBackend::showMessage);
    usine.saveConfiguration();
    QCOMPARE(messages.size(), 0);
    // "NULL" is the reader's answer for a key that isn't there, so the save did not create it.
    QCOMPARE(UsineEnv::maker("NOMDEDOMAINE"), QStringLiteral("NULL"));
    QCOMPARE(UsineEnv::maker("WEBSOCKET"), QStringLiteral("wss://ws.test/"));
    // The row stays hidden even once the key is back.
    QVERIFY(setParamCryptFile(QStringLiteral("MAKER.tarvo"), QStringLiteral("NOMDEDOMAINE"), QStringLiteral("http://x/")));
    // The same object loads a second time; the check says nothing about a newly built backend.
    usine.loadParameters();
    QVERIFY(!usine.serveurVisible());
}

// The camera address has its own file, absent until a save with a changed address creates it. It
// is read back with getParam, not with the getParamCrypt used for the two other stores.
void TestUsineBackend::cameraFileCreated()
{
    UsineEnv env;
    QVERIFY(env.writeStores(kServerKeys, {QStringLiteral("http://srv.test/"), QStringLiteral("wss://ws.test/"),
                                          QStringLiteral("0"), QStringLiteral("FRA")}));
    UsineBackend usine;
    usine.loadParameters();
    QCOMPARE(usine.ipCameraValue(), QStringLiteral("127.0.0.1"));
    usine.updateIpCameraValue(QStringLiteral("10.0.0.9"));
    usine.saveConfiguration();
    QCOMPARE(getParam(QStringLiteral("IpCamera"), QStringLiteral("DATA/ECAM.txt")), QStringLiteral("10.0.0.9"));
}

// Needs no stores, as nothing is loaded. The whole text has to match: a trailing space is refused,
// and so is a reset code that lacks its last digit. The log lines tell accepted from refused, and
// the refused reset also leaves its caption alone.
void TestUsineBackend::accessCodes()
{
    UsineBackend usine;
    MessageLog log;
    usine.onAccountButtonClicked(QStringLiteral("531970"));
    usine.onSerialButtonClicked(QStringLiteral("295806 "));
    usine.onServeurButtonClicked(QStringLiteral("9381"));
    usine.onResetButtonClicked(QStringLiteral("4039185"));
    QCOMPARE(log.count(QStringLiteral("Account button - password correct")), 1);
    QCOMPARE(log.count(QStringLiteral("Serial button - password incorrect")), 1);
    QCOMPARE(log.count(QStringLiteral("Serveur button - password correct")), 1);
    QCOMPARE(log.count(QStringLiteral("Reset button - password incorrect")), 1);
    QCOMPARE(usine.resetButtonText(), QStringLiteral("RESET"));
}

// The code is the interface language after the load, stored is what LANGUAGE holds afterwards, and
// ipLabel is a text that shows which translation is active.
void TestUsineBackend::languageAtLoad_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("ipLabel");

    QTest::newRow("GER after half a second")
        << QStringList{QStringLiteral("LANGUAGE")} << QStringList{QStringLiteral("GER")} << QStringLiteral("de")
        << QStringLiteral("GER") << QStringLiteral("IP-Adresse:");
    QTest::newRow("no key: French at once")
        << QStringList{QStringLiteral("WEBSOCKET")} << QStringList{QStringLiteral("wss://x/")} << QStringLiteral("fr")
        << QStringLiteral("FRA") << QStringLiteral("Adresse IP:");
    // The fallback is written back: XX in the store becomes FRA, not just French on the screen.
    QTest::newRow("unknown store code") << QStringList{QStringLiteral("LANGUAGE")} << QStringList{QStringLiteral("XX")}
                                        << QStringLiteral("fr") << QStringLiteral("FRA") << QStringLiteral("Adresse IP:");
}

// A load with a LANGUAGE key, even an unknown one, switches later from the event loop; a load
// without one switches before it returns.
void TestUsineBackend::languageAtLoad()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, values);
    QFETCH(QString, stored);
    UsineEnv env;
    QVERIFY(env.writeStores(keys, values));
    UsineBackend usine;
    QSignalSpy changed(&usine, &UsineBackend::currentLanguageChanged);
    usine.loadParameters();
    // The two cases need different checks. wait() only sees a signal emitted after it is called,
    // so it would time out in the case where the signal has already come.
    if (keys.contains(QStringLiteral("LANGUAGE"))) {
        QCOMPARE(changed.size(), 0);
        QVERIFY(changed.wait(2000));
    } else {
        QCOMPARE(changed.size(), 1);
    }
    QTEST(usine.currentLanguage(), "code");
    QCOMPARE(UsineEnv::maker("LANGUAGE"), stored);
    // The label comes from another page's back end, which shows that the translation applies to
    // the whole application and not only to UsineBackend. It is built after the switch so that it
    // starts out in the new language.
    NetworkBackend labels;
    QTEST(labels.titleIpAddress(), "ipLabel");
}

// The interface and the store use different codes, for instance "en" against US and "nl" against
// DUT, so each row fixes one pair and one visible text.
void TestUsineBackend::languageChoice_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("maskLabel");
    QTest::newRow("English") << QStringLiteral("en") << QStringLiteral("US") << QStringLiteral("Mask:");
    QTest::newRow("Greek") << QStringLiteral("el") << QStringLiteral("ELL") << QStringLiteral("Μάσκα:");
    QTest::newRow("Spanish") << QStringLiteral("es") << QStringLiteral("ESP") << QStringLiteral("Máscara:");
    QTest::newRow("Italian") << QStringLiteral("it") << QStringLiteral("ITL") << QStringLiteral("Maschera:");
    QTest::newRow("Dutch") << QStringLiteral("nl") << QStringLiteral("DUT") << QStringLiteral("Masker:");
    // A code without an entry stays the current language as given, while the store gets FRA and
    // the texts are French.
    QTest::newRow("outside the table") << QStringLiteral("pt") << QStringLiteral("FRA") << QStringLiteral("Masque:");
}

void TestUsineBackend::languageChoice()
{
    QFETCH(QString, code);
    UsineEnv env;
    QVERIFY(env.writeStores({QStringLiteral("LANGUAGE")}, {QStringLiteral("FRA")}));
    UsineBackend usine;
    QSignalSpy changed(&usine, &UsineBackend::currentLanguageChanged);
    // Set by name, through the meta-object. If the property were renamed, Qt would only add a
    // dynamic one to the object and the signal count below would stay at zero.
    usine.setProperty("currentLanguage", code);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(usine.currentLanguage(), code);
    QTEST(UsineEnv::maker("LANGUAGE"), "stored");
    NetworkBackend labels;
    QTEST(labels.titleMask(), "maskLabel");
}

// Each language file is complete and built into the program's resources.
namespace {

// The texts of a .ts file as "context|source": every one, or only those
// with a finished, non-empty translation.
QSet<QString> tsTexts(const QString &path, bool translatedOnly)
{
    // The context is part of each entry, so the same words on two pages must be translated twice.
    // Repeats within one context collapse into one.
    QSet<QString> texts;
    QFile file(path);
    // An unreadable file gives an empty set. Neither use lets that pass: the extraction fails its
    // minimum size, and a language file then lacks every text.
    if (!file.open(QIODevice::ReadOnly))
        return texts;
    QXmlStreamReader xml(&file);
    QString context;
    QString source;
    // The elements are read as a flat stream. A .ts file puts the context name before its messages
    // and each source before its translation, so the last name and source seen belong to the
    // translation at hand. A parse error also ends the loop, as atEnd() is then true.
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // The attribute is taken first, because readElementText moves the reader past the
            // start element. A type such as "unfinished" marks an entry that doesn't count, even
            // if it has text.
            const QString type = xml.attributes().value(QLatin1String("type")).toString();
            const QString text = xml.readElementText();
            if (!translatedOnly || (type.isEmpty() && !text.trimmed().isEmpty()))
                texts.insert(context + QLatin1Char('|') + source);
        }
    }
    return texts;
}

} // namespace

// Every text the sources show (as lupdate finds them today) is translated in
// each of the seven languages, and each language loads.
void TestUsineBackend::translationsComplete()
{
    const QString source = TestSupport::sourceDir();
    QString lupdate = QLibraryInfo::path(QLibraryInfo::BinariesPath) + QStringLiteral("/lupdate");
    // Depending on how Qt is packaged, lupdate sits with the ordinary programs or with the
    // internal ones.
    if (!QFileInfo(lupdate).isExecutable())
        lupdate = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/lupdate");
    QVERIFY2(QFileInfo(lupdate).isExecutable(), qPrintable(lupdate));
    QTemporaryDir work;
    // lupdate merges into the file it is given, so it writes to a temporary one and the real
    // translations stay untouched.
    const QString extractedPath = work.filePath(QStringLiteral("sources.ts"));
    // The same sources and options as the build's translation step.
    QStringList arguments{QStringLiteral("-extensions"), QStringLiteral("cpp,h,qml"), QStringLiteral("-source-language"),
                          QStringLiteral("fr_FR"), QStringLiteral("-locations"), QStringLiteral("none")};
    for (const char *folder : {"core", "shell", "sync", "control", "player", "media", "qml6"})
        arguments << source + QLatin1Char('/') + QLatin1String(folder);
    arguments << QStringLiteral("-ts") << extractedPath;
    const TestSupport::ProcessResult run = TestSupport::run(lupdate, arguments, QByteArray(), 120000);
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    // Freshly extracted entries are all unfinished; asking for translated ones here would give an
    // empty set.
    const QSet<QString> extracted = tsTexts(extractedPath, false);
    // With too few texts extracted, the subtraction below would find nothing missing and every
    // language would pass. The minimum stops that.
    QVERIFY2(extracted.size() > 40, qPrintable(QString::number(extracted.size())));

    const QStringList codes{QStringLiteral("GER"), QStringLiteral("ELL"), QStringLiteral("ESP"), QStringLiteral("FRA"),
                            QStringLiteral("ITL"), QStringLiteral("DUT"), QStringLiteral("US")};
    for (const QString &code : codes) {
        const QString path = source + QStringLiteral("/translations/") + code + QStringLiteral(".ts");
        // Only gaps count: if the sources have A and B and the file has B and C finished, the
        // result is A alone. Leftover entries such as C are ignored. Sorting gives the message a
        // fixed order, which a QSet does not have.
        QStringList missing = (extracted - tsTexts(path, true)).values();
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("%1.ts lacks %2 text(s): %3")
                                                   .arg(code)
                                                   .arg(missing.size())
                                                   .arg(missing.join(QStringLiteral(", ")))));
        QTranslator translator;
        // Loads the compiled file from the program's resources, so a complete .ts that was never
        // built in still fails.
        QVERIFY2(translator.load(QStringLiteral(":/translations/%1.qm").arg(code)), qPrintable(code));
    }
}

// An application without a display is enough, and it still provides the event loop that the timers
// and spies need. The .moc is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestUsineBackend)
#include "tst_usinebackend.moc"
