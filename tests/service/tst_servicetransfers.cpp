/*
 * Downloads from a local HTTP server with scripted routes and checks who is told about each end
 * and how soon a stalled transfer is given up. Each test builds a Box first, since it sets the
 * process-wide settings and environment before a Halvek or Controller is created. Halvek is asked
 * for a download on behalf of an owner and then polled for that owner's status: 0 when nothing was
 * asked, 1 while pending, 2 when done, 3 when failed. The stall test drives a Controller directly
 * and reads the same end codes from its signal.
 */
#include "controller.h"
#include "globalsettings.h"
#include "halvek.h"
#include "loopbackhttp.h"
#include "messagelog.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace TestSupport;

namespace {

using Owner = Halvek::TransferOwner;

// Member order matters: env is initialised from sysroot.path(), so sysroot has to be declared
// before it. Destruction runs the other way, which restores the environment before the directory
// goes.
struct Box
{
    Box()
        : env({{"KELVO_SYSROOT", sysroot.path()}})
    {
        GlobalSettings::reset();
        GlobalSettings::systemBoard = QStringLiteral("ubuntu");
        // No route is set for /missing, and the tests count on a download from it failing.
        http.setRoute("/good", LoopbackHttp::answer("package"));
        LoopbackHttp::Route slow;
        // 4000 bytes in pieces of 500 every 60 ms make eight pieces, or roughly half a second:
        // long enough for another request to be made while this one runs.
        slow.generatedSize = 4000;
        slow.trickleBytes = 500;
        slow.trickleIntervalMs = 60;
        http.setRoute("/slow", slow);
        LoopbackHttp::Route silent;
        silent.neverAnswer = true;
        http.setRoute("/silent", silent);
    }
    ~Box() { GlobalSettings::reset(); }
    QString url(const char *path) const { return http.baseUrl() + QLatin1String(path); }

    QTemporaryDir sysroot;
    DataRoot root{QStringLiteral("ubuntu")};
    EnvScope env;
    LoopbackHttp http;
    QuietMessages quiet;
};

// The download's end as its worker reports it, with the time it took.
struct Ended
{
    // 0 with -1 ms means that no end was seen before the timeout.
    int status = 0;
    qint64 ms = -1;
};

// Sends one request through the controller's signal and waits for its final status. Reports of 1
// or less are passed over as not final.
Ended downloadOnce(Controller &controller, const QString &url, int timeoutMs)
{
    // Attached before the request goes out, so that even an immediate report is recorded.
    QSignalSpy spy(&controller, &Controller::signalHTTPStatus);
    QElapsedTimer clock;
    clock.start();
    emit controller.signalurltodownload(url, QStringLiteral("DL/"), 2);
    Ended ended;
    waitFor(
        [&] {
            // The spy keeps each report since the start, so the whole list is scanned again on
            // each try.
            for (const QList<QVariant> &result : spy)
                if (result.at(0).toString() == QLatin1String("m_FLAG_FichierTelecharge") && result.at(1).toInt() > 1)
                    ended = {result.at(1).toInt(), clock.elapsed()};
            return ended.status != 0;
        },
        timeoutMs, 10);
    return ended;
}

} // namespace

class TestServiceTransfers : public QObject
{
    Q_OBJECT

private slots:
    void eachEndGoesToItsOwner_data();
    void eachEndGoesToItsOwner();
    void givenUpDownloadEndsNobodyElse();
    void stallTimes();
};

void TestServiceTransfers::eachEndGoesToItsOwner_data()
{
    QTest::addColumn<QString>("updatePath");
    QTest::addColumn<QString>("filePath");
    QTest::addColumn<int>("updateStatus");
    QTest::addColumn<int>("fileStatus");
    // The update's download runs first and the fetch waits behind it, and
    // the other way round; each sees its own end only.
    QTest::newRow("update done, fetch failed") << "/slow" << "/missing" << 2 << 3;
    QTest::newRow("fetch failed first, update done") << "/good" << "/missing" << 2 << 3;
    QTest::newRow("update failed, fetch done") << "/missing" << "/slow" << 3 << 2;
}

void TestServiceTransfers::eachEndGoesToItsOwner()
{
    QFETCH(QString, updatePath);
    QFETCH(QString, filePath);
    QFETCH(int, updateStatus);
    QFETCH(int, fileStatus);
    Box box;
    Halvek window;
    // Must repeat the row's tag word for word; with another text that row would quietly run in the
    // usual order.
    const bool fetchFirst = QTest::currentDataTag() == QLatin1String("fetch failed first, update done");

    if (fetchFirst)
        window.requestDownload(Owner::CommandFile, box.http.baseUrl() + filePath, QStringLiteral("F/"), 2);
    window.requestDownload(Owner::Update, box.http.baseUrl() + updatePath, QString(), 2);
    if (!fetchFirst)
        window.requestDownload(Owner::CommandFile, box.http.baseUrl() + filePath, QStringLiteral("F/"), 2);
    // Both read as pending right after the requests, including the one that still waits its turn.
    QCOMPARE(window.downloadStatus(Owner::Update), 1);
    QCOMPARE(window.downloadStatus(Owner::CommandFile), 1);
    // Nobody else's end is seen while the first one runs.
    QVERIFY(waitFor([&] {
        return window.downloadStatus(Owner::Update) != 1 && window.downloadStatus(Owner::CommandFile) != 1;
    }));
    QCOMPARE(window.downloadStatus(Owner::Update), updateStatus);
    QCOMPARE(window.downloadStatus(Owner::CommandFile), fileStatus);
    // An owner that asked for nothing stays at 0, whatever ends for the others.
    QCOMPARE(window.downloadStatus(Owner::SystemUpdate), 0);
}

// Gives up a download that never answers, then queues two more. If the cancelled one's end were
// credited to the next in line, CommandFile would read 3 here instead of 2.
void TestServiceTransfers::givenUpDownloadEndsNobodyElse()
{
    Box box;
    Halvek window;
    window.requestDownload(Owner::Update, box.url("/silent"), QString(), 2);
    window.countDownloadIdleTick(Owner::Update);
    window.abandonDownload(Owner::Update);
    // The owner sees the failure at once, without the event loop having to run.
    QCOMPARE(window.downloadStatus(Owner::Update), 3);
    // Asked after the given-up one: its end is the cancelled one's, not this.
    window.requestDownload(Owner::CommandFile, box.url("/slow"), QStringLiteral("F/"), 2);
    window.requestDownload(Owner::Update, box.url("/missing"), QString(), 2);
    QVERIFY(waitFor([&] { return window.downloadStatus(Owner::CommandFile) != 1; }));
    QCOMPARE(window.downloadStatus(Owner::CommandFile), 2);
    // The second Update request has set the status back to pending, so this 3 comes from /missing
    // and not from the abandoned download.
    QVERIFY(waitFor([&] { return window.downloadStatus(Owner::Update) != 1; }));
    QCOMPARE(window.downloadStatus(Owner::Update), 3);

    // Progress of a running download counts for its owner only.
    window.requestDownload(Owner::CommandFile, box.url("/slow"), QStringLiteral("F/"), 2);
    for (int i = 0; i < 5; ++i) {
        window.countDownloadIdleTick(Owner::CommandFile);
        window.countDownloadIdleTick(Owner::Update);
    }
    QVERIFY(waitFor([&] { return window.downloadStatus(Owner::CommandFile) == 2; }));
    // Five ticks plus this one would make 6, so a value of 2 or less shows that arriving data
    // restarted the count.
    QVERIFY(window.countDownloadIdleTick(Owner::CommandFile) <= 2);
    // Update had no running download, so its count goes on undisturbed: five ticks in the loop and
    // this one make 6. The tick before the abandoned download is no longer in it.
    QCOMPARE(window.countDownloadIdleTick(Owner::Update), 6);
}

void TestServiceTransfers::stallTimes()
{
    Box box;
    LoopbackHttp::Route stalls;
    // Some progress, then silence.
    stalls.generatedSize = 100000;
    // A piece every 200 ms stays within the 300 ms limit, so the transfer survives until the
    // server falls silent after 2000 bytes, or four pieces.
    stalls.trickleBytes = 500;
    stalls.trickleIntervalMs = 200;
    stalls.stopAfter = 2000;
    box.http.setRoute("/stalls", stalls);
    // Scaled down: a long wait for the first answer, a short one after,
    // far enough apart that a busy machine's delays cannot blur which one
    // ended a download.
    Controller controller(300, 8000);

    const Ended silent = downloadOnce(controller, box.url("/silent"), 30000);
    QCOMPARE(silent.status, 3);
    // Allows 500 ms of slack under the 8000 ms first-answer limit, yet lies far above what the 300
    // ms limit could produce.
    QVERIFY2(silent.ms >= 7500, qPrintable(QString::number(silent.ms)));
    const Ended stalled = downloadOnce(controller, box.url("/stalls"), 30000);
    // Checked before the time, because a download whose end was never seen keeps -1 ms and would
    // pass the next check.
    QCOMPARE(stalled.status, 3);
    QVERIFY2(stalled.ms < 6000, qPrintable(QString::number(stalled.ms)));
}

QTEST_MAIN(TestServiceTransfers)
#include "tst_servicetransfers.moc"
