/*
 * Feeds the ticket widget with JSON files and checks what it then offers for display. A test
 * writes tickets into a temporary folder, hands that folder to setJsonpath(), which starts the
 * poll, and lets the event loop run until readyChanged reports a read; then it compares the
 * widget's properties. The folder and the global board name are set afresh before a test runs.
 * Expected money texts come from one helper, so the markup of an amount is spelled out in a single
 * place.
 */
#include "api_cadrel.h"
#include "globalsettings.h"
#include "messagelog.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The ticket widget reading ticket files that the test writes as the till would.
class TestTicket : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // Ends with a slash: file() appends bare names to it, and the tests pass the same text to the
    // widget as its path.
    QString folder() const { return m_dir->path() + QLatin1Char('/'); }
    QString file(const QString &name) const { return folder() + name; }

    // Wraps the parts as Body > Entity > Header, Lines and Total. The maps are passed as they are,
    // so a test leaves a key out to try a ticket without it.
    static QByteArray ticket(const QJsonObject &header, const QJsonObject &total,
                             const QJsonArray &lines = {})
    {
        const QJsonObject entity{{"Header", header}, {"Lines", lines}, {"Total", total},
                                 {"QrCodeTicket", QJsonObject{{"URLQrCodeTicket", "https://x.invalid/q"}}}};
        return QJsonDocument(QJsonObject{{"Body", QJsonObject{{"Entity", entity}}}}).toJson();
    }

    // The rich text expected for an amount: "12", "50", "€" gives a large 12 followed by a smaller
    // ",50 €". Nothing is escaped here, so a test on markup must pass text that is already
    // escaped.
    static QString amount(const QString &units, const QString &cents, const QString &symbol)
    {
        return "<html><div style='font-size: 25px;'>" + units + "</div><span style='font-size: 15px;'>,"
            + cents + " " + symbol + "</div></html>";
    }

    std::unique_ptr<API_CADREL> widget(const QString &mode = QString())
    {
        auto w = std::make_unique<API_CADREL>();
        w->setTicketMode(mode);
        return w;
    }

    // Starts the poll and waits for the first ticket read (or `ms`).
    static bool readOne(API_CADREL &w, const QString &path, int ms = 3000)
    {
        // The spy has to exist before the path is set. Its wait() only counts signals that arrive
        // while it runs the event loop, so this also relies on the read happening from the poll
        // and not inside setJsonpath().
        QSignalSpy ready(&w, &API_CADREL::readyChanged);
        w.setJsonpath(path);
        return ready.wait(ms);
    }

private slots:
    // Runs before each data row as well, so a row never sees the files of the one before. The
    // board name is global and outlives a test; without the reset, the value set by
    // windowsLogoUrl() would leak into later tests.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        GlobalSettings::systemBoard = QStringLiteral("ubuntu");
    }
    // Destroying the QTemporaryDir removes the folder with whatever is left in it. The widgets are
    // locals of the tests, so they are gone by then.
    void cleanup() { m_dir.reset(); }

    void newestOfThreeShownAllDeleted()
    {
        const QJsonObject total{{"TotalTTCDev", "10,00"}};
        QVERIFY(TestSupport::writeFile(file("a.json"), ticket({{"LogoPath", "/l/a.png"}}, total)));
        QVERIFY(TestSupport::writeFile(file("B.json"), ticket({{"LogoPath", "/l/b.png"}}, total)));
        // Written last and also last by name, whether or not case counts. Only this ticket has a
        // customer and lines, so the values compared below cannot come from the other two.
        QVERIFY(TestSupport::writeFile(file("c.json"),
                                       ticket({{"LogoPath", "/l/c.png"}, {"CustomerId", "42"}}, total,
                                              QJsonArray{QJsonObject{{"ItemQty", "2"}, {"ItemLabel", "Pain"}},
                                                         QJsonObject{{"ItemQty", "1"}, {"ItemLabel", "<b>Lait</b>"}}})));
        QVERIFY(TestSupport::writeFile(file("notes.txt"), "kept"));
        auto w = widget();
        QVERIFY(readOne(*w, folder()));
        QVERIFY(w->ready());
        QCOMPARE(w->pathLogo(), QStringLiteral("file:///l/c.png"));
        QCOMPARE(w->cutomerId(), QStringLiteral("42"));
        QCOMPARE(w->articles(), QStringLiteral("2 x Pain\n1 x <b>Lait</b>\n"));
        // The signal may come before the files are deleted, so the folder is listed again until no
        // ticket is left, for 2 s at most. The older two must go too, although they were never
        // shown.
        QVERIFY(QTest::qWaitFor([&] { return QDir(folder()).entryList({"*.json"}).isEmpty(); }, 2000));
        QVERIFY(QFile::exists(file("notes.txt")));
    }

    void noUsableFolderNoPoll_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("NULL") << "NULL";
        QTest::newRow("empty") << "";
    }
    void noUsableFolderNoPoll()
    {
        QFETCH(QString, path);
        auto w = widget();
        w->setJsonpath(path);
        QVERIFY(!w->polling());
    }

    // The mode decides which field makes a ticket ready: the customer for 53914_SWNLDJ, where a
    // logo alone is not enough, and the logo when no mode is set. With another mode such as
    // 12345_X a logo does not help.
    void readyRule_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("customer");
        QTest::addColumn<QString>("logo");
        QTest::addColumn<bool>("ready");
        QTest::newRow("club mode, customer") << "53914_SWNLDJ" << "C1" << "" << true;
        QTest::newRow("club mode, logo only") << "53914_SWNLDJ" << "" << "/logo.png" << false;
        QTest::newRow("no mode, logo") << "" << "" << "/logo.png" << true;
        QTest::newRow("no mode, customer only") << "" << "C1" << "" << false;
        QTest::newRow("other mode, logo") << "12345_X" << "" << "/logo.png" << false;
    }
    void readyRule()
    {
        QFETCH(QString, mode);
        QFETCH(QString, customer);
        QFETCH(QString, logo);
        QFETCH(bool, ready);
        QVERIFY(TestSupport::writeFile(file("t.json"),
                                       ticket({{"CustomerId", customer}, {"LogoPath", logo}},
                                              {{"TotalTTCDev", "1"}})));
        auto w = widget(mode);
        // Must succeed for the rows that expect false too: readyChanged tells that a ticket was
        // read, not that ready() became true.
        QVERIFY(readOne(*w, folder()));
        QCOMPARE(w->ready(), ready);
    }

    void amounts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("expected");
        QTest::newRow("comma") << "12,50" << "EUR" << amount("12", "50", "€");
        // Cents are taken as written, without padding: "12.5" shows ",5" and not ",50". Only a
        // text without a separator gets "00".
        QTest::newRow("point") << "12.5" << "" << amount("12", "5", "€");
        QTest::newRow("no separator") << "75" << "EUR" << amount("75", "00", "€");
        // More than one comma leaves units and cents both empty, while the currency still shows.
        QTest::newRow("two commas") << "1,2,3" << "EUR" << amount("", "", "€");
        // A comma is looked for before a point, so the point stays in the units as a thousands
        // mark.
        QTest::newRow("comma before point") << "1.000,50" << "EUR" << amount("1.000", "50", "€");
        QTest::newRow("other currency") << "3,00" << "CHF" << amount("3", "00", "CHF");
        // Split at the comma first, then escaped: the units and the currency both come out as
        // harmless text entities.
        QTest::newRow("markup") << "<img src=x>,1" << "<b>" << amount("&lt;img src=x&gt;", "1", "&lt;b&gt;");
    }
    void amounts()
    {
        QFETCH(QString, text);
        QFETCH(QString, currency);
        QFETCH(QString, expected);
        QCOMPARE(API_CADREL::formatAmount(text, currency), expected);
    }

    void totalsWithSavings_data()
    {
        QTest::addColumn<QJsonObject>("header");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("titreEconomics");
        QTest::addColumn<QString>("titreTotalClub");
        QTest::addColumn<bool>("savingsShown");
        // The line of 40 hyphens that stands in place of the savings title when there is no card.
        const QString dashes(40, QLatin1Char('-'));
        QTest::newRow("card: titled") << QJsonObject{{"CardNumber", "99"}, {"Devise", "EUR"}} << ""
                                      << "Mes économies grâce au Club" << "Total Prix Club" << true;
        // This customer number brings out the savings without any CardNumber, under a title of its
        // own.
        QTest::newRow("demo customer") << QJsonObject{{"CustomerId", "FR001000000000001"}, {"Devise", "EUR"}}
                                       << "" << "Grâce au Club, j’aurais pu économiser" << "Total Prix Club" << true;
        QTest::newRow("no card") << QJsonObject{{"Devise", "EUR"}} << "" << dashes << "Total à payer" << false;
        // Compared with the row above, the mode changes only the title of the club total.
        QTest::newRow("no card, club mode") << QJsonObject{{"Devise", "EUR"}} << "53914_SWNLDJ" << dashes
                                            << "Total Prix Public" << false;
    }
    void totalsWithSavings()
    {
        QFETCH(QJsonObject, header);
        QFETCH(QString, mode);
        QFETCH(QString, titreEconomics);
        QFETCH(QString, titreTotalClub);
        QFETCH(bool, savingsShown);
        // TotalTTCDev is the price after savings. The public total is worked out from both: 10,00
        // + 2,50 = 12,50, while the club total stays 10,00.
        QVERIFY(TestSupport::writeFile(file("t.json"),
                                       ticket(header, {{"Economics", "2,50"}, {"TotalTTCDev", "10,00"}})));
        auto w = widget(mode);
        QVERIFY(readOne(*w, folder()));
        QCOMPARE(w->titreTotal(), QStringLiteral("Total Prix Public"));
        QCOMPARE(w->total(), amount("12", "50", "€"));
        QCOMPARE(w->totalClub(), amount("10", "00", "€"));
        QCOMPARE(w->titreEconomics(), titreEconomics);
        QCOMPARE(w->titreTotalClub(), titreTotalClub);
        // The ticket holds savings in all rows; without a card the amount must stay empty even so.
        QCOMPARE(w->economics(), savingsShown ? amount("2", "50", "€") : QString());
    }

    // A total of "0" and a null total differ: the first leaves the amounts as they were, the
    // second clears them. The texts set by hand make an untouched value recognisable.
    void zeroTotalKeepsOldAmounts()
    {
        auto w = widget();
        w->setTotal(QStringLiteral("old total"));
        w->setTotalClub(QStringLiteral("old club"));
        QVERIFY(TestSupport::writeFile(file("t.json"), ticket({{"LogoPath", "/l.png"}}, {{"TotalTTCDev", "0"}})));
        QVERIFY(readOne(*w, folder()));
        QCOMPARE(w->total(), QStringLiteral("old total"));
        QCOMPARE(w->totalClub(), QStringLiteral("old club"));

        QVERIFY(TestSupport::writeFile(file("u.json"), ticket({{"LogoPath", "/l.png"}},
                                                              {{"TotalTTCDev", QJsonValue::Null}})));
        // Created after the file is written, yet nothing can be missed: no event loop runs in
        // between, so the poll cannot have read u.json yet.
        QSignalSpy ready(w.get(), &API_CADREL::readyChanged);
        QVERIFY(ready.wait(3000));
        QCOMPARE(w->total(), QString());
        QCOMPARE(w->totalClub(), QString());
    }

    // The till writes in two goes: the half-written ticket is read again
    // until it is whole.
    void halfWrittenTicketWaitedFor()
    {
        const QByteArray whole = ticket({{"LogoPath", "/l.png"}}, {{"TotalTTCDev", "4"}});
        // Half of the text leaves its objects unclosed, so it cannot parse as JSON.
        QVERIFY(TestSupport::writeFile(file("t.json"), whole.left(whole.size() / 2)));
        auto w = widget();
        QSignalSpy ready(w.get(), &API_CADREL::readyChanged);
        TestSupport::MessageLog log;
        w->setJsonpath(folder());
        // Read, refused, and read again.
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("Recept Post Json:")) >= 2, 30000);
        // Two reads have happened and the ticket is still there. A ticket that stays broken is
        // deleted after about 3 s (see unreadableTickets()), so the retries must come faster than
        // that.
        QVERIFY(QFile::exists(file("t.json")));
        QCOMPARE(ready.count(), 0);
        QVERIFY(TestSupport::writeFile(file("t.json"), whole));
        QVERIFY(ready.wait(10000));
        QVERIFY(w->ready());
        QCOMPARE(w->totalClub(), amount("4", "00", "€"));
    }

    // The limit also tells the two kinds apart: rows above 2000 ms must be given their time to
    // become whole, the other must go at once.
    void unreadableTickets_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("deletedWithinMs");
        QTest::newRow("invalid JSON") << QByteArray("{\"Body\": [1, 2") << 5000;
        // Valid JSON, but not an object: handled like a half-written ticket.
        QTest::newRow("JSON array") << QByteArray("[1]") << 5000;
        // 5,242,880 spaces. The 1.5 s limit is shorter than the waiting time of the other rows, so
        // the size alone must condemn the file.
        QTest::newRow("5 MiB") << QByteArray(5 * 1024 * 1024, ' ') << 1500;
    }
    void unreadableTickets()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, deletedWithinMs);
        QVERIFY(TestSupport::writeFile(file("bad.json"), content));
        auto w = widget();
        QSignalSpy ready(w.get(), &API_CADREL::readyChanged);
        QSignalSpy articles(w.get(), &API_CADREL::articlesChanged);
        // Started before the path is set, so the time measured covers the whole wait. The lower
        // bound of 2900 ms leaves a little play below 3 s for timers.
        QElapsedTimer clock;
        clock.start();
        w->setJsonpath(folder());
        QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(file("bad.json")); }, deletedWithinMs));
        if (deletedWithinMs > 2000)
            QVERIFY2(clock.elapsed() >= 2900, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(ready.count(), 0);
        QCOMPARE(articles.count(), 0);

        // The poll goes on with the next ticket.
        QVERIFY(TestSupport::writeFile(file("next.json"), ticket({{"LogoPath", "/l.png"}}, {})));
        QVERIFY(ready.wait(3000));
    }

    // The folder matches *.json and sorts after a.json, so a listing that took folders in could
    // choose it as the newest ticket. The real ticket must be read and deleted, and the folder
    // left alone.
    void folderNamedLikeATicket()
    {
        QVERIFY(QDir().mkpath(file("z.json")));
        QVERIFY(TestSupport::writeFile(file("a.json"), ticket({{"LogoPath", "/l.png"}}, {})));
        auto w = widget();
        QVERIFY(readOne(*w, folder()));
        QVERIFY(QTest::qWaitFor([&] { return !QFile::exists(file("a.json")); }, 2000));
        QVERIFY(QFileInfo(file("z.json")).isDir());
    }

    // Each GuideStart() call does one step: step 0 lists the folder and, on finding a ticket,
    // moves to step 1, which reads it. A file gone in between sends the poll back to step 0
    // without a signal, and an empty folder keeps it there.
    void vanishedTicketListedAgain()
    {
        QVERIFY(TestSupport::writeFile(file("a.json"), ticket({{"LogoPath", "/l.png"}}, {})));
        auto w = widget();
        QSignalSpy ready(w.get(), &API_CADREL::readyChanged);
        w->setJsonpath(folder());
        // Steps driven by hand: no event loop runs, so the timer does not.
        w->GuideStart();
        QCOMPARE(w->pollStep(), 1);
        QVERIFY(QFile::remove(file("a.json")));
        w->GuideStart();
        QCOMPARE(w->pollStep(), 0);
        QCOMPARE(ready.count(), 0);
        w->GuideStart();
        QCOMPARE(w->pollStep(), 0);
        // A new ticket is found by the next listing.
        QVERIFY(TestSupport::writeFile(file("b.json"), ticket({{"LogoPath", "/l.png"}}, {})));
        // From here the event loop runs, so the widget's own timer takes over the steps.
        QVERIFY(ready.wait(2000));
    }

    void languageIsAPlainName_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("refused");
        QTest::newRow("plain") << "ENG" << false;
        QTest::newRow("parent") << "../x" << true;
        // The percent-encoded form of the row above; it has to be refused as well, in case the
        // name is decoded later as part of a URL.
        QTest::newRow("encoded parent") << "%2e%2e%2fx" << true;
        QTest::newRow("absolute") << "/etc/x" << true;
        QTest::newRow("sub-folder") << "a/b" << true;
        QTest::newRow("CR LF") << "a\r\nb" << true;
    }
    void languageIsAPlainName()
    {
        QFETCH(QString, language);
        QFETCH(bool, refused);
        QVERIFY(TestSupport::writeFile(file("t.json"),
                                       ticket({{"Language", language}, {"LogoPath", "/l.png"}}, {})));
        auto w = widget();
        // Must be in place before the read: with no translation file to load, the widget's log
        // line is the only visible difference between an accepted and a refused language.
        TestSupport::MessageLog log;
        QVERIFY(readOne(*w, folder()));
        const QStringList all = log.all();
        const bool loaded = std::any_of(all.begin(), all.end(), [](const QString &line) {
            return line.startsWith(QStringLiteral("API_CADREL->Language:"));
        });
        QCOMPARE(loaded, !refused);
        // Titles stay untranslated either way (no such file).
        QCOMPARE(w->titreTotal(), QStringLiteral("Total Prix Public"));
    }

    // Only a number reaches the amounts, but the currency is any text.
    void markupFromTheTillIsEscaped()
    {
        QVERIFY(TestSupport::writeFile(
            file("t.json"),
            ticket({{"LogoPath", "/l.png"}, {"Devise", "<img src=http://x.invalid/a>"}}, {{"TotalTTCDev", "4,5"}})));
        auto w = widget();
        QVERIFY(readOne(*w, folder()));
        QCOMPARE(w->totalClub(), amount("4", "5", "&lt;img src=http://x.invalid/a&gt;"));
    }

    void windowsLogoUrl()
    {
        GlobalSettings::systemBoard = QStringLiteral("windows");
        QVERIFY(TestSupport::writeFile(file("t.json"), ticket({{"LogoPath", "C:/logo.png"}}, {})));
        auto w = widget();
        QVERIFY(readOne(*w, folder()));
        QCOMPARE(w->pathLogo(), QStringLiteral("file:///C:/logo.png"));
    }
};

// Supplies main() with an application object, which the poll's timer and the waits need. The moc
// output is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestTicket)
#include "tst_ticket.moc"
