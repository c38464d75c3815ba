#pragma once

// Real boxes on a LAN of the test's own (header only, for the LAN boxes test
// and the synchronisation benchmark): each runs the built main program in a
// network namespace of its own (10.<net>.0.2 the master in mode "4", the
// followers 10.<net>.0.3, .4 ... in mode "5"), with its own data tree, system
// root and X server, on the same content of solid-colour slides. LanSession
// times every slide change on every screen with pixel pollers (one clock)
// and puts the boxes through the events a LAN sees (a jump, a cut link, a
// restart), with the same figures for the test's bounds and the bench.

#include "lanfixture.h"
#include "maintenanceclient.h"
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
#include <QMutex>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <map>
#include <memory>

class LanBoxes
{
public:
    static constexpr int kMaster = 2;
    static constexpr int kFollower = 3;
    static inline const QSize kScreen{320, 180};

    enum class Content {
        // One playlist of four image slides.
        Images,
        // Two "Normale" playlists: two image slides, then an image, a video
        // and an image, so that every loop end hands over to the other one.
        TwoPlaylistsWithVideo,
    };

    struct Options
    {
        int slideSeconds = 6;
        // One follower per entry, switched on this long after the master.
        QList<int> followerDelaysMs{2500};
        Content content = Content::Images;
        // The LAN's 10.<net>.0.0/24, so that several LANs can run at once.
        int net = 77;
        // The last follower runs on these cores only (taskset's list, "" for
        // any), where the test may put a load of its own.
        QString loadedCores = QString();
    };

    // Colours no other layer of the pages draws, one per slide; the fifth is
    // the video's.
    static QList<QColor> colours()
    {
        return {QColor(224, 32, 140), QColor(32, 200, 96), QColor(40, 80, 230), QColor(240, 200, 20),
                QColor(250, 120, 30)};
    }

    struct Box
    {
        QTemporaryDir root;
        QTemporaryDir sysroot;
        std::unique_ptr<XvfbServer> x;
        QProcess program;
        QString output;
    };

    explicit LanBoxes(const Options &options)
        : m_options(options)
        , m_lan(options.net)
    {
    }
    ~LanBoxes()
    {
        for (auto &b : m_boxes)
            TestSupport::stopProcess(b.second->program);
    }

    const Options &options() const { return m_options; }
    int slideMs() const { return m_options.slideSeconds * 1000; }
    // A picture slide on the screen: its time, the cross-fade's 800 ms and
    // the page's set-up.
    int periodMs() const { return slideMs() + 1300; }
    QList<int> followers() const
    {
        QList<int> hosts;
        for (int i = 0; i < m_options.followerDelaysMs.size(); ++i)
            hosts << kFollower + i;
        return hosts;
    }
    QList<int> hosts() const { return QList<int>{kMaster} + followers(); }

    // The master first, each follower after its delay, as boxes switched on
    // one after the other.
    bool start(QString *failure)
    {
        m_program = qEnvironmentVariable("KELVO_DUMARO");
        if (!QFileInfo(m_program).isExecutable()) {
            *failure = QStringLiteral("KELVO_DUMARO names no program");
            return false;
        }
        if (!m_lan.start(failure))
            return false;
        for (int host : hosts()) {
            m_boxes[host] = std::make_unique<Box>();
            if (!m_lan.addBox(host, failure)
                || !prepareBox(*m_boxes[host], host, host == kMaster ? QStringLiteral("4") : QStringLiteral("5"), failure))
                return false;
        }
        if (!launch(box(kMaster), kMaster, failure))
            return false;
        m_masterStartedNs = PixelPoller::now();
        const QList<int> followerHosts = followers();
        for (int i = 0; i < followerHosts.size(); ++i) {
            const qint64 at = m_masterStartedNs + qint64(m_options.followerDelaysMs[i]) * 1000000;
            (void)QTest::qWaitFor([&] { return PixelPoller::now() >= at; }, m_options.followerDelaysMs[i] + 1000);
            if (!launch(box(followerHosts[i]), followerHosts[i], failure))
                return false;
        }
        return true;
    }
    qint64 masterStartedNs() const { return m_masterStartedNs; }

    // Waits for the master's discovery (three minutes after its start) of
    // every follower.
    bool waitDiscovery(int timeoutMs)
    {
        const auto found = [&] {
            const QString text = log(kMaster);
            for (int host : followers()) {
                if (!text.contains(QStringLiteral("Adresse IP à controler=") + m_lan.address(host)))
                    return false;
            }
            return true;
        };
        return QTest::qWaitFor([&] { return found() || !running(); }, timeoutMs) && running();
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

    // Box `host`'s cable pulled (false) or put back (true): its end of the
    // link on the bridge goes down or up, the box keeps its own settings.
    bool setLink(int host, bool up)
    {
        // LanFixture names the bridge's end of box `host` "kv<net>_<host>".
        const QString outer = QStringLiteral("kv%1_%2").arg(m_options.net).arg(host);
        return TestSupport::run(QStringLiteral("ip"), {"link", "set", outer, up ? "up" : "down"}).exitCode == 0;
    }

    LanFixture &lan() { return m_lan; }
    Box &box(int host) { return *m_boxes.at(host); }
    QString display(int host) { return box(host).x->display(); }

    bool running() const
    {
        return std::all_of(m_boxes.begin(), m_boxes.end(),
                           [](const auto &b) { return b.second->program.state() == QProcess::Running; });
    }

    // Requests from the test's namespace; the replies that came.
    QList<QJsonObject> ask(int host, const QStringList &requests)
    {
        return TestSupport::askMaintenance(m_lan.address(host), requests);
    }

    // Gives a box the jump that a program only stores when it is the first
    // after its start, so that later jumps act.
    bool prime(int host, int timeoutMs)
    {
        const QString stored = QStringLiteral("uneFoisAuDemarrage=false");
        if (!log(host).contains(stored))
            ask(host, {"Y:10000"});
        return QTest::qWaitFor([&] { return log(host).contains(stored); }, timeoutMs);
    }

    // The slide a box reports in its status, -1 when it does not answer.
    int reportedSlide(int host)
    {
        const QList<QJsonObject> r = ask(host, {"D"});
        return r.isEmpty() ? -1 : r.first().value(QStringLiteral("payload")).toString().mid(3, 2).toInt();
    }

    QString log(int host) { return QString::fromUtf8(TestSupport::readDailyLogs(box(host).root.path())); }

    // What the programs said, for a failure report; the whole of it is kept
    // in the build's artifacts folder.
    QString tails()
    {
        const QString artifacts = TestSupport::binaryDir() + QStringLiteral("/artifacts");
        QDir().mkpath(artifacts);
        QString text;
        for (int host : hosts()) {
            const QString name = QStringLiteral("/lanboxes-%1-%2").arg(m_options.net).arg(host);
            TestSupport::writeFile(artifacts + name + QStringLiteral(".log"), log(host).toUtf8());
            TestSupport::writeFile(artifacts + name + QStringLiteral("-output.txt"), TestSupport::readFile(box(host).output));
            text += QStringLiteral("\n--- box %1 output:\n").arg(host)
                    + QString::fromLocal8Bit(TestSupport::readFile(box(host).output).right(600))
                    + QStringLiteral("\n--- box %1 log:\n").arg(host) + log(host).right(1200);
        }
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

    // Index of `rgb` among the slide colours, -1 for any other colour (a
    // video frame's colour may be a few steps off).
    static int slideOf(QRgb rgb)
    {
        const QList<QColor> list = colours();
        for (int i = 0; i < list.size(); ++i) {
            const QColor &c = list[i];
            if (qAbs(qRed(rgb) - c.red()) <= 12 && qAbs(qGreen(rgb) - c.green()) <= 12
                && qAbs(qBlue(rgb) - c.blue()) <= 12)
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

    static PlaylistContent::Slide slideTags(const QString &image, const QString &video, int seconds)
    {
        PlaylistContent::Slide tags{
            {QStringLiteral("SLIDEENABLE"), QStringLiteral("ON")},
            {QStringLiteral("SLIDETYPE"), QString()},
            {QStringLiteral("SLIDEDELAY"), QString::number(seconds)},
            {QStringLiteral("SLIDEOPACITY"), QStringLiteral("100")},
            {QStringLiteral("NUMEROECRAN"), QStringLiteral("1")},
            {QStringLiteral("SLIDENAMEIMAGE"), image},
            {QStringLiteral("SLIDENAMEVIDEO"), video},
            {QStringLiteral("SLIDENAMETXT"), QString()},
            {QStringLiteral("NOMAFFICHE"), image.isEmpty() ? video : image},
        };
        for (const char *tag : {"DATEDEBUT", "DATEFIN", "HEUREDEBUT", "HEUREFIN", "DATEDEBUT1", "DATEFIN1",
                                "HEUREDEBUT1", "HEUREFIN1", "JOURSSEMAINE", "JOURSSEMAINE1"})
            tags.insert(QString::fromLatin1(tag), QStringLiteral("NULL"));
        return tags;
    }

    static PlaylistContent playlist(const QString &name)
    {
        PlaylistContent content;
        content.type(QStringLiteral("Normale")).name(name);
        content.set(QStringLiteral("CONFIGECRAN"), QStringLiteral("0-0-100-100"));
        content.set(QStringLiteral("ROTATION2"), QStringLiteral("0"));
        return content;
    }

    // The picture of slide colour `i`, as the slide's file name.
    QString picture(const QString &root, int i)
    {
        QImage image(kScreen, QImage::Format_RGB32);
        image.fill(colours()[i]);
        const QString name = QStringLiteral("IMAGE/lan-%1.png").arg(i);
        QDir().mkpath(root + QStringLiteral("/ZELMAR/IMAGE"));
        image.save(root + QStringLiteral("/ZELMAR/") + name, "PNG");
        return name;
    }

    // The clip of the video slide: the fifth colour for one slide's length,
    // made once and copied to every box.
    QString clip(const QString &root, QString *failure)
    {
        const QString name = QStringLiteral("VIDEO/lan-4.mp4");
        if (m_clip.isEmpty()) {
            m_clip = m_clipDir.filePath(QStringLiteral("lan-4.mp4"));
            const QString filter = QStringLiteral("color=c=%1:s=%2x%3:r=25:d=%4")
                                       .arg(colours()[4].name().replace(QLatin1Char('#'), QLatin1String("0x")))
                                       .arg(kScreen.width())
                                       .arg(kScreen.height())
                                       .arg(m_options.slideSeconds);
            if (QProcess::execute(QStringLiteral("ffmpeg"),
                                  {"-v", "error", "-y", "-f", "lavfi", "-i", filter, "-c:v", "libx264", "-preset",
                                   "veryfast", "-qp", "0", "-g", "25", "-pix_fmt", "yuv444p", m_clip})
                != 0) {
                *failure = QStringLiteral("ffmpeg could not make the clip");
                m_clip.clear();
                return {};
            }
        }
        QDir().mkpath(root + QStringLiteral("/ZELMAR/VIDEO"));
        QFile::copy(m_clip, root + QStringLiteral("/ZELMAR/") + name);
        return name;
    }

    bool writeContent(const QString &root, QString *failure)
    {
        const int seconds = m_options.slideSeconds;
        PlaylistTree tree(root);
        if (m_options.content == Content::Images) {
            PlaylistContent content = playlist(QStringLiteral("lan"));
            for (int i = 0; i < 4; ++i)
                content.slide(slideTags(picture(root, i), QString(), seconds));
            if (tree.writeMain(content))
                return true;
        } else {
            // Loaded in reverse name order: B first, then A.
            PlaylistContent first = playlist(QStringLiteral("lan-b"));
            first.slide(slideTags(picture(root, 0), QString(), seconds));
            first.slide(slideTags(picture(root, 1), QString(), seconds));
            const QString video = clip(root, failure);
            if (video.isEmpty())
                return false;
            PlaylistContent second = playlist(QStringLiteral("lan-a"));
            second.slide(slideTags(picture(root, 2), QString(), seconds));
            // A video slide lasts as long as its clip.
            second.slide(slideTags(QString(), video, 0));
            second.slide(slideTags(picture(root, 3), QString(), seconds));
            if (tree.writeFolder(QStringLiteral("B_PLAYLIST"), first) && tree.writeFolder(QStringLiteral("A_PLAYLIST"), second))
                return true;
        }
        *failure = QStringLiteral("cannot write the playlists");
        return false;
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
        if (!writeContent(root, failure))
            return false;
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
        // A restarted program adds to what it said before.
        b.program.setStandardOutputFile(b.output, QIODevice::Append);
        const bool pinned = !m_options.loadedCores.isEmpty() && host == followers().last();
        const QStringList command = pinned ? m_lan.inBox(host, QStringLiteral("taskset"), {"-c", m_options.loadedCores, m_program})
                                           : m_lan.inBox(host, m_program);
        b.program.start(command.first(), command.mid(1));
        if (!b.program.waitForStarted(5000)) {
            *failure = b.program.errorString();
            return false;
        }
        return true;
    }

    Options m_options;
    qint64 m_masterStartedNs = 0;
    QString m_program;
    StandIns m_standIns; // first on PATH before the programs start
    LanFixture m_lan;
    QTemporaryDir m_clipDir;
    QString m_clip;
    std::map<int, std::unique_ptr<Box>> m_boxes;
};

// What one stretch of a LAN run came to: how long after its start (the
// discovery, the jumped slide on screen, the link's return, the restarted
// box's first slide) the screens first changed slides together, and the
// offsets of the changes after that.
struct LanPhase
{
    QString name;
    // The bound on `toStepS` this stretch is held to.
    double limitS = 0;
    // -1 when the screens never changed together.
    double toStepS = -1;
    // Per change of the master after the first one in step, the offset (ms)
    // of each follower; a change a follower did not make within half a
    // slide counts as a whole slide.
    QList<double> offsets;
    // The slide of each of those changes.
    QList<int> slides;
    // Whatever else went wrong (the master disturbed, a box not found again).
    QStringList problems{};

    double median() const
    {
        QList<double> s = offsets;
        std::sort(s.begin(), s.end());
        return s.isEmpty() ? -1 : s[s.size() / 2];
    }
    double worst() const { return offsets.isEmpty() ? -1 : *std::max_element(offsets.begin(), offsets.end()); }
    // The worst offset once the change that holds the worst is left out
    // (each change gives `followers` offsets in a row): one change drawn
    // late by a loaded machine on the master's screen puts every follower
    // off at once, where boxes out of step are off at change after change.
    double worstBarOneChange(int followers) const
    {
        if (followers < 1 || offsets.size() <= followers)
            return worst();
        QList<double> perChange;
        for (qsizetype i = 0; i < offsets.size(); i += followers)
            perChange << *std::max_element(offsets.begin() + i, offsets.begin() + qMin(i + followers, offsets.size()));
        std::sort(perChange.begin(), perChange.end());
        return perChange.at(perChange.size() - 2);
    }
    QString offsetsText() const
    {
        QStringList text;
        for (qsizetype i = 0; i < offsets.size(); ++i)
            text << (i < slides.size() ? QStringLiteral("%1:").arg(slides[i]) : QString()) + QString::number(offsets[i], 'f', 0);
        return text.join(QLatin1Char(' '));
    }
    QString summary() const
    {
        QString text = toStepS < 0 ? QStringLiteral("%1: never in step").arg(name)
                                   : QStringLiteral("%1: in step after %2 s (bound %3 s); %4 offsets: median %5 ms, worst %6 ms")
                                         .arg(name)
                                         .arg(toStepS, 0, 'f', 1)
                                         .arg(limitS, 0, 'f', 0)
                                         .arg(offsets.size())
                                         .arg(median(), 0, 'f', 1)
                                         .arg(worst(), 0, 'f', 1);
        if (!offsets.isEmpty())
            text += QStringLiteral(" [") + offsetsText() + QLatin1Char(']');
        if (!problems.isEmpty())
            text += QStringLiteral("; ") + problems.join(QStringLiteral("; "));
        return text;
    }
};

// The bounds a LAN run is held to: in step within each phase's own bound,
// then a median of `medianMs` and a worst of 60 ms. A busy machine (the
// whole suite on two cores) draws the boxes' screens late now and then:
// there the boxes get more time to come in step and one late change is
// left out of the worst, and the bounds of a quiet machine are printed,
// not judged, beyond a fraction of a slide.
struct LanBounds
{
    static constexpr double kWorstMs = 60;
    static constexpr double kBusyMedianMs = 40;
    static constexpr double kBusyWorstMs = 300;
    static constexpr double kBusyExtraS = 60;

    static QStringList judge(const QList<LanPhase> &phases, int followers, bool busy, double medianMs = 20,
                             double busyMedianMs = kBusyMedianMs)
    {
        QStringList failed{};
        for (const LanPhase &p : phases) {
            const double limitS = busy ? p.limitS + kBusyExtraS : p.limitS;
            const double median = busy ? busyMedianMs : medianMs;
            const double worstMs = busy ? kBusyWorstMs : kWorstMs;
            const double worst = busy ? p.worstBarOneChange(followers) : p.worst();
            if (p.toStepS < 0 || p.toStepS > limitS || p.median() > median || worst > worstMs || !p.problems.isEmpty())
                failed << p.summary()
                              + (busy ? QStringLiteral(" (worst but for one change %1 ms)").arg(worst, 0, 'f', 1) : QString());
        }
        return failed;
    }
};

// What a LAN goes through after the discovery.
enum class LanEvent { Jump, LinkCut, Restart };

// The screens of one LAN watched from the master's discovery on.
class LanSession
{
public:
    // The screens are in step from the first of three changes of the
    // master in a row that every follower watched makes within this.
    static constexpr double kInStepMs = 60;
    static constexpr int kInStepChanges = 3;
    // A sample every 2 ms is fine enough for offsets of tens of ms; pollers
    // sampling without rest (with their X servers) took 90 % of a core from
    // the boxes on a machine of two cores.
    static constexpr int kPollIntervalUs = 2000;

    explicit LanSession(LanBoxes &boxes)
        : m_boxes(boxes)
    {
    }

    // Waits for the discovery, then starts a poller on every screen.
    bool begin(QString *failure)
    {
        if (!m_boxes.waitDiscovery(240000)) {
            *failure = QStringLiteral("no discovery") + m_boxes.tails();
            return false;
        }
        m_discoveredNs = PixelPoller::now();
        const QRect pixel(LanBoxes::kScreen.width() / 2, LanBoxes::kScreen.height() / 2, 1, 1);
        for (int host : m_boxes.hosts()) {
            m_pollers[host] = std::make_unique<PixelPoller>(m_boxes.display(host), pixel);
            m_pollers[host]->setInterval(kPollIntervalUs);
            if (!m_pollers[host]->start(failure))
                return false;
        }
        return true;
    }
    void end()
    {
        for (auto &p : m_pollers)
            p.second->stop();
    }
    qint64 discoveredNs() const { return m_discoveredNs; }
    PixelPoller &poller(int host) { return *m_pollers.at(host); }

    // The screens from the discovery: in step within `limitS`, then `changes`.
    LanPhase converge(double limitS, int changes)
    {
        return settle(QStringLiteral("discovery"), m_discoveredNs, limitS, changes);
    }

    // From the discovery (in step within `discoveryLimitS`, then
    // `steadyChanges`) through `events`, each followed by `eventChanges`:
    // the jump and the restart on the first follower, the link cut on the
    // last one (so that with three boxes the other follower must stay in
    // step meanwhile).
    QList<LanPhase> run(double discoveryLimitS, int steadyChanges, const QList<LanEvent> &events, int eventChanges = 5)
    {
        QList<LanPhase> phases{converge(discoveryLimitS, steadyChanges)};
        const QList<int> followers = m_boxes.followers();
        for (LanEvent event : events) {
            switch (event) {
            case LanEvent::Jump: phases << jump(followers.first(), 20, eventChanges); break;
            case LanEvent::LinkCut: phases << cutLink(followers.last(), 30, 20, eventChanges); break;
            case LanEvent::Restart: phases << restart(followers.first(), 30, eventChanges); break;
            }
        }
        return phases;
    }

    // Follower `host` sent to the master's next slide 2 s after the master
    // began its own, by a maintenance client: half a slide or so ahead, on
    // another slide than the master's. The master sets it right alone (and
    // goes on undisturbed itself).
    LanPhase jump(int host, double limitS, int changes)
    {
        LanPhase failed{QStringLiteral("jump of box %1 to the master's next slide").arg(host), limitS, -1, {}, {}};
        if (!m_boxes.prime(host, 20000)) {
            failed.problems << QStringLiteral("box %1 never took its first jump").arg(host);
            return failed;
        }
        const qsizetype masterLog = m_boxes.log(LanBoxes::kMaster).size();
        // The master's next change, then 2 s into its slide.
        const qint64 from = PixelPoller::now();
        LanBoxes::SlideChange change{-1, -1};
        (void)QTest::qWaitFor([&] {
            const QList<LanBoxes::SlideChange> m = LanBoxes::slideChanges(poller(LanBoxes::kMaster), from);
            if (!m.isEmpty())
                change = m.first();
            return !m.isEmpty();
        }, 2 * m_boxes.periodMs() + 20000);
        if (change.slide < 0) {
            failed.problems << QStringLiteral("the master never changed slides");
            return failed;
        }
        const qint64 sendAt = change.atNs + 2000000000LL;
        (void)QTest::qWaitFor([&] { return PixelPoller::now() >= sendAt; }, 5000);
        const int next = (change.slide + 1) % 4;
        const qint64 sent = PixelPoller::now();
        m_boxes.ask(host, {QStringLiteral("Y:100%1").arg(next, 2, 10, QLatin1Char('0'))});
        qint64 shownAt = -1;
        (void)QTest::qWaitFor([&] {
            for (const LanBoxes::SlideChange &c : LanBoxes::slideChanges(poller(host), sent)) {
                if (c.slide == next) {
                    shownAt = c.atNs;
                    return true;
                }
            }
            return false;
        }, 20000);
        if (shownAt < 0) {
            failed.problems << QStringLiteral("box %1 never showed slide %2").arg(host).arg(next);
            return failed;
        }
        LanPhase phase = settle(failed.name, shownAt, limitS, changes);
        if (m_boxes.log(LanBoxes::kMaster).indexOf(QStringLiteral("classTcpServer-->   SlideNumber="), masterLog) >= 0)
            phase.problems << QStringLiteral("the master jumped too");
        return phase;
    }

    // Follower `host`'s link down for `seconds`, then up.
    LanPhase cutLink(int host, int seconds, double limitS, int changes)
    {
        const QString name = QStringLiteral("%1 s link cut of box %2").arg(seconds).arg(host);
        if (!m_boxes.setLink(host, false))
            return LanPhase{name, limitS, -1, {}, {}, {QStringLiteral("the link did not go down")}};
        QTest::qWait(seconds * 1000);
        if (!m_boxes.setLink(host, true))
            return LanPhase{name, limitS, -1, {}, {}, {QStringLiteral("the link did not come back")}};
        return settle(name, PixelPoller::now(), limitS, changes);
    }

    // Follower `host` killed and started again: from its first slide on.
    LanPhase restart(int host, double limitS, int changes)
    {
        LanPhase failed{QStringLiteral("restart of box %1").arg(host), limitS, -1, {}, {}};
        const qint64 killed = PixelPoller::now();
        QString failure;
        if (!m_boxes.restart(host, &failure)) {
            failed.problems << failure;
            return failed;
        }
        // Its first slide: the first slide colour after the kill (the screen
        // shows none while no program draws).
        qint64 first = -1;
        (void)QTest::qWaitFor([&] {
            bool gone = false;
            for (const PixelPoller::Change &c : poller(host).changes()) {
                if (c.atNs < killed)
                    continue;
                const bool slide = LanBoxes::slideOf(c.colour) >= 0;
                if (!slide)
                    gone = true;
                else if (gone) {
                    first = c.atNs;
                    return true;
                }
            }
            return false;
        }, 120000);
        if (first < 0) {
            failed.problems << QStringLiteral("box %1 never showed a slide again").arg(host);
            return failed;
        }
        return settle(failed.name, first, limitS, changes);
    }

private:
    // The offset (ms) of `follower`'s change to `m`'s slide nearest in time,
    // a whole slide when there is none within half a slide.
    double offset(const LanBoxes::SlideChange &m, const QList<LanBoxes::SlideChange> &follower) const
    {
        const int slideMs = m_boxes.slideMs();
        double best = slideMs;
        for (const LanBoxes::SlideChange &f : follower) {
            if (f.slide == m.slide)
                best = std::min(best, qAbs(f.atNs - m.atNs) / 1e6);
        }
        return best >= slideMs / 2.0 ? slideMs : best;
    }

    // Per master change since `sinceNs`, the worst offset of `hosts`.
    QList<std::pair<qint64, double>> worstOffsets(qint64 sinceNs, const QList<int> &hosts)
    {
        const QList<LanBoxes::SlideChange> m = LanBoxes::slideChanges(poller(LanBoxes::kMaster), sinceNs);
        QList<QList<LanBoxes::SlideChange>> followers;
        for (int host : hosts)
            followers << LanBoxes::slideChanges(poller(host), sinceNs - 1000000000);
        QList<std::pair<qint64, double>> result;
        for (const LanBoxes::SlideChange &c : m) {
            double worst = 0;
            for (const QList<LanBoxes::SlideChange> &f : std::as_const(followers))
                worst = std::max(worst, offset(c, f));
            result.append({c.atNs, worst});
        }
        return result;
    }

public:
    // From `sinceNs`, the first of kInStepChanges changes of the master in a
    // row that every one of `hosts` (the followers by default) makes within
    // kInStepMs (waited for up to `limitS` and 90 s more, so that a late one
    // is measured), then the offsets of the next `changes`.
    LanPhase settle(const QString &name, qint64 sinceNs, double limitS, int changes, QList<int> hosts = {})
    {
        if (hosts.isEmpty())
            hosts = m_boxes.followers();
        LanPhase phase{name, limitS, -1, {}, {}};
        qint64 at = -1;
        qint64 third = -1;
        auto find = [&] {
            const auto worst = worstOffsets(sinceNs, hosts);
            for (qsizetype i = 0; i + kInStepChanges <= worst.size(); ++i) {
                bool run = true;
                for (int k = 0; k < kInStepChanges && run; ++k)
                    run = worst[i + k].second <= kInStepMs;
                if (run) {
                    at = worst[i].first;
                    third = worst[i + kInStepChanges - 1].first;
                    return true;
                }
            }
            return false;
        };
        (void)QTest::qWaitFor(find, int(limitS * 1000) + 90000);
        if (at < 0) {
            QStringList seen;
            for (const auto &c : worstOffsets(sinceNs, hosts))
                seen << QString::number(c.second, 'f', 0);
            phase.problems << QStringLiteral("offsets since: ") + seen.join(QLatin1Char(' '));
            return phase;
        }
        phase.toStepS = (at - sinceNs) / 1e9;
        // One change more than measured, so that the followers' last one
        // has come (a loaded machine takes its time to start the next).
        const qint64 from = third + 1000000;
        (void)QTest::qWaitFor([&] {
            return LanBoxes::slideChanges(poller(LanBoxes::kMaster), from).size() > changes;
        }, (changes + 2) * (m_boxes.periodMs() + 4000));
        const QList<LanBoxes::SlideChange> m = LanBoxes::slideChanges(poller(LanBoxes::kMaster), from).mid(0, changes);
        for (const LanBoxes::SlideChange &c : m) {
            for (int host : hosts) {
                phase.offsets << offset(c, LanBoxes::slideChanges(poller(host), from - 1000000000));
                phase.slides << c.slide;
            }
        }
        if (m.size() < changes)
            phase.problems << QStringLiteral("only %1 changes of the master").arg(m.size());
        return phase;
    }

private:
    LanBoxes &m_boxes;
    qint64 m_discoveredNs = 0;
    std::map<int, std::unique_ptr<PixelPoller>> m_pollers;
};
