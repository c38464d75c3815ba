// The external video item on the Pi boards against a player stand-in that
// keeps a player's clock: what each player process read on its keys and did
// with them, how its exits reach the item, and a refused stream coming back.
#include "api_omxplayer.h"
#include "globalsettings.h"
#include "standins.h"
#include "testsupport.h"

#include <QDateTime>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using TestSupport::DataRoot;

namespace {

// One player process as the stand-in saw it.
struct Player
{
    qint64 pid = 0;
    QString source;
    double startMs = 0;
    QStringList keys;
    // "pause"/"resume" with the time (ms since the epoch) they took effect.
    QList<std::pair<QString, double>> states;
    QStringList events;
    int exitCode = -1;

    bool playingAt(double atMs) const
    {
        bool playing = true;
        for (const auto &s : states) {
            if (s.second > atMs)
                break;
            playing = s.first == QLatin1String("resume");
        }
        return playing && (exitCode < 0 || exitAtMs > atMs);
    }
    double exitAtMs = 0;
};

// The players started, in start order (the length probes left out).
QList<Player> players(const StandIns &s)
{
    QList<Player> out;
    QHash<qint64, int> index;
    for (const StandIns::PlayerEvent &e : s.playerEvents()) {
        if (e.name == QLatin1String("start")) {
            index.insert(e.pid, int(out.size()));
            Player p;
            p.pid = e.pid;
            p.source = e.detail;
            p.startMs = e.atMs;
            out << p;
            continue;
        }
        if (!index.contains(e.pid))
            continue;
        Player &p = out[index.value(e.pid)];
        p.events << e.name;
        if (e.name == QLatin1String("key"))
            p.keys << e.detail;
        else if (e.name == QLatin1String("pause") || e.name == QLatin1String("resume"))
            p.states.append({e.name, e.atMs});
        else if (e.name == QLatin1String("exit")) {
            p.exitCode = e.detail.toInt();
            p.exitAtMs = e.atMs;
        }
    }
    return out;
}

QString describe(const QList<Player> &list)
{
    QStringList lines;
    for (const Player &p : list)
        lines << QStringLiteral("%1 %2 keys [%3] events [%4]")
                     .arg(p.pid)
                     .arg(p.source.section(QLatin1Char('/'), -1), p.keys.join(QLatin1Char(' ')),
                          p.events.join(QLatin1Char(' ')));
    return lines.join(QLatin1Char('\n'));
}

double nowMs() { return double(QDateTime::currentMSecsSinceEpoch()); }

// A clip of `seconds` that ffprobe reads.
bool makeClip(const QString &path, const QString &seconds)
{
    return QProcess::execute(QStringLiteral("ffmpeg"),
                             {"-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red:s=64x48:r=25:d=" + seconds,
                              "-c:v", "mpeg4", path})
        == 0;
}

// The length ffprobe gives, in ms, rounded to centiseconds as the player prints it.
qint64 ffprobeCentisMs(const QString &path)
{
    const TestSupport::ProcessResult r = TestSupport::run(
        QStringLiteral("ffprobe"),
        {"-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1", path});
    return qRound64(r.out.trimmed().toDouble() * 100) * 10;
}

} // namespace

class TestOmxStandIn : public QObject
{
    Q_OBJECT

    QTemporaryDir m_clips;
    QString m_short, m_a, m_b, m_long, m_corrupt;
    std::unique_ptr<DataRoot> m_root;

    // The page's writes for slide `index` of a two-video playlist, then play.
    static void showSlide(API_OMXPLAYER &item, int index, const QString &source)
    {
        item.setIndice(index);
        item.setSource(source);
        item.play(false);
    }

private slots:
    void initTestCase()
    {
        m_short = m_clips.filePath("short.mp4");
        m_a = m_clips.filePath("a clip.mp4");
        m_b = m_clips.filePath("b#2.mp4");
        m_long = m_clips.filePath("long.mp4");
        m_corrupt = m_clips.filePath("corrupt.mp4");
        QVERIFY(makeClip(m_short, "1.24"));
        QVERIFY(makeClip(m_a, "3"));
        QVERIFY(makeClip(m_b, "3"));
        QVERIFY(makeClip(m_long, "8"));
        QVERIFY(TestSupport::writeFile(m_corrupt, QByteArray(4096, '\x5a')));
    }
    void init()
    {
        m_root = std::make_unique<DataRoot>();
        GlobalSettings::systemBoard = QStringLiteral("raspberry4");
    }
    void cleanup()
    {
        GlobalSettings::systemBoard.clear();
        m_root.reset();
    }

    // A new source is probed while visuals play: the length in ms, with
    // the hundredths read as hundredths; an unreadable file leaves "0".
    void probeGivesTheLength_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<bool>("readable");
        QTest::newRow("1.24 s") << "short" << true;
        QTest::newRow("3 s") << "a" << true;
        QTest::newRow("unreadable") << "corrupt" << false;
    }
    void probeGivesTheLength()
    {
        QFETCH(QString, clip);
        QFETCH(bool, readable);
        const QString path = clip == "short" ? m_short : clip == "a" ? m_a : m_corrupt;
        StandIns s;
        QVERIFY(s.provideOmxPlayer());
        API_OMXPLAYER item;
        item.setScreen(1);
        item.setCommandPlayeur(3);
        item.setSource(path);
        QCOMPARE(item.source(), path);
        QTRY_COMPARE_WITH_TIMEOUT(s.calls("omxplayer").size(), 1, 60000);
        QCOMPARE(s.calls("omxplayer").first(), (QStringList{"omxplayer", "-i", path}));
        if (!readable) {
            QTRY_VERIFY_WITH_TIMEOUT(!s.playerEvents().isEmpty() && s.playerEvents().last().name == "exit", 60000);
            // The item has handled the player's end.
            QTRY_VERIFY_WITH_TIMEOUT(!item.isRunning(0), 60000);
            QCOMPARE(item.duration(), QStringLiteral("0"));
            return;
        }
        const QString expected = QString::number(ffprobeCentisMs(path));
        QVERIFY(expected.toLongLong() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(item.duration(), expected, 60000);
    }

    // The pair on a Pi 4 through two slide changes: B starts 2 s before
    // A's slide ends, pauses at its first output and is resumed at the
    // change; A pauses at its end and quits; A comes back with the next
    // video and waits paused. Each key reaches the process it was meant for.
    void pairHandsOverByKeys()
    {
        StandIns s;
        QVERIFY(s.provideOmxPlayer());
        API_OMXPLAYER item;
        item.setScreen(1);
        item.setCommandPlayeur(3);
        item.setPlaylist({m_a, m_b});
        item.setTempsAffiche(3000);
        showSlide(item, 0, m_a);
        QCOMPARE(item.status(0), int(API_OMXPLAYER::PLAYVIDEO));
        QTRY_COMPARE_WITH_TIMEOUT(item.status(1), int(API_OMXPLAYER::PAUSEVIDEOOK), 60000);
        QTest::qWait(2300); // the slide runs on towards its end
        const double change = nowMs();
        showSlide(item, 1, m_b);
        QCOMPARE(item.status(1), int(API_OMXPLAYER::PLAYVIDEO));
        // A is started again on the next video 1 s later, and holds; the
        // first A has taken its quit key and ended (a loaded machine records
        // them late).
        QVERIFY2(TestSupport::waitFor([&] {
                     const QList<Player> p = players(s);
                     return p.size() == 3 && p.at(2).keys.size() == 1 && p.at(0).keys.endsWith("q")
                         && p.at(0).exitCode >= 0;
                 }, 60000),
                 qPrintable(describe(players(s))));
        QTest::qWait(300); // quiet window: nothing more starts
        const QList<Player> p = players(s);
        const QString seen = describe(p);
        QCOMPARE(p.size(), 3);
        QCOMPARE(p.at(0).source, m_a);
        QCOMPARE(p.at(1).source, m_b);
        QCOMPARE(p.at(2).source, m_a);
        // A: paused near its end, then quit when B took over.
        QVERIFY2(p.at(0).keys.endsWith("q"), qPrintable(seen));
        QCOMPARE(p.at(0).exitCode, 0);
        QVERIFY2(!p.at(0).playingAt(change + 1000), qPrintable(seen));
        // B: held after its first output, playing from the change on.
        QVERIFY2(p.at(1).keys.size() >= 2 && p.at(1).keys.mid(0, 2) == QStringList({"p", "p"}), qPrintable(seen));
        QVERIFY2(!p.at(1).playingAt(change - 100), qPrintable(seen));
        QVERIFY2(p.at(1).playingAt(change + 300), qPrintable(seen));
        // The new A: held, silent under B.
        QCOMPARE(p.at(2).keys, QStringList{"p"});
        QVERIFY2(!p.at(2).playingAt(nowMs()), qPrintable(seen));
        QVERIFY(p.at(2).startMs > change + 500);
    }

    // A video pause and resume key only the playing player (the key
    // toggles: a held player must not get it); a rewind reaches the
    // playing one only. The visuals are paused while B is pre-started, so
    // that no clock quits A before the keys are seen.
    void videoPauseAndRewindKeyThePlayingPlayerOnly()
    {
        StandIns s;
        QVERIFY(s.provideOmxPlayer());
        API_OMXPLAYER item;
        item.setScreen(1);
        item.setCommandPlayeur(3);
        item.setPlaylist({m_long, m_b});
        item.setTempsAffiche(2500);
        showSlide(item, 0, m_long);
        item.setCommandPlayeur(2); // visuals paused, videos play: no key
        // Told apart by their sources: their starts may be recorded in either order.
        auto player = [&](int which) {
            for (const Player &p : players(s))
                if (p.source == (which == 0 ? m_long : m_b))
                    return p;
            return Player();
        };
        auto keysOf = [&](int which) { return player(which).keys; };
        QVERIFY(TestSupport::waitFor([&] { return keysOf(1) == QStringList{"p"}; }, 60000));
        QCOMPARE(keysOf(0), QStringList());
        item.setCommandPlayeur(1); // videos pause
        QVERIFY(TestSupport::waitFor([&] { return keysOf(0) == QStringList{"p"}; }, 30000));
        item.setCommandPlayeur(3);
        QVERIFY(TestSupport::waitFor([&] { return keysOf(0) == QStringList({"p", "p"}); }, 30000));
        item.setPosition(0);
        QVERIFY(TestSupport::waitFor([&] { return keysOf(0) == QStringList({"p", "p", "rewind"}); }, 30000));
        const double at = nowMs();
        const Player a = player(0), b = player(1);
        const QString seen = describe(players(s));
        QCOMPARE(players(s).size(), 2);
        QVERIFY2(a.playingAt(at), qPrintable(seen));
        QVERIFY(a.events.contains("rewind"));
        QCOMPARE(b.keys, QStringList{"p"});
        QVERIFY2(!b.playingAt(at), qPrintable(seen));
    }

    // How a single player's exit reaches the item: 0 (played to its end)
    // and 1 (refused stream) report stopped(), 2 (unreadable file) does
    // not; the state is stopped either way.
    void exits_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("stopped");
        QTest::newRow("0: played to its end") << "short" << 0 << 1;
        QTest::newRow("1: refused stream") << "refused" << 1 << 1;
        QTest::newRow("2: unreadable file") << "corrupt" << 2 << 0;
    }
    void exits()
    {
        QFETCH(QString, source);
        QFETCH(int, code);
        StandIns s;
        QVERIFY(s.provideOmxPlayer());
        GlobalSettings::systemBoard = QStringLiteral("raspbian");
        QString address;
        if (source == "refused") {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            address = QStringLiteral("rtsp://127.0.0.1:%1/cam").arg(closed.serverPort());
        }
        const QString path = source == "short" ? m_short : source == "corrupt" ? m_corrupt : address;
        API_OMXPLAYER item;
        item.setScreen(1);
        item.setPlaylist({path});
        item.setSource(path);
        QSignalSpy stopped(&item, &API_OMXPLAYER::stopped);
        item.play(false);
        QCOMPARE(item.status(0), int(API_OMXPLAYER::PLAYVIDEO));
        QTRY_VERIFY_WITH_TIMEOUT(!item.isRunning(0), 60000);
        QTest::qWait(100); // quiet window: the end is told once, or not at all
        QCOMPARE(players(s).size(), 1);
        QCOMPARE(players(s).first().exitCode, code);
        QTEST(int(stopped.count()), "stopped");
        QCOMPARE(item.status(0), int(API_OMXPLAYER::STOPVIDEO));
        if (code == 0)
            QVERIFY(players(s).first().events.contains("end"));
        item.init();
    }

    // A stream whose player found the connection refused is started again
    // 10 s after that player ended, and plays at once once the camera is up.
    void refusedStreamRestartsAndPlays()
    {
        StandIns s;
        QVERIFY(s.provideOmxPlayer());
        GlobalSettings::systemBoard = QStringLiteral("raspbian");
        QTcpServer camera;
        QVERIFY(camera.listen(QHostAddress::LocalHost));
        const quint16 port = camera.serverPort();
        camera.close();
        const QString address = QStringLiteral("rtsp://127.0.0.1:%1/cam").arg(port);
        API_OMXPLAYER item;
        item.setScreen(1);
        item.setPlaylist({address});
        item.setSource(address);
        item.play(false);
        QTRY_VERIFY_WITH_TIMEOUT(!item.isRunning(0), 60000);
        const double ended = nowMs();
        QVERIFY(camera.listen(QHostAddress::LocalHost, port));
        QTRY_COMPARE_WITH_TIMEOUT(players(s).size(), 2, 60000);
        const QList<Player> p = players(s);
        QCOMPARE(p.at(0).exitCode, 1);
        QCOMPARE(p.at(1).source, address);
        QVERIFY2(p.at(1).startMs - ended > 9000, qPrintable(QString::number(p.at(1).startMs - ended)));
        QTRY_VERIFY_WITH_TIMEOUT(item.position() >= 500, 60000);
        QCOMPARE(item.status(0), int(API_OMXPLAYER::PLAYVIDEO));
        QVERIFY(item.isRunning(0));
        QCOMPARE(players(s).at(1).keys, QStringList());
        item.init();
        QTRY_COMPARE_WITH_TIMEOUT(players(s).at(1).exitCode, 0, 30000);
        QCOMPARE(players(s).at(1).keys, QStringList{"q"});
    }
};

QTEST_GUILESS_MAIN(TestOmxStandIn)
#include "tst_omxstandin.moc"
