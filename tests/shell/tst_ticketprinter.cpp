/*
 * Runs TicketPrinter against a CUPS server started for the test and compares what reaches the
 * spool with the file the printer wrote. The tests of jsonTicket and decodeImage call static
 * functions and print nothing; the others go through the printer's queue and wait for its printed
 * signal. Data root, server and printer are created once and shared, so the tests count jobs from
 * what is already there. Qt Test runs them in the order they are declared, and the last one needs
 * the queue that the one before it removes and sets up again.
 */
#include "cupsserver.h"
#include "globalsettings.h"
#include "messagelog.h"
#include "standins.h"
#include "testsupport.h"
#include "threadcpu.h"
#include "ticketprinter.h"

#include <QImage>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

using TestSupport::MessageLog;

namespace {

// Data as the web app puts it after "ticket=" or "image=": percent-encoded
// twice.
QString twice(const QByteArray &data)
{
    // A "{" becomes %7B in the first pass and %257B in the second, because the percent sign is
    // itself encoded. The result of each pass is pure ASCII, so reading it as Latin-1 loses
    // nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(data)))));
}

// A PNG written by python3 from the format (zlib, struct): `width` x
// `height` of one colour, or only its header and a cut data chunk when
// `headerOnly` (a reader learns the size without decoding anything).
QByteArray pythonPng(int width, int height, bool headerOnly = false)
{
    // Each chunk is its length, type, data and a checksum over type and data, and each pixel row
    // starts with a filter byte of 0. The doubled backslashes leave the escapes for Python to
    // interpret. Writing the picture without Qt keeps the input independent of the image code
    // under test.
    const QString script = QStringLiteral(
        "import struct,sys,zlib\n"
        "w,h,cut=%1,%2,%3\n"
        "def chunk(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)\n"
        "ihdr=struct.pack('>IIBBBBB',w,h,8,2,0,0,0)\n"
        "raw=b'' if cut else b''.join(b'\\x00'+b'\\xff\\x00\\x00'*w for _ in range(h))\n"
        "data=zlib.compress(raw)[:8] if cut else zlib.compress(raw)\n"
        "sys.stdout.buffer.write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',ihdr)+chunk(b'IDAT',data)+chunk(b'IEND',b''))\n")
                               .arg(width).arg(height).arg(headerOnly ? 1 : 0);
    // A script that fails leaves the output empty, which the caller can check before using it as a
    // picture.
    return TestSupport::run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script}).out;
}

// What file(1) says of a file: its size and density.
QString fileSays(const QByteArray &bytes)
{
    // The bytes go in through standard input, named by "-", so no file is needed, and -b leaves
    // the name out of the answer.
    return QString::fromUtf8(TestSupport::run(QStringLiteral("file"), {QStringLiteral("-b"), QStringLiteral("-")}, bytes).out);
}

// Rows of an image holding a dark pixel.
QList<int> darkRows(const QImage &image)
{
    QList<int> rows;
    // Rows are visited from top to bottom and entered once each, so the first and last entries are
    // the upper and lower edges of what is drawn.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100) {
                rows << y;
                break;
            }
    return rows;
}

// The limit is 245 and not 255 because JPEG compression can shift white a little. An image without
// pixels also passes, so the callers check the size as well.
bool allWhite(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 245)
                return false;
    return true;
}

} // namespace

class TstTicketPrinter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void jsonTicket_data();
    void jsonTicket();
    void decodeImage_data();
    void decodeImage();
    void ticketOnRealQueue();
    void imageOnRealQueue_data();
    void imageOnRealQueue();
    void jobsOneAfterAnother();
    void queueProblems();
    void hangingLp();

private:
    // The spooled job `job` once complete.
    QByteArray document(int job) { return m_cups->jobDocument(job); }
    // True only if exactly one result arrived and it matches the expected one. A timeout and a
    // second signal both give false, even when a failed print was expected.
    bool printAndWait(const std::function<void()> &print, bool expected);

    // Declared in the order they are created, so that even without the cleanup below the printer
    // would be destroyed before the server and the data root.
    std::unique_ptr<TestSupport::DataRoot> m_root;
    std::unique_ptr<CupsServer> m_cups;
    std::unique_ptr<TicketPrinter> m_printer;
};

void TstTicketPrinter::initTestCase()
{
    m_root = std::make_unique<TestSupport::DataRoot>();
    m_cups = std::make_unique<CupsServer>();
    QString failure;
    // "Office" comes first and lacks the word the printer looks for, so simply taking the first
    // queue would send the tickets to the wrong place.
    QVERIFY2(m_cups->start({{QStringLiteral("Office")}, {QStringLiteral("ticket-sanei")}}, &failure),
             qPrintable(failure));
    m_printer = std::make_unique<TicketPrinter>();
}

void TstTicketPrinter::cleanupTestCase()
{
    // The printer goes first, while the server and the folder it works with still exist.
    m_printer.reset();
    m_cups.reset();
    m_root.reset();
}

bool TstTicketPrinter::printAndWait(const std::function<void()> &print, bool expected)
{
    // The spy is in place before the call, so a result signalled from within print() is counted
    // too.
    QSignalSpy printed(m_printer.get(), &TicketPrinter::printed);
    print();
    if (!QTest::qWaitFor([&] { return !printed.isEmpty(); }, 10000))
        return false;
    return printed.size() == 1 && printed.at(0).at(0).toBool() == expected;
}

void TstTicketPrinter::jsonTicket_data()
{
    QTest::addColumn<QString>("data");
    // An accepted ticket gives three texts in the order number, waiting, name. An empty list
    // stands for refused data.
    QTest::addColumn<QStringList>("parts");

    const QByteArray full = R"({"number":"42","waiting":"5","name":"Caisse"})";
    QTest::newRow("three texts") << twice(full) << QStringList{"42", "5", "Caisse"};
    // Once decoded, this JSON holds no percent sign, so a second decoding leaves it as it is and
    // both forms give the same ticket.
    QTest::newRow("encoded once") << QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(full)))
                                  << QStringList{"42", "5", "Caisse"};
    // A value of the wrong type becomes an empty text in its own place and does not cause the
    // whole ticket to be refused.
    QTest::newRow("number as JSON number") << twice(R"({"number":42,"waiting":"5","name":"Caisse"})")
                                           << QStringList{"", "5", "Caisse"};
    QTest::newRow("no waiting") << twice(R"({"number":"7","name":"Accueil"})") << QStringList{"7", "", "Accueil"};
    QTest::newRow("accents and quotes") << twice(R"({"number":"1","waiting":"","name":"Caf\u00e9 \"A\" & B"})")
                                        << QStringList{"1", "", "Café \"A\" & B"};
    QTest::newRow("10 kB name") << twice("{\"number\":\"1\",\"name\":\"" + QByteArray(10000, 'n') + "\"}")
                                << QStringList{"1", "", QString(10000, QLatin1Char('n'))};
    QTest::newRow("not JSON") << twice("number=42") << QStringList{};
    QTest::newRow("an array") << twice(R"(["42","5","Caisse"])") << QStringList{};
    QTest::newRow("bad percent-encoding") << "%7B%zz%22number%22%3A%2242%22%7D%4" << QStringList{};
    // The closing brace is missing: the number could be read, yet an incomplete object must not
    // give half a ticket.
    QTest::newRow("cut object") << twice(R"({"number":"42")") << QStringList{};
    QTest::newRow("empty") << QString() << QStringList{};
}

void TstTicketPrinter::jsonTicket()
{
    QFETCH(QString, data);
    QFETCH(QStringList, parts);
    MessageLog log;
    QCOMPARE(TicketPrinter::jsonTicket(data), parts);
    // Refused data must leave exactly one message, and accepted data none, so a warning logged for
    // a good ticket fails as well.
    QCOMPARE(MessageLog::count(QStringLiteral("Failed to parse JSON.")), parts.isEmpty() ? 1 : 0);
}

void TstTicketPrinter::decodeImage_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("white");

    // Pure red has a grey value of 255 * 11 / 32, about 87. That is far below the limit in
    // allWhite(), so this picture cannot be mistaken for the blank one.
    const QByteArray png = pythonPng(100, 50);
    QVERIFY(!png.isEmpty());
    QTest::newRow("PNG") << twice(png.toBase64()) << QSize(100, 50) << false;
    // Data that cannot be used gives a blank 240 x 180 image and not a null one. The rows below
    // expect the same.
    QTest::newRow("garbage") << twice("not an image at all") << QSize(240, 180) << true;
    QTest::newRow("truncated Base64") << twice(png.toBase64().left(png.toBase64().size() / 2)) << QSize(240, 180)
                                      << true;
    // At four bytes a pixel this picture would need 1.6 GB once decoded. Only its header is real,
    // so making the row costs nothing and the size alone has to lead to the refusal.
    QTest::newRow("20000 x 20000 PNG") << twice(pythonPng(20000, 20000, true).toBase64()) << QSize(240, 180) << true;
    // 5 << 20 is 5242880 characters, above the 4194304 of 4 MiB. Encoding leaves the letter "A"
    // unchanged, so the length stays the same.
    QTest::newRow("over 4 MiB") << twice(QByteArray(5 << 20, 'A')) << QSize(240, 180) << true;
    QTest::newRow("bad percent-encoding") << "%zz%4" << QSize(240, 180) << true;
}

void TstTicketPrinter::decodeImage()
{
    QFETCH(QString, data);
    QFETCH(QSize, size);
    QFETCH(bool, white);
    const qint64 cpuBefore = TestSupport::ownThreadCpuNs();
    const QImage image = TicketPrinter::decodeImage(data);
    const qint64 cpuMs = (TestSupport::ownThreadCpuNs() - cpuBefore) / 1000000;
    QCOMPARE(image.size(), size);
    QCOMPARE(allWhite(image), white);
    // Refused before any pixel is made, not after (the CPU time this
    // thread spent, whatever else the machine runs).
    QVERIFY2(cpuMs < 1000, qPrintable(QString::number(cpuMs)));
}

void TstTicketPrinter::ticketOnRealQueue()
{
    MessageLog log;
    // Earlier tests have left jobs in the shared spool, so the new one is recognised by the count
    // going up and by being last in the list.
    const int before = m_cups->jobs().size();
    QVERIFY(printAndWait([&] { m_printer->printTicket(QStringLiteral("42"), QStringLiteral("5"),
                                                      QStringLiteral("Caisse")); }, true));
    QVERIFY(m_cups->waitJobs(before + 1));
    const int job = m_cups->jobs().last();

    // The spooled copy is the print file, byte for byte.
    const QByteArray printFile = TestSupport::readFile(m_root->file(QStringLiteral("TEMP/Num.jpg")));
    // The next print writes to the same path, so the bytes are read now. The check also keeps two
    // empty contents from passing as equal.
    QVERIFY(!printFile.isEmpty());
    QCOMPARE(document(job), printFile);
    const QString described = fileSays(printFile);
    QVERIFY2(described.contains(QLatin1String("JPEG")) && described.contains(QLatin1String("240x90"))
                 && described.contains(QLatin1String("density 204x204")),
             qPrintable(described));
    const QByteArray control = m_cups->jobControl(job);
    // The paper size tells the two kinds of ticket apart: w576h240 for text, w576h480 for pictures
    // in the tests below.
    QVERIFY(control.contains("w576h240"));
    QVERIFY(control.contains("fit-to-page"));
    QVERIFY(control.contains("ticket-sanei"));
    QCOMPARE(MessageLog::count(QStringLiteral("✓ Impression réussie!")), 1);

    // Upside down: the number sits in the middle, the name and the waiting
    // line, drawn below it, now lie above it and nothing is near the
    // bottom edge.
    const QImage printed = QImage::fromData(printFile);
    const QList<int> rows = darkRows(printed);
    QVERIFY(!rows.isEmpty());
    // The image is 90 rows high, and turning it sends row y to row 89 - y. Text near the lower
    // edge at row 84 thus lands at row 5. The two limits ask for something in the top 15 rows and
    // nothing in the bottom 15.
    QVERIFY2(rows.first() < 15, qPrintable(QString::number(rows.first())));
    QVERIFY2(rows.last() < 75, qPrintable(QString::number(rows.last())));

    // The same ticket without name and waiting: nothing above the number.
    QVERIFY(printAndWait([&] { m_printer->printTicket(QStringLiteral("42"), QString(), QString()); }, true));
    const QList<int> alone = darkRows(QImage(m_root->file(QStringLiteral("TEMP/Num.jpg"))));
    // The number alone starts lower than row 15, so the dark rows found near the top before came
    // from the name and the waiting line.
    QVERIFY2(alone.first() > 15, qPrintable(QString::number(alone.first())));
}

void TstTicketPrinter::imageOnRealQueue_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("size");
    QTest::addColumn<bool>("white");

    // The data stands here in plain Base64, and the test applies the double encoding to both rows.
    QTest::newRow("PNG") << pythonPng(100, 50).toBase64() << "100x50" << false;
    QTest::newRow("garbage") << QByteArray("@@@not base64@@@") << "240x180" << true;
}

void TstTicketPrinter::imageOnRealQueue()
{
    QFETCH(QByteArray, data);
    QFETCH(QString, size);
    QFETCH(bool, white);
    const int before = m_cups->jobs().size();
    // Success is expected for the garbage row too: unreadable data is printed as a blank ticket
    // and is not reported as a failure.
    QVERIFY(printAndWait([&] { m_printer->printTicketImage(twice(data)); }, true));
    QVERIFY(m_cups->waitJobs(before + 1));
    const int job = m_cups->jobs().last();
    const QByteArray spooled = document(job);
    QCOMPARE(spooled, TestSupport::readFile(m_root->file(QStringLiteral("TEMP/Num.jpg"))));
    const QString described = fileSays(spooled);
    QVERIFY2(described.contains(size) && described.contains(QLatin1String("density 204x204")), qPrintable(described));
    QVERIFY(m_cups->jobControl(job).contains("w576h480"));
    QCOMPARE(allWhite(QImage::fromData(spooled)), white);
}

void TstTicketPrinter::jobsOneAfterAnother()
{
    // Three requests at once: three jobs, in order, none lost, and never
    // two `lp` at the same time.
    const int before = m_cups->jobs().size();
    // printAndWait() handles one print at a time, while here three calls are made without
    // returning to the event loop in between. One spy therefore collects all the results.
    QSignalSpy printed(m_printer.get(), &TicketPrinter::printed);
    m_printer->printTicket(QStringLiteral("1"), QString(), QString());
    m_printer->printTicket(QStringLiteral("2"), QString(), QString());
    m_printer->printTicketImage(twice("junk"));
    QVERIFY(QTest::qWaitFor([&] { return printed.size() == 3; }, 15000));
    for (const QList<QVariant> &result : printed)
        QVERIFY(result.at(0).toBool());
    QVERIFY(m_cups->waitJobs(before + 3));
    const QList<int> jobs = m_cups->jobs();
    // The count taken beforehand is also the index of the first new job. With 4 jobs before, the
    // new ones are at 4, 5 and 6, and the picture's larger paper must come third.
    QVERIFY(m_cups->jobControl(jobs.at(before)).contains("w576h240"));
    QVERIFY(m_cups->jobControl(jobs.at(before + 1)).contains("w576h240"));
    QVERIFY(m_cups->jobControl(jobs.at(before + 2)).contains("w576h480"));
    // Tickets go through the same TEMP/Num.jpg. If the second were written before the first had
    // been handed over, both jobs would hold the same picture.
    QVERIFY(document(jobs.at(before)) != document(jobs.at(before + 1)));
}

void TstTicketPrinter::queueProblems()
{
    MessageLog log;
    // A command that exits with an error makes the surrounding check fail, so the test never goes
    // on with a queue in the wrong state.
    const auto admin = [](const QString &program, const QStringList &arguments) {
        const TestSupport::ProcessResult result = TestSupport::run(program, arguments, {}, 10000);
        return result.exitCode == 0;
    };
    const int before = m_cups->jobs().size();

    // The queue refuses jobs: lp's own words are logged, the job failed.
    QVERIFY(admin(QStringLiteral("cupsreject"), {QStringLiteral("ticket-sanei")}));
    QVERIFY(printAndWait([&] { m_printer->printTicket(QStringLiteral("9"), QString(), QString()); }, false));
    QCOMPARE(MessageLog::count(QStringLiteral("Erreur:"), QtWarningMsg), 1);
    QVERIFY(MessageLog::of(QtWarningMsg).filter(QStringLiteral("Erreur:")).first().contains(
        QLatin1String("not accepting")));
    // Opened again before the count, which then shows that the refused ticket was dropped and not
    // held back to be printed later.
    QVERIFY(admin(QStringLiteral("cupsaccept"), {QStringLiteral("ticket-sanei")}));
    QCOMPARE(m_cups->jobs().size(), before);

    // No queue with the word in its name: nothing is sent.
    QVERIFY(admin(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QStringLiteral("ticket-sanei")}));
    QVERIFY(printAndWait([&] { m_printer->printTicket(QStringLiteral("9"), QString(), QString()); }, false));
    QCOMPARE(MessageLog::count(QStringLiteral("Imprimante non trouvée"), QtWarningMsg), 1);
    // (Removing a queue drops its finished jobs from the spool.)
    const int remaining = m_cups->jobs().size();

    // A second one, the word in lower case, listed after "Office": found.
    QVERIFY(admin(QStringLiteral("lpadmin"), {QStringLiteral("-p"), QStringLiteral("Zebra-sanei"), QStringLiteral("-E"),
                                              QStringLiteral("-v"), QStringLiteral("file:///dev/null")}));
    QVERIFY(printAndWait([&] { m_printer->printTicket(QStringLiteral("9"), QString(), QString()); }, true));
    QVERIFY(m_cups->waitJobs(remaining + 1));
    // The job must name this queue: success alone would not show that "Office" was passed over.
    QVERIFY(m_cups->jobControl(m_cups->jobs().last()).contains("Zebra-sanei"));
    // The original queue is put back for the test that follows, which expects its tickets to go to
    // "ticket-sanei".
    QVERIFY(admin(QStringLiteral("lpadmin"), {QStringLiteral("-x"), QStringLiteral("Zebra-sanei")}));
    QVERIFY(admin(QStringLiteral("lpadmin"), {QStringLiteral("-p"), QStringLiteral("ticket-sanei"), QStringLiteral("-E"),
                                              QStringLiteral("-v"), QStringLiteral("file:///dev/null")}));
}

void TstTicketPrinter::hangingLp()
{
    MessageLog log;
    StandIns standIns;
    QVERIFY(standIns.provide({QStringLiteral("lp")}));
    QVERIFY(standIns.answer(QStringLiteral("lp"), QByteArray(), 0, 20000));
    QElapsedTimer clock;
    clock.start();
    // printAndWait() gives up after 10 s, so kLpTimeoutMs has to stay clearly below that. With a
    // longer limit no result would arrive in time and this check would fail.
    QVERIFY(printAndWait([&] { m_printer->printTicket(QStringLiteral("3"), QString(), QString()); }, false));
    // Stopped at its limit and counted as a failure, not a success: well
    // before the 20 s the stand-in would take. (A coarse timer may fire up
    // to 5 % early.)
    QVERIFY2(clock.elapsed() >= TicketPrinter::kLpTimeoutMs * 0.94 && clock.elapsed() < 15000,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(MessageLog::count(QStringLiteral("✓ Impression réussie!")), 0);
    QCOMPARE(MessageLog::count(QStringLiteral("Erreur: lp"), QtWarningMsg), 1);
    // A single call: the ticket is not sent again after the time limit.
    QCOMPARE(standIns.calls(QStringLiteral("lp")).size(), 1);
    const QStringList call = standIns.calls(QStringLiteral("lp")).first();
    // The entry at 0 is left out, the next six are the options and the eighth is the file.
    // Comparing them one by one also proves that each reached lp as a separate argument.
    QCOMPARE(call.mid(1, 6), (QStringList{"-d", "ticket-sanei", "-o", "media=w576h240", "-o", "fit-to-page"}));
    QCOMPARE(call.at(7), m_root->file(QStringLiteral("TEMP/Num.jpg")));
}

QTEST_MAIN(TstTicketPrinter)
#include "tst_ticketprinter.moc"
