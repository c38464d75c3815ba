/*
 * Tests Controller from the outside: requests go in by emitting its signals, work runs on its
 * worker thread, and results come back as signalHTTPStatus with a flag name and a number. The
 * tests use a local HTTP server and a fresh data root, and wait with the QTRY macros because
 * results are only delivered while the event loop runs. In the cases here a request reports 1
 * first, then 2 when it succeeds or 3 when the download is missing.
 */
#include "controller.h"
#include "globalsettings.h"
#include "loopbackhttp.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QtTest>

namespace {

// Threads that wrote log lines starting with a given text.
struct LogThreads
{
    // The members are static because a Qt message handler is a plain function without an object.
    // Hence only one LogThreads may exist at a time.
    static inline QMutex mutex;
    static inline QString prefix;
    static inline QList<QThread *> threads;
    static inline QtMessageHandler previous = nullptr;

    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        {
            // Any thread can log, so the list is guarded. The inner block releases the mutex
            // before the previous handler runs, which keeps its output outside the lock.
            QMutexLocker lock(&mutex);
            if (text.startsWith(prefix))
                threads << QThread::currentThread();
        }
        previous(type, context, text);
    }

    explicit LogThreads(const QString &start)
    {
        QMutexLocker lock(&mutex);
        prefix = start;
        threads.clear();
        // The new handler is active before previous is stored. A thread that logs in between waits
        // for the mutex held here, so it cannot call a null pointer.
        previous = qInstallMessageHandler(handler);
    }
    // Restores the earlier handler. In the test the object is declared before the controller and
    // so is destroyed after it, which keeps the handler in place while the worker shuts down.
    ~LogThreads() { qInstallMessageHandler(previous); }

    QList<QThread *> seen() const
    {
        QMutexLocker lock(&mutex);
        return threads;
    }
};

} // namespace

class TestController : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSupport::DataRoot> m_root;

private slots:
    void init()
    {
        GlobalSettings::reset();
        m_root = std::make_unique<TestSupport::DataRoot>();
    }

    // Runs after failed tests too, so the data root does not outlive its test.
    void cleanup() { m_root.reset(); }

    void workerThreadAndQueuedResults()
    {
        LoopbackHttp server;
        LoopbackHttp::Route route;
        route.body = "x";
        server.setRoute("/x.bin", route);
        LogThreads workLog(QStringLiteral("DOWNLOAD id thread"));

        Controller controller;
        QThread *worker = controller.workerThread();
        QVERIFY(worker != QThread::currentThread());
        QVERIFY(worker->isRunning());
        QCOMPARE(worker->priority(), QThread::LowestPriority);

        QList<QThread *> resultThreads;
        QStringList results;
        // A direct connection runs the lambda in the thread that emits. An automatic one would be
        // queued to the test's thread and would hide a signal sent from the worker.
        connect(&controller, &Controller::signalHTTPStatus, this,
                [&](const QString &name, int value) {
                    resultThreads << QThread::currentThread();
                    results << name + QLatin1Char('=') + QString::number(value);
                },
                Qt::DirectConnection);
        emit controller.signalurltodownload(server.baseUrl() + "/x.bin", QStringLiteral("DL/"), 0);
        QTRY_VERIFY(results.contains(QStringLiteral("m_FLAG_FichierTelecharge=2")));

        // The whole list is compared, so the matching line must be logged exactly once and by the
        // worker.
        QCOMPARE(workLog.seen(), QList<QThread *>{worker});
        for (QThread *t : resultThreads)
            QCOMPARE(t, QThread::currentThread());
    }

    void resultsInRequestOrder()
    {
        const QString a = m_root->file(QStringLiteral("A/"));
        const QString b = m_root->file(QStringLiteral("B/"));
        QVERIFY(TestSupport::writeFile(a + "f.txt", "f"));
        Controller controller;
        QSignalSpy spy(&controller, &Controller::signalHTTPStatus);
        // Both requests are sent before the event loop runs. The first moves the folder onto
        // itself and must leave f.txt there, or the second would have nothing to bring to B.
        emit controller.signalMoveFolder(a, a, true, true);
        emit controller.signalMoveFolder(a, b, true, true);
        QTRY_COMPARE(spy.size(), 4);
        for (const auto &args : spy)
            QCOMPARE(args.at(0).toString(), QStringLiteral("m_FLAG_Copy"));
        // The order 1, 2, 1, 2 shows that the second move starts after the first has ended;
        // overlapping moves would give 1, 1, 2, 2.
        QCOMPARE(spy.at(0).at(1).toInt(), 1);
        QCOMPARE(spy.at(1).at(1).toInt(), 2);
        QCOMPARE(spy.at(2).at(1).toInt(), 1);
        QCOMPARE(spy.at(3).at(1).toInt(), 2);
        QVERIFY(QFileInfo::exists(b + "f.txt"));
    }

    void destroyWithPendingTransferIsBounded()
    {
        LoopbackHttp server;
        LoopbackHttp::Route silent;
        silent.neverAnswer = true;
        server.setRoute("/never.bin", silent);

        // On the heap, so the test can destroy it at a chosen moment and time it while the server
        // is still there.
        auto *controller = new Controller;
        QStringList results;
        connect(controller, &Controller::signalHTTPStatus, this,
                [&](const QString &name, int value) { results << name + QString::number(value); });
        emit controller->signalurltodownload(server.baseUrl() + "/never.bin", QStringLiteral("DL/"), 0);
        // Waiting for the request to arrive makes sure that the download is really under way;
        // otherwise the delete could come before any transfer exists.
        QTRY_COMPARE(server.requests().size(), 1);
        QTRY_COMPARE(results, QStringList{QStringLiteral("m_FLAG_FichierTelecharge1")});

        QElapsedTimer clock;
        clock.start();
        delete controller;
        const qint64 ms = clock.elapsed();
        qInfo() << "Controller destroyed with a pending download in" << ms << "ms";
        QVERIFY(ms < Controller::ShutdownWaitMs);

        // The abandoned download leaves nothing behind and reports nothing (a quiet window).
        QTest::qWait(100);
        QCOMPARE(results.size(), 1);
        // Hidden entries are included so that a leftover temporary file with a leading dot would
        // show. A folder that was never created also gives an empty list.
        QCOMPARE(QDir(m_root->file(QStringLiteral("DL"))).entryList(QDir::AllEntries | QDir::Hidden
                                                                    | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void twoControllersKeepTheirResults()
    {
        LoopbackHttp server;
        LoopbackHttp::Route ok;
        ok.body = "ok";
        server.setRoute("/ok.bin", ok);

        Controller first;
        Controller second;
        QVERIFY(first.workerThread() != second.workerThread());
        QSignalSpy firstSpy(&first, &Controller::signalHTTPStatus);
        QSignalSpy secondSpy(&second, &Controller::signalHTTPStatus);
        emit first.signalurltodownload(server.baseUrl() + "/ok.bin", QStringLiteral("DL/"), 0);
        // No route is set for this address, so the second controller has to end with 3 while the
        // first ends with 2. A result that reached the wrong controller would show in the lists.
        emit second.signalurltodownload(server.baseUrl() + "/missing.bin", QStringLiteral("DL/"), 0);

        // Keeps only the download flag, so other status names do not disturb the comparison.
        const auto ends = [](const QSignalSpy &spy) {
            QList<int> out;
            for (const auto &args : spy)
                if (args.at(0).toString() == QLatin1String("m_FLAG_FichierTelecharge"))
                    out << args.at(1).toInt();
            return out;
        };
        // The extra parentheses are needed because the preprocessor would split the macro argument
        // at the comma inside the braces.
        QTRY_COMPARE(ends(firstSpy), (QList<int>{1, 2}));
        QTRY_COMPARE(ends(secondSpy), (QList<int>{1, 3}));
        QTest::qWait(50); // quiet window
        // QTRY_COMPARE stops at the first match, so the lists are compared again after the wait to
        // catch late or doubled results.
        QCOMPARE(ends(firstSpy), (QList<int>{1, 2}));
        QCOMPARE(ends(secondSpy), (QList<int>{1, 3}));
    }
};

QTEST_GUILESS_MAIN(TestController)
#include "tst_controller.moc"
