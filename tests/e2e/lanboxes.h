#pragma once

// Two real boxes on a LAN of the test's own (header only, for the two-box
// test and the synchronisation benchmark): each runs the built main program
// in a network namespace of its own (10.77.0.2 the master in mode "4",
// 10.77.0.3 the follower in mode "5"), with its own data tree, system root
// and X server, on the same playlist of solid-colour image slides.

#include "lanfixture.h"
#include "pixelpoller.h"
#include "playlistfixture.h"
#include "standins.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QColor>
#include <QDate>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class LanBoxes
{
public:
    static constexpr int kMaster = 2;
    static constexpr int kFollower = 3;
    static inline const QSize kScreen{320, 180};

    // Colours no other layer of the pages draws, one per slide.
    static QList<QColor> colours()
    {
        return {QColor(224, 32, 140), QColor(32, 200, 96), QColor(40, 80, 230), QColor(240, 200, 20)};
    }

    struct Box
    {
        QTemporaryDir root;
        QTemporaryDir sysroot;
        std::unique_ptr<XvfbServer> x;
        QProcess program;
        QString output;
    };

    // `net`: the LAN's 10.<net>.0.0/24, so that several pairs can run at once.
    explicit LanBoxes(int slideSeconds, int net = 77)
        : m_slideSeconds(slideSeconds)
        , m_lan(net)
    {
    }
    ~LanBoxes()
    {
        for (Box *b : {&m_master, &m_follower})
            TestSupport::stopProcess(b->program);
    }

    // The follower starts `followerDelayMs` after the master, as boxes
    // switched on one after the other.
    bool start(QString *failure, int followerDelayMs = 0)
    {
        m_program = qEnvironmentVariable("KELVO_DUMARO");
        if (!QFileInfo(m_program).isExecutable()) {
            *failure = QStringLiteral("KELVO_DUMARO names no program");
            return false;
        }
        if (!m_lan.start(failure) || !m_lan.addBox(kMaster, failure) || !m_lan.addBox(kFollower, failure))
            return false;
        if (!prepareBox(m_master, kMaster, QStringLiteral("4"), failure)
            || !prepareBox(m_follower, kFollower, QStringLiteral("5"), failure))
            return false;
        if (!launch(m_master, kMaster, failure))
            return false;
        m_masterStartedNs = PixelPoller::now();
        if (followerDelayMs > 0)
            QTest::qWait(followerDelayMs);
        if (!launch(m_follower, kFollower, failure))
            return false;
        m_followerStartedNs = PixelPoller::now();
        return true;
    }
    qint64 masterStartedNs() const { return m_masterStartedNs; }
    qint64 followerStartedNs() const { return m_followerStartedNs; }

    // Waits for the master's discovery (three minutes after its start).
    bool waitDiscovery(int timeoutMs)
    {
        const QString found = QStringLiteral("Adresse IP à controler=") + m_lan.address(kFollower);
        return QTest::qWaitFor([&] { return log(kMaster).contains(found) || !running(); }, timeoutMs) && running();
    }

    // The program of box `host` killed, as by a power cut, and started
    // again on the same data tree and screen.
    bool restart(int host, QString *failure)
    {
        Box &b = box(host);
        b.program.kill();
        b.program.waitForFinished(10000);
        return launch(b, host, failure);
    }

    LanFixture &lan() { return m_lan; }
    Box &box(int host) { return host == kMaster ? m_master : m_follower; }
    QString display(int host) { return box(host).x->display(); }

    // Both programs run and answer on their maintenance port.
    bool waitServers(int timeoutMs)
    {
        return QTest::qWaitFor([&] {
            return running() && !ask(kMaster, {"D"}).isEmpty() && !ask(kFollower, {"D"}).isEmpty();
        }, timeoutMs);
    }
    bool running() const
    {
        return m_master.program.state() == QProcess::Running && m_follower.program.state() == QProcess::Running;
    }

    // Requests from the test's namespace (the python client from the wire
    // layout); the replies that came, as JSON objects.
    QList<QJsonObject> ask(int host, const QStringList &requests)
    {
        const TestSupport::ProcessResult r = TestSupport::run(
            QStringLiteral("/usr/bin/python3"),
            QStringList{TestSupport::sourceDir() + QStringLiteral("/tests/support/tcpframe_client.py"), "ask",
                        m_lan.address(host), "1234", "--wait", "2"}
                + requests,
            {}, 15000);
        QList<QJsonObject> replies;
        for (const QByteArray &line : r.out.split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.contains(QStringLiteral("letter")))
                replies << o;
        }
        return replies;
    }

    // Once a box plays its playlist, gives it the jump that a program only
    // stores when it is the first after its start, so that later jumps act.
    bool prime(int host, int timeoutMs)
    {
        const QString stored = QStringLiteral("uneFoisAuDemarrage=false et passe");
        return QTest::qWaitFor([&] {
            if (log(host).contains(stored))
                return true;
            if (log(host).contains(QStringLiteral("setPlaylistSlide=")))
                ask(host, {"Y:10000"});
            return false;
        }, timeoutMs);
    }

    // The slide a box reports in its status, -1 when it does not answer.
    int reportedSlide(int host)
    {
        const QList<QJsonObject> r = ask(host, {"D"});
        return r.isEmpty() ? -1 : r.first().value(QStringLiteral("payload")).toString().mid(3, 2).toInt();
    }

    QString log(int host)
    {
        return QString::fromUtf8(TestSupport::readDailyLogs(box(host).root.path()));
    }

    // What both programs said, for a failure report; the whole of it is
    // kept in the build's artifacts folder.
    QString tails()
    {
        const QString artifacts = TestSupport::binaryDir() + QStringLiteral("/artifacts");
        QDir().mkpath(artifacts);
        for (int host : {kMaster, kFollower}) {
            TestSupport::writeFile(artifacts + QStringLiteral("/lanboxes-%1.log").arg(host), log(host).toUtf8());
            TestSupport::writeFile(artifacts + QStringLiteral("/lanboxes-%1-output.txt").arg(host),
                                   TestSupport::readFile(box(host).output));
        }
        QString text;
        for (int host : {kMaster, kFollower})
            text += QStringLiteral("\n--- box %1 output:\n").arg(host)
                    + QString::fromLocal8Bit(TestSupport::readFile(box(host).output).right(600))
                    + QStringLiteral("\n--- box %1 log:\n").arg(host) + log(host).right(1200);
        return text;
    }

    struct SlideChange
    {
        qint64 atNs;
        int slide;
    };

    // The slide changes a poller saw at or after `sinceNs` (the colour found
    // at the poller's start is no change).
    static QList<SlideChange> slideChanges(const PixelPoller &poller, qint64 sinceNs)
    {
        QList<SlideChange> changes;
        const QList<PixelPoller::Change> all = poller.changes();
        int last = all.isEmpty() ? -2 : slideOf(all.first().colour);
        for (qsizetype i = 1; i < all.size(); ++i) {
            const PixelPoller::Change &c = all[i];
            const int slide = slideOf(c.colour);
            if (slide < 0 || slide == last)
                continue;
            last = slide;
            if (c.atNs >= sinceNs)
                changes.append({c.atNs, slide});
        }
        return changes;
    }

    // Index of `rgb` among the slide colours, -1 for any other colour.
    static int slideOf(QRgb rgb)
    {
        const QList<QColor> list = colours();
        for (int i = 0; i < list.size(); ++i) {
            const QColor &c = list[i];
            if (qAbs(qRed(rgb) - c.red()) <= 8 && qAbs(qGreen(rgb) - c.green()) <= 8
                && qAbs(qBlue(rgb) - c.blue()) <= 8)
                return i;
        }
        return -1;
    }

private:
    static QByteArray plainStore(const QList<QPair<QByteArray, QByteArray>> &pairs)
    {
        QByteArray text;
        for (const auto &p : pairs)
            text += p.first + "=\"" + p.second + "\"\r\n";
        return text + "EMPREINTE=";
    }

    static PlaylistContent::Slide slideTags(const QString &image, int seconds)
    {
        PlaylistContent::Slide tags{
            {QStringLiteral("SLIDEENABLE"), QStringLiteral("ON")},
            {QStringLiteral("SLIDETYPE"), QString()},
            {QStringLiteral("SLIDEDELAY"), QString::number(seconds)},
            {QStringLiteral("SLIDEOPACITY"), QStringLiteral("100")},
            {QStringLiteral("NUMEROECRAN"), QStringLiteral("1")},
            {QStringLiteral("SLIDENAMEIMAGE"), image},
            {QStringLiteral("SLIDENAMEVIDEO"), QString()},
            {QStringLiteral("SLIDENAMETXT"), QString()},
            {QStringLiteral("NOMAFFICHE"), image},
        };
        for (const char *tag : {"DATEDEBUT", "DATEFIN", "HEUREDEBUT", "HEUREFIN", "DATEDEBUT1", "DATEFIN1",
                                "HEUREDEBUT1", "HEUREFIN1", "JOURSSEMAINE", "JOURSSEMAINE1"})
            tags.insert(QString::fromLatin1(tag), QStringLiteral("NULL"));
        return tags;
    }

    bool prepareBox(Box &b, int host, const QString &mode, QString *failure)
    {
        const QString root = b.root.path();
        if (!TestSupport::writeFile(root + QStringLiteral("/MAKER.tarvo"),
                                    plainStore({{"MARQUE", "ORVEL"}, {"TELECOMMANDE", mode.toUtf8()},
                                                {"NOMDEDOMAINE", "https://kelvo.invalid/"}}))
            || !TestSupport::writeFile(root + QStringLiteral("/DATA/BOX.tarvo"),
                                       plainStore({{"ACCOUNT", "ACC"}, {"NUMEROSERIE", "SN000" + QByteArray::number(host)},
                                                   {"MODELE", "Dumaro"}, {"VERSION", "E2E"}}))) {
            *failure = QStringLiteral("cannot write the data tree");
            return false;
        }
        PlaylistContent playlist;
        playlist.type(QStringLiteral("Normale")).name(QStringLiteral("lan"));
        playlist.set(QStringLiteral("CONFIGECRAN"), QStringLiteral("0-0-100-100"));
        playlist.set(QStringLiteral("ROTATION2"), QStringLiteral("0"));
        QDir().mkpath(root + QStringLiteral("/ZELMAR/IMAGE"));
        const QList<QColor> list = colours();
        for (int i = 0; i < list.size(); ++i) {
            QImage picture(kScreen, QImage::Format_RGB32);
            picture.fill(list[i]);
            const QString name = QStringLiteral("IMAGE/lan-%1.png").arg(i);
            picture.save(root + QStringLiteral("/ZELMAR/") + name, "PNG");
            playlist.slide(slideTags(name, m_slideSeconds));
        }
        if (!PlaylistTree(root).writeMain(playlist)) {
            *failure = QStringLiteral("cannot write the playlist");
            return false;
        }

        b.x = std::make_unique<XvfbServer>(XvfbServer::Options{kScreen, 24, false});
        return b.x->start(failure);
    }

    bool launch(Box &b, int host, QString *failure)
    {
        const QString root = b.root.path();
        QProcessEnvironment env = b.x->environment();
        env.insert(QStringLiteral("KELVO_DATA_ROOT"), root);
        env.insert(QStringLiteral("KELVO_PRODUCT_TYPE"), QStringLiteral("debian"));
        env.insert(QStringLiteral("KELVO_PLATFORM"), QStringLiteral("ubuntu"));
        env.insert(QStringLiteral("KELVO_SYSROOT"), b.sysroot.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        b.program.setProcessEnvironment(env);
        b.program.setProcessChannelMode(QProcess::MergedChannels);
        b.output = root + QStringLiteral("/program-output.txt");
        b.program.setStandardOutputFile(b.output);
        const QStringList command = m_lan.inBox(host, m_program);
        b.program.start(command.first(), command.mid(1));
        if (!b.program.waitForStarted(5000)) {
            *failure = b.program.errorString();
            return false;
        }
        return true;
    }

    int m_slideSeconds;
    qint64 m_masterStartedNs = 0;
    qint64 m_followerStartedNs = 0;
    QString m_program;
    StandIns m_standIns; // first on PATH before the programs start
    LanFixture m_lan{77};
    Box m_master;
    Box m_follower;
};
