/*
 * Exercises the news side of the player engine: file names made from addresses, text clean-up,
 * sorting, parsing and rewriting, then whole download passes against servers on the local machine.
 * The pure functions are checked with tables of inputs and expected outputs. The pass tests hand a
 * playlist to setRssFeeds, wait until rssState says the pass timer has stopped, then compare the
 * RSS cache directory, the addresses given to the screens and the requests the server recorded.
 * Results of a pass may be read only after that wait, because the work goes on in the event loop
 * after setRssFeeds returns.
 */
#include "engineenv.h"
#include "feedserver.h"
#include "messagelog.h"
#include "zelmar.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>
#include <QtTest>

using TestSupport::MessageLog;

namespace {

// Follows the engine's five-field order: title, description, publication date, picture address,
// and a last field that rssXml does not write out. Only the fields that sorting needs are filled;
// the others stay empty but must be present, since the fields are found by position.
Zelmar::RssItem item(const QString &title, const QString &date, const QString &picture = QString())
{
    return {title, QString(), date, picture, QString()};
}

QStringList titles(const Zelmar::RssItems &items)
{
    QStringList result;
    // value(0) gives an empty string for an item without fields, so a malformed item shows up as a
    // failed comparison rather than an out-of-range access.
    for (const auto &i : items)
        result << i.value(0);
    return result;
}

QByteArray png(QRgb colour) { return TestSupport::png(QSize(8, 8), colour); }

// Each inner list is title, date and an optional picture address. Texts go in as they are, without
// escaping, so a caller must pass text that is already valid inside XML.
QByteArray feed(const QList<QStringList> &items, const QString &channelImage = QString())
{
    // The channel has a title of its own, "t", placed before the items. It must never turn up
    // among the news titles, which the comparisons of rewritten files would reveal.
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>t</title>";
    if (!channelImage.isEmpty())
        out += "<image><title>logo</title><url>" + channelImage.toUtf8() + "</url></image>";
    for (const QStringList &i : items) {
        out += "<item><title>" + i.value(0).toUtf8() + "</title><pubDate>" + i.value(1).toUtf8() + "</pubDate>";
        // A missing or empty third entry leaves the enclosure element out altogether. The pass
        // tests count on this for items without a picture, which the engine then points at the RSS
        // directory itself.
        if (!i.value(2).isEmpty())
            out += "<enclosure url=\"" + i.value(2).toUtf8() + "\" length=\"12\" type=\"image/png\"/>";
        out += "</item>";
    }
    return out + "</channel></rss>";
}

// Publication date of 10:00 on the d-th of January 2024, as feeds write it.
QString day(int d)
{
    // The English locale keeps day and month names independent of the machine's language. The day
    // name is computed from the date, which matters because a wrong one makes the date unreadable
    // to the sort: day(1) gives "Mon, 01 Jan 2024 10:00:00 +0100".
    return QLocale(QLocale::English).toString(QDate(2024, 1, d), QStringLiteral("ddd, dd MMM yyyy"))
           + QStringLiteral(" 10:00:00 +0100");
}

// Runs one pass (started by the caller) to its end.
bool passEnds(Zelmar &engine, int timeoutMs = 20000)
{
    // The timer is already active when setRssFeeds returns, as registration checks, so this wait
    // cannot succeed before the pass has begun. The limit only bounds a pass that hangs; a normal
    // one returns as soon as the timer stops.
    return TestSupport::waitFor([&] { return !engine.rssState().timerActive; }, timeoutMs, 10);
}

QTimer *refreshTimer(Zelmar &engine)
{
    // The timer is found by its object name among the engine's direct children. Renaming it or
    // giving it another parent makes this return null, and the callers use the result without a
    // check.
    return engine.findChild<QTimer *>(QStringLiteral("timerRefreshRss"), Qt::FindDirectChildrenOnly);
}

QString localUrl(const EngineEnv &env, const QString &relative)
{
    return QUrl::fromLocalFile(env.file(relative)).toString();
}

// Every address of the four screens' news lists is a local file or empty.
bool onlyLocal(Zelmar &engine)
{
    RssManager *m = engine.rssManager();
    // Empty entries are accepted because a slide keeps its slot until its feed has been rewritten.
    // The third slash in the prefix matters: it demands an address without a host, so a file
    // address on another machine would not pass.
    for (RssData *d : {m->ecran1(), m->ecran2(), m->ecran3(), m->ecran4()})
        for (const QString &a : d->adress())
            if (!a.isEmpty() && !a.startsWith(QLatin1String("file:///")))
                return false;
    return true;
}

// Titles and enclosure addresses of a rewritten file, read with Qt's reader.
QList<QStringList> readBack(const QString &path)
{
    QList<QStringList> out;
    QXmlStreamReader xml(TestSupport::readFile(path));
    // atEnd is also true after a parse error, so a damaged file ends the loop with the entries
    // read up to that point, and the comparison in the test then fails.
    while (!xml.atEnd()) {
        xml.readNext();
        // Every title opens a new entry and an enclosure is added to the latest one. This relies
        // on the layout rssXml writes: no channel title, and the title ahead of the enclosure in
        // each item. An enclosure coming first would call last() on an empty list.
        if (xml.isStartElement() && xml.name() == QLatin1String("title"))
            out << QStringList{xml.readElementText()};
        else if (xml.isStartElement() && xml.name() == QLatin1String("enclosure"))
            out.last() << xml.attributes().value(QLatin1String("url")).toString();
    }
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Column names and types must match the QFETCH lines. In the tests that
// build an engine, EngineEnv is declared before it, so the engine is destroyed first and its
// directory outlives it.
class TestNews : public QObject
{
    Q_OBJECT

private slots:
    void naming_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::newRow("feed, query kept without signs")
            << "feed" << "https://www.example.com/news/feed.xml?x=1&y=2" << "examplecom-news-feedxmlx1y2";
        QTest::newRow("feed, port") << "feed" << "http://127.0.0.1:8080/f/a.xml" << "127001-8080-f-axml";
        // The script rule differs from the feed rule in dropping everything from the question mark
        // on, so the same page with another id has the same name.
        QTest::newRow("script, query cut") << "script" << "https://www.example.com/p/page.php?id=3"
                                           << "examplecom-p-pagephp";
        // Pictures keep only the last three parts between slashes, joined without a separator, and
        // keep their dots so that the extension survives.
        QTest::newRow("picture, last three parts") << "picture" << "one/two/three/four.jpg" << "twothreefour.jpg";
        QTest::newRow("picture, one part") << "picture" << "four.jpg" << "four.jpg";
        // The three parts are "h.com:80", "a,b" and "c.jpg". Without the colon and the comma they
        // join to "h.com80abc.jpg".
        QTest::newRow("picture, commas and colons") << "picture" << "http://h.com:80/a,b/c.jpg" << "h.com80abc.jpg";
        // An item without a picture has an empty address, and the name must stay empty too: the
        // rewritten feed then points at the RSS directory, as passAndRefresh expects for day4.
        QTest::newRow("picture, empty") << "picture" << "" << "";
    }
    void naming()
    {
        QFETCH(QString, rule);
        QFETCH(QString, address);
        QFETCH(QString, name);
        const QString got = rule == "feed" ? Zelmar::urlToFileName(address)
                            : rule == "script" ? Zelmar::urlToScriptName(address)
                                               : Zelmar::rssMediaFileName(address);
        QCOMPARE(got, name);
    }

    // Names the file system would refuse are shortened; two long names
    // stay apart and a picture keeps its extension.
    void longNames()
    {
        const QString a = Zelmar::urlToFileName("http://h.invalid/f?" + QString(300, 'a'));
        // The two addresses differ only in their very last character, so a name that was merely
        // cut at a fixed length would be the same for both and one feed would overwrite the other.
        const QString b = Zelmar::urlToFileName("http://h.invalid/f?" + QString(300, 'a') + "b");
        // The limit is counted in UTF-8 bytes and includes ".original", the longest of the
        // suffixes these tests see on a feed's name (.xml, .tmp and .original).
        QVERIFY(a.toUtf8().size() + int(strlen(".original")) <= 255);
        QVERIFY(a != b);
        QVERIFY(a.startsWith("hinvalid-fa"));
        // Each é takes two bytes in UTF-8, so these 200 characters are 400 bytes. A check on the
        // number of characters would let the name through although it exceeds 255 bytes.
        const QString p = Zelmar::rssMediaFileName("http://h/x/" + QString(200, QChar(0xE9)) + "/y.png");
        QVERIFY(p.toUtf8().size() <= 255);
        QVERIFY(p.endsWith(".png"));
    }

    void cleanUp_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("entities") << "l&rsquo;&eacute;t&eacute;" << "l'été";
        QTest::newRow("grave, circumflex, nbsp") << "&egrave;&ecirc;a&nbsp;b" << "èêa  b";
        // Only the scheme is removed, wherever it stands in the text, and the rest of the address
        // stays readable. The parser applies the same rule to titles, as its last row shows.
        QTest::newRow("addresses lose their scheme") << "voir https://x.fr et http://y.fr" << "voir x.fr et y.fr";
        // Entity names are matched exactly. Capital forms are not known to the clean-up and stay
        // in the text as written.
        QTest::newRow("case-sensitive") << "&Eacute;&NBSP;" << "&Eacute;&NBSP;";
    }
    void cleanUp()
    {
        QFETCH(QString, text);
        QFETCH(QString, cleaned);
        QCOMPARE(Zelmar::cleanRssText(text), cleaned);
    }

    void sortAndLimit_data()
    {
        QTest::addColumn<Zelmar::RssItems>("items");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("kept");
        Zelmar::RssItems ten;
        // The days are shuffled so that neither the feed order nor its reverse can pass for a
        // sorted result.
        for (int d : {5, 1, 9, 3, 10, 2, 8, 4, 7, 6})
            ten << item(QString::number(d), day(d));
        // Two orders are at work: the limit keeps the newest items, days 4 to 10 here, but the
        // result is listed from oldest to newest.
        QTest::newRow("ten, limit 7: the newest, oldest first")
            << ten << 7 << QStringList{"4", "5", "6", "7", "8", "9", "10"};
        QTest::newRow("fewer than the limit") << ten.mid(0, 3) << 7 << QStringList{"1", "5", "9"};
        // A limit of zero or below keeps nothing; it does not mean unlimited.
        QTest::newRow("limit 0") << ten << 0 << QStringList{};
        QTest::newRow("limit -1") << ten << -1 << QStringList{};
        // Items b and c have no readable date, so they rank below a and d and tie with each other.
        // With a limit of 3 one of them must go, and the earlier one in the feed is kept: c is
        // dropped, and b comes first as the oldest.
        QTest::newRow("+0200 and GMT have no date and count as oldest")
            << Zelmar::RssItems{item("a", "Mon, 01 Jan 2024 10:00:00 +0100"),
                                item("b", "Mon, 01 Jan 2024 09:00:00 +0200"),
                                item("c", "Mon, 01 Jan 2024 08:00:00 GMT"), item("d", "2024-01-02 08:00")}
            << 3 << QStringList{"b", "a", "d"};
        // 5 January 2024 was a Friday, so "wrong" has no valid date. Nor have "short", whose day
        // has one digit, and "bad hour", since hours end at 23. The three dated items fill the
        // limit: 09:59, 10:00:00 and 10:00:01. Had "short" been read as 10:00:00, it would have
        // pushed "plain" out.
        QTest::newRow("names in any case; a day name that is not the date's")
            << Zelmar::RssItems{item("lower", "fri, 05 jan 2024 10:00:00"), item("wrong", "Mon, 05 Jan 2024 11:00:00"),
                                item("short", "Fri, 5 Jan 2024 10:00:00"), item("plain", "2024-01-05 09:59"),
                                item("bad hour", "2024-01-05 24:00"), item("upper", "FRI, 05 JAN 2024 10:00:01")}
            << 3 << QStringList{"plain", "lower", "upper"};
        // b, c and d share one date and only two fit, so d is dropped. Sorting must therefore be
        // stable, or the choice could vary.
        QTest::newRow("equal dates at the cut: the first in feed order")
            << Zelmar::RssItems{item("a", day(1)), item("b", day(2)), item("c", day(2)), item("d", day(2))}
            << 2 << QStringList{"b", "c"};
    }
    void sortAndLimit()
    {
        QFETCH(Zelmar::RssItems, items);
        QFETCH(int, limit);
        QFETCH(QStringList, kept);
        QCOMPARE(titles(Zelmar::sortRssItemsByDate(items, limit)), kept);
    }

    void parsing_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("pictures");

        // When an item names several pictures the last one wins, so 2.png replaces 1.png. The
        // media prefix is never declared in this document and must still be accepted. An image
        // inside an item gives that item its picture and leaves the channel's logo alone.
        QTest::newRow("rss")
            << QByteArray("<rss version=\"2.0\"><channel><image><url>http://h/logo.png</url></image>"
                          "<item><title><![CDATA[One & <b>]]></title><enclosure url=\"http://h/1.png\" length=\"3\"/>"
                          "<!-- a comment --><media:content url=\"http://h/2.png\"/></item>"
                          "<item><title>Two</title><image><url>http://h/3.png</url></image></item>"
                          "<item><title>Three</title></item></channel></rss>")
            << "http://h/logo.png" << QStringList{"One & <b>", "Two", "Three"}
            << QStringList{"http://h/2.png", "http://h/3.png", ""};
        // A document type declaration alone is no reason to refuse a feed. The rows with entities
        // further down show where refusal begins.
        QTest::newRow("rss 0.91 with its public DTD")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\" "
                          "\"http://my.netscape.com/publish/formats/rss-0.91.dtd\"><rss version=\"0.91\"><channel>"
                          "<item><title>Old</title></item></channel></rss>")
            << "" << QStringList{"Old"} << QStringList{""};
        QTest::newRow("atom") << QByteArray("<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry><title>x</title>"
                                            "</entry></feed>")
                              << "" << QStringList{} << QStringList{};
        QTest::newRow("not XML") << QByteArray("this is { not < xml &") << "" << QStringList{} << QStringList{};
        // A document that ends too early yields nothing at all. The channel image was complete
        // before the cut, yet it is expected to be empty: the result is all or nothing.
        QTest::newRow("cut short") << QByteArray("<rss><channel><image><url>u</url></image><item><title>a</title>")
                                   << "" << QStringList{} << QStringList{};
        // Each entity repeats the one before it ten times. From the 10 characters of a, g would
        // grow to 10,000,000. The document must give no item, rather than an item with a shortened
        // title.
        QTest::newRow("billion laughs")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\">"
                          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
                          "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
                          "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
                          "<rss><channel><item><title>&g;</title></item></channel></rss>")
            << "" << QStringList{} << QStringList{};
        // Declaring an entity that refers to a file must discard the item as well, so that the
        // content of a local file can never reach a title.
        QTest::newRow("external entity")
            << QByteArray("<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"
                          "<rss><channel><item><title>&x;</title></item></channel></rss>")
            << "" << QStringList{} << QStringList{};
        QTest::newRow("ISO-8859-1")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss><channel><item><title>\xe9t\xe9</title>"
                          "</item></channel></rss>")
            << "" << QStringList{"été"} << QStringList{""};
        // Bytes 0x80 to 0x9F are control codes in ISO-8859-1 but printable signs in windows-1252:
        // 0x92 is ’, 0x80 is € and 0x85 is …. A decoder that treated the two encodings as one
        // would fail here and still pass the row above.
        QTest::newRow("windows-1252")
            << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss><channel><item>"
                          "<title>l\x92\xe9t\xe9 \x80 \x85</title></item></channel></rss>")
            << "" << QStringList{QString::fromUtf8("l’été € …")} << QStringList{""};
        {
            const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><rss><channel><item>"
                                                "<title>Ünïcode ✓</title></item></channel></rss>");
            // FF FE is the byte order mark for little endian. The length is given explicitly
            // because these are raw bytes, not text. utf16() returns the host's byte order, so
            // mark and text agree on a little-endian machine.
            QByteArray utf16("\xFF\xFE", 2);
            utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
            QTest::newRow("UTF-16") << utf16 << "" << QStringList{"Ünïcode ✓"} << QStringList{""};
        }
        QTest::newRow("markup in titles stays text")
            << QByteArray("<rss><channel><item><title>&lt;script&gt;alert(1)&lt;/script&gt;</title></item>"
                          "<item><title><![CDATA[<img src=\"http://127.0.0.1:9/x.png\">]]></title></item>"
                          "</channel></rss>")
            << "" << QStringList{"<script>alert(1)</script>", "<img src=\"127.0.0.1:9/x.png\">"}
            << QStringList{"", ""};
    }
    void parsing()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, image);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, pictures);
        // A value left in place by the caller must be overwritten even when the document has no
        // image or cannot be parsed. Starting from an empty string would hide a parser that never
        // touches it.
        QString channel = "stale";
        const Zelmar::RssItems items = Zelmar::parseRss(document, &channel);
        QCOMPARE(channel, image);
        // The column fetched as titles hides the helper of the same name inside this method, hence
        // the leading colons.
        QCOMPARE(::titles(items), titles);
        QStringList got;
        for (const auto &i : items) {
            // The size is checked before the fields are read by position, because at() must not be
            // called beyond the end of the list.
            QCOMPARE(i.size(), 5);
            got << i.at(3);
        }
        QCOMPARE(got, pictures);
    }

    void descriptionCut()
    {
        // One character over the limit is the smallest case that is cut: 401 characters become 400
        // followed by three dots, 403 in all.
        const QString text(401, 'd');
        // The null pointer says that the channel image is not wanted, so parseRss must accept it.
        const auto items = Zelmar::parseRss("<rss><channel><item><description>" + text.toUtf8()
                                                + "</description><enclosure url=\"u\"/></item></channel></rss>",
                                            nullptr);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.at(0).at(1), QString(400, 'd') + "...");
        QCOMPARE(items.at(0).at(4), "");
    }

    // Items beyond the bound of one feed are not read.
    void itemBound()
    {
        QByteArray document = "<rss><channel>";
        for (int i = 0; i < 2500; ++i)
            document += "<item><title>" + QByteArray::number(i) + "</title></item>";
        const auto items = Zelmar::parseRss(document + "</channel></rss>", nullptr);
        // The first 2000 items in document order are kept, so the last title is 1999. The bound
        // applies before any sorting by date, which means newer items beyond it are not
        // considered.
        QCOMPARE(items.size(), 2000);
        QCOMPARE(items.last().at(0), "1999");
    }

    void rewrittenBytes()
    {
        // The first item has markup characters in its title to test escaping, and "12" as fifth
        // field, which must not appear in the output. The second shows that empty fields still
        // produce their elements.
        const Zelmar::RssItems items{{"A & B <c> \"q\"", "d", "Mon, 01 Jan 2024 10:00:00", "file:///R/x.jpg", "12"},
                                     {"", "", "", "file:///R/", ""}};
        QCOMPARE(Zelmar::rssXml("file:///R/logo.png", items),
                 QByteArray("<rss version=\"2.0\">\n"
                            "    <channel>\n"
                            "        <image>\n"
                            "            <url>file:///R/logo.png</url>\n"
                            "        </image>\n"
                            "        <item>\n"
                            "            <title>A &amp; B &lt;c&gt; &quot;q&quot;</title>\n"
                            "            <description>d</description>\n"
                            "            <pubDate>Mon, 01 Jan 2024 10:00:00</pubDate>\n"
                            "            <enclosure url=\"file:///R/x.jpg\"/>\n"
                            "        </item>\n"
                            "        <item>\n"
                            "            <title/>\n"
                            "            <description/>\n"
                            "            <pubDate/>\n"
                            "            <enclosure url=\"file:///R/\"/>\n"
                            "        </item>\n"
                            "    </channel>\n"
                            "</rss>\n"));
        // Without items or logo the document still has a channel and an image with an empty url.
        // The faults test expects these same bytes for a feed that is not XML.
        QCOMPARE(Zelmar::rssXml("", {}), QByteArray("<rss version=\"2.0\">\n    <channel>\n        <image>\n"
                                                    "            <url/>\n        </image>\n    </channel>\n</rss>\n"));
    }

    void registration_data()
    {
        QTest::addColumn<QString>("maxItems");
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("period");
        // "NULL" and an empty string both mean that no value was set and give the defaults: 7
        // items and 600000 ms, which is 10 minutes.
        QTest::newRow("NULL") << "NULL" << "NULL" << 7 << 600000;
        QTest::newRow("empty") << "" << "" << 7 << 600000;
        QTest::newRow("0, half an hour") << "0" << "00:30:00" << 0 << 1800000;
        // Text that is not a number becomes the limit 0, not the default 7, so no item would be
        // shown. A period that cannot be read, or is zero, falls back to 10 minutes.
        QTest::newRow("not numbers, not a time") << "abc" << "soon" << 0 << 600000;
        QTest::newRow("3, zero period") << "3" << "00:00:00" << 3 << 600000;
    }
    void registration()
    {
        QFETCH(QString, maxItems);
        QFETCH(QString, refresh);
        QFETCH(int, limit);
        QFETCH(int, period);
        EngineEnv env;
        Zelmar engine;
        // The lists run in parallel, one entry per slide: type, screen, address, delay. The second
        // slide is not of the news type and the fourth has "NULL" for an address, so neither adds
        // a feed. Slides 1 and 3 name the same address, and it is listed twice.
        engine.setRssFeeds({"WIDGETRSS", "", "WIDGETRSS", "WIDGETRSS"}, {"1", "1", "2", "1"},
                           {"http://127.0.0.1:9/a", "http://127.0.0.1:9/b", "http://127.0.0.1:9/a", "NULL"},
                           {"5", "", "6", "7"}, refresh, maxItems);
        const Zelmar::RssState s = engine.rssState();
        QCOMPARE(s.itemLimit, limit);
        QCOMPARE(s.refreshPeriod, period);
        QCOMPARE(s.feeds, (QStringList{"http://127.0.0.1:9/a", "http://127.0.0.1:9/a"}));
        QVERIFY(s.timerActive);
        // Three of the four slides are on screen 1, and each has a slot there whatever its type.
        // The slots stay empty until a feed has been rewritten, so the web address never reaches
        // the display.
        QCOMPARE(engine.rssManager()->ecran1()->adress(), (QStringList{"", "", ""}));
        QCOMPARE(engine.rssManager()->ecran2()->delay(), QStringList{"6"});

        // A playlist without news keeps the feeds, limit and period.
        engine.setRssFeeds({"", ""}, {"1", "2"}, {"http://127.0.0.1:9/c", ""}, {}, "01:00:00", "9");
        QCOMPARE(engine.rssState().feeds, s.feeds);
        QCOMPARE(engine.rssState().pristineFeeds, s.feeds);
        QCOMPARE(engine.rssState().itemLimit, limit);
        QCOMPARE(engine.rssState().refreshPeriod, period);
        QCOMPARE(engine.rssManager()->ecran1()->adress(), QStringList{""});
        QVERIFY(onlyLocal(engine));
    }

    // One pass over a feed with pictures, then a refresh.
    void passAndRefresh()
    {
        MessageLog log;
        EngineEnv env;
        FeedServer server;
        QVERIFY(server.port());
        QTemporaryDir outside;
        // This file lies outside the engine's directory and is named by one of the feed's items.
        // Its content is a marker that is searched for in every cached file once the pass is over.
        const QString secret = outside.filePath("secret.png");
        QVERIFY(TestSupport::writeFile(secret, "SECRET-BYTES"));
        const QByteArray magenta = png(qRgb(255, 0, 255));
        for (const char *name : {"logo.png", "p1.png", "p5.png", "p8.png"})
            QVERIFY(server.put(name, magenta));
        // Eight items against the default limit of 7, so day1 is dropped and its picture must not
        // be requested. The others cover a local file, a data address, no picture, one picture
        // shared by two items, a picture the server refuses and an ordinary one.
        const QList<QStringList> items{
            {"day1", day(1), server.url("/f/p1.png")},
            {"day2", day(2), QUrl::fromLocalFile(secret).toString()},
            {"day3", day(3), "data:image/png;base64,iVBORw0KGgo="},
            {"day4", day(4), ""},
            {"day5", day(5), server.url("/f/p5.png")},
            {"day6", day(6), server.url("/f/p5.png")},
            {"day7", day(7), server.url("/404/p7.png")},
            {"day8", day(8), server.url("/f/p8.png")}};
        const QByteArray document = feed(items, server.url("/f/logo.png"));
        QVERIFY(server.put("a.xml", document));

        Zelmar engine;
        // Before any playlist arrives the refresh timer stands at 14400000 ms, 4 hours. The end of
        // the pass must replace this with the playlist's half hour.
        QCOMPARE(refreshTimer(engine)->interval(), 14400000);
        const QString address = server.url("/f/a.xml");
        engine.setRssFeeds({"WIDGETRSS", "WIDGETTEXT"}, {"1", "1"}, {address, ""}, {"9", "5"}, "00:30:00", "NULL");
        // Nothing has been downloaded at this point, so both slots are empty. The second belongs
        // to a text slide and stays empty after the pass.
        QCOMPARE(engine.rssManager()->ecran1()->adress(), (QStringList{"", ""}));
        QVERIFY(passEnds(engine));

        const QString name = Zelmar::urlToFileName(address);
        const QString xml = "RSS/" + name + ".xml";
        QVERIFY(QFile::exists(env.file(xml)));
        // The download is kept byte for byte beside the rewritten file. Temporary files must all
        // be gone by the end of the pass.
        QCOMPARE(TestSupport::readFile(env.file("RSS/" + name + ".original")), document);
        QVERIFY(QDir(env.file("RSS")).entryList({"*.tmp"}, QDir::Files).isEmpty());
        QCOMPARE(engine.rssManager()->ecran1()->adress(), (QStringList{localUrl(env, xml), ""}));
        QCOMPARE(engine.rssManager()->ecran1()->delay(), (QStringList{"9", "5"}));
        QVERIFY(onlyLocal(engine));
        QVERIFY(refreshTimer(engine)->isActive());
        QCOMPARE(refreshTimer(engine)->interval(), 1800000);

        // Requests: the feed, the logo, each web picture of the kept items once.
        QCOMPARE(server.requests(),
                 (QStringList{"/f/a.xml", "/f/logo.png", "/f/p5.png", "/404/p7.png", "/f/p8.png"}));
        const QString picturePrefix = "RSS/127.0.0.1" + QString::number(server.port()) + "f";
        QCOMPARE(TestSupport::readFile(env.file(picturePrefix + "p5.png")), magenta);
        QVERIFY(!QFile::exists(env.file("RSS/127.0.0.1" + QString::number(server.port()) + "404p7.png")));

        const QList<QStringList> back = readBack(env.file(xml));
        const QString p5 = localUrl(env, picturePrefix + "p5.png");
        // Local and data addresses become an empty url, and an item without a picture gets the RSS
        // directory. For day7 the download failed, yet the item still carries the local name the
        // picture would have had, so a url in the file does not prove that the picture exists.
        QCOMPARE(back, (QList<QStringList>{{"day2", ""},
                                           {"day3", ""},
                                           {"day4", localUrl(env, "RSS/")},
                                           {"day5", p5},
                                           {"day6", p5},
                                           {"day7", localUrl(env, "RSS/127.0.0.1" + QString::number(server.port())
                                                                       + "404p7.png")},
                                           {"day8", localUrl(env, picturePrefix + "p8.png")}}));
        QVERIFY(TestSupport::readFile(env.file(xml)).contains(localUrl(env, picturePrefix + "logo.png").toUtf8()));
        for (const QString &file : QDir(env.file("RSS")).entryList(QDir::Files))
            QVERIFY2(!TestSupport::readFile(env.file("RSS/" + file)).contains("SECRET-BYTES"), qPrintable(file));

        // A refresh fetches the changed feed again, the cached pictures never.
        QVERIFY(server.put("a.xml", feed({{"fresh", day(9), server.url("/f/p5.png")}})));
        // Calls the refresh slot directly instead of waiting half an hour for the timer.
        engine.slotRefreshRss();
        QVERIFY(passEnds(engine));
        QCOMPARE(engine.rssState().refreshCount, 1);
        QCOMPARE(server.count("/f/a.xml"), 2);
        QCOMPARE(server.count("/f/p5.png"), 1);
        QCOMPARE(readBack(env.file(xml)), (QList<QStringList>{{"fresh", p5}}));
        QCOMPARE(engine.rssManager()->ecran1()->adress(), (QStringList{localUrl(env, xml), ""}));
        QCOMPARE(MessageLog::count("Erreur: Show Flux RSS"), 0);
    }

    void faults_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<bool>("passGoesOn");
        // Columns: the address served, whether an .xml file is written for it, and whether the
        // healthy feed after it is still processed.
        QTest::newRow("404") << "/404/feed.xml" << false << true;
        QTest::newRow("endless") << "/endless" << false << true;
        QTest::newRow("drip") << "/drip" << false << true;
        QTest::newRow("20 MiB announced") << "/huge" << false << true;
        QTest::newRow("20 MiB unannounced") << "/hugequiet" << false << true;
        QTest::newRow("silent: skipped, the pass goes on") << "/silent" << false << true;
        // The only fault here that arrives as a complete download. It is rewritten as an empty
        // channel and its address is shown, whereas a failed transfer leaves no file and an empty
        // slot.
        QTest::newRow("not XML: empty channel, no item") << "/notxml" << true << true;
    }
    void faults()
    {
        QFETCH(QString, path);
        QFETCH(bool, rewritten);
        QFETCH(bool, passGoesOn);
        EngineEnv env;
        FeedServer server;
        QVERIFY(server.port());
        QVERIFY(server.put("good.xml", feed({{"good", day(1)}})));
        Zelmar engine;
        Zelmar::RssLimits limits;
        // The cap of 1 MiB lies far below the 20 MiB answers, and the short times let the endless,
        // slow and silent answers be given up within seconds. The limits must be set before
        // setRssFeeds starts the pass.
        limits.feedBytes = 1024 * 1024;
        limits.deadlineMs = 1500;
        limits.stallMs = 1000;
        engine.setRssLimits(limits);
        const QString bad = server.url(path);
        const QString good = server.url("/f/good.xml");
        QElapsedTimer clock;
        clock.start();
        // The bad feed comes first, so the good one can be reached only if the pass survives the
        // fault.
        engine.setRssFeeds({"WIDGETRSS", "WIDGETRSS"}, {"1", "1"}, {bad, good}, {}, "NULL", "NULL");
        QVERIFY(passEnds(engine, 15000));
        // Stricter than the wait above: a pass that ended, but only after far more than the
        // configured time limits, fails here.
        QVERIFY(clock.elapsed() < 10000);

        const QString badXml = env.file("RSS/" + Zelmar::urlToFileName(bad) + ".xml");
        QCOMPARE(QFile::exists(badXml), rewritten);
        if (rewritten)
            QCOMPARE(TestSupport::readFile(badXml),
                     QByteArray("<rss version=\"2.0\">\n    <channel>\n        <image>\n            <url/>\n"
                                "        </image>\n    </channel>\n</rss>\n"));
        QCOMPARE(QFile::exists(env.file("RSS/" + Zelmar::urlToFileName(good) + ".xml")), passGoesOn);
        QVERIFY(QDir(env.file("RSS")).entryList({"*.tmp"}, QDir::Files).isEmpty());
        if (path == "/endless") {
            // Given up at its cap, the transfer stops reading: what the
            // server got out is the cap and the sockets' buffers, not
            // what a reader left running takes meanwhile.
            QVERIFY(TestSupport::waitFor([&] { return server.sentBeforeClose(path) >= 0; }, 5000));
            const qint64 sent = server.sentBeforeClose(path);
            qDebug() << "endless feed: bytes sent before the box let go:" << sent;
            QVERIFY2(sent < 16 * 1024 * 1024, qPrintable(QString::number(sent)));
        }
        QCOMPARE(engine.rssManager()->ecran1()->adress(),
                 (QStringList{rewritten ? QUrl::fromLocalFile(badXml).toString() : "",
                              passGoesOn ? localUrl(env, "RSS/" + Zelmar::urlToFileName(good) + ".xml") : ""}));

        // A transfer abandoned at the end of the pass touches nothing later.
        QVERIFY(server.put("good.xml", feed({{"second", day(2)}})));
        engine.setRssFeeds({"WIDGETRSS"}, {"1"}, {good}, {}, "NULL", "NULL");
        QVERIFY(passEnds(engine, 15000));
        QTest::qWait(200); // quiet window: the abandoned transfer writes nothing
        QCOMPARE(readBack(env.file("RSS/" + Zelmar::urlToFileName(good) + ".xml")).value(0).value(0), "second");
        QVERIFY(QDir(env.file("RSS")).entryList({"*.tmp"}, QDir::Files).isEmpty());
    }

    // A feed whose answer header never ends: it is skipped at its stall
    // time, and the next feed, of another server, is fetched and shown.
    void endlessHeaderFeed()
    {
        EngineEnv env;
        FeedServer server;
        QVERIFY(server.port());
        QVERIFY(server.put("good.xml", feed({{"good", day(1)}})));
        PythonServer hostile(QStringLiteral("header_server.py"), {});
        QVERIFY(hostile.port() != 0);
        Zelmar engine;
        Zelmar::RssLimits limits;
        limits.feedBytes = 1024 * 1024;
        limits.deadlineMs = 1500;
        limits.stallMs = 1000;
        engine.setRssLimits(limits);
        // This address belongs to a server of its own, so the good feed does not depend on the
        // state of the stuck connection.
        const QString bad = QStringLiteral("http://127.0.0.1:%1/endless").arg(hostile.port());
        const QString good = server.url("/f/good.xml");
        engine.setRssFeeds({"WIDGETRSS", "WIDGETRSS"}, {"1", "1"}, {bad, good}, {}, "NULL", "NULL");
        QVERIFY(passEnds(engine, 15000));
        const QString goodXml = "RSS/" + Zelmar::urlToFileName(good) + ".xml";
        QVERIFY(QFile::exists(env.file(goodXml)));
        // The dropped feed keeps its slot with an empty address, so the slides after it stay in
        // step with the lists of the playlist.
        QCOMPARE(engine.rssManager()->ecran1()->adress(), (QStringList{"", localUrl(env, goodXml)}));
        // The dropped feed's connection is let go, not read on for ever.
        QVERIFY(QTest::qWaitFor([&] {
            for (const QJsonObject &record : hostile.records())
                if (record.value(QStringLiteral("closed")).toString() == QLatin1String("/endless"))
                    return true;
            return false;
        }, 10000));
    }

    // A cache file that cannot be made drops its feed once; the pass goes on.
    void uncreatableCacheFile()
    {
        MessageLog log;
        EngineEnv env;
        FeedServer server;
        QVERIFY(server.put("good.xml", feed({{"good", day(1)}})));
        const QString blocked = server.url("/f/blocked.xml");
        // A directory takes the name of the feed's temporary file, so no file of that name can be
        // opened for writing. This works whatever rights the user has, which removing write
        // permission would not.
        QVERIFY(QDir().mkpath(env.file("RSS/" + Zelmar::urlToFileName(blocked) + ".tmp")));
        Zelmar engine;
        engine.setRssFeeds({"WIDGETRSS", "WIDGETRSS"}, {"1", "1"}, {blocked, server.url("/f/good.xml")}, {},
                           "NULL", "NULL");
        QVERIFY(passEnds(engine));
        // Exactly one message: the engine must neither try the same feed again nor stay silent
        // about it.
        QCOMPARE(MessageLog::count("Impossible de sauvegarder le fichier :"), 1);
        QVERIFY(QFile::exists(env.file("RSS/" + Zelmar::urlToFileName(server.url("/f/good.xml")) + ".xml")));
        // The blocked feed is missing from the list, so the cache file is opened before the
        // request is sent and a feed that cannot be stored costs no traffic.
        QCOMPARE(server.requests(), QStringList{"/f/good.xml"});
    }

    // Only web addresses are fetched; a long address gets a shortened name.
    void addressesFetched()
    {
        EngineEnv env;
        FeedServer server;
        QVERIFY(server.put("long.xml", feed({{"long", day(1)}})));
        const QString longAddress = server.url("/f/long.xml?" + QString(400, 'q'));
        Zelmar engine;
        // Three addresses that are not on the web, then a valid one. Each refused address must
        // leave its slot empty without ending the pass.
        engine.setRssFeeds({"WIDGETRSS", "WIDGETRSS", "WIDGETRSS", "WIDGETRSS"}, {"1", "1", "1", "1"},
                           {"file:///etc/hostname", "data:text/xml,<rss/>", "qrc:/qml6/Main.qml", longAddress},
                           {}, "NULL", "NULL");
        QVERIFY(passEnds(engine));
        const QStringList xmls = QDir(env.file("RSS")).entryList({"*.xml"}, QDir::Files);
        QCOMPARE(xmls.size(), 1);
        // The name read here already ends in ".xml". The suffix ".original" is 5 bytes longer, so
        // 250 bytes is the most that leaves room for both files under the limit of 255.
        QVERIFY(xmls.first().toUtf8().size() <= 255 - 5);
        QCOMPARE(engine.rssManager()->ecran1()->adress(),
                 (QStringList{"", "", "", localUrl(env, "RSS/" + xmls.first())}));
        QCOMPARE(server.requests().size(), 1);
    }

    // The proxy the PAC file names for the feed's host carries the request;
    // a feed of a host the PAC file sends direct goes direct afterwards.
    void pacProxyUsed()
    {
        EngineEnv env;
        FeedServer server;
        QVERIFY(server.put("a.xml", feed({{"through the proxy", day(1)}})));
        QVERIFY(server.put("b.xml", feed({{"direct", day(1)}})));
        // The PAC file must be in place before the pass asks for a proxy. The feed server plays
        // the proxy as well: it is named for news.invalid and can answer the whole address.
        QVERIFY(TestSupport::writeFile(env.file("DATA/proxy-qvrn.pac"),
                                       QStringLiteral("function FindProxyForURL(url, host) {\n"
                                                      "  return host == \"news.invalid\" ? \"PROXY 127.0.0.1:%1\" : \"DIRECT\";\n}\n")
                                           .arg(server.port())
                                           .toUtf8()));
        // Names under .invalid are reserved and never resolve, so this feed can only arrive
        // through the proxy.
        const QString address = "http://news.invalid/f/a.xml";
        const QString direct = server.url("/f/b.xml");
        Zelmar engine;
        engine.setRssFeeds({"WIDGETRSS", "WIDGETRSS"}, {"1", "1"}, {address, direct}, {}, "NULL", "NULL");
        QVERIFY(passEnds(engine));
        // A proxied request names the whole address, a direct one its path.
        QCOMPARE(server.requests(), (QStringList{address, "/f/b.xml"}));
        QCOMPARE(readBack(env.file("RSS/" + Zelmar::urlToFileName(address) + ".xml")).value(0).value(0),
                 "through the proxy");
        QCOMPARE(readBack(env.file("RSS/" + Zelmar::urlToFileName(direct) + ".xml")).value(0).value(0),
                 "direct");
    }

    // A redirect is followed to a web address only.
    void redirects_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("followed");
        // The target is appended to /redirect/ on the server, and this one leads to /f/a.xml of
        // the same server. The other two would leave the web and must end the feed without a file.
        QTest::newRow("same server") << "f/a.xml" << true;
        QTest::newRow("to a local file") << "file:///etc/hostname" << false;
        QTest::newRow("to data") << "data:text/xml,<rss/>" << false;
    }
    void redirects()
    {
        QFETCH(QString, target);
        QFETCH(bool, followed);
        EngineEnv env;
        FeedServer server;
        QVERIFY(server.put("a.xml", feed({{"a", day(1)}})));
        const QString address = server.url("/redirect/" + target);
        Zelmar engine;
        engine.setRssFeeds({"WIDGETRSS"}, {"1"}, {address}, {}, "NULL", "NULL");
        QVERIFY(passEnds(engine));
        // The cache file is named after the address in the playlist, not after the redirect's
        // target, so the name can be computed without knowing where the request ended.
        const QString xml = env.file("RSS/" + Zelmar::urlToFileName(address) + ".xml");
        QCOMPARE(QFile::exists(xml), followed);
        if (followed)
            QCOMPARE(readBack(xml), (QList<QStringList>{{"a", localUrl(env, "RSS/")}}));
        QCOMPARE(server.count("/f/a.xml"), followed ? 1 : 0);
    }

    // The feed list emptied by a playlist whose news slides name no feed:
    // before the next feed is taken (the pass ends without it), or while a
    // feed downloads (that feed is still rewritten and the pass ends).
    void listEmptiedMidPass_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("rewritten");
        // The number is the value of rssState().step at which the second playlist is handed over.
        // Changing the numbering of the engine's steps means changing these rows.
        QTest::newRow("before the feed is taken") << 12 << false;
        QTest::newRow("while it downloads") << 14 << true;
    }
    void listEmptiedMidPass()
    {
        QFETCH(int, step);
        QFETCH(bool, rewritten);
        EngineEnv env;
        FeedServer server;
        QVERIFY(server.put("slow.xml", feed({{"slow", day(1)}})));
        // The server holds this answer back for 600 ms, which keeps the pass in its download step
        // long enough for the wait below to notice it.
        const QString slow = server.url("/delay/600/f/slow.xml");
        Zelmar engine;
        engine.setRssFeeds({"WIDGETRSS"}, {"1"}, {slow}, {}, "NULL", "NULL");
        // Polls at a short interval because the step before the feed is taken may not last long.
        // The playlist is changed right after the wait returns, before the event loop can move the
        // pass on.
        QVERIFY(TestSupport::waitFor([&] { return engine.rssState().step == step; }, 5000, 2));
        // These slides are of the news type but carry no usable address, and that clears the feed
        // list. A playlist with no news slide at all would have kept it, as registration shows.
        engine.setRssFeeds({"WIDGETRSS", "WIDGETRSS"}, {"1", "1"}, {"", "NULL"}, {}, "NULL", "NULL");
        QVERIFY(engine.rssState().feeds.isEmpty());
        QVERIFY(passEnds(engine, 10000));
        QCOMPARE(engine.rssState().step, 0);
        QCOMPARE(QFile::exists(env.file("RSS/" + Zelmar::urlToFileName(slow) + ".xml")), rewritten);
        // In the first row the feed is never requested. In the second its one request was already
        // under way and is allowed to finish.
        QCOMPARE(server.requests().size(), rewritten ? 1 : 0);
    }

    void refreshInterval_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("screensOff");
        QTest::addColumn<int>("interval");
        // The half hour is 1800000 ms. With the screens off the playlist's period gives way to
        // 86400000 ms, one day, and after a failed feed to 900000 ms, 15 minutes.
        QTest::newRow("feed read: the playlist's period") << "/f/a.xml" << false << 1800000;
        QTest::newRow("feed read, screens off") << "/f/a.xml" << true << 86400000;
        QTest::newRow("feed failed: tried again as without feed") << "/404/a.xml" << false << 900000;
    }
    void refreshInterval()
    {
        QFETCH(QString, path);
        QFETCH(bool, screensOff);
        QFETCH(int, interval);
        EngineEnv env;
        FeedServer server;
        QVERIFY(server.put("a.xml", feed({{"a", day(1)}})));
        Zelmar engine;
        // The power status is set before the pass starts, so that it is known when the end of the
        // pass picks the interval.
        if (screensOff)
            engine.slotPowerStatus(1);
        engine.setRssFeeds({"WIDGETRSS"}, {"1"}, {server.url(path)}, {}, "00:30:00", "NULL");
        QVERIFY(passEnds(engine));
        QTimer *refresh = refreshTimer(engine);
        // A single shot leaves the choice of the next interval to the end of each pass. A
        // repeating timer could also fire while a long pass is still running.
        QVERIFY(refresh->isSingleShot());
        QVERIFY(refresh->isActive());
        QCOMPARE(refresh->interval(), interval);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed; the event loop still drives
// timers and network. The .moc file is included after it because the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestNews)
#include "tst_news.moc"
