#pragma once

// Real boxes on a LAN of the test's own (header only, for the LAN tests and
// the synchronisation benchmark): each runs the built main program in a
// network namespace of its own (10.<net>.0.2 the master in mode "4", the
// followers 10.<net>.0.3, .4 ... in mode "5"), with its own data tree, system
// root and X server, on the same content of solid-colour slides; switched on
// one after the other, killed and started again, its cable pulled. What the
// screens show is lanscreens.h's; the events after the discovery,
// lanevents.h's.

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
#include <QTime>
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

    // Why the discovery did not find every follower, from the boxes' own
    // logs; `late` is set when a follower missed was not yet serving when
    // the master searched its network (a machine too busy to start it in
    // time: what the run is there to judge never happened), and left alone
    // when any other reason (a program stopped, no search, a follower that
    // never served, a box that was serving and was missed all the same) is
    // there.
    QString discoveryMiss(bool *late)
    {
        *late = false;
        QStringList reasons;
        for (int host : hosts()) {
            if (box(host).program.state() != QProcess::Running)
                reasons << QStringLiteral("box %1 stopped").arg(host);
        }
        const QString master = log(kMaster);
        const QString searched = stampOf(master, QStringLiteral("Nbre d'adresse IP="));
        if (searched.isEmpty())
            return (reasons << QStringLiteral("the master never searched its network")).join(QStringLiteral(", "));
        bool other = !reasons.isEmpty();
        QStringList lateOnes;
        for (int host : followers()) {
            if (master.contains(QStringLiteral("Adresse IP à controler=") + m_lan.address(host)))
                continue;
            const QString serving = stampOf(log(host), QStringLiteral("Le serveur a été démarré sur le port"));
            // A follower that never served, minutes after its start, is
            // no late box but a fault of its own.
            if (serving.isEmpty()) {
                other = true;
                reasons << QStringLiteral("follower %1 never served (the master searched at %2)").arg(host).arg(searched);
            } else if (!servedBefore(serving, searched)) {
                // The logs stamp whole seconds of one clock: a server started
                // in the second of the search may not have been up for it.
                lateOnes << QString::number(host);
                reasons << QStringLiteral("follower %1 not serving when the master searched at %2 (serving from %3)")
                               .arg(host)
                               .arg(searched, serving);
            } else {
                other = true;
                reasons << QStringLiteral("follower %1 serving from %2 and missed by the search at %3")
                               .arg(host)
                               .arg(serving, searched);
            }
        }
        *late = !other && !lateOnes.isEmpty();
        return reasons.join(QStringLiteral(", "));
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

private:
    // The stamp ("hh:mm:ss") of the first line of `log` that holds `text`,
    // "" when none does.
    // Whether the log stamp `first` ("hh:mm:ss") lies before `then`, both
    // of one run of minutes, which may cross midnight.
    static bool servedBefore(const QString &first, const QString &then)
    {
        const QTime a = QTime::fromString(first, QStringLiteral("hh:mm:ss"));
        const QTime b = QTime::fromString(then, QStringLiteral("hh:mm:ss"));
        if (!a.isValid() || !b.isValid())
            return false;
        int ahead = a.secsTo(b); // within one day, either way
        if (ahead < -12 * 3600)
            ahead += 24 * 3600;
        else if (ahead > 12 * 3600)
            ahead -= 24 * 3600;
        return ahead > 0;
    }

    static QString stampOf(const QString &log, const QString &text)
    {
        const qsizetype at = log.indexOf(text);
        if (at < 0)
            return {};
        const qsizetype line = log.lastIndexOf(QLatin1Char('\n'), at) + 1;
        const QString head = log.mid(line, 12);
        return head.startsWith(QLatin1String("**")) && head.mid(10, 2) == QLatin1String("**") ? head.mid(2, 8) : QString();
    }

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
