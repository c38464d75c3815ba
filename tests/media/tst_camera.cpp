/*
 * Runs the camera widget against a simulated camera, a python process that follows a JSON script
 * and logs what it receives. A test starts the simulator, writes its address to DATA/ECAM.txt and
 * calls setPort(), which starts the widget's sequence: connect, ask for the identity with G, start
 * sampling with S. Frames the simulator then sends have to come out as gender and age lists, while
 * damaged ones must change nothing. The script, the log and the address file all lie under the
 * test's own data root, so that root has to outlive the simulator.
 */
#include "api_ecam.h"
#include "messagelog.h"
#include "programlauncher.h"
#include "testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

// The camera widget against the python camera simulator.
class TestCamera : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSupport::DataRoot> m_root;
    // Stays null in tests that need no simulator, which is why cleanup() checks it.
    std::unique_ptr<QProcess> m_camera;
    // Set by startCamera(), so cameraLog() is of use only after it.
    QString m_log;

    // Starts the simulator with `script`; its port, or 0.
    quint16 startCamera(const QJsonObject &script)
    {
        const QString scriptFile = m_root->file(QStringLiteral("camera.json"));
        m_log = m_root->file(QStringLiteral("camera.log"));
        TestSupport::writeFile(scriptFile, QJsonDocument(script).toJson());
        m_camera = std::make_unique<QProcess>();
        const QString sim = TestSupport::sourceDir() + QStringLiteral("/tests/support/camera_sim.py");
        if (!ProgramLauncher::start(m_camera.get(), QStringLiteral("python3"), {sim, scriptFile, m_log}))
            return 0;
        // Its first line once it listens, however long a loaded machine takes
        // to start python; a simulator that ended says no more.
        if (!QTest::qWaitFor([&] { return m_camera->canReadLine() || m_camera->state() == QProcess::NotRunning; },
                             120000)
            || !m_camera->canReadLine())
            return 0;
        // The port follows the ten characters of "listening ", so "listening 40123" gives 40123.
        // Any other first line gives 0, which callers treat as a failed start.
        const QByteArray line = m_camera->readLine().trimmed();
        return line.startsWith("listening ") ? quint16(line.mid(10).toUInt()) : 0;
    }

    QStringList cameraLog() const
    {
        // Dropping empty parts keeps the final newline from adding an entry to the list.
        return QString::fromLatin1(TestSupport::readFile(m_log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The tests that connect call this before they build the widget and set its port.
    void configure(const QString &address)
    {
        QVERIFY(TestSupport::writeFile(m_root->file(QStringLiteral("DATA/ECAM.txt")),
                                       "IpCamera=\"" + address.toUtf8() + "\"\r\nEMPREINTE=\r\n"));
    }

    // The wait is set before the caller sets a port, since setPort() starts the sequence that uses
    // it.
    static std::unique_ptr<API_ECAM> widget()
    {
        auto w = std::make_unique<API_ECAM>();
        w->setWaitMs(400);
        return w;
    }

    // One part of a simulator script, not the bytes themselves. Rows spoil a frame by adding keys
    // such as "length" or "checksum" to the returned object.
    static QJsonObject frame(const QString &letter, const QString &payload)
    {
        return QJsonObject{{"frame", QJsonArray{letter, payload}}};
    }

private slots:
    void init()
    {
        m_root = std::make_unique<TestSupport::DataRoot>();
    }

    // The simulator is stopped before the data root goes, because its script and log lie in there.
    // The wait after kill() lets the process end before its QProcess is destroyed.
    void cleanup()
    {
        if (m_camera) {
            m_camera->kill();
            m_camera->waitForFinished(3000);
            m_camera.reset();
        }
        m_root.reset();
    }

    // A frame is 0x02, the letter, the payload length as two hex digits, a checksum as two more,
    // and 0x03. In both frames here the checksum brings the sum of the bytes before it to 0x100:
    // for G, 02 + 47 + 30 + 30 = A9, and A9 + 57 = 100.
    void requestBytes()
    {
        // Identity and start of sampling carry no payload.
        QCOMPARE(API_ECAM::frame('G', {}), QByteArray::fromHex("02473030353703"));
        QCOMPARE(API_ECAM::frame('S', {}), QByteArray::fromHex("02533030344203"));
        // Two hex digits hold at most FF = 255, so a payload of 256 bytes cannot be framed and
        // gives an empty result.
        QCOMPARE(API_ECAM::frame('A', QByteArray(256, 'x')), QByteArray());
    }

    void identityThenSampling()
    {
        const quint16 port = startCamera({});
        QVERIFY(port);
        configure(QStringLiteral("127.0.0.1"));
        auto w = widget();
        QSignalSpy ready(w.get(), &API_ECAM::readyChanged);
        // Created before setPort() so that it catches the messages of the whole sequence.
        TestSupport::MessageLog log;
        w->setPort(QString::number(port));
        // The sequence must count as running once setPort() returns: qWaitFor() tests its
        // condition first and would otherwise end at once, before step 13.
        QVERIFY(QTest::qWaitFor([&] { return !w->sequenceRunning(); }, 60000));
        QCOMPARE(w->step(), 13);
        QCOMPARE(w->ip(), QStringLiteral("127.0.0.1"));
        QVERIFY(w->ready());
        QCOMPARE(ready.count(), 1);
        QCOMPARE(cameraLog(), (QStringList{"connect", "G 02473030353703", "S 02533030344203"}));
        QVERIFY(log.all().contains(QStringLiteral("             Marque: Visiocam            ")));
    }

    // Each entry of "writes" is one write of the simulator and may hold several parts; "notified"
    // is the number of change notices expected from the whole row.
    void detections_data()
    {
        QTest::addColumn<QJsonArray>("writes");
        QTest::addColumn<QStringList>("gender");
        QTest::addColumn<QStringList>("age");
        QTest::addColumn<int>("notified");

        const auto one = [](const QJsonArray &parts) { return QJsonObject{{"parts", parts}}; };
        // The first four payload characters are skipped, then each person takes three: F35 is
        // gender F, age 35. The payload has 10 characters, hence length 0A.
        const QJsonObject fh = frame("A", "xxxxF35H42");
        QTest::newRow("0A: F35 H42") << QJsonArray{one({fh})} << QStringList{"F", "H"}
                                     << QStringList{"35", "42"} << 1;
        QTest::newRow("04: nobody") << QJsonArray{one({frame("A", "xxxx")})} << QStringList{}
                                    << QStringList{} << 0;
        // The age stays text, so its leading zero is kept.
        QJsonObject lower = frame("A", "xxxxH07");
        lower["lower"] = true;
        QTest::newRow("lower-case checksum") << QJsonArray{one({lower})} << QStringList{"H"}
                                             << QStringList{"07"} << 1;
        QJsonObject badSum = fh;
        badSum["checksum"] = "00";
        QTest::newRow("bad checksum") << QJsonArray{one({badSum})} << QStringList{} << QStringList{} << 0;
        // Announces 11 characters where the payload has 10.
        QJsonObject badLength = fh;
        badLength["length"] = "0B";
        QTest::newRow("bad length") << QJsonArray{one({badLength})} << QStringList{} << QStringList{} << 0;
        QJsonObject nonHex = fh;
        nonHex["length"] = "zz";
        QTest::newRow("length not hex") << QJsonArray{one({nonHex})} << QStringList{} << QStringList{} << 0;
        QTest::newRow("NAK") << QJsonArray{one({frame("\x15", "")})} << QStringList{} << QStringList{} << 0;
        // Only start byte, letter and end byte, with neither length nor checksum.
        QTest::newRow("too short") << QJsonArray{one({QJsonObject{{"hex", "024103"}}})}
                                   << QStringList{} << QStringList{} << 0;
        QTest::newRow("split over two reads")
            << QJsonArray{QJsonObject{{"parts", QJsonArray{fh}}, {"cut", 6}}} << QStringList{"F", "H"}
            << QStringList{"35", "42"} << 1;
        // Each frame gives its own notice, but the lists hold only the people of the latest one:
        // H20 is replaced, not added to.
        QTest::newRow("two per read")
            << QJsonArray{one({frame("A", "xxxxH20"), fh})} << QStringList{"F", "H"}
            << QStringList{"35", "42"} << 2;
        // A rejected frame must not take the good one behind it along.
        QTest::newRow("bad frame then good in one read")
            << QJsonArray{one({badSum, frame("A", "xxxxH20")})} << QStringList{"H"}
            << QStringList{"20"} << 1;
        QTest::newRow("stray 0x03 first") << QJsonArray{one({QJsonObject{{"hex", "03"}}}), one({fh})}
                                          << QStringList{"F", "H"} << QStringList{"35", "42"} << 1;
        // The literal is split because "\x02A0A" would be read as a single long hex escape. This
        // frame announces 0A = 10 characters, brings four and never ends, so the start byte of the
        // next frame has to begin afresh.
        QTest::newRow("junk without ETX")
            << QJsonArray{one({QJsonObject{{"text", "\x02" "A0Axxxx"}}}), one({fh})}
            << QStringList{"F", "H"} << QStringList{"35", "42"} << 1;
        // Covers junk both without and with a start byte in front; neither may hide the frame that
        // follows.
        QTest::newRow("5000 junk bytes, then a frame")
            << QJsonArray{one({QJsonObject{{"text", QString(5000, QLatin1Char('j'))}}}),
                          one({QJsonObject{{"text", "\x02" + QString(5000, QLatin1Char('k'))}}}),
                          one({fh})}
            << QStringList{"F", "H"} << QStringList{"35", "42"} << 1;
        QTest::newRow("201 ETX") << QJsonArray{one({QJsonObject{{"hex", QString("03").repeated(201)}}}), one({fh})}
                                 << QStringList{"F", "H"} << QStringList{"35", "42"} << 1;
    }
    // The spies are connected before setPort(), so no notice is missed. Rows that expect none have
    // a single write, which gives a quiet wait of 100 * 1 + 600 = 700 ms.
    void detections()
    {
        QFETCH(QJsonArray, writes);
        QFETCH(QStringList, gender);
        QFETCH(QStringList, age);
        QFETCH(int, notified);
        QJsonObject script{{"after_start", writes}};
        const quint16 port = startCamera(script);
        QVERIFY(port);
        configure(QStringLiteral("127.0.0.1"));
        auto w = widget();
        QSignalSpy genderChanged(w.get(), &API_ECAM::genderChanged);
        QSignalSpy ageChanged(w.get(), &API_ECAM::ageChanged);
        w->setPort(QString::number(port));
        QVERIFY(QTest::qWaitFor([&] { return w->step() == 13; }, 60000));
        // Every write is 100 ms apart; a last one is always good when
        // expected, so its notice says that every write has arrived. Where
        // none is expected, the writes are given their time.
        if (notified)
            QVERIFY(QTest::qWaitFor([&] { return genderChanged.count() >= notified; }, 60000));
        else
            QTest::qWait(100 * writes.size() + 600);
        QCOMPARE(w->gender(), gender);
        QCOMPARE(w->age(), age);
        // Exact counts, because the wait above ends as soon as enough notices have come and would
        // not object to one too many.
        QCOMPARE(genderChanged.count(), notified);
        QCOMPARE(ageChanged.count(), notified);
    }

    // A camera that never answers, or refuses, gets each request three times.
    void unansweredRequests_data()
    {
        QTest::addColumn<QJsonObject>("script");
        QTest::addColumn<QStringList>("requests");
        const QString g = QStringLiteral("G 02473030353703");
        const QString s = QStringLiteral("S 02533030344203");
        QTest::newRow("silent to G") << QJsonObject{{"answer_g", "none"}} << QStringList{g, g, g};
        QTest::newRow("NAK to G") << QJsonObject{{"answer_g", "nak"}} << QStringList{g, g, g};
        // G is answered here and so is sent once; the three tries count per request, not per
        // sequence.
        QTest::newRow("silent to S") << QJsonObject{{"answer_s", "none"}} << QStringList{g, s, s, s};
    }
    void unansweredRequests()
    {
        QFETCH(QJsonObject, script);
        QFETCH(QStringList, requests);
        const quint16 port = startCamera(script);
        QVERIFY(port);
        configure(QStringLiteral("127.0.0.1"));
        auto w = widget();
        TestSupport::MessageLog log;
        w->setPort(QString::number(port));
        QVERIFY(QTest::qWaitFor([&] { return !w->sequenceRunning(); }, 60000));
        QVERIFY(log.all().contains(QStringLiteral("Communication abandonnée!!!")));
        // A single "connect" shows that the repeats use the same connection.
        QCOMPARE(cameraLog(), QStringList{"connect"} + requests);
        // Given up for good.
        w->setPort(QString::number(port));
        QTest::qWait(300); // quiet window: no new sequence starts
        QVERIFY(!w->sequenceRunning());
    }

    // The probe only finds a free port. No simulator runs, so the three attempts are counted from
    // the widget's messages rather than from a camera log.
    void refusedConnection()
    {
        // A port nothing listens on: the server is closed at once.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        configure(QStringLiteral("127.0.0.1"));
        auto w = widget();
        TestSupport::MessageLog log;
        w->setPort(QString::number(port));
        QVERIFY(QTest::qWaitFor([&] { return !w->sequenceRunning(); }, 60000));
        QCOMPARE(log.all().count(QStringLiteral("Tentative de connexion en cours...")), 3);
        QVERIFY(log.all().contains(QStringLiteral("Connexion abandonnée!!!")));
        QVERIFY(log.all().contains(QStringLiteral(
            "<em><font color=\"red\">ERR003: le serveur a refusé la connexion. (Vérifiez l'IP et le port).</em>")));
        QVERIFY(!w->ready());
    }

    void noAddressNoConnection_data()
    {
        QTest::addColumn<QString>("file"); // empty: no file at all
        QTest::newRow("no file") << "";
        QTest::newRow("NULL") << "IpCamera=\"NULL\"\r\nEMPREINTE=\r\n";
        QTest::newRow("empty") << "IpCamera=\"\"\r\nEMPREINTE=\r\n";
        QTest::newRow("no key") << "Other=\"1\"\r\nEMPREINTE=\r\n";
    }
    // The port is accepted and announced, but without a usable address the sequence ends at step 0
    // with no attempt to connect.
    void noAddressNoConnection()
    {
        QFETCH(QString, file);
        if (!file.isEmpty())
            QVERIFY(TestSupport::writeFile(m_root->file(QStringLiteral("DATA/ECAM.txt")), file.toUtf8()));
        auto w = widget();
        TestSupport::MessageLog log;
        QSignalSpy portChanged(w.get(), &API_ECAM::portChanged);
        w->setPort(QStringLiteral("1234"));
        QCOMPARE(portChanged.count(), 1);
        QVERIFY(QTest::qWaitFor([&] { return !w->sequenceRunning(); }, 3000));
        QCOMPARE(w->step(), 0);
        QVERIFY(!log.all().contains(QStringLiteral("Tentative de connexion en cours...")));
    }

    // "NULL" stands for no port: unlike 1234 in the test before, it brings neither a notice nor a
    // sequence.
    void nullPortStartsNothing()
    {
        auto w = widget();
        QSignalSpy portChanged(w.get(), &API_ECAM::portChanged);
        w->setPort(QStringLiteral("NULL"));
        QCOMPARE(w->port(), QStringLiteral("NULL"));
        QVERIFY(!w->sequenceRunning());
        QCOMPARE(portChanged.count(), 0);
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(TestCamera)
#include "tst_camera.moc"
