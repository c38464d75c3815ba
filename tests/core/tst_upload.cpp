/*
 * Tests uploads sent through a Controller to a local Python server, and the folder moves and
 * copies of Worker, inside a data tree that init makes anew. An upload test announces the server
 * and identity with signalInfo, queues a file with signalurltoUpload, then compares two views of
 * the result: the values from signalHTTPStatus and the server's JSON records. The folder tests
 * call Worker directly and compare whole trees. For the sent-file and copy flags, 1 marks a start,
 * 2 a success and 3 a failure. Signal order matters: identity and deadline go out before the
 * upload they are meant for.
 */
#include "controller.h"
#include "globalsettings.h"
#include "outsidenames.h"
#include "pythonserver.h"
#include "testsupport.h"
#include "worker.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Tree = QMap<QString, QByteArray>;

// The stall watchdog of the test that a silent server ends.
constexpr int testStallMs = 800;
// Every other test: the watchdog stays out of the way. It also runs while
// the server reads and checks the body, which on a loaded machine can take
// longer than the short stall time after the last byte went out.
constexpr int longStallMs = 60000;
// How long a test waits for what a working upload reports.
constexpr int waitMs = longStallMs / 2;

// The python stand-in of the upload page: parses each multipart body with
// the standard library and reports it as one JSON line.
class UploadServer : public PythonServer
{
public:
    UploadServer()
        : PythonServer(QStringLiteral("upload_server.py"), {}, waitMs)
    {
    }
    // The port is picked at run time, so tests check that port() is not 0 before they use this. It
    // ends in "/", so a folder such as "stall/" can be appended as is.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port()); }
    bool waitRecords(int n) { return PythonServer::waitRecords(n, waitMs); }
};

// Picks one flag's values out of a spy on a (name, value) signal, in order of emission. Comparing
// the whole list catches a missing, repeated or misplaced status, which a check of the last value
// would let through.
QList<int> valuesOf(const QSignalSpy &spy, const QString &name)
{
    QList<int> out;
    for (const auto &args : spy)
        if (args.at(0).toString() == name)
            out << args.at(1).toInt();
    return out;
}

QList<int> copyFlags(const QSignalSpy &spy)
{
    return valuesOf(spy, QStringLiteral("m_FLAG_Copy"));
}

// The SHA-1 of a file as the system's sha1sum tool sees it, so the expected digest does not come
// from the code under test. The tool prints 40 hex digits before the file name, hence left(40).
QString sha1Hex(const QString &path)
{
    const auto result = TestSupport::run(QStringLiteral("sha1sum"), {path});
    return QString::fromLatin1(result.out.left(40));
}

// Writes `files` (relative path -> content) below `folder`.
void writeTree(const QString &folder, const QMap<QString, QByteArray> &files)
{
    // Paths are joined without a separator, so `folder` must end in "/". A failed write is
    // recorded as a test failure but leaves only this helper, not the test that called it.
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(TestSupport::writeFile(folder + it.key(), it.value()));
}

// Every file below `folder`, relative path -> content.
QMap<QString, QByteArray> readTree(const QString &folder)
{
    QMap<QString, QByteArray> out;
    // Hidden files count too, so leftovers under a dotted name show up in a comparison. Folders
    // are not listed: an empty folder and a missing one read the same.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Cuts the folder off by length, which gives a relative path only when `folder` ends in
        // "/": below "/t/S/", "/t/S/sub/b.txt" becomes "sub/b.txt".
        out.insert(path.mid(folder.size()), TestSupport::readFile(path));
    }
    return out;
}

// The file names the server received, in arrival order.
QStringList sentNames(UploadServer &server)
{
    QStringList names;
    // Looks at the first part of each request; a request without parts adds an empty name instead
    // of being skipped.
    for (const QJsonObject &r : server.records())
        names << r.value("parts").toArray().first().toObject().value("filename").toString();
    return names;
}

// The resident memory of this process, in kB.
qint64 residentKb()
{
    // The line reads like "VmRSS:   12345 kB": after the 6 characters of the label and the
    // trimming, the first word is the number. Without such a line the result is -1.
    const QByteArray status = TestSupport::readFile(QStringLiteral("/proc/self/status"));
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

const QString envoye = QStringLiteral("m_FLAG_FichierEnvoye");
const QString indic = QStringLiteral("m_FLAG_IndicConnect");

} // namespace

// Qt runs the private slots as tests. One with a "_data" twin runs once for each row of that
// table, with init before and cleanup after every row.
class TestUpload : public QObject
{
    Q_OBJECT

private:
    // The data tree of the running row. Tests reach it through file() and path(), so it has to
    // outlive every Controller and Worker of that row.
    std::unique_ptr<TestSupport::DataRoot> m_root;

    // Announces the server URL and a fixed identity. The values come back in the expectations:
    // "vx_ACC1/SER9/" as box folder and "ORVEL-BOX4-ACC1-SER9-" at the start of a report's name.
    void emitInfo(Controller &controller, const QString &dir)
    {
        emit controller.signalInfo(dir, QStringLiteral("PRAVIX/DOWNLOAD/"), QStringLiteral("ORVEL"),
                                   QStringLiteral("BOX4"), QStringLiteral("ACC1"),
                                   QStringLiteral("SER9"));
    }

private slots:
    void init()
    {
        // The settings are static and would carry over from one test to the next, so they are
        // reset before anything reads them.
        GlobalSettings::reset();
        GlobalSettings::systemBoard = QStringLiteral("ubuntu");
        m_root = std::make_unique<TestSupport::DataRoot>();
    }

    // Runs after a failed test as well, so the tree does not stay behind for the next row.
    void cleanup() { m_root.reset(); }

    // The name and URL expected for each upload type. "D/" stands for the announced server and
    // "P/" for the production domain; Time is the hour, minute and second of 14:07:09 as 140709.
    void target_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("nameFileCloud");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");

        // Type 0 ignores the cloud name: the file name is built from identity, time and state, and
        // the folder is fixed.
        QTest::newRow("report") << 0 << "ignored" << "A" << "S"
                                << "B-M-A-S-2024_03_05_14_07_09_X.txt"
                                << "D/upload.php?Upload_Path=Reports/&Time=140709";
        QTest::newRow("box folder") << 1 << "Events.tarvo" << "A" << "S" << "Events.tarvo"
                                    << "D/upload.php?Upload_Path=vx_A/S/&Time=140709";
        // Empty identity fields keep their separators, which leaves "vx_" + "" + "/" + "" + "/".
        QTest::newRow("box folder, no identity") << 1 << "f.txt" << "" << "" << "f.txt"
                                                 << "D/upload.php?Upload_Path=vx_//&Time=140709";
        // Type 3 goes to the production domain; the cloud name is split at its last "/", into
        // folder "LOG/2024/" and name "app.txt".
        QTest::newRow("production server") << 3 << "LOG/2024/app.txt" << "A" << "S" << "app.txt"
                                           << "P/kelvo/upload.php?Upload_Path=LOG/2024/&Time=140709";
        // The folder must be what stands before the last "/". Removing the text "app.txt" from the
        // whole path would also take it out of the folder and leave "/LOG/".
        QTest::newRow("name inside the folder part") << 3 << "app.txt/LOG/app.txt" << "A" << "S" << "app.txt"
                                                     << "P/kelvo/upload.php?Upload_Path=app.txt/LOG/&Time=140709";
        QTest::newRow("other type") << 7 << "SHOT/s.png" << "A" << "S" << "s.png"
                                    << "D/upload.php?Upload_Path=SHOT/&Time=140709";
        QTest::newRow("no folder") << 7 << "s.png" << "A" << "S" << "s.png"
                                   << "D/upload.php?Upload_Path=&Time=140709";
        // The name sits between quotes in a part header.
        QTest::newRow("line ends and quotes dropped") << 1 << "a\r\nX-Injected: 1\r\n\"b\\.txt" << "A" << "S"
                                                      << "aX-Injected: 1b.txt"
                                                      << "D/upload.php?Upload_Path=vx_A/S/&Time=140709";
        QTest::newRow("quote in the last part") << 3 << "LOG/x\"y.txt" << "A" << "S" << "xy.txt"
                                                << "P/kelvo/upload.php?Upload_Path=LOG/&Time=140709";
        // Values from settings and servers are encoded; "/" keeps separating
        // the folders.
        QTest::newRow("account and serial encoded") << 1 << "f.txt" << "a&b=c #d" << "s\r\n%"
                                                    << "f.txt"
                                                    << "D/upload.php?Upload_Path=vx_a%26b%3Dc%20%23d/s%0D%0A%25/&Time=140709";
        // Left as it is, the "&" would end Upload_Path and start a second Time, and the "#" would
        // cut off the rest of the query.
        QTest::newRow("folder encoded") << 7 << "A&Time=1#x/b c%/s.png" << "A" << "S" << "s.png"
                                        << "D/upload.php?Upload_Path=A%26Time%3D1%23x/b%20c%25/&Time=140709";
        // The line end sits in the account here and must not reach the file name built from it.
        QTest::newRow("line end in the report state") << 0 << "ignored" << "A\n" << "S" << "B-M-A-S-2024_03_05_14_07_09_X.txt"
                                                      << "D/upload.php?Upload_Path=Reports/&Time=140709";
    }

    // Asks Worker for the target without sending anything, so no server is needed. The time is
    // passed in, which makes name and URL exact.
    void target()
    {
        QFETCH(int, type);
        QFETCH(QString, nameFileCloud);
        QFETCH(QString, account);
        QFETCH(QString, serial);
        QFETCH(QString, name);
        QFETCH(QString, url);
        // Set here because init has reset the settings; only the type 3 rows use it.
        GlobalSettings::NOMDEDOMAINEPRODUCTION = QStringLiteral("P/");
        Worker worker;
        worker.doInfo(QStringLiteral("D/"), QString(), QStringLiteral("B"), QStringLiteral("M"),
                      account, serial);
        const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
        const Worker::UploadTarget target = worker.uploadTarget(nameFileCloud, QStringLiteral("X"), type, when);
        QCOMPARE(target.name, name);
        QCOMPARE(target.url, url);
    }

    // The check code is the first four hex digits of the URL's SHA-1, in upper case. The expected
    // value comes from sha1sum, which gets the URL on its standard input because no file is named.
    void checkCodeMatchesSha1sum()
    {
        const QString url = QStringLiteral("http://h/kelvo/upload.php?Upload_Path=vx_A/S/&Time=140709");
        const auto digest = TestSupport::run(QStringLiteral("sha1sum"), {}, url.toUtf8());
        QCOMPARE(Worker::checkCode(url), QString::fromLatin1(digest.out.left(4)).toUpper());
        // One second later only the last digit of Time differs, and the code must differ with it:
        // it covers the query, not just the server and folder.
        const QString nextSecond = QStringLiteral("http://h/kelvo/upload.php?Upload_Path=vx_A/S/&Time=140710");
        QVERIFY(Worker::checkCode(nextSecond) != Worker::checkCode(url));
    }

    // A body of 10 bytes and one of 3145728 bytes, and both ways to name the local file: 0 for a
    // path in the data tree, 1 for an absolute one.
    void uploadReachesServer_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("typePath");
        QTest::newRow("small, data-tree path") << 10 << 0;
        QTest::newRow("3 MiB, absolute path") << 3 * 1024 * 1024 << 1;
    }

    // Follows one upload from the signal to the body the server parsed, and checks the status
    // values, the query, the check code and the content.
    void uploadReachesServer()
    {
        QFETCH(int, size);
        QFETCH(int, typePath);
        UploadServer server;
        QVERIFY(server.port() != 0);
        QByteArray content(size, Qt::Uninitialized);
        // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte
        // 256 is (1792 + 1) & 0xff = 1. A block lost or swapped on the way therefore changes the
        // digest.
        for (int i = 0; i < size; ++i)
            content[i] = char((i * 7 + i / 251) & 0xff);
        const QString local = m_root->file(QStringLiteral("DATA/LOG/up.bin"));
        QVERIFY(TestSupport::writeFile(local, content));

        // Declared after the server, so it is destroyed first and the server outlives the uploads.
        Controller controller(longStallMs);
        QSignalSpy spy(&controller, &Controller::signalHTTPStatus);
        // Identity and upload in one go: the upload uses the new identity.
        emitInfo(controller, server.base());
        if (typePath == 0)
            emit controller.signalurltoUpload(QStringLiteral("Events.tarvo"),
                                              QStringLiteral("DATA/LOG/up.bin"), QString(), 1);
        else
            emit controller.signalurltoUpload(QStringLiteral("Events.tarvo"), local, QString(), 1, 1);
        // Polls while the event loop runs, until the list is exactly this. An extra or wrong value
        // keeps it from matching, and the wait then ends as a failure.
        QTRY_COMPARE_WITH_TIMEOUT(valuesOf(spy, envoye), (QList<int>{1, 2}), waitMs);
        // The connection flag has its own values: 2 when the server answered well, 1 when the
        // exchange failed.
        QCOMPARE(valuesOf(spy, indic), QList<int>{2});

        // The record reaches the test on another way than the answer, so it may come later than
        // the status.
        QVERIFY(server.waitRecords(1));
        const QJsonObject record = server.records().first();
        QCOMPARE(record.value("path").toString(), QStringLiteral("/upload.php"));
        QCOMPARE(record.value("query").toObject().value("Upload_Path").toString(), QStringLiteral("vx_ACC1/SER9/"));
        // The real clock is used here, so only the length of the hour, minute and second is
        // checked.
        QCOMPARE(record.value("query").toObject().value("Time").toString().size(), 6);
        QVERIFY(record.value("chk_ok").toBool());
        const QJsonArray parts = record.value("parts").toArray();
        QCOMPARE(parts.size(), 1);
        const QJsonObject part = parts.first().toObject();
        QCOMPARE(part.value("name").toString(), QStringLiteral("file"));
        QCOMPARE(part.value("filename").toString(), QStringLiteral("Events.tarvo"));
        // The part states its own length; the next check compares the number of bytes that
        // arrived.
        QCOMPARE(part.value("content_length").toString(), QString::number(size));
        QCOMPARE(part.value("size").toInt(), size);
        QCOMPARE(part.value("sha1").toString(), sha1Hex(local));
    }

    // Values holding query delimiters reach the server as they are, under
    // a check code the server accepts.
    void encodedQueryReachesServer_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("serial");
        QTest::newRow("plain") << "ACC1" << "SER9";
        QTest::newRow("delimiters") << "a&Time=1" << "s#x";
        QTest::newRow("space, CR LF, percent") << "a b\r\nc" << "100%25";
    }

    // Sends the identity through a real request, so that encoding and the server's decoding are
    // tested together.
    void encodedQueryReachesServer()
    {
        QFETCH(QString, account);
        QFETCH(QString, serial);
        UploadServer server;
        QVERIFY(server.port() != 0);
        QVERIFY(TestSupport::writeFile(m_root->file(QStringLiteral("DATA/up.txt")), "data"));
        Controller controller(longStallMs);
        QSignalSpy spy(&controller, &Controller::signalHTTPStatus);
        emit controller.signalInfo(server.base(), QString(), QStringLiteral("B"), QStringLiteral("M"), account, serial);
        emit controller.signalurltoUpload(QStringLiteral("up.txt"), QStringLiteral("DATA/up.txt"), QString(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(valuesOf(spy, envoye), (QList<int>{1, 2}), waitMs);
        QVERIFY(server.waitRecords(1));
        const QJsonObject record = server.records().first();
        const QJsonObject query = record.value("query").toObject();
        // The server must read back exactly what was announced. If the "&" of "a&Time=1" went out
        // unencoded, the value would stop at "vx_a"; if "100%25" did, it would arrive as "100%".
        QCOMPARE(query.value("Upload_Path").toString(), "vx_" + account + "/" + serial + "/");
        // The keys come sorted, so this one comparison shows that none is missing and that the
        // identity added none.
        QCOMPARE(query.keys(), (QStringList{"CHK", "Time", "Upload_Path"}));
        QVERIFY(record.value("chk_ok").toBool());
    }

    // A type 0 upload: the server gets the file under a name built from identity, time and state,
    // and the cloud name "ignored" plays no part.
    void reportUpload()
    {
        UploadServer server;
        QVERIFY(server.port() != 0);
        QVERIFY(TestSupport::writeFile(m_root->file(QStringLiteral("DATA/r.txt")), "report"));
        Controller controller(longStallMs);
        QSignalSpy spy(&controller, &Controller::signalHTTPStatus);
        emitInfo(controller, server.base());
        emit controller.signalurltoUpload(QStringLiteral("ignored"), QStringLiteral("DATA/r.txt"),
                                          QStringLiteral("OK"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(valuesOf(spy, envoye), (QList<int>{1, 2}), waitMs);
        QVERIFY(server.waitRecords(1));
        const QJsonObject record = server.records().first();
        QCOMPARE(record.value("query").toObject().value("Upload_Path").toString(), QStringLiteral("Reports/"));
        QVERIFY(record.value("chk_ok").toBool());
        const QString name = record.value("parts").toArray().first().toObject().value("filename").toString();
        // The time is the real one, so only its shape is checked: four digits and five groups of
        // two, as in 2024_03_05_14_07_09.
        QVERIFY2(QRegularExpression(QStringLiteral("^ORVEL-BOX4-ACC1-SER9-\\d{4}(_\\d\\d){5}_OK\\.txt$"))
                     .match(name).hasMatch(),
                 qPrintable(name));
    }

    void failedUploads_data()
    {
        QTest::addColumn<QString>("folder"); // of the server URL
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("stallMs");
        QTest::newRow("server error") << "fail/" << true << 1 << longStallMs;
        // The one row with the short stall time, because here the watchdog is what must end the
        // upload. The wait of 30 s leaves ample room for its 800 ms.
        QTest::newRow("server never answers") << "stall/" << true << 1 << testStallMs;
        // Fails before the network is used, hence no request expected.
        QTest::newRow("local file missing") << "" << false << 0 << longStallMs;
    }

    // Every failure must give exactly one start and one failure value, whatever caused it.
    void failedUploads()
    {
        QFETCH(QString, folder);
        QFETCH(bool, fileExists);
        QFETCH(int, requests);
        QFETCH(int, stallMs);
        UploadServer server;
        QVERIFY(server.port() != 0);
        if (fileExists)
            QVERIFY(TestSupport::writeFile(m_root->file(QStringLiteral("DATA/up.txt")), "data"));

        Controller controller(stallMs);
        QSignalSpy spy(&controller, &Controller::signalHTTPStatus);
        emitInfo(controller, server.base() + folder);
        emit controller.signalurltoUpload(QStringLiteral("up.txt"), QStringLiteral("DATA/up.txt"), QString(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(valuesOf(spy, envoye), (QList<int>{1, 3}), waitMs);
        // A missing local file says nothing about the connection, so in that row the flag must not
        // be reported at all.
        QCOMPARE(valuesOf(spy, indic), requests ? QList<int>{1} : QList<int>{});
        QTest::qWait(100); // quiet window: no further status, no further request
        QCOMPARE(valuesOf(spy, envoye), (QList<int>{1, 3}));
        QCOMPARE(server.records().size(), requests);
    }

    // A server whose answer never ends: what it sends is read away and cut
    // at the cap, the upload fails, and memory stays where it was.
    void endlessAnswerIsCut()
    {
        UploadServer server;
        QVERIFY(server.port() != 0);
        QVERIFY(TestSupport::writeFile(m_root->file(QStringLiteral("DATA/up.txt")), "data"));
        // Read before the Controller exists, so the growth measured below includes what the
        // Controller itself takes.
        const qint64 before = residentKb();

        Controller controller(longStallMs);
        QSignalSpy spy(&controller, &Controller::signalHTTPStatus);
        emitInfo(controller, server.base() + QStringLiteral("endless/"));
        emit controller.signalurltoUpload(QStringLiteral("up.txt"), QStringLiteral("DATA/up.txt"), QString(), 1);
        qint64 peak = before;
        QTimer sampler;
        // The sampler runs in the same event loop as the wait below. Sampling every 20 ms catches
        // a peak that is gone again by the time the upload ends.
        connect(&sampler, &QTimer::timeout, this, [&peak] { peak = std::max(peak, residentKb()); });
        sampler.start(20);
        // This waits 30 s at most, half the stall time, so a pass cannot be the watchdog's doing.
        QTRY_COMPARE_WITH_TIMEOUT(valuesOf(spy, envoye), (QList<int>{1, 3}), waitMs);
        // One more reading, since the upload may end between two samples or before the first.
        peak = std::max(peak, residentKb());
        std::printf("endless upload answer: resident %lld kB before, peak %lld kB (%+lld kB)\n", before, peak,
                    peak - before);
        QCOMPARE(valuesOf(spy, indic), QList<int>{1});
        // Both readings are in kB, so the limit is 20 MiB.
        QVERIFY2(peak - before < 20 * 1024, qPrintable(QString::number(peak - before)));
    }

    // The second upload waits for the first to end, answered or ended at
    // its deadline (long before the stall watchdog would act).
    void secondUploadWaitsForFirst_data()
    {
        QTest::addColumn<QString>("folder"); // of the first one's server URL
        QTest::addColumn<qint64>("deadlineMs"); // 0: the default
        QTest::addColumn<QList<int>>("ends");
        QTest::addColumn<QList<int>>("connection"); // m_FLAG_IndicConnect
        QTest::newRow("first one answered") << "" << qint64(0) << QList<int>{1, 2, 1, 2} << QList<int>{2, 2};
        // The first upload ends after about 1 s with 3 and a connection failure, then the second
        // one succeeds: 1, 3, 1, 2 on one flag and 1, 2 on the other.
        QTest::newRow("first one past its deadline")
            << "stall/" << qint64(1000) << QList<int>{1, 3, 1, 2} << QList<int>{1, 2};
    }

    // Queues two uploads at once. The values carry no file name, so their order is the evidence:
    // overlapping uploads would report 1, 1 before any end.
    void secondUploadWaitsForFirst()
    {
        QFETCH(QString, folder);
        QFETCH(qint64, deadlineMs);
        QFETCH(QList<int>, ends);
        QFETCH(QList<int>, connection);
        UploadServer server;
        QVERIFY(server.port() != 0);
        QVERIFY(TestSupport::writeFile(m_root->file(QStringLiteral("DATA/a.txt")), "first"));
        QVERIFY(TestSupport::writeFile(m_root->file(QStringLiteral("DATA/b.txt")), "second"));
        Controller controller(longStallMs);
        QSignalSpy spy(&controller, &Controller::signalHTTPStatus);
        QElapsedTimer clock;
        clock.start();
        // Sent before the first upload so that it applies to that one; a row with 0 leaves the
        // default in force.
        if (deadlineMs > 0)
            emit controller.signalUploadDeadline(deadlineMs);
        emitInfo(controller, server.base() + folder);
        emit controller.signalurltoUpload(QStringLiteral("a.txt"), QStringLiteral("DATA/a.txt"), QString(), 1);
        // The queued one takes the identity in force when it starts.
        emitInfo(controller, server.base());
        emit controller.signalurltoUpload(QStringLiteral("b.txt"), QStringLiteral("DATA/b.txt"), QString(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(valuesOf(spy, envoye), ends, waitMs);
        QVERIFY(clock.elapsed() < longStallMs);
        // A silent server is a connection failure.
        QCOMPARE(valuesOf(spy, indic), connection);
        // The silent server may not have reported the first one yet.
        QVERIFY(QTest::qWaitFor([&] { return sentNames(server).contains(QStringLiteral("b.txt")); }, waitMs));
        const QStringList names = sentNames(server);
        QCOMPARE(names.last(), QStringLiteral("b.txt"));
        // Only an answered first upload is sure to have been recorded, so the full order is
        // checked in that row alone.
        if (ends.at(1) == 2)
            QCOMPARE(names, (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
    }

    // An answer header that never ends, or trickles: that upload ends at its
    // deadline and the next one, to another server, goes through at once.
    void hostileHeaderHoldsNoLaterUpload_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("endless header") << "endless/";
        QTest::newRow("header trickled without end") << "trickle/";
    }

    // Runs one upload against a server with a hostile answer header and queues a second one to a
    // normal server, then measures how long the second took after the first had ended.
    void hostileHeaderHoldsNoLaterUpload()
    {
        QFETCH(QString, folder);
        PythonServer hostile(QStringLiteral("header_server.py"), {});
        QVERIFY(hostile.port() != 0);
        UploadServer server;
        QVERIFY(server.port() != 0);
        QVERIFY(TestSupport::writeFile(m_root->file(QStringLiteral("DATA/a.txt")), "first"));
        QVERIFY(TestSupport::writeFile(m_root->file(QStringLiteral("DATA/b.txt")), "second"));
        Controller controller(longStallMs);
        QSignalSpy spy(&controller, &Controller::signalHTTPStatus);
        QElapsedTimer clock;
        qint64 firstEnd = -1;
        // Notes the time of the first failure; the test on firstEnd keeps a later one from
        // overwriting it. The time is counted from clock.start(), which therefore comes before the
        // upload is emitted.
        connect(&controller, &Controller::signalHTTPStatus, this, [&](const QString &name, int value) {
            if (name == envoye && value == 3 && firstEnd < 0)
                firstEnd = clock.elapsed();
        });
        emit controller.signalUploadDeadline(1000);
        emitInfo(controller, QStringLiteral("http://127.0.0.1:%1/").arg(hostile.port()) + folder);
        clock.start();
        emit controller.signalurltoUpload(QStringLiteral("a.txt"), QStringLiteral("DATA/a.txt"), QString(), 1);
        emitInfo(controller, server.base());
        emit controller.signalurltoUpload(QStringLiteral("b.txt"), QStringLiteral("DATA/b.txt"), QString(), 1);
        // Waits for the count, not for the exact list, so the times are printed even when the
        // values turn out wrong.
        QTRY_COMPARE_WITH_TIMEOUT(valuesOf(spy, envoye).size(), 4, waitMs);
        const qint64 secondEnd = clock.elapsed();
        std::printf("%s: hostile upload ended after %lld ms, the next one after %lld ms\n", qPrintable(folder),
                    firstEnd, secondEnd);
        QCOMPARE(valuesOf(spy, envoye), (QList<int>{1, 3, 1, 2}));
        // Held by the hostile one, it would wait for the long stall.
        QVERIFY2(secondEnd - firstEnd < longStallMs / 4, qPrintable(QString::number(secondEnd - firstEnd)));
    }

    // A cancelled upload fails at once, running or queued; the others go
    // on. The first one goes to a server that never answers: it is still
    // running when the cancel comes, and ends at its deadline otherwise.
    void cancelUploads_data()
    {
        QTest::addColumn<QString>("which"); // "@" stands for the data root
        QTest::addColumn<QList<int>>("ends");      // of a, b, c
        QTest::addColumn<QList<int>>("connection"); // m_FLAG_IndicConnect
        // a ends with 3 but gives no connection value, so the two 2s come from b and c.
        QTest::newRow("running one by path") << "DATA/a.txt" << QList<int>{1, 3, 1, 2, 1, 2} << QList<int>{2, 2};
        QTest::newRow("running one by local file") << "@/DATA/a.txt" << QList<int>{1, 3, 1, 2, 1, 2} << QList<int>{2, 2};
        // a is left to run into its deadline, which counts as a connection failure (1). b fails
        // without a connection value and c succeeds (2).
        QTest::newRow("queued one by path") << "DATA/b.txt" << QList<int>{1, 3, 1, 3, 1, 2} << QList<int>{1, 2};
        // An empty path cancels both a and b. c is queued after the cancel and goes through, which
        // leaves its 2 as the only connection value.
        QTest::newRow("all") << "" << QList<int>{1, 3, 1, 3, 1, 2} << QList<int>{2};
    }

    void cancelUploads()
    {
        QFETCH(QString, which);
        QFETCH(QList<int>, ends);
        QFETCH(QList<int>, connection);
        // The data root differs from run to run, so the table holds "@" where the absolute path
        // needs it.
        which.replace(QLatin1Char('@'), m_root->path());
        UploadServer server;
        QVERIFY(server.port() != 0);
        for (const char *name : {"a", "b", "c"})
            QVERIFY(TestSupport::writeFile(m_root->file(QStringLiteral("DATA/%1.txt").arg(QLatin1String(name))), name));

        Controller controller(longStallMs);
        QSignalSpy spy(&controller, &Controller::signalHTTPStatus);
        // Ends a in the row that cancels only b; the silent server would otherwise hold the queue
        // until the long stall.
        emit controller.signalUploadDeadline(2000);
        emitInfo(controller, server.base() + QStringLiteral("stall/"));
        emit controller.signalurltoUpload(QStringLiteral("a.txt"), QStringLiteral("DATA/a.txt"), QString(), 1);
        emitInfo(controller, server.base());
        emit controller.signalurltoUpload(QStringLiteral("b.txt"), QStringLiteral("DATA/b.txt"), QString(), 1);
        // Sent between b and c: a and b are there to be cancelled, c is not yet queued and must
        // not be touched.
        emit controller.signalCancelDownload(which);
        emit controller.signalurltoUpload(QStringLiteral("c.txt"), QStringLiteral("DATA/c.txt"), QString(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(valuesOf(spy, envoye), ends, waitMs);
        // Cancelling is the box's decision, not a connection failure.
        QCOMPARE(valuesOf(spy, indic), connection);
        // A queued one that was cancelled is never sent.
        QVERIFY(server.waitRecords(ends.at(3) == 2 ? 2 : 1));
        QTest::qWait(100); // quiet window: no further request
        QStringList sent = sentNames(server);
        // The silent server may or may not have recorded a by now, so it is left out of the
        // comparison.
        sent.removeAll(QStringLiteral("a.txt"));
        const QStringList expected = ends.at(3) == 2 ? QStringList{"b.txt", "c.txt"} : QStringList{"c.txt"};
        QCOMPARE(sent, expected);
    }

    // Within one file system a file can simply be renamed; across two it has to be copied and then
    // removed. The rows cover both, the second in each direction.
    void moveFolderTree_data()
    {
        QTest::addColumn<bool>("sourceOnTmpfs");
        QTest::addColumn<bool>("destinationOnTmpfs");
        QTest::newRow("same file system") << false << false;
        QTest::newRow("tmpfs to disk") << true << false;
        QTest::newRow("disk to tmpfs") << false << true;
    }

    // Moves a nested tree onto a destination that already holds files, and expects a merge: same
    // names replaced, other files kept.
    void moveFolderTree()
    {
        QFETCH(bool, sourceOnTmpfs);
        QFETCH(bool, destinationOnTmpfs);
        const QString scratch = qEnvironmentVariable("KELVO_SANDBOX_TMP");
        if ((sourceOnTmpfs || destinationOnTmpfs) && scratch.isEmpty())
            QSKIP("needs the sandbox's tmpfs (KELVO_SANDBOX_TMP)");
        QTemporaryDir tmpfs(scratch + QStringLiteral("/move-XXXXXX"));
        // Moves stay inside the data tree: the tmpfs is reached through a
        // folder link of the tree.
        QVERIFY(QFile::link(tmpfs.path(), m_root->file(QStringLiteral("TMPFS"))));
        const QString onTmpfs = m_root->file(QStringLiteral("TMPFS/"));
        const QString onDisk = m_root->file(QStringLiteral("TREE/"));
        const QString source = (sourceOnTmpfs ? onTmpfs + "SRC/" : onDisk + "SRC/");
        const QString destination = (destinationOnTmpfs ? onTmpfs + "DST/" : onDisk + "DST/");
        // Makes sure the two folders really lie on different devices, or the row would repeat the
        // rename case. They are made first because a device can be read only for a path that
        // exists.
        if (sourceOnTmpfs != destinationOnTmpfs) {
            QDir().mkpath(source);
            QDir().mkpath(destination);
            QVERIFY(QStorageInfo(source).device() != QStorageInfo(destination).device());
        }

        const QMap<QString, QByteArray> tree{
            {"top.txt", "top"},
            {"sub/b.txt", "new b"},
            {"sub/deep/c.txt", "c"},
            {"sub/deep/deeper/d.bin", QByteArray(300000, 'd')},
        };
        writeTree(source, tree);
        // "sub/b.txt" clashes with a moved file and must be replaced; "keep.txt" has no
        // counterpart and must stay.
        writeTree(destination, {{"sub/b.txt", "old b"}, {"keep.txt", "kept"}});

        Worker worker;
        QSignalSpy spy(&worker, &Worker::resultReady);
        QVERIFY(worker.MoveFolder(source, destination, true, true));
        QCOMPARE(copyFlags(spy), (QList<int>{1, 2}));

        QMap<QString, QByteArray> expected = tree;
        expected.insert("keep.txt", "kept");
        QCOMPARE(readTree(destination), expected);
        // The source keeps its folders, emptied of their files.
        QCOMPARE(readTree(source), (QMap<QString, QByteArray>{}));
        QVERIFY(QFileInfo(source + "sub/deep/deeper").isDir());
    }

    // The flags matter only for "f.txt", which exists on both sides. With destinationRemove the
    // new file replaces the old one and leaves the source, even with sourceRemove off. Without it
    // the old file stays, and sourceRemove decides whether the source is dropped.
    void moveFilesFlags_data()
    {
        QTest::addColumn<bool>("sourceRemove");
        QTest::addColumn<bool>("destinationRemove");
        QTest::addColumn<QByteArray>("destination");
        QTest::addColumn<bool>("sourceLeft");
        QTest::newRow("replace") << true << true << QByteArray("new") << false;
        QTest::newRow("replace, keep flag off") << false << true << QByteArray("new") << false;
        QTest::newRow("keep destination, drop source") << true << false << QByteArray("old") << false;
        QTest::newRow("keep both") << false << false << QByteArray("old") << true;
    }

    // "only.txt" has no counterpart in the destination, so it must be moved under every pair of
    // flags.
    void moveFilesFlags()
    {
        QFETCH(bool, sourceRemove);
        QFETCH(bool, destinationRemove);
        QFETCH(QByteArray, destination);
        QFETCH(bool, sourceLeft);
        const QString src = m_root->file(QStringLiteral("S/"));
        const QString dst = m_root->file(QStringLiteral("D/"));
        writeTree(src, {{"f.txt", "new"}, {"only.txt", "only"}});
        writeTree(dst, {{"f.txt", "old"}});

        Worker worker;
        QVERIFY(worker.MoveFiles(src, dst, sourceRemove, destinationRemove));
        QCOMPARE(TestSupport::readFile(dst + "f.txt"), destination);
        QCOMPARE(TestSupport::readFile(dst + "only.txt"), QByteArray("only"));
        QCOMPARE(QFileInfo::exists(src + "f.txt"), sourceLeft);
        QVERIFY(!QFileInfo::exists(src + "only.txt"));
    }

    // With both remove flags set, clearing the destination first would delete the very file to be
    // moved. The move must report success and leave the file as it was.
    void moveOntoItself()
    {
        const QString folder = m_root->file(QStringLiteral("S/"));
        writeTree(folder, {{"f.txt", "f"}});
        Worker worker;
        QSignalSpy spy(&worker, &Worker::resultReady);
        QVERIFY(worker.MoveFolder(folder, folder, true, true));
        QCOMPARE(copyFlags(spy), (QList<int>{1, 2}));
        QCOMPARE(readTree(folder), (QMap<QString, QByteArray>{{"f.txt", "f"}}));
    }

    // Two missing levels, "NEW" and "LEVELS", have to be made, as well as the subfolder "a".
    void missingDestinationIsCreated()
    {
        const QString src = m_root->file(QStringLiteral("S/"));
        const QString dst = m_root->file(QStringLiteral("NEW/LEVELS/"));
        writeTree(src, {{"a/f.txt", "f"}});
        Worker worker;
        QSignalSpy spy(&worker, &Worker::resultReady);
        QVERIFY(worker.MoveFolder(src, dst, true, true));
        QCOMPARE(copyFlags(spy), (QList<int>{1, 2}));
        QCOMPARE(readTree(dst), (QMap<QString, QByteArray>{{"a/f.txt", "f"}}));
    }

    void failedMoveKeepsSource_data()
    {
        QTest::addColumn<QString>("blockerFile");   // a plain file made in the way
        QTest::addColumn<QString>("blockerFolder"); // a folder made in the way
        QTest::addColumn<Tree>("sourceLeft");
        // A folder that is not empty stands where "f.txt" should go, so that file stays in the
        // source. "sub/g.txt" is still moved: one failure does not stop the rest.
        QTest::newRow("folder where a file goes")
            << "" << "D/f.txt/inner" << QMap<QString, QByteArray>{{"f.txt", "f"}};
        // "D" is a plain file, so no destination folder can be made and both files stay in the
        // source.
        QTest::newRow("file where the destination goes")
            << "D" << "" << QMap<QString, QByteArray>{{"f.txt", "f"}, {"sub/g.txt", "g"}};
    }

    // Asks for removal on both sides, and still expects every file that could not be placed to be
    // left in the source.
    void failedMoveKeepsSource()
    {
        QFETCH(QString, blockerFile);
        QFETCH(QString, blockerFolder);
        QFETCH(Tree, sourceLeft);
        const QString src = m_root->file(QStringLiteral("S/"));
        writeTree(src, {{"f.txt", "f"}, {"sub/g.txt", "g"}});
        if (!blockerFile.isEmpty())
            QVERIFY(TestSupport::writeFile(m_root->file(blockerFile), "in the way"));
        if (!blockerFolder.isEmpty())
            QVERIFY(QDir().mkpath(m_root->file(blockerFolder)));

        Worker worker;
        QSignalSpy spy(&worker, &Worker::resultReady);
        QVERIFY(!worker.MoveFolder(src, m_root->file(QStringLiteral("D/")), true, true));
        QCOMPARE(copyFlags(spy), (QList<int>{1, 3}));
        QCOMPARE(readTree(src), sourceLeft);
    }

    // Unlike the moves above, a copy that replaces the destination leaves the source alone unless
    // sourceRemove is set.
    void copyFiles_data()
    {
        QTest::addColumn<bool>("sourceRemove");
        QTest::addColumn<bool>("destinationRemove");
        QTest::addColumn<QByteArray>("destination");
        QTest::newRow("replace, keep source") << false << true << QByteArray("new");
        QTest::newRow("keep destination, drop source") << true << false << QByteArray("old");
        QTest::newRow("replace, drop source") << true << true << QByteArray("new");
    }

    // Copies through a folder link of the data tree, and takes only the files directly in the
    // folder, not those below "sub".
    void copyFiles()
    {
        QFETCH(bool, sourceRemove);
        QFETCH(bool, destinationRemove);
        QFETCH(QByteArray, destination);
        const QString scratch = qEnvironmentVariable("KELVO_SANDBOX_TMP");
        // The sandbox's tmpfs is used when there is one, which puts source and destination on
        // different file systems; otherwise the usual temporary folder will do.
        QTemporaryDir other(scratch.isEmpty() ? QDir::tempPath() + "/copy-XXXXXX" : scratch + "/copy-XXXXXX");
        QVERIFY(QFile::link(other.path(), m_root->file(QStringLiteral("OTHER"))));
        const QString src = m_root->file(QStringLiteral("S/"));
        const QString dst = m_root->file(QStringLiteral("OTHER/"));
        writeTree(src, {{"f.txt", "new"}, {"only.txt", "only"}, {"sub/x.txt", "not copied"}});
        writeTree(dst, {{"f.txt", "old"}});

        QVERIFY(Worker::copyFiles(src, dst, sourceRemove, destinationRemove));
        // Compares the whole destination, so a copied "sub/x.txt" would show up as an extra entry.
        QCOMPARE(readTree(dst), (QMap<QString, QByteArray>{{"f.txt", destination}, {"only.txt", "only"}}));
        QCOMPARE(QFileInfo::exists(src + "f.txt"), !sourceRemove);
        QCOMPARE(QFileInfo::exists(src + "only.txt"), !sourceRemove);
        QVERIFY(QFileInfo::exists(src + "sub/x.txt"));
    }

    // A copy does not make its destination, whereas MoveFolder does. It must fail here and keep
    // the source, although sourceRemove is set.
    void failedCopyKeepsSource()
    {
        const QString src = m_root->file(QStringLiteral("S/"));
        writeTree(src, {{"f.txt", "f"}});
        QVERIFY(!Worker::copyFiles(src, m_root->file(QStringLiteral("MISSING/")), true, true));
        QCOMPARE(TestSupport::readFile(src + "f.txt"), QByteArray("f"));
    }

    // A name with line ends and quotes cannot add headers or parts: the
    // server's own multipart parser sees one part under the cleaned name.
    void uploadNameCannotAddHeaders()
    {
        UploadServer server;
        QVERIFY(server.port() != 0);
        const QString local = m_root->file(QStringLiteral("DATA/up.txt"));
        QVERIFY(TestSupport::writeFile(local, "the file"));
        Controller controller(longStallMs);
        QSignalSpy spy(&controller, &Controller::signalHTTPStatus);
        emitInfo(controller, server.base());
        // The text holds a closing quote, an empty line and a second part header. Written as it
        // is, it would end the header early and begin a part named "other".
        const QString name = QStringLiteral(
            "evil.txt\"\r\nContent-Type: text/html\r\n\r\ninjected\r\n--x\r\nContent-Disposition: form-data; "
            "name=\"other\"\r\n\r\n\"");
        emit controller.signalurltoUpload(name, QStringLiteral("DATA/up.txt"), QString(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(valuesOf(spy, envoye), (QList<int>{1, 2}), waitMs);

        QVERIFY(server.waitRecords(1));
        const QJsonArray parts = server.records().first().value("parts").toArray();
        QCOMPARE(parts.size(), 1);
        const QJsonObject part = parts.first().toObject();
        QCOMPARE(part.value("name").toString(), QStringLiteral("file"));
        // Only quotes and line ends are gone; the rest runs together. The "/" of "text/html"
        // stays, since type 1 does not split the name into folder and file.
        QCOMPARE(part.value("filename").toString(),
                 QStringLiteral("evil.txtContent-Type: text/htmlinjected--xContent-Disposition: form-data; "
                                "name=other"));
        QCOMPARE(part.value("sha1").toString(), sha1Hex(local));
    }

    // A local path that leaves the data tree is refused before any request.
    void uploadPathConfined_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("typePath");
        QTest::addColumn<bool>("sent");

        for (const auto &row : OutsideNames::refused())
            QTest::newRow(row.tag) << row.name << 0 << false;
        // Taking "../" out of "....//" once leaves "../", so stripping that text from a path would
        // itself make a climbing one.
        QTest::newRow("absolute, climbing") << "@/DATA/....//....//up.txt" << 1 << false;
        QTest::newRow("absolute, parent") << "@/DATA/../../up.txt" << 1 << false;
        // With typePath 1 the path is not completed with the data root, so a relative one is
        // refused.
        QTest::newRow("not absolute") << "DATA/up.txt" << 1 << false;
        for (const auto &row : OutsideNames::accepted())
            QTest::newRow(row.tag) << row.name << 0 << true;
        QTest::newRow("absolute, plain") << "@/DATA/up.txt" << 1 << true;
    }

    // A refused path still reports a start and then a failure, 1 and 3, but no request may reach
    // the server.
    void uploadPathConfined()
    {
        QFETCH(QString, path);
        QFETCH(int, typePath);
        QFETCH(bool, sent);
        path.replace(QLatin1Char('@'), m_root->path());
        UploadServer server;
        QVERIFY(server.port() != 0);
        // A file the climbing names would reach, and one under each good name.
        QVERIFY(TestSupport::writeFile(m_root->file(QStringLiteral("DATA/up.txt")), "inside"));
        // The absolute row uses "DATA/up.txt", written just above; the accepted relative names
        // need a file of their own.
        if (sent && typePath == 0)
            QVERIFY(TestSupport::writeFile(m_root->file(path), "inside"));

        Controller controller(longStallMs);
        QSignalSpy spy(&controller, &Controller::signalHTTPStatus);
        emitInfo(controller, server.base());
        emit controller.signalurltoUpload(QStringLiteral("up.txt"), path, QString(), 1, typePath);
        QTRY_COMPARE_WITH_TIMEOUT(valuesOf(spy, envoye), (QList<int>{1, sent ? 2 : 3}), waitMs);
        QTest::qWait(sent ? 0 : 100); // quiet window where nothing is to be sent
        QCOMPARE(server.records().size(), sent ? 1 : 0);
    }

    // Folder moves and copies stay inside the data tree: a folder named
    // from outside that leaves it is refused, and nothing moves.
    void folderOperationsConfined_data() { OutsideNames::addTable(); }

    // Tries every name four ways: as source and as destination, for a move and for a copy.
    void folderOperationsConfined()
    {
        QFETCH(QString, name);
        QFETCH(bool, refused);
        QTemporaryDir outside;
        // An absolute name stands for a folder outside the tree.
        const QString folder = (name.startsWith(QLatin1Char('/')) ? outside.path() + name
                                                                   : m_root->file(name))
                               + QLatin1Char('/');
        const QString good = m_root->file(QStringLiteral("GOOD/"));
        const Tree files{{"f.txt", "f"}, {"sub/g.txt", "g"}};

        // The four passes share the same folders, so each one builds its files anew and clears
        // them at its end.
        for (bool copy : {false, true}) {
            for (bool fromOutside : {false, true}) {
                const QString src = fromOutside ? folder : good;
                const QString dst = fromOutside ? good + "IN/" : folder;
                // A refused folder is never made here: the refusal comes
                // before anything is read or made.
                if (!refused || !fromOutside)
                    writeTree(src, files);
                // A copy needs its destination to exist, so it is made here, except when the
                // destination is the refused folder itself.
                if (!refused || fromOutside)
                    QVERIFY(QDir().mkpath(dst));
                // Read before the call, so that the check after a refusal shows whether anything
                // outside the tree was added, changed or removed.
                const Tree before = readTree(outside.path() + "/");
                Worker worker;
                QSignalSpy spy(&worker, &Worker::resultReady);
                const bool ok = copy ? Worker::copyFiles(src, dst, true, true)
                                     : worker.MoveFolder(src, dst, true, true);
                QCOMPARE(ok, !refused);
                if (!copy)
                    QCOMPARE(copyFlags(spy), (QList<int>{1, refused ? 3 : 2}));
                if (refused) {
                    QCOMPARE(readTree(outside.path() + "/"), before);
                    // With a refused destination the good source must still be complete, although
                    // removal was asked for.
                    if (!fromOutside)
                        QCOMPARE(readTree(src), files);
                } else {
                    // Only "f.txt" is checked, because a copy leaves out the subfolder that a move
                    // takes along.
                    QCOMPARE(TestSupport::readFile(dst + "f.txt"), QByteArray("f"));
                }
                QDir(good).removeRecursively();
                // An accepted folder is cleared for the next pass. A refused one was not made by
                // the test, so it is not deleted either.
                if (!refused)
                    QDir(folder).removeRecursively();
            }
        }
    }

    // Links in a tree are not followed: neither a link to a file nor one to
    // a folder outside the data tree brings what it names into the tree.
    void linksNotFollowed()
    {
        QTemporaryDir outside;
        writeTree(outside.path() + "/", {{"secret.txt", "secret"}, {"secrets/inner.txt", "inner"}});
        const QString src = m_root->file(QStringLiteral("S/"));
        writeTree(src, {{"plain.txt", "plain"}, {"sub/plain2.txt", "plain2"}});
        // Three links: to a file, to a folder, and one a level deeper, which only the move comes
        // across.
        QVERIFY(QFile::link(outside.path() + "/secret.txt", src + "file-link.txt"));
        QVERIFY(QFile::link(outside.path() + "/secrets", src + "folder-link"));
        QVERIFY(QFile::link(outside.path() + "/secret.txt", src + "sub/deep-link.txt"));

        const QString copied = m_root->file(QStringLiteral("COPY/"));
        QVERIFY(QDir().mkpath(copied));
        // The copy comes first and keeps its source, so the move below still finds all the files.
        QVERIFY(Worker::copyFiles(src, copied, false, true));
        QCOMPARE(readTree(copied), (Tree{{"plain.txt", "plain"}}));
        // readTree reads contents and would miss a link to a folder. This listing names every
        // entry, links with a missing target included, and so shows that no link was recreated.
        QCOMPARE(QDir(copied).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"plain.txt"});

        const QString moved = m_root->file(QStringLiteral("MOVED/"));
        Worker worker;
        QVERIFY(worker.MoveFolder(src, moved, true, true));
        QCOMPARE(readTree(moved), (Tree{{"plain.txt", "plain"}, {"sub/plain2.txt", "plain2"}}));
        QCOMPARE(QDir(moved).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 (QStringList{"plain.txt", "sub"}));
        QCOMPARE(QDir(moved + "sub").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{"plain2.txt"});
        // The links stay where they were, and what they name is untouched.
        QVERIFY(QFileInfo(src + "file-link.txt").isSymLink());
        QVERIFY(QFileInfo(src + "folder-link").isSymLink());
        QCOMPARE(readTree(outside.path() + "/"), (Tree{{"secret.txt", "secret"}, {"secrets/inner.txt", "inner"}}));
    }
};

// Makes a QCoreApplication without a GUI, which is enough for the event loop that the waits above
// run.
QTEST_GUILESS_MAIN(TestUpload)
#include "tst_upload.moc"
