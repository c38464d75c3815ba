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
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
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
        QTRY_COMPARE_WITH_TIMEOUT(s.input("stdbuf").count('p'), 3, 10000);

        item.setIndice(1);
        item.setSource(m_b);
        item.play(true);
        QCOMPARE(item.status(1), int(API_OMXPLAYER::PLAYVIDEO));
        QCOMPARE(item.status(0), int(API_OMXPLAYER::PAUSEVIDEO));
        QTRY_COMPARE_WITH_TIMEOUT(s.input("stdbuf").count('p'), 4, 10000);
        // B plays on from its pause, never started again; with a 2 s slide
        // the freed player pre-starts the next video (A) at once, which a
        // loaded machine may record before the key above.
        QTRY_COMPARE_WITH_TIMEOUT(starts(s).size(), 3, 5000);
        const QStringList next = starts(s).at(2);
        QCOMPARE(next.mid(next.size() - 4), (QStringList{"--vol=0", "--layer", "32766", m_a}));
        QTest::qWait(300); // quiet window: no further start
        QCOMPARE(starts(s).size(), 3);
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
        if (tempsAffiche >= 2000 && !nextEmpty) {
            // B pre-started: both starts recorded, B's first output read.
            QTRY_COMPARE_WITH_TIMEOUT(starts(s).size(), 2, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(item.status(1), int(API_OMXPLAYER::PAUSEVIDEOOK), 10000);
        } else {
            // No pre-start: nothing to wait for but A's start, then a quiet
            // window in which B's would have come (it is started with A or never).
            QTRY_COMPARE_WITH_TIMEOUT(starts(s).size(), 1, 10000);
            QTest::qWait(500);
        }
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
        QTest::qWait(100); // quiet window: the end is told once, or not at all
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
    // reads them, on one connection kept for the answers; what the peer
    // answers is read line by line, whole lines only, and what is no JSON
    // is told. Then what a real mpv answers about them.
    void jsonSocket()
    {
        GlobalSettings::systemBoard = QStringLiteral("zadizuvuv-erur-uvur");
        TestSupport::MessageLog log;
        API_OMXPLAYER item;
        item.setScreen(2);
        const QString name = item.socketName(1);
        QCOMPARE(name, m_root->path() + "/TEMP/mpvsocket2-screen2");
        QVERIFY(QDir().mkpath(m_root->path() + "/TEMP"));
        QProcess peer;
        peer.start("/usr/bin/python3",
                   {"-c", "import socket,sys,time\n"
                          "s=socket.socket(socket.AF_UNIX)\ns.bind(sys.argv[1])\ns.listen(4)\n"
                          "print('ready',flush=True)\n"
                          "c,_=s.accept()\nbuf=b''\n"
                          "while buf.count(b'\\n')<2:\n"
                          "  d=c.recv(4096)\n"
                          "  if not d: break\n"
                          "  buf+=d\n"
                          "print(buf.hex(),flush=True)\n"
                          "c.sendall(b'{\"data\":null,\"request_id\":0,\"error\":\"success\"}\\n')\n"
                          "c.sendall(b'{\"error\":\"succ')\n"
                          "time.sleep(0.3)\n"
                          "c.sendall(b'ess\"}\\r\\nnot json\\n\"'+b'x'*3000+b'\"\\n\\n')\n"
                          "time.sleep(0.3)\n"
                          "c.close()\n",
                    name});
        QVERIFY(TestSupport::waitFor([&] { return peer.canReadLine(); }, 5000));
        QCOMPARE(peer.readLine(), QByteArray("ready\n"));
        item.mpvpause2(true);
        item.mpvontop2(false);
        QVERIFY(TestSupport::waitFor([&] { return peer.canReadLine(); }, 5000));
        QCOMPARE(QByteArray::fromHex(peer.readLine().trimmed()),
                 QByteArray("{\"command\":[\"set_property\",\"pause\",\"yes\"]}\n"
                            "{\"command\":[\"set_property\",\"ontop\",\"no\"]}\n"));
        QVERIFY(TestSupport::waitFor([&] { return peer.state() == QProcess::NotRunning; }, 5000));
        const QStringList read = log.all().filter("Read Json from ipc server2:");
        // The answer, the line that came in two parts, the bad line, the
        // long line in two pieces, the empty line.
        QCOMPARE(read.size(), 6);
        QVERIFY(read.at(0).endsWith("{\"data\":null,\"request_id\":0,\"error\":\"success\"}"));
        QVERIFY(read.at(1).endsWith("{\"error\":\"success\"}"));
        QVERIFY(read.at(2).endsWith("not json"));
        QCOMPARE(log.all().filter("Parsing error: ").size(), 3);
        QCOMPARE(log.all().filter("Read Json from ipc server:").size(), 0);
        QFile::remove(name);

        QProcess mpv;
        mpv.start("mpv", {"--idle=yes", "--vo=null", "--ao=null", "--no-config", "--input-ipc-server=" + name});
        QLocalSocket ask;
        // The socket file comes before mpv listens on it.
        QVERIFY(TestSupport::waitFor([&] {
            ask.connectToServer(name);
            return ask.waitForConnected(100);
        }, 10000));
        log.clear();
        item.mpvpause2(true);
        // Each client has its own queue in mpv: ask until the line is applied.
        QByteArray answer;
        QVERIFY2(TestSupport::waitFor([&] {
            ask.write("{\"command\":[\"get_property\",\"pause\"]}\n");
            ask.waitForReadyRead(200);
            answer = ask.readAll();
            return answer.contains("\"data\":true");
        }, 5000), answer.constData());
        // mpv's answer to the box's own line is read and is JSON.
        QVERIFY(TestSupport::waitFor([&] {
            return !log.all().filter("Read Json from ipc server2:").filter("\"error\":\"success\"").isEmpty();
        }, 5000));
        QCOMPARE(log.all().filter("Parsing error: ").size(), 0);
        TestSupport::stopProcess(mpv);
    }

    // mpv may print its first status line before its output holds the
    // frame: a window shown then is redrawn black until the frame comes. A
    // pre-started player counts as ready at its first frame only once it
    // says its output has one; one that never answers is taken at its
    // status line after a while, its own while: a player started anew
    // while the last one's question was out gets the whole wait.
    void preStartedReadyWithFrameOnOutput_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("restarted");
        QTest::newRow("frame comes later") << true << false;
        QTest::newRow("player never answers") << false << false;
        QTest::newRow("restarted while asked") << false << true;
    }
    void preStartedReadyWithFrameOnOutput()
    {
        QFETCH(bool, answers);
        QFETCH(bool, restarted);
        GlobalSettings::systemBoard = QStringLiteral("zadizuvuv-erur-uvur");
        QVERIFY(QDir().mkpath(m_root->path() + "/TEMP"));
        // A player in mpv's place: its status line at once, its socket
        // says "no frame" until the file beside it exists.
        const QString bin = m_root->file("bin");
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(TestSupport::writeFile(bin + "/player.py",
                                       "import json,os,socket,sys,threading\n"
                                       "path=[a.split('=',1)[1] for a in sys.argv if a.startswith('--input-ipc-server=')][0]\n"
                                       "answers=os.environ['PLAYER_ANSWERS']=='1'\n"
                                       "s=socket.socket(socket.AF_UNIX)\ns.bind(path)\ns.listen(4)\n"
                                       "print('(Paused) AV: 00:00:00 / 00:00:02 (0%)',flush=True)\n"
                                       "def serve(c):\n"
                                       "  buf=b''\n"
                                       "  while True:\n"
                                       "    d=c.recv(4096)\n"
                                       "    if not d: return\n"
                                       "    buf+=d\n"
                                       "    while b'\\n' in buf:\n"
                                       "      line,buf=buf.split(b'\\n',1)\n"
                                       "      q=json.loads(line)\n"
                                       "      if q['command'][0]=='quit': os._exit(0)\n"
                                       "      if not answers or 'request_id' not in q: continue\n"
                                       "      a={'request_id':q['request_id'],'error':'success','data':None}\n"
                                       "      if q['command'][1:2]==['video-frame-info']:\n"
                                       "        if os.path.exists(path+'.frame'): a['data']={'picture-type':'I'}\n"
                                       "        else: a['error']='property unavailable'\n"
                                       "      c.sendall(json.dumps(a).encode()+b'\\n')\n"
                                       "while True:\n"
                                       "  c,_=s.accept()\n"
                                       "  threading.Thread(target=serve,args=(c,),daemon=True).start()\n"));
        QVERIFY(TestSupport::writeFile(bin + "/stdbuf", "#!/bin/sh\nshift 4\nexec /usr/bin/python3 \"$(dirname \"$0\")/player.py\" \"$@\"\n"));
        QVERIFY(QFile::setPermissions(bin + "/stdbuf", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ':' + path);
        qputenv("PLAYER_ANSWERS", answers ? "1" : "0");
        const auto restore = qScopeGuard([&] {
            qputenv("PATH", path);
            qunsetenv("PLAYER_ANSWERS");
        });
        TestSupport::MessageLog log;
        API_OMXPLAYER item;
        makeItem(item, 2000);
        item.play(true);
        const auto asked = [&] {
            return log.all().filter("Json command2:").filter("video-frame-info").size();
        };
        if (answers) {
            // B is asked, told "no frame", asked again, five times: not
            // ready meanwhile (once ready, it stays so).
            QVERIFY2(TestSupport::waitFor([&] { return asked() >= 6; }, 10000), qPrintable(log.all().join('\n')));
            QCOMPARE(item.status(1), int(API_OMXPLAYER::PAUSEVIDEO));
            QVERIFY(TestSupport::writeFile(item.socketName(1) + ".frame", ""));
        } else {
            QVERIFY2(TestSupport::waitFor([&] { return asked() >= 1; }, 10000), qPrintable(log.all().join('\n')));
            QCOMPARE(item.status(1), int(API_OMXPLAYER::PAUSEVIDEO));
        }
        if (restarted) {
            // Half-way through the first player's wait for its answer.
            QTest::qWait(1000);
            QMetaObject::invokeMethod(&item, "startPlayPause2");
            QVERIFY2(TestSupport::waitFor([&] { return asked() >= 2; }, 10000), qPrintable(log.all().join('\n')));
        }
        QTRY_COMPARE_WITH_TIMEOUT(item.status(1), int(API_OMXPLAYER::PAUSEVIDEOOK), 10000);
        const auto told = TestSupport::MessageLog::timed("Json command2: no frame on the output told in 2000 ms");
        QCOMPARE(told.size(), answers ? 0 : 1);
        if (!answers)
            QCOMPARE(asked(), restarted ? 2 : 1);
        if (restarted) {
            // Taken at its status line by its own wait, not by the last
            // player's (a timer may fire 5 % early), on the one clock.
            qint64 askedAt = -1;
            for (const auto &[at, line] : TestSupport::MessageLog::timed("video-frame-info"))
                if (line.contains("Json command2:"))
                    askedAt = at;
            QVERIFY2(told.first().first - askedAt >= 1900,
                     qPrintable(QStringLiteral("taken %1 ms after its question").arg(told.first().first - askedAt)));
        }
        item.stop();
    }

    // Each step sequence of the mpv pair, run by its timer: the lines each
    // player's socket gets, in order, and the timer stops itself.
    void mpvStepSequences_data()
    {
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<QStringList>("toA");
        QTest::addColumn<QStringList>("toB");
        QTest::addColumn<QString>("counter");
        const QString pause = "[\"set_property\",\"pause\",\"%1\"]";
        const QString ontop = "[\"set_property\",\"ontop\",\"%1\"]";
        QTest::newRow("A plays, on top") << "shotProcess" << QStringList{pause.arg("no"), ontop.arg("yes")}
                                         << QStringList{} << "<--API_OMXPLAYER-->indiceProcess:";
        QTest::newRow("A pauses under B") << "shotProcess12" << QStringList{pause.arg("yes"), ontop.arg("no")}
                                          << QStringList{ontop.arg("yes")} << "<--API_OMXPLAYER-->indiceProcess12:";
        QTest::newRow("B plays, on top") << "shotProcess2" << QStringList{}
                                         << QStringList{pause.arg("no"), ontop.arg("yes")}
                                         << "<--API_OMXPLAYER-2->indiceProcess2:";
        QTest::newRow("B pauses under A") << "shotProcess22" << QStringList{ontop.arg("yes")}
                                          << QStringList{pause.arg("yes"), ontop.arg("no")}
                                          << "<--API_OMXPLAYER-2->indiceProcess22:";
    }
    void mpvStepSequences()
    {
        QFETCH(QString, sequence);
        QFETCH(QStringList, toA);
        QFETCH(QStringList, toB);
        QFETCH(QString, counter);
        GlobalSettings::systemBoard = QStringLiteral("zadizuvuv-erur-uvur");
        TestSupport::MessageLog log;
        API_OMXPLAYER item;
        item.setScreen(1);
        QVERIFY(QDir().mkpath(m_root->path() + "/TEMP"));
        QLocalServer server[2];
        QByteArray got[2];
        QList<QLocalSocket *> peers;
        for (int which = 0; which < 2; ++which) {
            QVERIFY(server[which].listen(item.socketName(which)));
            connect(&server[which], &QLocalServer::newConnection, this, [&, which] {
                QLocalSocket *c = server[which].nextPendingConnection();
                peers << c;
                connect(c, &QLocalSocket::readyRead, this, [&, c, which] { got[which] += c->readAll(); });
            });
        }
        QTimer *timer = item.findChild<QTimer *>(sequence);
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 100);
        QVERIFY(!timer->isActive());
        timer->start();
        QVERIFY(TestSupport::waitFor([&] { return !timer->isActive(); }, 3000));
        const auto lines = [](const QStringList &commands) {
            QByteArray out;
            for (const QString &c : commands)
                out += "{\"command\":" + c.toUtf8() + "}\n";
            return out;
        };
        // Every step has written its commands; they arrive in order.
        QTRY_VERIFY(got[0] == lines(toA) && got[1] == lines(toB));
        QCOMPARE(log.all().filter(counter).size(), 3);
        QVERIFY(log.all().contains(counter + "2"));
        // Run again, the sequence starts from its first step.
        got[0].clear();
        got[1].clear();
        timer->start();
        QVERIFY(TestSupport::waitFor([&] { return !timer->isActive(); }, 3000));
        QTRY_VERIFY(got[0] == lines(toA) && got[1] == lines(toB));
    }

    // The alpha sequences of the omxplayer layers: the script runs until
    // the player's D-Bus service answers; one that never ends is given up.
    void alphaSequences_data()
    {
        QTest::addColumn<int>("player");
        QTest::addColumn<bool>("scriptHangs");
        QTest::newRow("A") << 0 << false;
        QTest::newRow("B") << 1 << false;
        QTest::newRow("B, script never ends") << 1 << true;
    }
    void alphaSequences()
    {
        QFETCH(int, player);
        QFETCH(bool, scriptHangs);
        StandIns s;
        TestSupport::MessageLog log;
        const QString script = player == 0 ? "dbuscontrol.sh" : "dbuscontrol2.sh";
        QVERIFY(StandIns::installAt(dataPath(player == 0 ? "DATA/dbuscontrol.sh" : "dbuscontrol2.sh")));
        QVERIFY(s.answer(script, "Error org.freedesktop.DBus.Error.ServiceUnknown: no player\n", 1,
                         scriptHangs ? 60000 : 0));
        API_OMXPLAYER item;
        item.setScreen(3);
        QTimer *timer = item.findChild<QTimer *>(player == 0 ? "shotDBus" : "shotDBus2");
        QVERIFY(timer);
        QCOMPARE(timer->interval(), player == 0 ? 500 : 20);
        QElapsedTimer clock;
        clock.start();
        timer->start();
        if (scriptHangs) {
            QVERIFY(TestSupport::waitFor([&] { return !timer->isActive(); }, 15000));
            QVERIFY(clock.elapsed() >= 4000);
            QCOMPARE(s.calls(script).size(), 1);
            QCOMPARE(log.all().filter("alpha: no answer from the player, given up").size(), 1);
            return;
        }
        // The service is missing: the script runs again, and again.
        QVERIFY(TestSupport::waitFor([&] { return s.calls(script).size() >= 2; }, 10000));
        QVERIFY(timer->isActive());
        QVERIFY(s.answer(script, "", 0));
        QVERIFY(TestSupport::waitFor([&] { return !timer->isActive(); }, 10000));
        const QList<QStringList> calls = s.calls(script);
        QVERIFY(calls.size() >= 2);
        for (const QStringList &c : calls)
            QCOMPARE(c, (QStringList{script, "setalpha", "255"}));
        const QString tag = player == 0 ? "<--API_OMXPLAYER-->" : "<--API_OMXPLAYER-2->";
        QCOMPARE(log.all().filter(tag + (player == 0 ? "FinishedDBus: (3)" : "Finished2DBus: (3)")).size(),
                 calls.size());
        QVERIFY(log.all().filter(tag + (player == 0 ? "(readResultCommandDbus)(3):" : "(readResultCommandDBus2)(3):"))
                    .first()
                    .contains("ServiceUnknown"));
        QVERIFY(log.all().contains(tag + (player == 0 ? "indiceDBus:100" : "indiceDBus2:100")));
        // Stopped, it starts nothing more (a quiet window).
        QTest::qWait(player == 0 ? 1200 : 200);
        QCOMPARE(s.calls(script).size(), calls.size());
    }
};

QTEST_GUILESS_MAIN(TestExternalPlayer)
#include "tst_externalplayer.moc"
