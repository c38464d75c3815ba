#include "kelvoenv.h"

#include "browserstandin.h"
#include "cupsserver.h"
#include "kelvo.h"
#include "pythonserver.h"
#include "standins.h"
#include "threadcpu.h"
#include "ticketprinter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <memory>

using TestSupport::MessageLog;

namespace {

const QStringList kBrowserOptions{"--kiosk", "--disable-pinch", "--overscroll-history-navigation=0",
                                  "--auto-open-devtools-for-tabs", "--enable-features=OverlayScrollbar",
                                  "--remote-debugging-port=9222"};

QStringList browserOptions(bool incognito)
{
    QStringList options{"--kiosk", "--kiosk-printing"};
    if (incognito)
        options << "--incognito";
    return options + kBrowserOptions.mid(1);
}

QString twice(const QByteArray &data)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(data)))));
}

// The page list the endpoint stand-in serves: one page with `url` behind
// another kind of target.
bool servePage(const QString &file, const QString &url)
{
    const QJsonArray pages{QJsonObject{{"type", "background_page"}, {"url", "chrome-extension://x/bg.html"}},
                           QJsonObject{{"type", "page"}, {"url", url}}};
    // Written whole and renamed: the endpoint reads it at every request.
    const QString temporary = file + QStringLiteral(".new");
    return TestSupport::writeFile(temporary, QJsonDocument(pages).toJson(QJsonDocument::Compact))
           && ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(file).constData()) == 0;
}

// Every value the kiosk machine's state takes, sampled far more often than
// the machine steps.
class StateTrace : public QObject
{
public:
    explicit StateTrace(const Kelvo &kelvo)
        : m_kelvo(kelvo)
    {
        m_clock.start();
        sample();
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, &StateTrace::sample);
        m_timer.start();
    }
    QList<int> states() const { return m_states; }
    // When the machine first reached `state`, in ms since the trace began.
    qint64 reached(int state) const
    {
        const qsizetype i = m_states.indexOf(state);
        return i < 0 ? -1 : m_times.at(i);
    }

private:
    void sample()
    {
        if (m_states.isEmpty() || m_states.last() != m_kelvo.appsState()) {
            m_states << m_kelvo.appsState();
            m_times << m_clock.elapsed();
        }
    }
    const Kelvo &m_kelvo;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QList<int> m_states;
    QList<qint64> m_times;
};

QTimer *appsTimer(const Kelvo &kelvo)
{
    return kelvo.findChild<QTimer *>(QStringLiteral("timerApps"));
}

} // namespace

class TstKioskBrowser : public QObject
{
    Q_OBJECT

    // One print server for the whole run: the print-support module keeps
    // the server it first asked.
    std::unique_ptr<CupsServer> m_cups;

private slots:
    void initTestCase();
    void browserRun();
    void browserCommandPerPlatform_data();
    void browserCommandPerPlatform();
    void applicationCommand_data();
    void applicationCommand();
    void endpointMisbehaves_data();
    void endpointMisbehaves();
    void playerAddresses();
};

void TstKioskBrowser::initTestCase()
{
    m_cups = std::make_unique<CupsServer>();
    QString failure;
    QVERIFY2(m_cups->start({{QStringLiteral("Office")}, {QStringLiteral("ticket-sanei")}}, &failure), qPrintable(failure));
}

// The whole run on "ubuntu": argv, the state run, the poll, tickets and the
// exit address.
void TstKioskBrowser::browserRun()
{
    MessageLog log;
    KelvoEnv env(QStringLiteral("ubuntu"));
    StandIns standIns;
    BrowserStandIn browser;
    CupsServer &cups = *m_cups;
    const int jobsBefore = int(cups.jobs().size());
    QTemporaryDir pagesDir;
    const QString pages = pagesDir.filePath(QStringLiteral("pages.json"));
    const QString app = QStringLiteral("http://127.0.0.1:8/app.html?a=1&b=$(touch /tmp/p)'\"`id`");
    QVERIFY(servePage(pages, app));
    PythonServer endpoint(QStringLiteral("devtools_endpoint.py"),
                          {QStringLiteral("--port"), QStringLiteral("9222"), QStringLiteral("--pages"), pages});
    QVERIFY(endpoint.port() == 9222);

    Kelvo kelvo;
    QSignalSpy exits(&kelvo, &Kelvo::signalExitTablette);
    QSignalSpy printed(kelvo.ticketPrinter(), &TicketPrinter::printed);
    QVERIFY(!kelvo.checkIfApp(QStringLiteral("http://127.0.0.1:8/app.html?a=1&b=$(touch /tmp/p)'\"`id`|#SITEWEBAPP#")));
    StateTrace trace(kelvo);
    kelvo.slotStopExecuteMouse();

    // The command as logged, and the browser's argv: the address is one
    // argument, "&", quotes, backquotes and "$()" as they are.
    QCOMPARE(kelvo.urlApps(), QStringLiteral("chromium ") + browserOptions(false).join(' ') + ' ' + app);
    QTRY_COMPARE_WITH_TIMEOUT(browser.starts().size(), 1, 8000);
    QCOMPARE(browser.starts().first(), QStringList{"chromium"} + browserOptions(false) + QStringList{app});
    QCOMPARE(standIns.calls(QStringLiteral("sudo")), (QList<QStringList>{{"sudo", "killall", "chromium"}}));

    // 0, 1, 2 (browser after 5 s), 3, 4 (connected after 5 s more), then
    // 5 and 6 in turn.
    QVERIFY(endpoint.waitRecords(5, 25000));
    const QList<int> states = trace.states();
    QVERIFY2(states.size() >= 9 && states.mid(0, 9) == (QList<int>{0, 1, 2, 3, 4, 5, 6, 5, 6}),
             qPrintable(QString::number(states.size())));
    QVERIFY2(trace.reached(3) >= 4900 && trace.reached(3) < 20000, qPrintable(QString::number(trace.reached(3))));
    QVERIFY2(trace.reached(5) >= 9800 && trace.reached(5) < 30000, qPrintable(QString::number(trace.reached(5))));
    // It goes on polling (the rate is the benchmark's business).
    const qsizetype polls = endpoint.records().size();
    QVERIFY(endpoint.waitRecords(int(polls) + 3, 5000));
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/p")));
    QCOMPARE(printed.size(), 0);

    // A ticket address prints once, however often it is reported.
    QVERIFY(servePage(pages, app + QStringLiteral("&ticket=") + twice(R"({"number":"42","waiting":"5","name":"Caisse"})")));
    QVERIFY(printed.wait(10000));
    // Quiet window: no second print.
    QTest::qWait(1000);
    QCOMPARE(printed.size(), 1);
    QCOMPARE(MessageLog::count(QStringLiteral("Number: 42")), 1);

    // Both markers: the ticket, not the image.
    QVERIFY(servePage(pages, app + QStringLiteral("&image=") + twice("AAAA") + QStringLiteral("&ticket=")
                                 + twice(R"({"number":"43"})")));
    QVERIFY(printed.wait(10000));
    QVERIFY(cups.waitJobs(jobsBefore + 2));
    for (int job : cups.jobs().mid(jobsBefore))
        QVERIFY(cups.jobControl(job).contains("w576h240"));
    QCOMPARE(printed.size(), 2);

    // The exit address: one termination, one signal, the machine resting at 1.
    QVERIFY(servePage(pages, QStringLiteral("http://127.0.0.1:8/exitTablette")));
    QVERIFY(exits.wait(5000));
    QTRY_COMPARE(browser.terminations(), 1);
    // Quiet window: no second exit or termination.
    QTest::qWait(500);
    QCOMPARE(exits.size(), 1);
    QCOMPARE(browser.terminations(), 1);
    QVERIFY(!appsTimer(kelvo)->isActive());
    QCOMPARE(kelvo.appsState(), 1);
    QTRY_COMPARE(MessageLog::count(QStringLiteral("Ne pas redémarrer l'Apps")), 1);

    // The next request starts again from 0.
    StateTrace again(kelvo);
    kelvo.slotStopExecuteMouse();
    QVERIFY(appsTimer(kelvo)->isActive());
    QTRY_VERIFY(again.states().contains(2));
    QCOMPARE(again.states().mid(0, 4), (QList<int>{1, 0, 1, 2}));
    kelvo.slotStartExecuteMouse();
    QVERIFY(!appsTimer(kelvo)->isActive());
    QCOMPARE(kelvo.appsState(), 0);
    QVERIFY(kelvo.mouseWatchOn());
}

void TstKioskBrowser::browserCommandPerPlatform_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("chrome");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("program"); // empty: no browser
    QTest::addColumn<bool>("incognito");

    const QString page = QStringLiteral("https://site.test/a?x=1&y=2#SITEWEBAPP#");
    QTest::newRow("ubuntu") << "ubuntu" << false << page << "chromium" << false;
    QTest::newRow("ubuntu-20.04") << "ubuntu-20.04" << false << page << "chromium" << false;
    QTest::newRow("raspberry4") << "raspberry4" << false << page << "chromium" << true;
    QTest::newRow("windows with chrome") << "windows" << true << page << "chrome.exe" << false;
    QTest::newRow("windows without chrome") << "windows" << false << page << "" << false;
    QTest::newRow("raspberry5") << "raspberry5" << false << page << "" << false;
    QTest::newRow("radio") << "ubuntu" << false << "https://radio.test/#RADIO##SITEWEBAPP#" << "" << false;
}

void TstKioskBrowser::browserCommandPerPlatform()
{
    MessageLog log;
    QFETCH(QString, platform);
    QFETCH(bool, chrome);
    QFETCH(QString, url);
    QFETCH(QString, program);
    QFETCH(bool, incognito);

    KelvoEnv env(platform);
    StandIns standIns;
    BrowserStandIn browser;
    const QString chromePath = env.root.path() + QStringLiteral("/Program Files/Google/Chrome/Application/chrome.exe");
    if (chrome)
        QVERIFY(BrowserStandIn::installAt(chromePath));
    Kelvo kelvo;
    kelvo.checkIfApp(url);
    kelvo.slotStartExecuteMouse();
    QVERIFY(kelvo.mouseWatchOn());
    kelvo.slotStopExecuteMouse();

    if (program.isEmpty()) {
        QVERIFY(!kelvo.mouseWatchOn());
        QVERIFY(!appsTimer(kelvo)->isActive());
        QVERIFY(kelvo.urlApps().isEmpty());
        return;
    }
    const QString address = QString(url).remove(QStringLiteral("#SITEWEBAPP#"));
    QCOMPARE(kelvo.urlAppsOrigine(), address);
    const QString shown = chrome ? '"' + chromePath + '"' : program;
    QCOMPARE(kelvo.urlApps(), shown + ' ' + browserOptions(incognito).join(' ') + ' ' + address);
    QVERIFY(appsTimer(kelvo)->isActive());
    QVERIFY(kelvo.mouseWatchOn());

    // What state 2 starts: the program itself, the address one argument.
    appsTimer(kelvo)->stop();
    QVERIFY(kelvo.startExecute(kelvo.appsProgram(), kelvo.appsArguments()));
    QTRY_COMPARE(browser.starts().size(), 1);
    QCOMPARE(browser.starts().first(), QStringList{program} + browserOptions(incognito) + QStringList{address});
    kelvo.slotStartExecuteMouse();
    QTRY_COMPARE(browser.terminations(), 1);
}

void TstKioskBrowser::applicationCommand_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("runs");

    // Ended commands start again where no browser runs.
    QTest::newRow("raspberry3") << "raspberry3" << 2;
    QTest::newRow("ubuntu") << "ubuntu" << 1;
}

void TstKioskBrowser::applicationCommand()
{
    MessageLog log;
    QFETCH(QString, platform);
    QFETCH(int, runs);
    KelvoEnv env(platform);
    StandIns standIns;
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("runs"));
    Kelvo kelvo;
    StateTrace trace(kelvo);
    // The server's own command line: a shell command, run as such.
    // It runs a while, as applications do: its end comes after the machine
    // has stopped.
    const QString command = QStringLiteral("echo run >> '") + out + QStringLiteral("'; echo done; sleep 1");
    QVERIFY(kelvo.checkIfApp(QStringLiteral("#EXECUTE#") + command));
    QCOMPARE(kelvo.urlApps(), command);
    QVERIFY(appsTimer(kelvo)->isActive());

    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::readFile(out).count('\n'), 1, 8000);
    // Without the debugging port the machine stops after the start.
    QTRY_VERIFY(trace.states().contains(100));
    QTRY_COMPARE(MessageLog::count(QStringLiteral("Execute= done")), 1);
    if (runs == 2) {
        QTRY_COMPARE_WITH_TIMEOUT(TestSupport::readFile(out).count('\n'), 2, 8000);
        QCOMPARE(MessageLog::count(QStringLiteral("Redémarrer l'Apps")), 1);
    } else {
        QTRY_VERIFY(!appsTimer(kelvo)->isActive());
        // Quiet window past the restart delay: the command does not run again.
        QTest::qWait(6000);
        QCOMPARE(TestSupport::readFile(out).count('\n'), 1);
        QCOMPARE(MessageLog::count(QStringLiteral("Ne pas redémarrer l'Apps")), 1);
    }

    // The same command again while it is the last one started: left alone.
    QVERIFY(kelvo.checkIfApp(QStringLiteral("#EXECUTE#") + command));
    QVERIFY(!appsTimer(kelvo)->isActive());
    QVERIFY(standIns.calls(QStringLiteral("sudo")).size() <= runs);
}

void TstKioskBrowser::endpointMisbehaves_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("closing after each reply") << "close";
    QTest::newRow("100 MB") << "huge";
    QTest::newRow("split") << "split";
}

// The machine keeps polling, connecting again where it must, and the GUI
// thread never waits for the endpoint.
void TstKioskBrowser::endpointMisbehaves()
{
    MessageLog log;
    QFETCH(QString, mode);
    KelvoEnv env(QStringLiteral("ubuntu"));
    StandIns standIns;
    BrowserStandIn browser;
    PythonServer endpoint(QStringLiteral("devtools_endpoint.py"),
                          {QStringLiteral("--port"), QStringLiteral("9222"), QStringLiteral("--mode"), mode});
    QVERIFY(endpoint.port() == 9222);
    Kelvo kelvo;
    kelvo.checkIfApp(QStringLiteral("http://127.0.0.1:8/app.html"));
    kelvo.slotStopExecuteMouse();

    // The longest gap between two turns of the event loop, less the time
    // spent waiting for a core.
    TestSupport::HeldEventLoop held(2);
    held.start();

    QVERIFY(endpoint.waitRecords(4, 20000));
    held.stop();
    QVERIFY2(held.longestMs() < 2000, qPrintable(QString::number(held.longestMs())));
    const QList<QJsonObject> records = endpoint.records();
    QCOMPARE(records.first().value(QStringLiteral("line")).toString(), QStringLiteral("GET /json/list HTTP/1.1"));
    if (mode == QLatin1String("huge"))
        QVERIFY(MessageLog::count(QStringLiteral("trop longue")) >= 1);
    else
        QTRY_COMPARE(MessageLog::count(QStringLiteral("Active chromium URL: http://127.0.0.1/app.html")), 1);
    QVERIFY(appsTimer(kelvo)->isActive());
    QCOMPARE(browser.starts().size(), 1);
}

// Addresses the player's own web page reports go through the same markers.
void TstKioskBrowser::playerAddresses()
{
    MessageLog log;
    KelvoEnv env(QStringLiteral("ubuntu"));
    CupsServer &cups = *m_cups;
    const int before = int(cups.jobs().size());
    Kelvo kelvo;
    QSignalSpy printed(kelvo.ticketPrinter(), &TicketPrinter::printed);

    kelvo.slotUrlTactile(QStringLiteral("http://x/?image=") + twice("AAAA") + QStringLiteral("&ticket=")
                         + twice(R"({"number":"7"})"));
    QVERIFY(printed.wait(10000));
    QVERIFY(cups.waitJobs(before + 1));
    QVERIFY(cups.jobControl(cups.jobs().last()).contains("w576h240"));

    kelvo.slotUrlTactile(QStringLiteral("http://x/?ticket=") + twice("[1,2,3]"));
    kelvo.slotUrlTactile(QStringLiteral("http://x/?ticket=%zz"));
    QCOMPARE(MessageLog::count(QStringLiteral("Failed to parse JSON.")), 2);

    kelvo.slotUrlTactile(QStringLiteral("http://x/?image=") + twice("garbage"));
    QVERIFY(printed.wait(10000));
    QVERIFY(cups.waitJobs(before + 2));
    QCOMPARE(cups.jobs().size(), before + 2);
    QVERIFY(cups.jobControl(cups.jobs().last()).contains("w576h480"));
    QCOMPARE(printed.size(), 2);
}

QTEST_MAIN(TstKioskBrowser)
#include "tst_kioskbrowser.moc"
