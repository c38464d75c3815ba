/*
 * Tests the three ConfinedPath functions that keep outside names within a folder. cleanName
 * normalizes a name or refuses it, resolve joins it to a folder, and isUnder answers whether a
 * finished path lies in a folder. The refused and accepted names from OutsideNames run through all
 * three or, for accepted ones, through cleanName and isUnder, so the functions have to agree. A
 * refusal by the first two is a null string with one warning, and the log is cleared before each
 * row so that the warnings can be counted.
 */
#include "confinedpath.h"
#include "messagelog.h"
#include "outsidenames.h"

#include <QtTest>

using TestSupport::MessageLog;

class TestConfinedPath : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageLog> m_log;

private slots:
    // The log object lives as long as the fixture, while the tests read it through static
    // functions.
    void initTestCase() { m_log = std::make_unique<MessageLog>(); }
    // QtTest calls init before each data row, not just once per function, so a warning from one
    // row cannot add to the count of the next.
    void init() { MessageLog::clear(); }

    // A null expected value: refused, with one log line naming the caller's
    // purpose.
    void cleanName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        // Default-constructed and therefore null, unlike the "" used in the rows for the empty
        // name. The difference is what separates a refusal from a valid empty result.
        const QString refused;
        for (const auto &row : OutsideNames::refused())
            QTest::newRow(row.tag) << row.name << refused;
        QTest::newRow("three dots") << "a/..." << refused;
        QTest::newRow("parent with a blank") << "a/.. /b" << refused;
        QTest::newRow("dots and blanks") << ". ./x" << refused;
        QTest::newRow("parent at the end") << "a/.." << refused;
        QTest::newRow("plain parent") << "../x" << refused;
        // One decoding step turns %252e into %2e, which is still harmless to look at; only a
        // second step shows the dots.
        QTest::newRow("doubly encoded parent") << "%252e%252e/x" << refused;
        QTest::newRow("encoded slash around a parent") << "a%2f..%2fb" << refused;
        QTest::newRow("encoded backslash") << "a%5cb" << refused;
        QTest::newRow("encoded absolute") << "%2fetc/passwd" << refused;
        QTest::newRow("encoded line end") << "a%0d%0aHeader: x" << refused;
        QTest::newRow("line feed") << "a\nb" << refused;
        // The explicit length of 3 is needed because the conversion would otherwise stop at the
        // NUL and test just "a".
        QTest::newRow("NUL") << QString::fromUtf8("a\0b", 3) << refused;
        QTest::newRow("C1 control") << QStringLiteral("a\u0085b") << refused;
        QTest::newRow("line separator") << QStringLiteral("a\u2028b") << refused;
        QTest::newRow("bare drive") << "C:" << refused;
        QTest::newRow("double slash start") << "//server/share" << refused;
        QTest::newRow("256-byte segment") << QString(256, QLatin1Char('s')) << refused;
        // Five segments of 200 bytes with their slashes make 1005, and 20 more give 1025. No
        // segment comes near the 255 limit, so only the total can cause the refusal.
        QTest::newRow("1025 bytes in short segments")
            << (QString(200, QLatin1Char('a')) + QLatin1Char('/')).repeated(5) + QString(20, QLatin1Char('b'))
            << refused;

        // An empty name and a lone dot are valid and clean to an empty string, which resolve takes
        // as the folder itself.
        QTest::newRow("empty") << "" << "";
        QTest::newRow("dot alone") << "." << "";
        QTest::newRow("cleaned") << "a//b/./c/" << "a/b/c";
        QTest::newRow("dot start") << "./ZELMAR/DATA/" << "ZELMAR/DATA";
        // Two dots are refused only when they make up a segment, apart from blanks; as part of a
        // longer name they are ordinary characters.
        QTest::newRow("dots inside") << "a..b/..c/c.d..e" << "a..b/..c/c.d..e";
        QTest::newRow("colon later") << "ab:c/d" << "ab:c/d";
        QTest::newRow("255-byte segment") << QString(255, QLatin1Char('s')) << QString(255, QLatin1Char('s'));
        // The expected value is the name itself, so a name added to this shared list must already
        // be in its cleaned form.
        for (const auto &row : OutsideNames::accepted())
            QTest::newRow(row.tag) << row.name << row.name;
    }

    void cleanName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString cleaned = ConfinedPath::cleanName(name, "test name");
        // QString compares null and empty as equal, so the next line alone would let a refusal
        // pass for an empty name.
        QCOMPARE(cleaned.isNull(), expected.isNull());
        QCOMPARE(cleaned, expected);
        const QStringList warnings = MessageLog::of(QtWarningMsg);
        if (expected.isNull()) {
            QCOMPARE(warnings.size(), 1);
            QVERIFY2(warnings.first().startsWith(QStringLiteral("Refused name for test name (")),
                     qPrintable(warnings.first()));
            // The log line itself carries no line break from the name.
            QVERIFY(!warnings.first().contains(QLatin1Char('\n')));
        } else {
            QCOMPARE(warnings.size(), 0);
        }
    }

    void resolve_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        const QString refused;
        for (const auto &row : OutsideNames::refused())
            QTest::newRow(row.tag) << "/data/root/" << row.name << refused;
        QTest::newRow("plain") << "/data/root/" << "a/b.mp3" << "/data/root/a/b.mp3";
        QTest::newRow("folder without slash") << "/data/root" << "a//./b" << "/data/root/a/b";
        // The trailing slash goes away when nothing follows it, whereas the root folder two rows
        // below keeps its slash and gets no second one.
        QTest::newRow("empty name: the folder") << "/data/root/" << "" << "/data/root";
        QTest::newRow("no folder") << "" << "a" << refused;
        QTest::newRow("file system root") << "/" << "etc/x" << "/etc/x";
    }

    void resolve()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        const QString path = ConfinedPath::resolve(folder, name, "test name");
        QCOMPARE(path.isNull(), expected.isNull());
        QCOMPARE(path, expected);
        if (expected.isNull())
            QCOMPARE(MessageLog::of(QtWarningMsg).size(), 1);
    }

    void isUnder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("under");

        for (const auto &row : OutsideNames::refused()) {
            // A name that starts with a slash is used as it is. Put after "/r/" it would only make
            // a doubled slash, which counts as inside the folder, and the expected false would be
            // wrong.
            const QString path = row.name.startsWith(QLatin1Char('/')) ? row.name : "/r/" + row.name;
            QTest::newRow(row.tag) << "/r" << path << false;
        }
        for (const auto &row : OutsideNames::accepted())
            QTest::newRow(row.tag) << "/r/" << "/r/" + row.name << true;
        QTest::newRow("the folder itself") << "/r/" << "/r" << true;
        QTest::newRow("doubled slashes") << "/r" << "/r//a/./b/" << true;
        // The path begins with the text "/r" but its first segment is "rest", so a bare prefix
        // comparison would wrongly accept it.
        QTest::newRow("name that starts alike") << "/r" << "/rest/a" << false;
        // The path would end up at /r/b, yet any parent segment is refused before asking where it
        // leads. The next row shows the same for a path that leaves the folder and comes back.
        QTest::newRow("parent resolved inside is still refused") << "/r" << "/r/a/../b" << false;
        QTest::newRow("parent of the folder") << "/r/a" << "/r/a/../a/x" << false;
        QTest::newRow("relative path") << "/r" << "r/a" << false;
        QTest::newRow("control character") << "/r" << "/r/a\rb" << false;
        QTest::newRow("empty folder") << "" << "/a" << false;
        QTest::newRow("empty path") << "/r" << "" << false;
        QTest::newRow("file system root") << "/" << "/etc/x" << true;
    }

    void isUnder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, path);
        QFETCH(bool, under);
        QCOMPARE(ConfinedPath::isUnder(folder, path), under);
        // Unlike the other two functions, isUnder is a plain question and logs nothing at any
        // level, even when the answer is false.
        QCOMPARE(MessageLog::all().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestConfinedPath)
#include "tst_confinedpath.moc"
