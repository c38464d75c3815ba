/*
 * Builds a Zelmar engine in a temporary environment for each test, calls its slots directly, and
 * judges it by what leaves it: programs started, bytes sent to a local TCP service, signals,
 * stored parameters and log messages. Brand, board, edition and account are set in GlobalSettings
 * before the engine is built, while files that a slot reads or writes later may be changed after
 * that. Programs and sockets work asynchronously, so the tests poll until the expected count is
 * reached and then, where extra calls would be wrong, wait through a quiet window. Message counts
 * start from zero because the shared log is cleared before each test and data row.
 */
#include "buildconfig.h"
#include "controller.h"
#include "datapath.h"
#include "engineenv.h"
#include "kvfile.h"
#include "mailbox.h"
#include "paramstore.h"
#include "recorders.h"
#include "standins.h"
#include "systemsettings.h"
#include "zelmar.h"

#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

// Orders of the control server and of the flame and fragrance device family,
// the start-up report, page scripts, address rewrites and the live log.

namespace {

// The local brightness service: records every byte it receives.
class BrightnessService : public QTcpServer
{
public:
    // Bytes of all connections are appended in order of arrival, so a message sent twice would
    // show up as doubled content.
    QByteArray received;
    BrightnessService()
    {
        // One newConnection signal may stand for several waiting connections, hence the loop until
        // nextPendingConnection() returns null. The sockets stay children of the server and go
        // with it.
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { received += s->readAll(); });
        });
    }
};

// Works on its own copy of the list, so the caller's stays whole. An entry {"dbuscontrol.sh",
// "volume", "0.75"} becomes {"volume", "0.75"}. Each entry must hold at least the name, which
// calls() ensures by skipping empty lines.
QList<QStringList> withoutName(QList<QStringList> calls)
{
    for (QStringList &call : calls)
        call.removeFirst();
    return calls;
}

// Found by type among the engine's children at any depth. The result is null if the engine owns
// none, and the callers use it without a check.
SystemSettings *settingsOf(Zelmar &engine)
{
    return engine.findChild<SystemSettings *>();
}

} // namespace

// Qt Test runs the private slots in order of declaration, and a slot whose name ends in _data
// supplies the rows of the slot it is named after.
class TestActions : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageLog> m_log;

private slots:
    void initTestCase() { m_log = std::make_unique<MessageLog>(); }
    // Runs before each data row too, not just before each test, so a message count never includes
    // the rows before it.
    void init() { MessageLog::clear(); }

    // Each order as the box carries it out; the second row of a pair repeats
    // the first and must do nothing.
    void actions_data()
    {
        QTest::addColumn<QString>("board");
        QTest::addColumn<QString>("brand");
        // The five numbers are passed to slotActions in this order. 100 for volume and brightness
        // is the state the engine already holds, so such a value causes no call by itself.
        QTest::addColumn<QList<int>>("order"); // standby, fragrance on, volume, intensity, brightness
        QTest::addColumn<QStringList>("control"); // dbuscontrol.sh calls, joined
        QTest::addColumn<QStringList>("others");  // vcgencmd, amixer and sudo calls, joined
        QTest::addColumn<QByteArray>("brightness");
        QTest::addColumn<QString>("lumbraFile"); // Volume|Luminosite|Parfum, "" when not written

        // Volume stays at 100 in this order, so the "volume 0.00" call comes from standby alone:
        // the sound is muted and the display switched off.
        QTest::newRow("standby on, Pi of another brand")
            << "raspberry4" << "ORVEL" << QList<int>{1, 0, 100, 0, 100} << QStringList{"volume 0.00"}
            << QStringList{"vcgencmd display_power 0"} << QByteArray() << "";
        QTest::newRow("volume, Pi of another brand")
            << "raspberry3" << "ORVEL" << QList<int>{0, 0, 75, 0, 100} << QStringList{"volume 0.75"}
            << QStringList{} << QByteArray() << "";
        // 1000 is brought down to 100, which is the volume already held, so no program is started.
        QTest::newRow("volume clamped")
            << "raspberry4" << "ORVEL" << QList<int>{0, 0, 1000, 0, 100} << QStringList{}
            << QStringList{} << QByteArray() << "";
        // Brightness 10 is raised to the floor of 0.15 for the device, and 0.15 * 255 = 38.25
        // gives alpha 38. The stored setting keeps the 10 that was ordered.
        QTest::newRow("dim Lumbra under the floor")
            << "raspberry4" << "LUMBRA" << QList<int>{0, 0, 100, 0, 10} << QStringList{"setalpha 38"}
            << QStringList{} << QByteArray("0.15\n") << "|10|";
        // Just above the floor: 0.16 * 255 = 40.8 must give 40, so rounding to the nearest number
        // would fail here.
        QTest::newRow("Lumbra brightness 16 truncates")
            << "raspberry4" << "LUMBRA" << QList<int>{0, 0, 100, 0, 16} << QStringList{"setalpha 40"}
            << QStringList{} << QByteArray("0.16\n") << "|16|";
        // On this brand the volume goes through amixer instead of the control script. Brightness
        // stays at 100, so no setalpha call is expected.
        QTest::newRow("Lumbra volume and fragrance")
            << "raspberry4" << "LUMBRA" << QList<int>{0, 1, 40, 3, 100} << QStringList{}
            << QStringList{"amixer set Master 40%"} << QByteArray() << "40||3";
        QTest::newRow("Lumbra standby on")
            << "raspberry4" << "LUMBRA" << QList<int>{1, 0, 100, 0, 100} << QStringList{"setalpha 0"}
            << QStringList{"amixer set Master 0%"} << QByteArray() << "";
        QTest::newRow("Windows volume ignored")
            << "windows" << "ORVEL" << QList<int>{1, 0, 30, 0, 50} << QStringList{} << QStringList{}
            << QByteArray() << "";
    }
    void actions()
    {
        QFETCH(QString, board);
        QFETCH(QString, brand);
        QFETCH(QList<int>, order);
        QFETCH(QStringList, control);
        QFETCH(QStringList, others);
        QFETCH(QByteArray, brightness);
        QFETCH(QString, lumbraFile);

        // Declared first so that it is destroyed last: the engine goes before the environment
        // does, and PATH is put back only after that.
        StandIns standIns;
        standIns.provide({"vcgencmd", "amixer"});
        EngineEnv env;
        GlobalSettings::systemBoard = board;
        GlobalSettings::MARQUE = brand;
        QVERIFY(StandIns::installAt(env.file("DATA/dbuscontrol.sh")));
        BrightnessService service;
        // The port is fixed, so the test fails here if another process on the machine holds it.
        // The service must listen before the order is given.
        QVERIFY(service.listen(QHostAddress::LocalHost, 9999));
        Zelmar engine;
        // Removed once the engine is built, so the values checked further down can only come from
        // the order.
        QFile::remove(env.file("DATA/LUMBRA.txt"));
        QSignalSpy fragrance(engine.transferController(), &Controller::signalNewOlfactif);
        QSignalSpy volumeChanged(settingsOf(engine), &SystemSettings::commandVolumeChanged);

        engine.slotActions(order[0], order[1], order[2], order[3], order[4]);
        // Splits each expected call at its spaces, "volume 0.75" becoming {"volume", "0.75"}, to
        // match the logged arguments without the program's name.
        const QList<QStringList> expectedControl = [&] {
            QList<QStringList> calls;
            for (const QString &c : control)
                calls << c.split(' ');
            return calls;
        }();
        // Reads the log again at each call, which lets the polling checks below see programs that
        // finish late.
        const auto otherCalls = [&] {
            QStringList all;
            for (const QStringList &c : standIns.calls())
                if (c.first() != "dbuscontrol.sh")
                    all << c.join(' ');
            return all;
        };
        // Only the counts are polled. Where no call is expected they match at once, so it is the
        // fixed wait further down that gives an unwanted call time to appear before the contents
        // are compared.
        QTRY_COMPARE_WITH_TIMEOUT(withoutName(standIns.calls("dbuscontrol.sh")).size(), expectedControl.size(), 20000);
        QTRY_COMPARE(otherCalls().size(), others.size());
        QTest::qWait(300); // nothing more comes
        QCOMPARE(withoutName(standIns.calls("dbuscontrol.sh")), expectedControl);
        QCOMPARE(otherCalls(), others);
        // An empty column skips this check; it does not assert that nothing was sent.
        if (!brightness.isEmpty())
            QTRY_COMPARE(service.received, brightness);

        const Zelmar::State state = engine.state();
        if (board == "windows")
            QCOMPARE(state.volume, 100); // not stored where it cannot act
        // After clamping, the new volume equals the old one, so no change may be announced to the
        // page.
        if (order[2] > 100 && board != "windows") {
            QCOMPARE(state.volume, 100);
            QCOMPARE(volumeChanged.size(), 0);
        }
        // Of the rows above only the volume of 75 gets in here: the others are of another brand or
        // board, leave the volume at 100 or exceed it.
        if (brand == "ORVEL" && board != "windows" && order[2] != 100 && order[2] <= 100) {
            QCOMPARE(volumeChanged.size(), 1);
            QCOMPARE(settingsOf(engine)->commandVolume(), order[2]);
        }
        // The parts are in the order of the keys, and an empty part is not checked: "|10|" looks
        // at Luminosite alone, "40||3" at Volume and Parfum.
        if (!lumbraFile.isEmpty()) {
            const QStringList parts = lumbraFile.split('|');
            const QStringList keys{"Volume", "Luminosite", "Parfum"};
            for (int i = 0; i < 3; ++i)
                if (!parts[i].isEmpty())
                    QCOMPARE(getParam(keys[i], "DATA/LUMBRA.txt"), parts[i]);
        }
        // The intensity is passed on as text, so an order of 3 must arrive as "3", and only once.
        if (brand == "LUMBRA" && order[3] > 0) {
            QCOMPARE(fragrance.size(), 1);
            QCOMPARE(fragrance.first().first().toString(), QString::number(order[3]));
        }

        // The same order again: the device already is in that state.
        const int before = standIns.calls().size();
        // The count taken before covers all programs, so a repeat that starts any one of them
        // fails.
        engine.slotActions(order[0], order[1], order[2], order[3], order[4]);
        QTest::qWait(200); // quiet window: nothing is sent
        QCOMPARE(standIns.calls().size(), before);
    }

    // A brightness service that is not there, or that takes the message and
    // never answers, costs nothing on the GUI thread: a send that waited on
    // the service would hold it for the whole second of its wait (a loaded
    // machine's slow call takes a few hundred milliseconds).
    void brightnessServiceAbsent_data()
    {
        // Both cases take different paths: with nothing on the port the connection is refused,
        // while a listening server that never reads or answers lets it succeed and leaves the
        // sender without a reply.
        QTest::addColumn<bool>("listening");
        QTest::newRow("absent") << false;
        QTest::newRow("silent") << true;
    }
    void brightnessServiceAbsent()
    {
        QFETCH(bool, listening);
        StandIns standIns;
        EngineEnv env;
        GlobalSettings::systemBoard = "raspberry4";
        GlobalSettings::MARQUE = "LUMBRA";
        QTcpServer silent;
        if (listening)
            QVERIFY(silent.listen(QHostAddress::LocalHost, 9999));
        Zelmar engine;
        QElapsedTimer clock;
        clock.start();
        // Brightness 50 differs from the 100 already held, so this order does cause a send. The
        // clock covers only the slot call, not the building of the engine.
        engine.slotActions(0, 0, 100, 0, 50);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        // Its socket goes within the wait.
        QTRY_COMPARE_WITH_TIMEOUT(engine.findChildren<QTcpSocket *>().size(), 0, 5000);
    }

    // One status request every three ticks, on the second; an intensity of 0
    // stops the requests, a positive one starts them.
    void fragranceCadence()
    {
        StandIns standIns;
        EngineEnv env;
        GlobalSettings::systemBoard = "raspberry4";
        GlobalSettings::MARQUE = "LUMBRA";
        Zelmar engine;
        QSignalSpy requests(engine.transferController(), &Controller::signalStatusOlfactif);
        // The slot is called by hand and no event loop runs in between, so the engine's own timer
        // cannot add ticks. Counting from 0, the requests fall on ticks 2 and 5, and tick 6 begins
        // a new round of three.
        for (int tick = 0; tick < 7; ++tick)
            engine.slotStatusParfum();
        QCOMPARE(requests.size(), 2); // ticks 2 and 5
        QTimer *timer = engine.findChild<QTimer *>("timerParfum");
        // The fragrance switch stays 0 in both orders, so it is the intensity alone, 2 and then 0,
        // that starts and stops the timer.
        engine.slotActions(0, 0, 100, 2, 100);
        QVERIFY(timer->isActive());
        engine.slotActions(0, 0, 100, 0, 100);
        QVERIFY(!timer->isActive());
    }

    void menuMailbox()
    {
        EngineEnv env;
        Zelmar engine;
        QSignalSpy stop(&engine, &Zelmar::signalStopVideo);
        // Opening the menu puts "8" under #110# and stops the video. The second slot puts "0"
        // there and must not stop the video again, so the signal count stays at 1.
        engine.slotAskMenuConf();
        QCOMPARE(Mailbox::read(Mailbox::kCommandMailbox, "#110#"), QString("8"));
        QCOMPARE(stop.size(), 1);
        engine.slotAskMenuConf2();
        QCOMPARE(Mailbox::read(Mailbox::kCommandMailbox, "#110#"), QString("0"));
        QCOMPARE(stop.size(), 1);
    }

    // The flame script follows the video: the previous one killed, the new
    // one started through sudo with its arguments, the brightness set again.
    void flameFollowsTheVideo()
    {
        StandIns standIns;
        standIns.provide({"amixer"});
        EngineEnv env;
        GlobalSettings::systemBoard = "raspberry4";
        GlobalSettings::MARQUE = "LUMBRA";
        QVERIFY(StandIns::installAt(env.file("DATA/dbuscontrol.sh")));
        // The name holds a shell separator and a command. Passed as one argument it is just a file
        // name; run through a shell it would create a file x, which is looked for below. The
        // second script would be picked if the name were cut at the last dot instead of the first.
        QVERIFY(TestSupport::writeFile(env.file("ZELMAR/fire; touch x.py"), "print(1)\n"));
        QVERIFY(TestSupport::writeFile(env.file("ZELMAR/fire; touch x.v2.py"), "print(2)\n"));
        Zelmar engine;

        // The script is named by the video's name up to its first dot.
        engine.slotNomVideo(env.file("ZELMAR/VIDEO/fire; touch x.v2.mp4"));
        // The setalpha call is the last step of the sequence, so waiting for it means the sudo
        // calls are already logged and can be compared without polling.
        QTRY_COMPARE_WITH_TIMEOUT(standIns.calls("dbuscontrol.sh").size(), 1, 8000);
        const QList<QStringList> sudo = standIns.calls("sudo");
        QCOMPARE(sudo.size(), 2);
        QCOMPARE(sudo.at(0), (QStringList{"sudo", "killall", "python3"}));
        QCOMPARE(sudo.at(1), (QStringList{"sudo", "python3", env.file("ZELMAR/fire; touch x.py"), "--brightness", "1.00"}));
        QCOMPARE(standIns.calls("dbuscontrol.sh").first(), (QStringList{"dbuscontrol.sh", "setalpha", "255"}));
        // The timer has to come to rest before the next video is announced, so that the two
        // sequences do not mix.
        QTRY_VERIFY(!engine.findChild<QTimer *>("timerPython")->isActive());
        QVERIFY(!QFile::exists("x"));

        // A video without a script: the old one is killed, the brightness set.
        engine.slotNomVideo(env.file("ZELMAR/VIDEO/plain.mp4"));
        QTRY_COMPARE_WITH_TIMEOUT(standIns.calls("dbuscontrol.sh").size(), 2, 8000);
        // Two calls came from the first video and one from this one: the killall, with no python3
        // start after it.
        QCOMPARE(standIns.calls("sudo").size(), 3);
        QCOMPARE(standIns.calls("sudo").last(), (QStringList{"sudo", "killall", "python3"}));
        QCOMPARE(MessageLog::of(QtDebugMsg).filter("Le python ne peut pas être exécuté!!!").size(), 1);

        // Standby stops the device; waking up starts the last script again.
        engine.slotActions(1, 0, 100, 0, 100);
        // Three calls so far plus four for standby: one killall and three runs of shut_off.py.
        // Only their numbers are checked, not their order.
        QTRY_COMPARE_WITH_TIMEOUT(standIns.calls("sudo").size(), 7, 20000);
        const QList<QStringList> standby = standIns.calls("sudo").mid(3);
        QCOMPARE(standby.count(QStringList{"sudo", "killall", "python3"}), 1);
        QCOMPARE(standby.count(QStringList{"sudo", "python3", dataPath("shut_off.py")}), 3);
        // The script started again is that of the first video, although a video without a script
        // has played since.
        engine.slotActions(0, 0, 100, 0, 100);
        QTRY_COMPARE(standIns.calls("sudo").last(),
                     (QStringList{"sudo", "python3", env.file("ZELMAR/fire; touch x.py"), "--brightness", "1.00"}));
    }

    // The start-up report of the device family reads its stored settings;
    // on a first start it takes the defaults, never a volume of 0.
    void lumbraStartUp_data()
    {
        QTest::addColumn<QString>("stored"); // LUMBRA.txt content, "" for none
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("brightness");
        QTest::addColumn<int>("fragrance");

        QTest::newRow("first start") << "" << 100 << 100 << 0;
        // The stored brightness of 60 is expected to come out as 100, while volume and fragrance
        // are taken from the file as they stand.
        QTest::newRow("stored values") << "Volume=\"35\"\r\nLuminosite=\"60\"\r\nParfum=\"2\"\r\nEMPREINTE=" << 35 << 100 << 2;
        QTest::newRow("stored without volume") << "Parfum=\"1\"\r\nEMPREINTE=" << 100 << 100 << 1;
    }
    void lumbraStartUp()
    {
        QFETCH(QString, stored);
        QFETCH(int, volume);
        QFETCH(int, brightness);
        QFETCH(int, fragrance);
        StandIns standIns;
        standIns.provide({"amixer"});
        EngineEnv env;
        GlobalSettings::systemBoard = "raspberry4";
        GlobalSettings::MARQUE = "LUMBRA";
        Zelmar engine;
        // The file is removed and, where the row has one, written after the engine is built, since
        // it is read at the first slotNomAffiche call and not in the constructor.
        QFile::remove(env.file("DATA/LUMBRA.txt"));
        if (!stored.isEmpty())
            QVERIFY(TestSupport::writeFile(env.file("DATA/LUMBRA.txt"), stored.toUtf8()));
        QSignalSpy status(&engine, &Zelmar::signalStatus);

        engine.slotNomAffiche("first");
        const Zelmar::State state = engine.state();
        QCOMPARE(state.volume, volume);
        QCOMPARE(state.luminosite, brightness); // written as 100 before it is read
        QCOMPARE(state.parfum, fragrance);
        // Runs after start-up even when the fragrance is 0, as in the first row, unlike after an
        // order with intensity 0, which stops it.
        QVERIFY(engine.findChild<QTimer *>("timerParfum")->isActive());
        QVERIFY(!status.isEmpty());
        QCOMPARE(status.first().first().toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(standIns.calls("amixer").size(), 1, 20000);
        QCOMPARE(standIns.calls("amixer").first().last(), QString::number(volume) + "%");
        // The volume in use is also written back, so after a first start the file holds 100.
        QCOMPARE(getParam("Volume", "DATA/LUMBRA.txt"), QString::number(volume));

        // Only the first report after start-up counts.
        engine.slotNomAffiche("second");
        QCOMPARE(MessageLog::of(QtDebugMsg).filter("Initialisation Flamme pour LUMBRA").size(), 1);
    }

    // The page script of a web-page slide: the shipped script file wins over
    // a program of the same name, which starts once; otherwise the page's
    // background from the slide, its names kept inside their strings.
    void pageScripts()
    {
        EngineEnv env;
        const QString folder = QCoreApplication::applicationDirPath() + "/Scripts/";
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        // A failed check returns from the test early, so the folder is removed by a scope guard
        // rather than by a last line that might not be reached.
        const auto cleanUp = qScopeGuard([&] { QDir(folder).removeRecursively(); });
        QVERIFY(TestSupport::writeFile(folder + "examplecom-page.txt", "document.body.style.color='red';"));
        // The program adds a line to a file named after itself with .ran at the end, so the file's
        // content tells how many times it ran.
        QVERIFY(TestSupport::writeFile(folder + "examplecom-page.exe", "#!/bin/sh\necho x >> \"$0.ran\"\n"));
        QFile::setPermissions(folder + "examplecom-page.exe", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(TestSupport::writeFile(folder + "examplecom-tool.exe", "#!/bin/sh\necho x >> \"$0.ran\"\n"));
        QFile::setPermissions(folder + "examplecom-tool.exe", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        GlobalSettings::NOMCOMPTEASSOCIATION = "x";
        QVERIFY(TestSupport::writeFile(env.file("DATA/BOX.tarvo"), ""));
        Zelmar engine;

        QCOMPARE(engine.buildPageScript("https://www.example.com/page?id=1", "", ""),
                 QString("document.body.style.color='red';"));
        // A matching program also rules out the background script: the result is empty although a
        // picture is given. The program is asked for twice here and must run once.
        QCOMPARE(engine.buildPageScript("https://example.com/tool", "ZELMAR/IMAGE/a.jpg", ""), QString(""));
        QCOMPARE(engine.buildPageScript("https://example.com/tool", "", ""), QString(""));
        QTRY_VERIFY(QFile::exists(folder + "examplecom-tool.exe.ran"));
        QTest::qWait(300); // quiet window: it runs once, the page's program never
        QCOMPARE(TestSupport::readFile(folder + "examplecom-tool.exe.ran"), QByteArray("x\n"));
        QVERIFY(!QFile::exists(folder + "examplecom-page.exe.ran"));

        const QString base = "https://" + QString(BuildConfig::makerHost) + "/kelvo/vx_" + engine.state().codeCompte;
        // The leading ZELMAR/ of the names is replaced by the account's web folder.
        QCOMPARE(engine.buildPageScript("http://other.example/", "ZELMAR/IMAGE/a.jpg", "ZELMAR/TEXT/b.png"),
                 "setBackgroundHtml(\"" + base + "/IMAGE/a.jpg\") \n setBackgroundBody(\"" + base + "/TEXT/b.png\")");
        // The quote and the line break must come out escaped, so the name stays inside its string
        // literal. The missing second name leaves only the folder, ending in a slash.
        QCOMPARE(engine.buildPageScript("http://other.example/", "a\");alert(1);//\n", ""),
                 "setBackgroundHtml(\"" + base + "/a\\\");alert(1);//\\n\") \n setBackgroundBody(\"" + base + "/\")");
        QCOMPARE(engine.buildPageScript("http://other.example/", "", ""), QString(""));
        // Without a page address there is no script, even with a picture given.
        QCOMPARE(engine.buildPageScript("", "a.jpg", ""), QString(""));
    }

    void webAddresses_data()
    {
        QTest::addColumn<QString>("edition");
        QTest::addColumn<QString>("agency");
        QTest::addColumn<QString>("player");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");

        const QString agenda = "/WebManager/?page=afficherAgendaTRELM";
        const QString current = "https://" + QString(BuildConfig::makerHost) + agenda;
        const QString former = "https://" + QString(BuildConfig::makerOldHost) + agenda;
        const QString dock = "https://" + QString(BuildConfig::dockHost) + "/dock";
        QTest::newRow("agenda") << "TRELM" << "42" << "" << current << current + "&idCentre=42";
        // The old host is replaced by the current one and the extra x=1 is dropped, so the result
        // is built anew rather than appended to the address received.
        QTest::newRow("agenda, former domain") << "TRELM" << "42" << "" << former + "&x=1" << current + "&idCentre=42";
        // The text "NULL" counts as no agency, and the address stays as it was.
        QTest::newRow("agenda, no agency") << "TRELM" << "NULL" << "" << current << current;
        QTest::newRow("agenda, other page") << "TRELM" << "42" << "" << "https://example.com/" << "https://example.com/";
        // The player's name is split at the dash: D7 goes into the dock name after the group, and
        // the first letter of the rest gives the place. L2 means left and, in the next row, a
        // small r means right.
        QTest::newRow("dock left") << "KORDIS" << "" << "D7-L2" << dock << dock + "?compte=acc&numero=SN9&dock=grp_D7&place=left";
        QTest::newRow("dock right") << "KORDIS" << "" << "D7-r" << dock << dock + "?compte=acc&numero=SN9&dock=grp_D7&place=right";
        QTest::newRow("dock whole name") << "KORDIS" << "" << "D7" << dock << dock + "?compte=acc&numero=SN9&dock=grp_D7&place=default";
        // The part before the dash is percent-encoded, so its & and = cannot start a new query
        // field. The x after the dash names no side and gives "default".
        QTest::newRow("dock name with query characters")
            << "KORDIS" << "" << "a&b=c-x" << dock << dock + "?compte=acc&numero=SN9&dock=grp_a%26b%3Dc&place=default";
        QTest::newRow("other edition") << "ORVEL" << "42" << "D7" << current << current;
    }
    void webAddresses()
    {
        QFETCH(QString, edition);
        QFETCH(QString, agency);
        QFETCH(QString, player);
        QFETCH(QString, address);
        QFETCH(QString, expected);
        EngineEnv env;
        GlobalSettings::VERSIONNAME = edition;
        GlobalSettings::NOMCOMPTEASSOCIATION = "acc";
        QVERIFY(setParam("NOMGROUPE", "grp", "MAKER.txt"));
        QVERIFY(setParam("NOMPLAYER", player, "MAKER.txt"));
        QVERIFY(QDir().mkpath(env.file("DATA")));
        // Keys and values are paired by position. The file must exist before the engine is built
        // below.
        QVERIFY(writeParamsCrypt(QStringList{"NUMEROSERIE", "CODE AGENCE"}, QStringList{"SN9", agency},
                                 "DATA/BOX.tarvo"));
        Zelmar engine;
        // An empty address stays empty and keeps its place, so the list still lines up with the
        // slides.
        QCOMPARE(engine.webAddressList({address, ""}), (QStringList{expected, ""}));
    }

    void weatherPlaces()
    {
        EngineEnv env;
        Zelmar engine;
        engine.slotInfoPlayer("75001", "Paris", "48.8", "2.3");
        const QStringList types{"WIDGETMETEO", "WIDGETMETEO", "", "WIDGETMETEO"};
        // The player's own city fills an empty entry only where the type is the weather widget.
        // The third entry has no type and stays empty, and a city already given is kept.
        QCOMPARE(engine.meteoCityList({"Lyon", "", "", ""}, types), (QStringList{"Lyon", "Paris", "", "Paris"}));
        // The result is as long as the list of codes, here two, although there are four types.
        QCOMPARE(engine.meteoZipList({"", "69000"}, types), (QStringList{"75001", "69000"}));
    }

    // The live-playing log: names relative to the player folder, nothing that
    // breaks its lists or lines, cleared after seven reset reports.
    void livePlayingLog()
    {
        EngineEnv env;
        Zelmar engine;
        engine.slotWriteLivePlayingInfo("1", "file://" + dataPath("ZELMAR") + "/IMAGE/a.jpg");
        // Quotes, bars and line breaks are what delimit the file's values, entries and lines, so
        // they are taken out: the name becomes bcX=1 and the screen 2.
        engine.slotWriteLivePlayingInfo("2\r\n", "b\"|c\r\nX=\"1");
        const QByteArray bytes = TestSupport::readFile(env.file("DATA/LOG/PlayingLive.txt"));
        const QList<QByteArray> lines = bytes.split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], QByteArray("PlayLive:=\"/IMAGE/a.jpg|bcX=1|\"\r"));
        QVERIFY(lines[1].startsWith("PlayLiveTime:=\""));
        QCOMPARE(lines[2], QByteArray("PlayLiveScreen:=\"1|2|\"\r"));
        QCOMPARE(lines[3], QByteArray("EMPREINTE="));

        // The seven reset reports leave the file itself unchanged. Their effect shows at the next
        // entry, which starts the lists afresh and leaves "c|" alone.
        for (int i = 0; i < 7; ++i)
            engine.slotWriteLivePlayingInfo("1", "ABWAPJWWSG91591");
        QCOMPARE(TestSupport::readFile(env.file("DATA/LOG/PlayingLive.txt")), bytes);
        engine.slotWriteLivePlayingInfo("3", "c");
        QCOMPARE(getParam("PlayLive:", "DATA/LOG/PlayingLive.txt"), QString("c|"));
        QCOMPARE(getParam("PlayLiveScreen:", "DATA/LOG/PlayingLive.txt"), QString("3|"));

        // A run that never ends keeps the newest entries, not all of them,
        // and the three lists stay parallel: long names fill their list
        // first, and their entries leave the other two lists with them.
        const QString name(2000, 'n');
        // Each entry takes 2002 to 2004 characters with its number and bar, about 400,000 in all,
        // far beyond the limit of 102,400. Some 51 entries fit, so the lower bound of 40 below
        // leaves some room.
        for (int i = 0; i < 200; ++i)
            engine.slotWriteLivePlayingInfo(QString::number(i), name + QString::number(i));
        const QString kept = getParam("PlayLive:", "DATA/LOG/PlayingLive.txt");
        QVERIFY(kept.size() <= 100 * 1024);
        QVERIFY(kept.endsWith(name + "199|"));
        QVERIFY(kept.startsWith('n'));
        const QStringList names = kept.split('|', Qt::SkipEmptyParts);
        const QStringList times = getParam("PlayLiveTime:", "DATA/LOG/PlayingLive.txt").split('|', Qt::SkipEmptyParts);
        const QStringList screens = getParam("PlayLiveScreen:", "DATA/LOG/PlayingLive.txt").split('|', Qt::SkipEmptyParts);
        QVERIFY(names.size() >= 40);
        QCOMPARE(times.size(), names.size());
        QCOMPARE(screens.size(), names.size());
        // Each name ends in the number of its screen, so a list trimmed by one entry more than
        // another, or cut in the middle of a name, fails here.
        for (qsizetype k = 0; k < names.size(); ++k)
            QCOMPARE(names.at(k), name + screens.at(k));
    }

    void launchUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("tps");
        QTest::addColumn<QString>("shown"); // "" when nothing is shown
        QTest::addColumn<QString>("timeout");

        QTest::newRow("https for 30 s") << "https://example.com/a" << 30 << "https://example.com/a" << "30000";
        QTest::newRow("closing") << "https://example.com/a" << 0 << "exit" << "5000";
        // This row and the file row contain "http" without being web addresses, so a test for the
        // word anywhere in the address would wrongly let them through.
        QTest::newRow("script") << "javascript:alert('http')" << 30 << "" << "";
        QTest::newRow("NULL") << "NULL" << 30 << "" << "";
        QTest::newRow("file") << "file:///etc/http" << 30 << "" << "";
    }
    void launchUrl()
    {
        QFETCH(QString, url);
        QFETCH(int, tps);
        QFETCH(QString, shown);
        QFETCH(QString, timeout);
        EngineEnv env;
        Zelmar engine;
        SystemSettings *settings = settingsOf(engine);
        QSignalSpy armed(settings, &SystemSettings::requestActiveTactile);
        engine.slotLaunchUrl(url, tps);
        // What is shown is read from the engine's debug messages, so the wording "SiteUrl=" and
        // "SiteTimeout=" is part of what this test relies on.
        const QStringList lines = MessageLog::of(QtDebugMsg).filter("SiteUrl=");
        if (shown.isEmpty()) {
            QCOMPARE(lines.size(), 0);
            QCOMPARE(armed.size(), 0);
            return;
        }
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().endsWith(shown == "exit" ? Zelmar::exitTabletteUrl() : shown));
        QCOMPARE(MessageLog::of(QtDebugMsg).filter("SiteTimeout=" + timeout).size(), 1);
        // Touch input is armed only for a positive duration. A duration of 0 shows the exit
        // address for 5000 ms without arming it.
        QCOMPARE(armed.size(), tps > 0 ? 1 : 0);
    }

    void videoSynchro()
    {
        EngineEnv env;
        Zelmar engine;
        SystemSettings *settings = settingsOf(engine);
        QSignalSpy changed(settings, &SystemSettings::videoSynchroPositionChanged);
        // The same position twice must signal twice: dropping an unchanged value, as property
        // setters commonly do, would lose the second seek. Negative positions are held at 0.
        engine.synchroVideo(12345);
        engine.synchroVideo(12345);
        QCOMPARE(changed.size(), 2); // the page seeks every time
        QCOMPARE(settings->videoSynchroPosition(), 12345);
        engine.synchroVideo(-5);
        QCOMPARE(settings->videoSynchroPosition(), 0);
    }
};

// Creates a QCoreApplication, which gives the timers, sockets and processes their event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestActions)
#include "tst_actions.moc"
