// The external video item with stand-in players (omxplayer boards) and with
// real mpv behind its JSON socket (display platform).
#include "api_omxplayer.h"
#include "datapath.h"
#include "globalsettings.h"
#include "messagelog.h"
#include "standins.h"
#include "testsupport.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

using TestSupport::DataRoot;

class TestExternalPlayer : public QObject
{
    Q_OBJECT

    std::unique_ptr<DataRoot> m_root;
    QString m_a, m_b;

    // Player starts, without the probes of new files.
    static QList<QStringList> starts(StandIns &s)
    {
        QList<QStringList> out;
        for (const QStringList &c : s.calls("stdbuf")) {
            const int at = int(c.indexOf("/usr/bin/omxplayer"));
            if (at < 0 || c.value(at + 1) != "-i")
                out << c;
        }
        return out;
    }

    void makeItem(API_OMXPLAYER &item, int tempsAffiche)
    {
        item.setScreen(1);
        item.setPlaylist({m_a, m_b});
        item.setIndice(0);
        item.setTempsAffiche(tempsAffiche);
        item.setSource(m_a);
        // Visuals and videos play, as the page writes it.
        item.setCommandPlayeur(3);
    }

private slots:
    void init()
    {
        m_root = std::make_unique<DataRoot>();
        m_a = m_root->file("a.mp4");
        m_b = m_root->file("b b#1.mp4");
        QVERIFY(TestSupport::writeFile(m_a, "a"));
        QVERIFY(TestSupport::writeFile(m_b, "b"));
        GlobalSettings::systemBoard = QStringLiteral("raspberry4");
    }
    void cleanup()
    {
        GlobalSettings::systemBoard.clear();
        m_root.reset();
    }

    // Fresh start in A, B pre-started and paused at its first output, the
    // slide change resumes B and quits A; each key only where it changes
    // something.
    void omxPairHandsOver()
    {
        StandIns s({"stdbuf"});
        s.answer("stdbuf", "M:100000 V: 1\n");
        API_OMXPLAYER item;
        makeItem(item, 2000);
        item.play(true);
        QCOMPARE(item.status(0), int(API_OMXPLAYER::PLAYVIDEO));
        QTRY_COMPARE_WITH_TIMEOUT(item.status(1), int(API_OMXPLAYER::PAUSEVIDEOOK), 5000);
        // The pause key after 500 ms, to B only.
        QTRY_COMPARE_WITH_TIMEOUT(s.input("stdbuf").count('p'), 1, 3000);
        QList<QStringList> calls = starts(s);
        QCOMPARE(calls.size(), 2);
        // Both start at once: the stand-ins may record them in either order.
        if (calls.at(0).last() != m_a)
            calls.swapItemsAt(0, 1);
        QCOMPARE(calls.at(0).mid(calls.at(0).size() - 4), (QStringList{"--layer", "32768", "--vol=0", m_a}));
        QCOMPARE(calls.at(1).mid(calls.at(1).size() - 4), (QStringList{"--vol=0", "--layer", "32767", m_b}));
        QVERIFY(calls.at(0).contains("--loop"));

        // A video pause leaves the pre-started player paused.
        item.setCommandPlayeur(1);
        item.setCommandPlayeur(3);
        QTest::qWait(200);
        QTRY_COMPARE_WITH_TIMEOUT(s.input("stdbuf").count('p'), 3, 2000);

        item.setIndice(1);
        item.setSource(m_b);
        item.play(true);
        QCOMPARE(item.status(1), int(API_OMXPLAYER::PLAYVIDEO));
        QCOMPARE(item.status(0), int(API_OMXPLAYER::PAUSEVIDEO));
        QTRY_COMPARE_WITH_TIMEOUT(s.input("stdbuf").count('p'), 4, 2000);
        QCOMPARE(starts(s).size(), 2);
    }

    void omxPreStartCases_data()
    {
        QTest::addColumn<int>("tempsAffiche");
        QTest::addColumn<bool>("nextEmpty");
        QTest::addColumn<int>("starts");
        QTest::addColumn<int>("statusB");
        QTest::newRow("1999 ms: none") << 1999 << false << 1 << int(API_OMXPLAYER::PAUSEVIDEO);
        QTest::newRow("2000 ms: at once") << 2000 << false << 2 << int(API_OMXPLAYER::PAUSEVIDEOOK);
        QTest::newRow("empty next") << 2000 << true << 1 << int(API_OMXPLAYER::STOPVIDEO);
    }
    void omxPreStartCases()
    {
        QFETCH(int, tempsAffiche);
        QFETCH(bool, nextEmpty);
        StandIns s({"stdbuf"});
        s.answer("stdbuf", "M:100000 V: 1\n");
        API_OMXPLAYER item;
        makeItem(item, tempsAffiche);
        if (nextEmpty)
            item.setPlaylist({m_a, ""});
        item.play(true);
        QTest::qWait(1500);
        QTEST(int(starts(s).size()), "starts");
        QTEST(item.status(1), "statusB");
    }

    // stop() quits only the playing player; the next play of B's source
    // resumes B; init() quits both and forgets them.
    void omxStopAndInit()
    {
        StandIns s({"stdbuf"});
        s.answer("stdbuf", "M:100000 V: 1\n");
        API_OMXPLAYER item;
        makeItem(item, 2000);
        QSignalSpy stopped(&item, &API_OMXPLAYER::stopped);
        item.play(true);
        QTRY_COMPARE_WITH_TIMEOUT(item.status(1), int(API_OMXPLAYER::PAUSEVIDEOOK), 5000);
        item.stop();
        QVERIFY(!item.isRunning(0));
        QVERIFY(item.isRunning(1));
        QCOMPARE(stopped.count(), 1);
        item.setIndice(1);
        item.setSource(m_b);
        item.play(true);
        QCOMPARE(item.status(1), int(API_OMXPLAYER::PLAYVIDEO));
        item.init();
        QVERIFY(!item.isRunning(0) && !item.isRunning(1));
        QCOMPARE(item.sourcePlaying(0), QString());
        QCOMPARE(item.sourcePlaying(1), QString());
    }

    void omxExitCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("stopped");
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("2") << 2 << 0;
    }
    void omxExitCodes()
    {
        QFETCH(int, code);
        StandIns s;
        s.answer("stdbuf", "", code);
        GlobalSettings::systemBoard = QStringLiteral("raspbian");
        API_OMXPLAYER item;
        makeItem(item, 5000);
        QSignalSpy stopped(&item, &API_OMXPLAYER::stopped);
        item.play(false);
        QTRY_VERIFY_WITH_TIMEOUT(!item.isRunning(0), 5000);
        QTest::qWait(100);
        QTEST(int(stopped.count()), "stopped");
        QCOMPARE(item.status(0), int(API_OMXPLAYER::STOPVIDEO));
    }

    // A refused stream is started again 10 s after its player ended, and plays.
    void refusedStreamRestarts()
    {
        StandIns s;
        s.answer("stdbuf", "Connection refused\n", 1);
        GlobalSettings::systemBoard = QStringLiteral("raspbian");
        API_OMXPLAYER item;
        item.setScreen(1);
        item.setPlaylist({"rtsp://cam/x"});
        item.setSource("rtsp://cam/x");
        item.play(false);
        QTRY_VERIFY_WITH_TIMEOUT(!item.isRunning(0), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(starts(s).size(), 2, 15000);
        QCOMPARE(starts(s).last().last(), QStringLiteral("rtsp://cam/x"));
    }

    void refusedSources()
    {
        API_OMXPLAYER item;
        item.setSource(m_a);
        QCOMPARE(item.source(), m_a);
        item.setSource("-vo=null");
        QCOMPARE(item.source(), QString());
        item.setSource("file://" + m_b);
        QCOMPARE(item.source(), "file://" + m_b);
        item.setSource(m_root->file("missing.mp4"));
        QCOMPARE(item.source(), QString());
    }

    // The lines written on the socket, byte for byte, as a python3 peer
    // reads them; then what a real mpv answers about them.
    void jsonSocket()
    {
        GlobalSettings::systemBoard = QStringLiteral("zadizuvuv-erur-uvur");
        API_OMXPLAYER item;
        item.setScreen(2);
        const QString name = item.socketName(1);
        QCOMPARE(name, m_root->path() + "/TEMP/mpvsocket2-screen2");
        QVERIFY(QDir().mkpath(m_root->path() + "/TEMP"));
        QProcess peer;
        peer.start("/usr/bin/python3",
                   {"-c", "import socket,sys\n"
                          "s=socket.socket(socket.AF_UNIX)\ns.bind(sys.argv[1])\ns.listen(4)\n"
                          "print('ready',flush=True)\nout=b''\n"
                          "for _ in range(2):\n"
                          "  c,_=s.accept()\n"
                          "  while True:\n"
                          "    d=c.recv(4096)\n"
                          "    if not d: break\n"
                          "    out+=d\n"
                          "sys.stdout.write(out.hex())\n",
                    name});
        QVERIFY(peer.waitForReadyRead(5000));
        peer.readLine();
        item.mpvpause2(true);
        item.mpvontop2(false);
        QVERIFY(peer.waitForFinished(5000));
        QCOMPARE(QByteArray::fromHex(peer.readAll()),
                 QByteArray("{\"command\":[\"set_property\",\"pause\",\"yes\"]}\n"
                            "{\"command\":[\"set_property\",\"ontop\",\"no\"]}\n"));
        QFile::remove(name);

        QProcess mpv;
        mpv.start("mpv", {"--idle=yes", "--vo=null", "--ao=null", "--no-config", "--input-ipc-server=" + name});
        QLocalSocket ask;
        // The socket file comes before mpv listens on it.
        QVERIFY(TestSupport::waitFor([&] {
            ask.connectToServer(name);
            return ask.waitForConnected(100);
        }, 10000));
        item.mpvpause2(true);
        // Each client has its own queue in mpv: ask until the line is applied.
        QByteArray answer;
        QVERIFY2(TestSupport::waitFor([&] {
            ask.write("{\"command\":[\"get_property\",\"pause\"]}\n");
            ask.waitForReadyRead(200);
            answer = ask.readAll();
            return answer.contains("\"data\":true");
        }, 5000), answer.constData());
        TestSupport::stopProcess(mpv);
    }
};

QTEST_GUILESS_MAIN(TestExternalPlayer)
#include "tst_externalplayer.moc"
