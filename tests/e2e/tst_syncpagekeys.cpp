// The synchronisation page and the settings pages of the real program, used
// as a technician with a keyboard or a remote control uses them: key presses
// through the X server to the program's window, what happened read from the
// program's log and files. After every page or dialog, a scanned code (digits
// then Return) must still reach the barcode reader.

#include "kvfile.h"
#include "paramstore.h"
#include "standins.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <signal.h>

namespace {

const QSize kScreen(1280, 720);

// Keys of the on-screen keyboards, as the arrow keys walk them. The
// numeric code: "1" four times, then down to cancel and right to validate.
const QStringList kNumericCode{"Return", "Return", "Return", "Return", "Down", "Down", "Down", "Down",
                               "Right", "Return"};
// A password of "1": the first key, down to shift, right twice to validate.
const QStringList kPassword{"Return", "Down", "Down", "Down", "Down", "Right", "Right", "Return"};
// A scanned code that holds none of the page's command keys.
const QStringList kScan{"4", "5", "6", "7", "Return"};
const QByteArray kScanned = "Code-barres scanné: 4567";

// The arrow keys and Returns that type `text` on the on-screen keyboard,
// from its first key, then validate: the numeric pad, or the AZERTY letter
// rows (the factory page's).
QStringList typedOnKeyboard(const QString &text, bool numeric)
{
    const QStringList rows = numeric ? QStringList{QStringLiteral("123"), QStringLiteral("456"),
                                                   QStringLiteral("789"), QStringLiteral(".0")}
                                     : QStringList{QStringLiteral("1234567890"), QStringLiteral("azertyuiop"),
                                                   QStringLiteral("qsdfghjklm"), QStringLiteral("wxcvbn.@_")};
    QStringList keys;
    int row = 0;
    int column = 0;
    for (const QChar c : text) {
        int toRow = 0;
        while (toRow < rows.size() && !rows.at(toRow).contains(c))
            ++toRow;
        Q_ASSERT(toRow < rows.size());
        const int toColumn = int(rows.at(toRow).indexOf(c));
        for (; row < toRow; ++row)
            keys << QStringLiteral("Down");
        for (; row > toRow; --row)
            keys << QStringLiteral("Up");
        for (; column < toColumn; ++column)
            keys << QStringLiteral("Right");
        for (; column > toColumn; --column)
            keys << QStringLiteral("Left");
        keys << QStringLiteral("Return");
    }
    // Down past the last row reaches the control row (shift on the letter
    // pads, cancel on the numeric one); validate is the last of it.
    for (; row < rows.size(); ++row)
        keys << QStringLiteral("Down");
    if (!numeric)
        keys << QStringLiteral("Right");
    keys << QStringLiteral("Right") << QStringLiteral("Return");
    return keys;
}

} // namespace

class TestSyncPageKeys : public QObject
{
    Q_OBJECT

    std::unique_ptr<XvfbServer> m_server;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QTemporaryDir> m_sysroot;
    std::unique_ptr<StandIns> m_standIns;
    std::unique_ptr<QProcess> m_dumaro;

    QByteArray log() const { return TestSupport::readDailyLogs(m_root->path()); }
    int count(const QByteArray &text) const { return int(log().count(text)); }
    bool waitCount(const QByteArray &text, int n, int timeoutMs = 20000) const
    {
        return TestSupport::waitFor([&] { return count(text) >= n; }, timeoutMs, 50);
    }

    // Presses keys one after the other through XTest, to the focused window.
    static bool keys(const QStringList &names, int delayMs = 40)
    {
        return TestSupport::run(QStringLiteral("xdotool"),
                                QStringList{QStringLiteral("key"), QStringLiteral("--delay"),
                                            QString::number(delayMs)}
                                    + names)
                   .exitCode
               == 0;
    }

    // What a page switch leaves for later (the keyboard's way home) gets
    // its turn before the next keys.
    static void settle() { QTest::qWait(800); }

    // The real program on an unpaired Pi box: it stays on its
    // synchronisation page, and its window has the keyboard.
    void startBox()
    {
        m_root = std::make_unique<QTemporaryDir>();
        m_sysroot = std::make_unique<QTemporaryDir>();
        const QString root = m_root->path();
        for (const char *folder : {"etc/wpa_supplicant", "home/KELVO/DATA"})
            QVERIFY(QDir().mkpath(m_sysroot->filePath(QLatin1String(folder))));
        {
            TestSupport::EnvScope scope({{"KELVO_DATA_ROOT", root}});
            QVERIFY(QDir().mkpath(root + QStringLiteral("/DATA")));
            QVERIFY(writeParamsCrypt(QStringList{QStringLiteral("ACCOUNT"), QStringLiteral("NUMEROSERIE")},
                                     QStringList{QStringLiteral("NULL"), QStringLiteral("00041")},
                                     QStringLiteral("DATA/BOX.tarvo")));
        }
        QVERIFY(TestSupport::writeFile(root + QStringLiteral("/DebugActif.txt"),
                                       QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toUtf8()));

        QProcessEnvironment env = m_server->environment();
        env.insert(QStringLiteral("KELVO_DATA_ROOT"), root);
        env.insert(QStringLiteral("KELVO_PRODUCT_TYPE"), QStringLiteral("debian"));
        // A Pi: the board whose page offers the network settings.
        env.insert(QStringLiteral("KELVO_PLATFORM"), QStringLiteral("raspberry4"));
        env.insert(QStringLiteral("KELVO_SYSROOT"), m_sysroot->path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        m_dumaro = std::make_unique<QProcess>();
        m_dumaro->setProcessEnvironment(env);
        m_dumaro->setProcessChannelMode(QProcess::MergedChannels);
        m_dumaro->setStandardOutputFile(root + QStringLiteral("/program-output.txt"));
        m_dumaro->start(qEnvironmentVariable("KELVO_DUMARO"), QStringList());
        QVERIFY(m_dumaro->waitForStarted(10000));

        QVERIFY2(waitCount("=== Pravix Loader onLoaded ===", 1, 60000), "the synchronisation page never loaded");
        QString failure;
        QVERIFY2(!m_server->focusWindow(QStringLiteral("^Kelvo$"), 30000, &failure).isEmpty(), qPrintable(failure));
        settle();
        // The window reads keys: a first scan comes through.
        QVERIFY(keys({QStringLiteral("0"), QStringLiteral("Return")}));
        QVERIFY2(waitCount("Code-barres scanné: 0", 1), "the window never read a key");
        settle();
    }

    void stopBox(bool passed)
    {
        if (!m_dumaro)
            return;
        TestSupport::stopProcess(*m_dumaro);
        if (!passed)
            qWarning().noquote() << "debug log (tail):\n" << QString::fromUtf8(log().right(5000));
        m_dumaro.reset();
    }

    // A scanned code after the page's work still reaches the reader.
    void scanReachesReader(int before)
    {
        QVERIFY(keys(kScan));
        QVERIFY2(waitCount(kScanned, before + 1), "the scanned code did not reach the barcode reader");
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(qEnvironmentVariable("KELVO_DUMARO")).isExecutable(), "KELVO_DUMARO names no program");
        m_standIns = std::make_unique<StandIns>();
        QVERIFY(m_standIns->provide({QStringLiteral("xrandr"), QStringLiteral("iwlist"), QStringLiteral("cec-client"),
                                     QStringLiteral("raspi2png"), QStringLiteral("wlr-randr"), QStringLiteral("xinput"),
                                     QStringLiteral("nmcli"), QStringLiteral("rpcc"), QStringLiteral("raspi-config")}));
        m_server = std::make_unique<XvfbServer>(XvfbServer::Options{kScreen, 24, true});
        QString failure;
        // A loaded machine can take a while to bring an X server up.
        QVERIFY2(m_server->start(&failure), qPrintable(failure));
        m_server->exportDisplay();
        // A loaded machine may hold the key tool between a press and its
        // release longer than the server's repeat delay: the server would
        // add presses of its own to the codes typed key by key.
        QCOMPARE(TestSupport::run(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("off")}).exitCode, 0);
    }

    void cleanupTestCase()
    {
        m_server.reset();
        m_standIns.reset();
    }

    // 2, then the numeric code, opens the network page; Escape closes it.
    void networkPageByKeys()
    {
        startBox();
        bool passed = false;
        const auto stop = qScopeGuard([&] { stopBox(passed); });
        QVERIFY(keys(QStringList{QStringLiteral("2")} + kNumericCode));
        QVERIFY2(waitCount("🔧 Bouton Configuration pressé", 1), "the code did not open the network page");
        settle();
        QVERIFY(keys({QStringLiteral("Escape")}));
        QVERIFY2(waitCount("❌ Masquage de la page Network", 1), "Escape did not close the network page");
        QCOMPARE(count("❌ Annulation"), 1);
        settle();
        scanReachesReader(0);
        QVERIFY(m_dumaro->state() == QProcess::Running);
        passed = true;
    }

    // The padlock and a password open the factory page; its language list,
    // opened and walked by keys, switches the interface to English.
    void factoryPageAndLanguageByKeys()
    {
        startBox();
        bool passed = false;
        const auto stop = qScopeGuard([&] { stopBox(passed); });
        // Right selects the padlock, Return presses it.
        QVERIFY(keys(QStringList{QStringLiteral("Right"), QStringLiteral("Return")} + kPassword));
        QVERIFY2(waitCount("🔧 Affichage de la page Usine", 1), "the padlock and password did not open the factory page");
        QVERIFY(waitCount("✅ Traduction chargée et sauvegardée", 1)); // the page's own start-up switch
        settle();
        // Seven steps down the ring to the language list, open it, three
        // entries down from Français to English, choose.
        QStringList walk(7, QStringLiteral("Down"));
        walk << QStringLiteral("Return");
        QVERIFY(keys(walk));
        settle();
        QVERIFY(keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}));
        QVERIFY2(waitCount("🌍 Changement de langue: en → US", 1), "the list chosen by keys did not change the language");
        QVERIFY(waitCount("✅ Traduction chargée et sauvegardée", 2));
        {
            TestSupport::EnvScope scope({{"KELVO_DATA_ROOT", m_root->path()}});
            QCOMPARE(getParamCrypt(QStringLiteral("LANGUAGE"), QStringLiteral("MAKER.tarvo")), QStringLiteral("US"));
        }
        settle();
        // The list is closed and the ring still at the language: one down
        // is the cancel button.
        QVERIFY(keys({QStringLiteral("Down"), QStringLiteral("Return")}));
        QVERIFY2(waitCount("❌ Masquage de la page Usine", 1), "cancel did not close the factory page");
        settle();
        scanReachesReader(0);
        passed = true;
    }

    // Every key that presses a selected button does only that: the
    // padlock's password dialog, the configuration's code dialog and the
    // quit question open, and the key never reaches the barcode reader,
    // where the keypad's Enter would end the program on the spot.
    void selectedButtonsPressedByEachKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("Return") << QStringLiteral("Return");
        QTest::newRow("keypad Enter") << QStringLiteral("KP_Enter");
        QTest::newRow("Space") << QStringLiteral("space");
    }
    void selectedButtonsPressedByEachKey()
    {
        QFETCH(QString, key);
        startBox();
        bool passed = false;
        const auto stop = qScopeGuard([&] { stopBox(passed); });
        const auto running = [this] {
            return m_dumaro->state() == QProcess::Running && count("Touch enter!!") == 0;
        };
        // Right selects the padlock.
        QVERIFY(keys(QStringList{QStringLiteral("Right"), key} + kPassword));
        QVERIFY2(waitCount("🔧 Affichage de la page Usine", 1), "the padlock's dialog did not open");
        QVERIFY2(running(), "the key that pressed the padlock quit the program");
        settle();
        // Up twice from the ring's start is the cancel button.
        QVERIFY(keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")}));
        QVERIFY(waitCount("❌ Masquage de la page Usine", 1));
        settle();
        // The selection stayed on the padlock: Right goes on to configuration.
        QVERIFY(keys(QStringList{QStringLiteral("Right"), key} + kNumericCode));
        QVERIFY2(waitCount("🔧 Bouton Configuration pressé", 1), "the configuration button's dialog did not open");
        QVERIFY2(running(), "the key that pressed the configuration button quit the program");
        settle();
        QVERIFY(keys({QStringLiteral("Escape")}));
        QVERIFY(waitCount("❌ Masquage de la page Network", 1));
        settle();
        QVERIFY(keys({QStringLiteral("Right"), key}));
        settle();
        QVERIFY2(running(), "the key that pressed the quit button quit the program without a question");
        // The question is open: a person's Return answers yes.
        QVERIFY(keys({QStringLiteral("Return")}));
        QVERIFY2(m_dumaro->waitForFinished(20000), "the quit button's question did not open");
        QCOMPARE(count("Application fermée"), 1);
        QCOMPARE(count("Touch enter!!"), 0);
        // Only the first scan of the start-up reached the reader.
        QCOMPARE(count("Code-barres scanné:"), 1);
        passed = true;
    }

    // A fresh box's factory page, validated at once by keys: the page
    // closes, the stores stay byte for byte, no reboot.
    void factoryValidatedAtOnceByKeys()
    {
        startBox();
        bool passed = false;
        const auto stop = qScopeGuard([&] { stopBox(passed); });
        const QString maker = m_root->filePath(QStringLiteral("MAKER.tarvo"));
        const QString box = m_root->filePath(QStringLiteral("DATA/BOX.tarvo"));
        QVERIFY(keys(QStringList{QStringLiteral("Right"), QStringLiteral("Return")} + kPassword));
        QVERIFY2(waitCount("🔧 Affichage de la page Usine", 1), "the padlock and password did not open the factory page");
        // The page's start-up switch writes the language before it says so.
        QVERIFY(waitCount("✅ Traduction chargée et sauvegardée", 1));
        // The engine's first tick writes the box's identity, then prints it:
        // on a busy machine that tick can come after the page is up.
        QVERIFY2(waitCount("----------->Account:", 1, 60000), "the engine never wrote the box's identity");
        QVERIFY(waitCount("=== Usine Loader onLoaded ===", 1));
        settle();
        const QByteArray makerBefore = TestSupport::readFile(maker);
        const QByteArray boxBefore = TestSupport::readFile(box);
        QVERIFY(!makerBefore.isEmpty());
        // Up from the ring's start is the validate button.
        QVERIFY(keys({QStringLiteral("Up"), QStringLiteral("Return")}));
        QVERIFY2(waitCount("❌ Masquage de la page Usine", 1), "validate did not close the factory page");
        // The reboot, when there is one, comes three seconds later.
        QTest::qWait(5000);
        QList<QStringList> reboots = m_standIns->calls(QStringLiteral("sudo"));
        reboots.removeIf([](const QStringList &call) { return !call.contains(QStringLiteral("reboot")); });
        QVERIFY2(reboots.isEmpty(), "validating an unchanged page rebooted the box");
        QCOMPARE(TestSupport::readFile(maker), makerBefore);
        QCOMPARE(TestSupport::readFile(box), boxBefore);
        QVERIFY(m_dumaro->state() == QProcess::Running);
        passed = true;
    }

    // The account of an unpaired box is absent from its store ("NULL"),
    // shown empty: its keyboard starts empty too, what is typed becomes the
    // account, and a keyboard validated as it opened changes nothing.
    void factoryAccountTypedByKeys_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("typed") << "demo" << "demo";
        QTest::newRow("nothing typed") << "" << "NULL";
    }
    void factoryAccountTypedByKeys()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        startBox();
        bool passed = false;
        const auto stop = qScopeGuard([&] { stopBox(passed); });
        // The stand-ins' record holds the calls of the earlier boxes too.
        const auto reboots = [this] {
            QList<QStringList> calls = m_standIns->calls(QStringLiteral("sudo"));
            calls.removeIf([](const QStringList &call) { return !call.contains(QStringLiteral("reboot")); });
            return calls.size();
        };
        const qsizetype rebootsBefore = reboots();
        QVERIFY(keys(QStringList{QStringLiteral("Right"), QStringLiteral("Return")} + kPassword));
        QVERIFY2(waitCount("🔧 Affichage de la page Usine", 1), "the padlock and password did not open the factory page");
        QVERIFY(waitCount("✅ Traduction chargée et sauvegardée", 1));
        settle();
        // The ring starts at the account: its code, then the account.
        QVERIFY(keys(QStringList{QStringLiteral("Return")} + typedOnKeyboard(QStringLiteral("531970"), false)));
        QVERIFY2(waitCount("Account button - password correct", 1), "the account's code was not taken");
        settle();
        QVERIFY(keys(typedOnKeyboard(typed, false)));
        settle();
        // Up from the ring's start is the validate button.
        QVERIFY(keys({QStringLiteral("Up"), QStringLiteral("Return")}));
        QVERIFY2(waitCount("❌ Masquage de la page Usine", 1), "validate did not close the factory page");
        QTest::qWait(5000);
        {
            // The engine rewrites the store now and then: its keys, not its
            // bytes, tell what the page did.
            TestSupport::EnvScope scope({{"KELVO_DATA_ROOT", m_root->path()}});
            QCOMPARE(getParamCrypt(QStringLiteral("ACCOUNT"), QStringLiteral("DATA/BOX.tarvo")), stored);
            QCOMPARE(getParamCrypt(QStringLiteral("NUMEROSERIE"), QStringLiteral("DATA/BOX.tarvo")),
                     QStringLiteral("00041"));
        }
        if (typed.isEmpty()) {
            QVERIFY2(reboots() == rebootsBefore, "a keyboard validated as it opened rebooted the box");
        } else {
            QVERIFY2(TestSupport::waitFor([&] { return reboots() == rebootsBefore + 1; }, 20000, 100),
                     "the new account was not rebooted into");
        }
        passed = true;
    }

    // A keyboard's Tab walks the settings pages' ring as the arrows do: the
    // arrow after it never changes a list other than the framed control
    // (the sound output on the network page, written at once; the language
    // on the factory page).
    void tabWalksTheRing_data()
    {
        QTest::addColumn<bool>("network");
        QTest::newRow("network page") << true;
        QTest::newRow("factory page") << false;
    }
    void tabWalksTheRing()
    {
        QFETCH(bool, network);
        startBox();
        bool passed = false;
        const auto stop = qScopeGuard([&] { stopBox(passed); });
        if (network) {
            QVERIFY(keys(QStringList{QStringLiteral("2")} + kNumericCode));
            QVERIFY2(waitCount("🔧 Bouton Configuration pressé", 1), "the code did not open the network page");
        } else {
            QVERIFY(keys(QStringList{QStringLiteral("Right"), QStringLiteral("Return")} + kPassword));
            QVERIFY2(waitCount("🔧 Affichage de la page Usine", 1), "the padlock and password did not open the factory page");
            QVERIFY(waitCount("✅ Traduction chargée et sauvegardée", 1));
        }
        settle();
        QStringList walk;
        for (int i = 0; i < 14; ++i)
            walk << QStringLiteral("Tab") << QStringLiteral("Down");
        QVERIFY(keys(walk, 80));
        settle();
        TestSupport::EnvScope scope({{"KELVO_DATA_ROOT", m_root->path()}});
        if (network) {
            QVERIFY2(getParam(QStringLiteral("#400#"), QStringLiteral("DATA/SCREEN.txt")) != QStringLiteral("1"),
                     "Tab and Down changed the sound output");
            QVERIFY(keys({QStringLiteral("Escape")}));
            QVERIFY2(waitCount("❌ Masquage de la page Network", 1), "Escape did not close the network page");
        } else {
            QCOMPARE(count("🌍 Changement de langue:"), 1);
            QCOMPARE(getParamCrypt(QStringLiteral("LANGUAGE"), QStringLiteral("MAKER.tarvo")), QStringLiteral("FRA"));
            // 28 steps round the ring of ten: the cancel button.
            QVERIFY(keys({QStringLiteral("Return")}));
            QVERIFY2(waitCount("❌ Masquage de la page Usine", 1), "the ring did not end at the cancel button");
        }
        settle();
        scanReachesReader(0);
        passed = true;
    }

    // Escape asks whether to quit; Return says yes.
    void escapeThenReturnQuits()
    {
        startBox();
        bool passed = false;
        const auto stop = qScopeGuard([&] { stopBox(passed); });
        scanReachesReader(0);
        settle();
        // A scanner's code holding the quit key opens the question and
        // answers it within milliseconds: that answer is no.
        // A busy box reads keys late: what counts is when they were typed,
        // not when the program gets to them. The program is held while the
        // keys come and let go after.
        const auto heldWhile = [this](const QStringList &names, int delayMs) {
            QCOMPARE(::kill(pid_t(m_dumaro->processId()), SIGSTOP), 0);
            const bool typed = keys(names, delayMs);
            QTest::qWait(300);
            QCOMPARE(::kill(pid_t(m_dumaro->processId()), SIGCONT), 0);
            QVERIFY(typed);
        };
        heldWhile({QStringLiteral("3"), QStringLiteral("Return")}, 0);
        settle();
        settle();
        QVERIFY2(m_dumaro->state() == QProcess::Running, "a scanned 3 and Return quit the program");
        // A person's Escape and, 400 ms later, Return: read together, still
        // a person's answer.
        heldWhile({QStringLiteral("Escape"), QStringLiteral("Return")}, 400);
        QVERIFY2(m_dumaro->waitForFinished(20000), "Escape then Return did not quit");
        QCOMPARE(m_dumaro->exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_dumaro->exitCode(), 0);
        QCOMPARE(count("Application fermée"), 1);
        // The Return answered the question: it was no scanned code.
        QCOMPARE(count("Code-barres scanné:"), 2);
        passed = true;
    }
};

QTEST_GUILESS_MAIN(TestSyncPageKeys)
#include "tst_syncpagekeys.moc"
