/*
 * Runs downloads from request to saved file through a Controller, against servers on the local
 * machine, and checks what is reported and what is left on disk. A typical test sets routes on the
 * loopback server, creates a Controller with a stall time, attaches a Recorder, emits
 * signalurltodownload and waits until the recorder has counted the expected number of ends. The
 * recorder must be attached before the first emit, or early reports are lost. Downloads run one
 * after another, so the recorded status list reads as pairs: 1 at a start, then 2 for saved or 3
 * for failed. A fresh data root and server are made for every row and taken down in a fixed order.
 */
#include "controller.h"
#include "globalsettings.h"
#include "loopbackhttp.h"
#include "outsidenames.h"
#include "peerconnections.h"
#include "pythonserver.h"
#include "testsupport.h"
#include "worker.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/mount.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <limits>

// Lets a Route be a column type in the data tables; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(LoopbackHttp::Route)

namespace {

// Short enough for the stall cases to end quickly, long enough for a
// loaded machine to pass the others.
constexpr int testStallMs = 800;

// Status name whose values mark the life of a download: 1 when it starts, then 2 when saved or 3
// when failed.
const QString telecharge = QStringLiteral("m_FLAG_FichierTelecharge");
// Status name for the state of the line: 2 after a success, 1 after a failed transfer. Disk
// errors, refused targets, cancelled downloads and failures of type 2 report nothing under it.
const QString indicConnect = QStringLiteral("m_FLAG_IndicConnect");
// Status name for the speed in bytes per second, reported for downloads of more than 500000 bytes.
const QString vitesse = QStringLiteral("m_FLAG_VitesseFichier");

// Everything a Controller reports, in arrival order.
class Recorder
{
public:
    // The lambdas keep a pointer to this object, so it must stay where it was built and be created
    // before the first download is emitted.
    explicit Recorder(Controller &controller)
    {
        // No receiver object is passed, so Qt would not drop these connections when the Recorder
        // dies; the handles are kept for the destructor.
        m_connections << QObject::connect(&controller, &Controller::signalHTTPStatus,
                                          [this](const QString &name, int value) {
                                              statuses.append({name, value});
                                          });
        m_connections << QObject::connect(&controller, &Controller::signalMessage,
                                          [this](const QString &text) { messages << text; });
        m_connections << QObject::connect(&controller, &Controller::signalActivityDownload,
                                          [this](int value) { activity << value; });
    }
    ~Recorder()
    {
        // In the tests the Controller is declared first and so destroyed last. Without this, a
        // signal sent while it shuts down would run a lambda on a dead Recorder.
        for (const auto &c : m_connections)
            QObject::disconnect(c);
    }

    // Picks the values of one status name and keeps their order: (telecharge, 1), (indicConnect,
    // 2), (telecharge, 2) gives {1, 2} for telecharge.
    QList<int> values(const QString &name) const
    {
        QList<int> out;
        for (const auto &s : statuses)
            if (s.first == name)
                out << s.second;
        return out;
    }
    int ends() const
    {
        int n = 0;
        // The comparison adds 1 for a 2 or a 3, so {1, 3, 1, 2} counts as two ends and a started
        // download does not count.
        for (int v : values(telecharge))
            n += v == 2 || v == 3;
        return n;
    }
    bool waitEnds(int n, int ms = 15000)
    {
        // Keeps the event loop running while it waits, which the downloads need to move on, and
        // returns false if the time runs out. More ends than asked for also pass, so callers
        // compare the full list afterwards.
        return QTest::qWaitFor([&] { return ends() >= n; }, ms);
    }
    int indexOf(const QString &name) const
    {
        for (int i = 0; i < statuses.size(); ++i)
            if (statuses[i].first == name)
                return i;
        // A name that was not reported gives -1, which sorts before any real position; callers
        // comparing two positions must know that the first one is present.
        return -1;
    }

    // All names share one list so that the order between different statuses can be checked too.
    QList<QPair<QString, int>> statuses;
    QStringList messages;
    QList<int> activity;

private:
    QList<QMetaObject::Connection> m_connections;
};

LoopbackHttp::Route bodyRoute(const QByteArray &body)
{
    LoopbackHttp::Route r;
    r.body = body;
    return r;
}

// The server produces the body itself from the size; it is the same data as
// LoopbackHttp::pattern(0, size), which tests use to check the saved file.
LoopbackHttp::Route generatedRoute(qint64 size)
{
    LoopbackHttp::Route r;
    r.generatedSize = size;
    return r;
}

QStringList entries(const QString &folder)
{
    // Hidden files are listed too, so a temporary file with a leading dot cannot go unnoticed. The
    // list is sorted by name, and a missing folder gives an empty list.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Reads the highest resident memory the process has reached so far, in kB, from the kernel's
// status text. The mark does not fall when memory is freed, so a test takes it before and after
// and looks at the growth.
qint64 peakResidentKb()
{
    const QByteArray status = TestSupport::readFile(QStringLiteral("/proc/self/status"));
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

class TestDownload : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::DataRoot> m_root;
    std::unique_ptr<LoopbackHttp> m_server;
    // Lives as long as the test object, not just one row, so the certificate made by the first TLS
    // row serves the later ones.
    QTemporaryDir m_tlsDir;
    QString m_mounted; // a small disk mounted over the data root

private slots:
    void init()
    {
        GlobalSettings::reset();
        // A default board that verifies certificates; the TLS test overrides it per row.
        GlobalSettings::systemBoard = QStringLiteral("ubuntu");
        m_root = std::make_unique<TestSupport::DataRoot>();
        m_server = std::make_unique<LoopbackHttp>();
    }

    void cleanup()
    {
        // The order matters: the server stops first, then the small disk is detached, and the data
        // root goes last because its folder cannot be removed while something is mounted on it.
        // This also runs after a failed test.
        m_server.reset();
        if (!m_mounted.isEmpty())
            ::umount2(QFile::encodeName(m_mounted).constData(), MNT_DETACH);
        m_mounted.clear();
        m_root.reset();
    }

    void outcome_data()
    {
        QTest::addColumn<LoopbackHttp::Route>("route");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("end");
        QTest::addColumn<QByteArray>("file"); // null: no file under the target name
        QTest::addColumn<QList<int>>("indic");
        QTest::addColumn<QString>("message"); // start of the failure message

        const QByteArray body = LoopbackHttp::pattern(0, 3000);
        QTest::newRow("announced size") << generatedRoute(3000) << 0 << 2 << body << QList<int>{2} << "";
        // With no length announced, the download cannot know beforehand how much will come, yet
        // must end as a success with the same 3000 bytes.
        LoopbackHttp::Route unannounced = generatedRoute(3000);
        unannounced.announceLength = false;
        QTest::newRow("unannounced size") << unannounced << 0 << 2 << body << QList<int>{2} << "";

        LoopbackHttp::Route missing = bodyRoute("no such file");
        missing.status = 404;
        missing.reason = "Not Found";
        QTest::newRow("404") << missing << 0 << 3 << QByteArray() << QList<int>{1} << "Download failed: ";
        // The same failure as the row above, but type 2 leaves the connection status unreported.
        QTest::newRow("404 of type 2") << missing << 2 << 3 << QByteArray() << QList<int>{} << "Download failed: ";

        // The server sends 1000 of the 100000 bytes and then stays silent with the connection
        // open, so the stall time has to end it.
        LoopbackHttp::Route stalls = generatedRoute(100000);
        stalls.stopAfter = 1000;
        QTest::newRow("stalls mid-body") << stalls << 0 << 3 << QByteArray() << QList<int>{1}
                                         << "Download failed: Operation canceled.";
        LoopbackHttp::Route silent;
        silent.neverAnswer = true;
        QTest::newRow("never answers") << silent << 0 << 3 << QByteArray() << QList<int>{1}
                                       << "Download failed: Operation canceled.";
        // Here the server closes the connection early, so the error comes from the network and not
        // from the stall time; just the start of its message is fixed.
        LoopbackHttp::Route closes = generatedRoute(100000);
        closes.stopAfter = 1000;
        closes.closeAfterStop = true;
        QTest::newRow("closes mid-body") << closes << 0 << 3 << QByteArray() << QList<int>{1}
                                         << "Download failed: ";

        LoopbackHttp::Route longer = bodyRoute("0123456789ABCDEFGHIJ");
        // The server sends 20 bytes but announces 10, so the file holds the first ten and the
        // download still counts as a success.
        longer.announcedLength = 10;
        QTest::newRow("body past announced size is cut")
            << longer << 0 << 2 << QByteArray("0123456789") << QList<int>{2} << "";

        // Longer in total than the stall time, but never silent for it.
        LoopbackHttp::Route slow = generatedRoute(10000);
        // 10000 bytes in pieces of 2000 make five pieces, 266 ms apart. That takes more than a
        // second in total, beyond the 800 ms stall time, while each gap stays well below it.
        slow.trickleBytes = 2000;
        slow.trickleIntervalMs = testStallMs / 3;
        QTest::newRow("slow but steady")
            << slow << 0 << 2 << LoopbackHttp::pattern(0, 10000) << QList<int>{2} << "";
    }

    void outcome()
    {
        QFETCH(LoopbackHttp::Route, route);
        QFETCH(int, type);
        QFETCH(int, end);
        QFETCH(QByteArray, file);
        QFETCH(QList<int>, indic);
        QFETCH(QString, message);

        m_server->setRoute("/files/clip.bin", route);
        const QString target = m_root->file(QStringLiteral("DL/clip.bin"));
        // An older file under the target name lets the same row show that a success replaces it
        // and a failure leaves it alone.
        QVERIFY(TestSupport::writeFile(target, "an older copy"));

        Controller controller(testStallMs);
        Recorder recorder(controller);
        emit controller.signalurltodownload(m_server->baseUrl() + "/files/clip.bin",
                                            QStringLiteral("DL/"), type);
        QVERIFY(recorder.waitEnds(1));

        // The whole list is compared, so a second start or a doubled end would fail the test as
        // well.
        QCOMPARE(recorder.values(telecharge), (QList<int>{1, end}));
        QCOMPARE(recorder.values(indicConnect), indic);
        QCOMPARE(recorder.messages.value(0), QStringLiteral("Téléchargement en cours..."));
        // The null array marks the failure rows; an empty array that is not null would instead
        // mean a saved file of zero bytes.
        if (file.isNull()) {
            // A failed download keeps the previous copy.
            QCOMPARE(TestSupport::readFile(target), QByteArray("an older copy"));
            // If there is no second message, value(1) gives an empty string and the check fails
            // without reading past the list.
            QVERIFY(recorder.messages.value(1).startsWith(message));
        } else {
            QCOMPARE(TestSupport::readFile(target), file);
            // A success adds no message after the one sent at the start.
            QCOMPARE(recorder.messages.size(), 1);
            QVERIFY(!recorder.activity.isEmpty());
            QVERIFY(!recorder.activity.contains(1));
        }
        // No temporary file stays behind: only the target, old or new.
        QCOMPARE(entries(m_root->file(QStringLiteral("DL"))), QStringList{QStringLiteral("clip.bin")});
    }

    // Bodies that never end, trickle forever or are announced too large
    // end as failures, leave nothing behind, and the queue goes on.
    void boundedDownloads_data()
    {
        QTest::addColumn<LoopbackHttp::Route>("route");
        QTest::addColumn<qint64>("cap");        // 0: the default
        QTest::addColumn<qint64>("deadlineMs"); // 0: the default
        QTest::addColumn<QString>("message");

        // Chunked, so no length gives the size away and the limit can be noticed only by counting
        // what arrives: 96 * 1024 * 1024 is the 100663296 of the message.
        LoopbackHttp::Route endless;
        endless.generatedSize = 0;
        endless.chunked = true;
        endless.endless = true;
        QTest::newRow("endless chunked body")
            << endless << qint64(96) * 1024 * 1024 << qint64(0)
            << "Download failed: larger than the limit of 100663296 bytes.";

        // One byte every 200 ms: never silent for the stall time, never done.
        LoopbackHttp::Route trickle;
        // A byte every 200 ms keeps resetting the 800 ms stall time, so just the 2000 ms deadline
        // can end this one; the message gives it as 2 s.
        trickle.generatedSize = 0;
        trickle.endless = true;
        trickle.announceLength = false;
        trickle.trickleBytes = 1;
        trickle.trickleIntervalMs = 200;
        QTest::newRow("trickling body")
            << trickle << qint64(0) << qint64(2000)
            << "Download failed: not complete after 2 s.";

        // The announced 67108864 bytes exceed the 1048576 allowed, so the failure names both
        // numbers and does not wait for the body.
        LoopbackHttp::Route big = generatedRoute(64 * 1024 * 1024);
        QTest::newRow("announced past the cap")
            << big << qint64(1024 * 1024) << qint64(0)
            << "Download failed: 67108864 bytes announced, more than the limit of 1048576 bytes.";
        // A length no disk holds: refused up front, no speed from it.
        LoopbackHttp::Route huge = generatedRoute(1000);
        // Half the largest 64-bit value, 4611686018427387903, with only 1000 bytes behind it. The
        // cap of 0 selects the default limit, which the message shows as 2147483648 bytes.
        huge.announcedLength = std::numeric_limits<qint64>::max() / 2;
        QTest::newRow("announced length beyond any disk")
            << huge << qint64(0) << qint64(0)
            << "Download failed: 4611686018427387903 bytes announced, more than the limit of 2147483648 bytes.";
    }

    void boundedDownloads()
    {
        QFETCH(LoopbackHttp::Route, route);
        QFETCH(qint64, cap);
        QFETCH(qint64, deadlineMs);
        QFETCH(QString, message);

        m_server->setRoute("/bad.bin", route);
        m_server->setRoute("/next.bin", bodyRoute("next"));
        // Taken before the Controller exists, because the peak cannot fall again and a later
        // reading would already contain the download.
        const qint64 peakBefore = peakResidentKb();

        Controller controller(testStallMs);
        Recorder recorder(controller);
        // Sent before the addresses so that the limits are in place when the first download
        // starts.
        emit controller.signalDownloadLimits(cap, deadlineMs);
        emit controller.signalurltodownload(m_server->baseUrl() + "/bad.bin", QStringLiteral("DL/"), 0);
        // Queued without waiting for the bad one, which shows that a failure does not block the
        // queue.
        emit controller.signalurltodownload(m_server->baseUrl() + "/next.bin", QStringLiteral("DL/"), 0);
        QVERIFY(recorder.waitEnds(2, 30000));

        QCOMPARE(recorder.values(telecharge), (QList<int>{1, 3, 1, 2}));
        // Passing a limit counts as a failed transfer, hence the 1; the 2 belongs to the small
        // file after it.
        QCOMPARE(recorder.values(indicConnect), (QList<int>{1, 2}));
        QVERIFY2(recorder.messages.contains(message), qPrintable(recorder.messages.join(" | ")));
        // A speed worked out from a huge announced length could overflow and turn negative. A row
        // that reports no speed passes this loop too.
        for (int speed : recorder.values(vitesse))
            QVERIFY(speed > 0);
        QCOMPARE(TestSupport::readFile(m_root->file(QStringLiteral("DL/next.bin"))), QByteArray("next"));
        QCOMPARE(entries(m_root->file(QStringLiteral("DL"))), QStringList{QStringLiteral("next.bin")});
        // Read through a bounded buffer: 96 MiB went by, the memory did not grow with them.
        const qint64 grownKb = peakResidentKb() - peakBefore;
        qInfo() << "peak memory grew by" << grownKb << "kB";
        // Sanitizers add memory of their own, so the bound is left out under them. Both sides are
        // in kB: 32 * 1024 is 32 MiB, a third of what the endless row receives.
        if (!TestSupport::kSanitized)
            QVERIFY(grownKb < 32 * 1024);
    }

    // A download that fills the disk, or whose size would, fails as
    // "disk full"; what it wrote is gone and the next one has room.
    void fullDisk_data()
    {
        QTest::addColumn<LoopbackHttp::Route>("route");

        // Chunked, so nothing tells the size in advance and the failure comes from a write on the
        // full disk. The other row announces its 64 MiB, which can be compared with the free space
        // before writing. Both stay under the default size limit, so that limit is not what ends
        // them.
        LoopbackHttp::Route unannounced = generatedRoute(64 * 1024 * 1024);
        unannounced.chunked = true;
        QTest::newRow("body fills the disk") << unannounced;
        QTest::newRow("announced past the free space") << generatedRoute(64 * 1024 * 1024);
    }

    void fullDisk()
    {
        QFETCH(LoopbackHttp::Route, route);
        // The data root becomes a small disk of its own (the tests run as
        // root in a private mount namespace).
        const QByteArray root = QFile::encodeName(m_root->path());
        // Mounting needs the rights to do so; without them the row stops here with the system's
        // reason. The 40 MiB disk is smaller than the 64 MiB body.
        QVERIFY2(::mount("tmpfs", root.constData(), "tmpfs", 0, "size=40m") == 0, strerror(errno));
        // Set only after the mount has succeeded, since cleanup unmounts whatever is named here.
        m_mounted = m_root->path();

        m_server->setRoute("/bad.bin", route);
        m_server->setRoute("/next.bin", bodyRoute("next"));
        Controller controller(testStallMs);
        Recorder recorder(controller);
        emit controller.signalurltodownload(m_server->baseUrl() + "/bad.bin", QStringLiteral("DL/"), 0);
        emit controller.signalurltodownload(m_server->baseUrl() + "/next.bin", QStringLiteral("DL/"), 0);
        QVERIFY(recorder.waitEnds(2, 30000));

        QCOMPARE(recorder.values(telecharge), (QList<int>{1, 3, 1, 2}));
        // The box's disk, not the line: no connection failure.
        QCOMPARE(recorder.values(indicConnect), QList<int>{2});
        // The message carries the full target path, not just the file name, and ends with the
        // reason.
        const QString expected = QStringLiteral("Unable to save the file ")
                                 + m_root->file(QStringLiteral("DL/bad.bin")) + QStringLiteral(": disk full.");
        QVERIFY2(recorder.messages.contains(expected), qPrintable(recorder.messages.join(" | ")));
        // The partial file had filled the disk, so this file can be saved only if that space was
        // given back.
        QCOMPARE(TestSupport::readFile(m_root->file(QStringLiteral("DL/next.bin"))), QByteArray("next"));
        QCOMPARE(entries(m_root->file(QStringLiteral("DL"))), QStringList{QStringLiteral("next.bin")});
    }

    // A cancelled download ends as a failure at once, running or queued,
    // and leaves nothing behind; the others go on.
    void cancel_data()
    {
        QTest::addColumn<QString>("which"); // "a" or "b": its URL; "target": a's path
        // The full status list of the three downloads, in pairs: the end of download i is at index
        // 2 * i + 1.
        QTest::addColumn<QList<int>>("ends"); // of a, b, c

        QTest::newRow("running one by URL") << "a" << QList<int>{1, 3, 1, 2, 1, 2};
        QTest::newRow("running one by target") << "target" << QList<int>{1, 3, 1, 2, 1, 2};
        // A cancelled download that was still queued is reported when its turn comes, as 1 then 3,
        // after the end of the running one.
        QTest::newRow("queued one by URL") << "b" << QList<int>{1, 2, 1, 3, 1, 2};
        // An empty name cancels the running and the queued download; the third is added afterwards
        // and is not affected.
        QTest::newRow("all") << "" << QList<int>{1, 3, 1, 3, 1, 2};
    }

    void cancel()
    {
        QFETCH(QString, which);
        QFETCH(QList<int>, ends);

        // Steady but slow: still running when the cancel comes.
        LoopbackHttp::Route slow = generatedRoute(6000);
        // 6000 bytes in pieces of 500 are twelve pieces, 160 ms apart, so almost two seconds in
        // total. The gaps are far shorter than the stall time, so nothing but the cancel ends it
        // early.
        slow.trickleBytes = 500;
        slow.trickleIntervalMs = testStallMs / 5;
        m_server->setRoute("/a.bin", slow);
        m_server->setRoute("/b.bin", bodyRoute("b"));
        m_server->setRoute("/c.bin", bodyRoute("c"));
        const QString url = m_server->baseUrl();

        Controller controller(testStallMs);
        Recorder recorder(controller);
        emit controller.signalurltodownload(url + "/a.bin", QStringLiteral("DL/"), 0);
        emit controller.signalurltodownload(url + "/b.bin", QStringLiteral("DL/"), 0);
        // Waits for the first sign of activity, so that the first download is really running and
        // the second still queued when the cancel is sent.
        QVERIFY(QTest::qWaitFor([&] { return !recorder.activity.isEmpty(); }, 10000));
        // One signal takes three forms: the full path of the target file, an empty string for all,
        // or the same URL the download was asked with.
        emit controller.signalCancelDownload(which == QLatin1String("target")
                                                 ? m_root->file(QStringLiteral("DL/a.bin"))
                                             : which.isEmpty() ? QString()
                                                               : url + "/" + which + ".bin");
        // Added after the cancel on purpose: a cancel must reach what is known at that moment and
        // not what comes later.
        emit controller.signalurltodownload(url + "/c.bin", QStringLiteral("DL/"), 0);
        QVERIFY(recorder.waitEnds(3));

        QCOMPARE(recorder.values(telecharge), ends);
        // Only what succeeded is on disk: no partial file, no temporary one.
        const QStringList names{QStringLiteral("a.bin"), QStringLiteral("b.bin"), QStringLiteral("c.bin")};
        // For the ends {1, 3, 1, 2, 1, 2} the values at 1, 3 and 5 are 3, 2 and 2, so b.bin and
        // c.bin are expected. The names are already in the sorted order that entries returns.
        QStringList expected;
        for (int i = 0; i < names.size(); ++i)
            if (ends.at(2 * i + 1) == 2)
                expected << names.at(i);
        QCOMPARE(entries(m_root->file(QStringLiteral("DL"))), expected);
        // A 3 in the expected list stands for one cancelled download, so there must be just as
        // many cancel messages.
        QCOMPARE(recorder.messages.count(QStringLiteral("Download failed: cancelled.")),
                 ends.count(3));
        // Cancelling is the box's decision, not a connection failure.
        QVERIFY(!recorder.values(indicConnect).contains(1));
        // A queued one that was cancelled is never asked for.
        bool askedForB = false;
        for (const auto &request : m_server->requests())
            askedForB = askedForB || request.path == "/b.bin";
        // Index 3 is the end of the second download: it is requested if it was to succeed, and not
        // if it was cancelled while queued.
        QCOMPARE(askedForB, ends.at(3) == 2);
    }

    void speedReport_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("reported");
        // The limit is strict: exactly 500000 bytes gives no speed, one byte more does.
        QTest::newRow("500000 bytes") << qint64(500000) << false;
        QTest::newRow("500001 bytes") << qint64(500001) << true;
    }

    void speedReport()
    {
        QFETCH(qint64, size);
        QFETCH(bool, reported);
        m_server->setRoute("/big.bin", generatedRoute(size));
        Controller controller(testStallMs);
        Recorder recorder(controller);
        emit controller.signalurltodownload(m_server->baseUrl() + "/big.bin", QStringLiteral("DL/"), 0);
        QVERIFY(recorder.waitEnds(1));
        QCOMPARE(recorder.values(telecharge), (QList<int>{1, 2}));
        QCOMPARE(recorder.values(vitesse).size(), reported ? 1 : 0);
        if (reported) {
            QVERIFY(recorder.values(vitesse).first() > 0);
            // The speed comes before the connection status. The size check above has shown that a
            // speed is present, so its position is not -1.
            QVERIFY(recorder.indexOf(vitesse) < recorder.indexOf(indicConnect));
        }
        QCOMPARE(QFileInfo(m_root->file(QStringLiteral("DL/big.bin"))).size(), size);
    }

    void speedFormula_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<int>("speed");
        // From one second on, the time is cut to whole seconds: 2500 ms counts as 2, and 1000000 /
        // 2 gives 500000.
        QTest::newRow("whole seconds") << qint64(1000000) << qint64(2500) << 500000;
        // Below one second the milliseconds are used instead: 1000000 * 1000 / 500 gives 2000000.
        QTest::newRow("under a second") << qint64(1000000) << qint64(500) << 2000000;
        QTest::newRow("exactly a second") << qint64(1000000) << qint64(1000) << 1000000;
        // An unknown size is passed as -1 and must give 0, not a negative speed.
        QTest::newRow("size unknown") << qint64(-1) << qint64(3000) << 0;
        QTest::newRow("size unknown, 1 ms") << qint64(-1) << qint64(1) << 0;
        // No elapsed time would mean a division by zero, so the answer is 0.
        QTest::newRow("no time") << qint64(1000) << qint64(0) << 0;
        QTest::newRow("no bytes") << qint64(0) << qint64(10) << 0;
        // The true result does not fit an int, so it is held at 2147483647 instead of wrapping
        // round.
        QTest::newRow("beyond 32 bits") << qint64(8000000000) << qint64(1) << 2147483647;
        // Multiplying this size by 1000 would overflow even 64 bits, so the formula must avoid
        // that step or limit it first. The next row repeats this with the longest time still under
        // a second.
        QTest::newRow("largest size, 1 ms") << std::numeric_limits<qint64>::max() << qint64(1) << 2147483647;
        QTest::newRow("largest size, 999 ms") << std::numeric_limits<qint64>::max() << qint64(999) << 2147483647;
    }

    void speedFormula()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, ms);
        QFETCH(int, speed);
        QCOMPARE(Worker::downloadSpeed(total, ms), speed);
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "http://h/dir/file.bin" << "file.bin";
        QTest::newRow("decoded") << "http://h/caf%C3%A9%20menu.png" << QStringLiteral("café menu.png");
        QTest::newRow("no scheme") << "h/dir/file.bin" << "file.bin";
        // A path without a last part falls back to index.html, and so does an address with no
        // path.
        QTest::newRow("folder") << "http://h/dir/" << "index.html";
        QTest::newRow("no path") << "http://h" << "index.html";
        // The path is decoded before it is cut: this one becomes "/a/../../etc/passwd", and only
        // the part after the last separator is kept.
        QTest::newRow("encoded slashes") << "http://h/a/..%2F..%2Fetc%2Fpasswd" << "passwd";
        // A backslash counts as a separator too, so a decoded "b\..\c" leaves "c".
        QTest::newRow("encoded backslashes") << "http://h/a/b%5C..%5Cc" << "c";
        // Decodes to "..", which is no file name; the empty result tells the caller that there is
        // nothing to save under.
        QTest::newRow("dot dot") << "http://h/a/%2E%2E" << "";
        QTest::newRow("query ignored") << "http://h/a/x.png?v=2" << "x.png";
    }

    void fileName()
    {
        QFETCH(QString, url);
        QFETCH(QString, name);
        // The address goes through fromUserInput, which adds the missing scheme, so that
        // "h/dir/file.bin" is read as host h and a path.
        QCOMPARE(Worker::downloadFileName(QUrl::fromUserInput(url)), name);
    }

    void nameFromUrlStaysInside()
    {
        // The route is set under the encoded path, the form in which the request reaches the
        // server.
        m_server->setRoute("/a/..%2F..%2Fescape.bin", bodyRoute("inside"));
        Controller controller(testStallMs);
        Recorder recorder(controller);
        emit controller.signalurltodownload(m_server->baseUrl() + "/a/..%2F..%2Fescape.bin",
                                            QStringLiteral("DL/"), 0);
        emit controller.signalurltodownload(m_server->baseUrl() + "/a/%2E%2E",
                                            QStringLiteral("DL/"), 0);
        QVERIFY(recorder.waitEnds(2));
        QCOMPARE(recorder.values(telecharge), (QList<int>{1, 2, 1, 3}));
        QCOMPARE(TestSupport::readFile(m_root->file(QStringLiteral("DL/escape.bin"))), QByteArray("inside"));
        QCOMPARE(entries(m_root->path()), QStringList{QStringLiteral("DL")});
        // The second address yields no usable file name, so it fails before a request is sent and
        // the server has seen just the first.
        QCOMPARE(m_server->requests().size(), 1);
        QVERIFY(recorder.messages.last().startsWith(QStringLiteral("Unable to save the file ")));
    }

    // The target folder, the download folder of type 1 and the URL's file
    // name come from outside: one that would leave the data tree is refused
    // before any request, and nothing is made anywhere.
    void targetConfined_data()
    {
        QTest::addColumn<QString>("folder");
        // When this is set the row runs as type 1, where the file goes to this folder and not to
        // the one given with the address.
        QTest::addColumn<QString>("downloadFolder"); // type 1 when set
        QTest::addColumn<QString>("urlPath");
        QTest::addColumn<QString>("saved"); // empty: refused

        const QString none;
        for (const auto &row : OutsideNames::refused())
            QTest::newRow(row.tag) << row.name + "/" << none << "/clip.bin" << none;
        // From the root a/b/root this path enters PRAVIX, returns to the root, climbs two levels
        // to a and ends in a/x, outside the data tree but still inside the test's own folder.
        QTest::newRow("type 1, download folder climbs") << "DL/" << "PRAVIX/../../../x/" << "/clip.bin" << none;
        // The folder is a good one here, so it is the file name alone that gets the download
        // refused.
        QTest::newRow("file name ending in dots") << "DL/" << none << "/x.." << none;
        QTest::newRow("encoded file name ending in dots") << "DL/" << none << "/a%2Fx%2E%2E" << none;
        for (const auto &row : OutsideNames::accepted())
            QTest::newRow(row.tag) << row.name + "/" << none << "/clip.bin" << row.name + "/clip.bin";
        QTest::newRow("data root") << "" << none << "/clip.bin" << "clip.bin";
        QTest::newRow("type 1") << "DL/" << "PRAVIX/DOWNLOAD/" << "/clip.bin" << "PRAVIX/DOWNLOAD/clip.bin";
        // Two dots in the middle of a name do not climb, so a check for ".." anywhere would be too
        // strict.
        QTest::newRow("dots inside the file name") << "DL/" << none << "/a..b.bin" << "DL/a..b.bin";
    }

    void targetConfined()
    {
        QFETCH(QString, folder);
        QFETCH(QString, downloadFolder);
        QFETCH(QString, urlPath);
        QFETCH(QString, saved);
        // The data root three levels down a folder of the test's own, so that
        // a climb lands where it can be seen.
        QTemporaryDir outer;
        const QString root = outer.path() + QStringLiteral("/a/b/root");
        // The type 1 folder is made here in advance and therefore belongs to the expected tree in
        // every row, refused or not.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/PRAVIX/DOWNLOAD")));
        // Replaces the data root from init for the length of this test; it has to be in place
        // before the Controller is created.
        const TestSupport::EnvScope deepRoot({{"KELVO_DATA_ROOT", root}});
        m_server->setRoute(urlPath.toUtf8(), bodyRoute("payload"));

        Controller controller(testStallMs);
        Recorder recorder(controller);
        // The download folder arrives by this signal, so it is sent before the address that relies
        // on it.
        if (!downloadFolder.isEmpty())
            emit controller.signalInfo(QStringLiteral("http://up.invalid/kelvo/"), downloadFolder,
                                       QStringLiteral("B"), QStringLiteral("M"), QStringLiteral("A"),
                                       QStringLiteral("S"));
        emit controller.signalurltodownload(m_server->baseUrl() + urlPath, folder,
                                            downloadFolder.isEmpty() ? 0 : 1);
        QVERIFY(recorder.waitEnds(1));

        QStringList tree;
        QDirIterator it(outer.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            tree << it.next().mid(outer.path().size());
        // The directory walk has no fixed order, so the list is sorted before it is compared.
        tree.sort();
        if (saved.isEmpty()) {
            QCOMPARE(recorder.values(telecharge), (QList<int>{1, 3}));
            // No request at all shows that the target is judged before anything is sent.
            QCOMPARE(m_server->requests().size(), 0);
            QVERIFY(recorder.messages.last().startsWith(QStringLiteral("Unable to save the file ")));
            // A good target folder is made before the file name is judged.
            tree.removeAll(QStringLiteral("/a/b/root/DL"));
            // What remains is exactly what the test made itself, so a folder created by a climb
            // would show up here.
            QCOMPARE(tree, (QStringList{"/a", "/a/b", "/a/b/root", "/a/b/root/PRAVIX",
                                        "/a/b/root/PRAVIX/DOWNLOAD"}));
        } else {
            QCOMPARE(recorder.values(telecharge), (QList<int>{1, 2}));
            QCOMPARE(TestSupport::readFile(root + QLatin1Char('/') + saved), QByteArray("payload"));
            QVERIFY(tree.contains("/a/b/root/" + saved));
            // The two parent folders are the only entries allowed outside the root after a
            // success.
            for (const QString &entry : tree)
                QVERIFY2(entry.startsWith(QStringLiteral("/a/b/root")) || entry == "/a" || entry == "/a/b",
                         qPrintable(entry));
        }
    }

    void unwritableTarget_data()
    {
        QTest::addColumn<QString>("blocker");   // made a plain file before the download
        QTest::addColumn<QString>("folderName"); // made a folder before the download
        QTest::addColumn<QString>("folder");
        // A plain file called DL stands where a folder is needed, so DL/sub cannot be made.
        QTest::newRow("folder path is a file") << "DL" << "" << "DL/sub/";
        // The folder can be written, but the final name is taken by a folder, so the finished file
        // cannot be put in its place.
        QTest::newRow("target name is a folder") << "" << "DL/clip.bin" << "DL/";
    }

    void unwritableTarget()
    {
        QFETCH(QString, blocker);
        QFETCH(QString, folderName);
        QFETCH(QString, folder);
        if (!blocker.isEmpty())
            QVERIFY(TestSupport::writeFile(m_root->file(blocker), "a file"));
        if (!folderName.isEmpty())
            QVERIFY(QDir().mkpath(m_root->file(folderName)));
        m_server->setRoute("/clip.bin", bodyRoute("data"));

        Controller controller(testStallMs);
        Recorder recorder(controller);
        emit controller.signalurltodownload(m_server->baseUrl() + "/clip.bin", folder, 0);
        QVERIFY(recorder.waitEnds(1));
        QCOMPARE(recorder.values(telecharge), (QList<int>{1, 3}));
        // The fault is on the disk, so nothing is reported about the connection.
        QVERIFY(recorder.values(indicConnect).isEmpty());
        QVERIFY2(recorder.messages.last().startsWith(QStringLiteral("Unable to save the file ")),
                 qPrintable(recorder.messages.last()));
        // Whatever stood in the way must still be there and unchanged, not removed to make room.
        if (!folderName.isEmpty())
            QVERIFY(QFileInfo(m_root->file(folderName)).isDir());
        else
            QCOMPARE(TestSupport::readFile(m_root->file(blocker)), QByteArray("a file"));
    }

    void downloadFolderOfType1_data()
    {
        QTest::addColumn<bool>("infoFirst");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder given by signalInfo") << true << "PRAVIX/DOWNLOAD/clip.bin";
        // Without signalInfo the download folder is still empty, so the file lands directly in the
        // data root.
        QTest::newRow("before signalInfo: data root") << false << "clip.bin";
    }

    void downloadFolderOfType1()
    {
        QFETCH(bool, infoFirst);
        QFETCH(QString, expected);
        QVERIFY(QDir().mkpath(m_root->file(QStringLiteral("PRAVIX/DOWNLOAD"))));
        m_server->setRoute("/clip.bin", bodyRoute("type one"));

        Controller controller(testStallMs);
        Recorder recorder(controller);
        if (infoFirst)
            emit controller.signalInfo(QStringLiteral("http://up.invalid/kelvo/"),
                                       QStringLiteral("PRAVIX/DOWNLOAD/"), QStringLiteral("B"),
                                       QStringLiteral("M"), QStringLiteral("A"), QStringLiteral("S"));
        // For type 1 the folder passed here does not decide where the file is saved, so it is
        // given a name that differs from the expected one.
        emit controller.signalurltodownload(m_server->baseUrl() + "/clip.bin", QStringLiteral("OTHER/"), 1);
        QVERIFY(recorder.waitEnds(1));
        QCOMPARE(recorder.values(telecharge), (QList<int>{1, 2}));
        QCOMPARE(TestSupport::readFile(m_root->file(expected)), QByteArray("type one"));
        // The folder argument is still created.
        QVERIFY(QFileInfo(m_root->file(QStringLiteral("OTHER"))).isDir());
    }

    void secondDownloadWaitsForFirst()
    {
        // The first body is much larger than the second. If both ran together the small one could
        // end first and the list would no longer read 1, 2, 1, 2.
        m_server->setRoute("/first.bin", generatedRoute(2 * 1024 * 1024));
        m_server->setRoute("/second.bin", bodyRoute("second"));
        Controller controller(testStallMs);
        Recorder recorder(controller);
        emit controller.signalurltodownload(m_server->baseUrl() + "/first.bin", QStringLiteral("DL/"), 0);
        emit controller.signalurltodownload(m_server->baseUrl() + "/second.bin", QStringLiteral("DL/"), 0);
        QVERIFY(recorder.waitEnds(2));
        QCOMPARE(recorder.values(telecharge), (QList<int>{1, 2, 1, 2}));
        QCOMPARE(TestSupport::readFile(m_root->file(QStringLiteral("DL/first.bin"))),
                 LoopbackHttp::pattern(0, 2 * 1024 * 1024));
        QCOMPARE(TestSupport::readFile(m_root->file(QStringLiteral("DL/second.bin"))), QByteArray("second"));
    }

    // A server whose answer header never ends, holds one line of 2 MiB or
    // trickles without end: that download is dropped alone, past the
    // header's size at once, past its time at the time bound; the next one,
    // to another server, goes at once.
    void hostileHeader_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("nextWithinMs"); // the next download's end, from the start
        // The stall watchdog is far: the header bounds alone end them.
        QTest::newRow("endless header") << "/endless" << 2000;
        QTest::newRow("2 MiB header line") << "/longline" << 2000;
        // The header keeps coming and so escapes the stall time; the limit is the header's own
        // time bound plus two seconds for the next download.
        QTest::newRow("header trickled without end") << "/trickle" << Worker::DownloadHeaderTimeoutMs + 2000;
    }

    void hostileHeader()
    {
        QFETCH(QString, path);
        QFETCH(int, nextWithinMs);
        PythonServer hostile(QStringLiteral("header_server.py"), {});
        QVERIFY(hostile.port() != 0);
        m_server->setRoute("/next.bin", bodyRoute("next"));
        // A stall time of 60 s is far beyond the times allowed in the rows, so it cannot be what
        // ends the hostile download.
        Controller controller(60000);
        Recorder recorder(controller);
        QElapsedTimer clock;
        clock.start();
        // The value -1 means no end seen yet: the handler writes the first end here and the
        // following one into secondEnd.
        qint64 firstEnd = -1;
        qint64 secondEnd = -1;
        QObject::connect(&controller, &Controller::signalHTTPStatus, &controller, [&](const QString &name, int value) {
            if (name == telecharge && (value == 2 || value == 3))
                (firstEnd < 0 ? firstEnd : secondEnd) = clock.elapsed();
        });
        emit controller.signalurltodownload(QStringLiteral("http://127.0.0.1:%1%2").arg(hostile.port()).arg(path),
                                            QStringLiteral("DL/"), 0);
        emit controller.signalurltodownload(m_server->baseUrl() + "/next.bin", QStringLiteral("DL/"), 0);
        QVERIFY(recorder.waitEnds(2, Worker::DownloadHeaderTimeoutMs + 30000));
        const QList<int> values = recorder.values(telecharge);
        // Printed before the checks so that the measured times appear even when one of them fails.
        std::printf("%s: hostile download ended after %lld ms, the next one done %lld ms after the start\n",
                    qPrintable(path), firstEnd, secondEnd);
        QCOMPARE(values, (QList<int>{1, 3, 1, 2}));
        QCOMPARE(TestSupport::readFile(m_root->file(QStringLiteral("DL/next.bin"))), QByteArray("next"));
        // Cutting the leading slash turns "/endless" into the file name "endless" that a saved
        // answer would have had.
        QVERIFY(!QFileInfo::exists(m_root->file(QStringLiteral("DL/") + path.mid(1))));
        // Measured from the common start, so it includes the time lost on the hostile download and
        // shows that the queue was not held up longer than the row allows.
        QVERIFY2(secondEnd < nextWithinMs, qPrintable(QString::number(secondEnd)));
        if (path != QLatin1String("/longline")) {
            // The dropped connection is let go, not read on for ever.
            QVERIFY(QTest::qWaitFor([&] {
                // The server notes the path of a connection once it sees it closed. The note may
                // come after the download has ended, hence the wait.
                for (const QJsonObject &record : hostile.records())
                    if (record.value(QStringLiteral("closed")).toString() == path)
                        return true;
                return false;
            }, 10000));
        }
    }

    // A slow header is not judged by another host's connection on the same
    // port: a big answer fetched meanwhile by anyone else in the program
    // (same port, another address) neither drops the download nor is cut.
    void otherHostsConnectionsLeftAlone()
    {
        PythonServer slow(QStringLiteral("header_server.py"), {});
        QVERIFY(slow.port() != 0);
        // Given the first server's port and another loopback address. Both can listen on the same
        // port number because the addresses differ.
        PythonServer other(QStringLiteral("header_server.py"), {QString::number(slow.port()), QStringLiteral("127.0.0.2")});
        QVERIFY(other.port() == slow.port());
        Controller controller(60000);
        Recorder recorder(controller);
        emit controller.signalurltodownload(QStringLiteral("http://127.0.0.1:%1/late").arg(slow.port()),
                                            QStringLiteral("DL/"), 0);
        QVERIFY(slow.waitRecords(1, 10000)); // the download waits for its header
        // A manager of the test's own, in the same process as the Controller, stands for other
        // code that happens to use the same port.
        QNetworkAccessManager manager;
        QNetworkReply *big = manager.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.2:%1/big").arg(slow.port()))));
        QByteArray body;
        // The body is taken as it arrives; what is still unread at the end is added in the size
        // check below.
        QObject::connect(big, &QNetworkReply::readyRead, big, [&] { body += big->readAll(); });
        QVERIFY(QTest::qWaitFor([&] { return big->isFinished(); }, 10000));
        QVERIFY(recorder.waitEnds(1, 20000));
        QCOMPARE(recorder.values(telecharge), (QList<int>{1, 2}));
        // The slow answer is saved in full, so the traffic on the other address was not counted
        // against its header.
        QCOMPARE(TestSupport::readFile(m_root->file(QStringLiteral("DL/late"))), QByteArray("ok"));
        QCOMPARE(big->error(), QNetworkReply::NoError);
        // The full 1 MiB is there, so the other connection was not cut for passing a limit meant
        // for download headers.
        QCOMPARE(body.size() + big->readAll().size(), 1024 * 1024);
        delete big;
    }

    // A connection cut while its socket is still held elsewhere (the network
    // thread's poll in progress) is closed to the server all the same: the
    // server's next bytes are refused.
    void cutReachesServerWhileSocketHeld()
    {
        // Plain sockets are used because the test needs a second handle on the client side, which
        // the network classes do not give.
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(listener >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), length) == 0);
        QVERIFY(::listen(listener, 1) == 0);
        // The port was left at 0 for the system to choose; this call writes the chosen one back
        // into the address that connect uses next.
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0);
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The system completes the connection from the listen queue, so connecting before accept
        // does not block in this single thread.
        QVERIFY(::connect(client, reinterpret_cast<sockaddr *>(&address), length) == 0);
        const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        QVERIFY(server >= 0);
        // A second handle on the same socket. While it is open, closing the first one alone would
        // leave the connection alive and tell the server nothing.
        const int held = ::dup(client);

        QVERIFY(Sockets::cutConnection(client));
        const QByteArray chunk(16 * 1024, 'a');
        int refused = 0;
        QElapsedTimer clock;
        clock.start();
        // The first sends may still succeed, as the refusal has to travel back to the server. A
        // full buffer gives EAGAIN and counts as not refused yet, so the loop tries again every 10
        // ms for up to ten seconds.
        while (!refused && clock.elapsed() < 10000) {
            // MSG_NOSIGNAL turns a broken connection into an error code instead of a signal that
            // would end the test program, and MSG_DONTWAIT stops a full buffer from blocking the
            // loop.
            if (::send(server, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL | MSG_DONTWAIT) < 0
                && errno != EAGAIN && errno != EWOULDBLOCK)
                refused = errno;
            else
                QThread::msleep(10);
        }
        ::close(held);
        ::close(client);
        ::close(server);
        ::close(listener);
        // Still 0 here means that the time ran out without a refusal. The sockets are closed
        // before this check so that a failure does not leave them open.
        QVERIFY2(refused == ECONNRESET || refused == EPIPE, qPrintable(QString::number(refused)));
    }

    // A redirect to another server whose answer header never ends: that
    // download is dropped alone, its connection to that server let go, and
    // the next one goes at once.
    void redirectToHostileHeader()
    {
        PythonServer hostile(QStringLiteral("header_server.py"), {});
        QVERIFY(hostile.port() != 0);
        LoopbackHttp::Route redirect = bodyRoute("moved");
        redirect.status = 302;
        redirect.reason = "Found";
        // The target is on another port than the first server, so the header bounds must follow
        // the download to the new connection.
        redirect.headers.append({"Location", QStringLiteral("http://127.0.0.1:%1/endless").arg(hostile.port()).toUtf8()});
        m_server->setRoute("/moved.bin", redirect);
        m_server->setRoute("/next.bin", bodyRoute("next"));
        Controller controller(60000);
        Recorder recorder(controller);
        QElapsedTimer clock;
        clock.start();
        qint64 firstEnd = -1;
        qint64 secondEnd = -1;
        QObject::connect(&controller, &Controller::signalHTTPStatus, &controller, [&](const QString &name, int value) {
            if (name == telecharge && (value == 2 || value == 3))
                (firstEnd < 0 ? firstEnd : secondEnd) = clock.elapsed();
        });
        emit controller.signalurltodownload(m_server->baseUrl() + "/moved.bin", QStringLiteral("DL/"), 0);
        emit controller.signalurltodownload(m_server->baseUrl() + "/next.bin", QStringLiteral("DL/"), 0);
        QVERIFY(recorder.waitEnds(2, Worker::DownloadHeaderTimeoutMs + 30000));
        std::printf("redirect to an endless header: dropped after %lld ms, the next one done after %lld ms\n",
                    firstEnd, secondEnd);
        QCOMPARE(recorder.values(telecharge), (QList<int>{1, 3, 1, 2}));
        QCOMPARE(TestSupport::readFile(m_root->file(QStringLiteral("DL/next.bin"))), QByteArray("next"));
        // Two seconds on top of the header time bound, counted from the start, so the redirect
        // must not buy the hostile server extra time.
        QVERIFY2(secondEnd < Worker::DownloadHeaderTimeoutMs + 2000, qPrintable(QString::number(secondEnd)));
        // The redirect target has to see its connection closed as well, not just the server that
        // sent the redirect.
        QVERIFY(QTest::qWaitFor([&] {
            for (const QJsonObject &record : hostile.records())
                if (record.value(QStringLiteral("closed")).toString() == QLatin1String("/endless"))
                    return true;
            return false;
        }, 10000));
    }

    void selfSignedHttps_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<int>("end");
        QTest::newRow("raspbian accepts") << "raspbian" << 2;
        QTest::newRow("android accepts") << "android" << 2;
        // Here the self-signed certificate is not accepted, so the download must fail and leave no
        // file.
        QTest::newRow("ubuntu verifies") << "ubuntu" << 3;
        QTest::newRow("raspberry4 verifies") << "raspberry4" << 3;
    }

    void selfSignedHttps()
    {
        QFETCH(QString, platform);
        QFETCH(int, end);
        const QString cert = m_tlsDir.filePath(QStringLiteral("cert.pem"));
        const QString key = m_tlsDir.filePath(QStringLiteral("key.pem"));
        // Made once and reused by the later rows, because creating a key takes time. It needs the
        // openssl program on the machine.
        if (!QFileInfo::exists(cert)) {
            const auto made = TestSupport::run(
                QStringLiteral("openssl"),
                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                 "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
            QVERIFY2(made.exitCode == 0, made.err.constData());
        }
        LoopbackHttp tls(LoopbackHttp::Tls{cert, key});
        tls.setRoute("/secure.bin", bodyRoute("over tls"));
        // Replaces the default from init, and is set before the Controller so that the download
        // sees the row's board.
        GlobalSettings::systemBoard = platform;

        Controller controller(3000);
        Recorder recorder(controller);
        emit controller.signalurltodownload(tls.baseUrl() + "/secure.bin", QStringLiteral("DL/"), 0);
        QVERIFY(recorder.waitEnds(1));
        QCOMPARE(recorder.values(telecharge), (QList<int>{1, end}));
        const QString target = m_root->file(QStringLiteral("DL/secure.bin"));
        if (end == 2)
            QCOMPARE(TestSupport::readFile(target), QByteArray("over tls"));
        else
            QVERIFY(!QFileInfo::exists(target));
    }

    void proxyFromPac()
    {
        // An ordinary loopback server plays the proxy: it answers by path and keeps the requests
        // it received for the checks below.
        LoopbackHttp proxy;
        proxy.setRoute("/via-proxy.bin", bodyRoute("through the proxy"));
        m_server->setRoute("/direct.bin", bodyRoute("direct"));
        // The rules are read from this file in the data root, so it has to exist before the first
        // download. The proxy's port is known only now, hence the text built from pieces.
        QVERIFY(TestSupport::writeFile(
            m_root->file(QStringLiteral("DATA/proxy-qvrn.pac")),
            "function FindProxyForURL(url, host) {\n"
            "  if (dnsDomainIs(host, '.example.invalid')) return 'PROXY 127.0.0.1:"
                + QByteArray::number(proxy.port()) + "';\n"
            "  return 'DIRECT';\n}\n"));

        Controller controller(testStallMs);
        Recorder recorder(controller);
        // A name under .invalid does not resolve, so this download can succeed only by way of the
        // proxy.
        emit controller.signalurltodownload(QStringLiteral("http://files.example.invalid/via-proxy.bin"),
                                            QStringLiteral("DL/"), 0);
        QVERIFY(recorder.waitEnds(1));
        // The PAC file sends the next host direct: the proxy of the first
        // download does not linger.
        emit controller.signalurltodownload(m_server->baseUrl() + "/direct.bin", QStringLiteral("DL/"), 0);
        QVERIFY(recorder.waitEnds(2));

        QCOMPARE(recorder.values(telecharge), (QList<int>{1, 2, 1, 2}));
        QCOMPARE(TestSupport::readFile(m_root->file(QStringLiteral("DL/via-proxy.bin"))),
                 QByteArray("through the proxy"));
        QCOMPARE(TestSupport::readFile(m_root->file(QStringLiteral("DL/direct.bin"))), QByteArray("direct"));
        const auto viaProxy = proxy.requests();
        QCOMPARE(viaProxy.size(), 1);
        // A client sends a proxy the full address as the request target and a server just the
        // path. That difference, with the count of one request each, shows which way each download
        // went.
        QCOMPARE(viaProxy.first().target, QByteArray("http://files.example.invalid/via-proxy.bin"));
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests().first().target, QByteArray("/direct.bin"));
    }
};

// Runs the tests with an event loop but no display, which the signals and network replies need.
QTEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
