// Readers and writers of one kind of file agree: seeded random files and
// values (line ends, quotes, trailer look-alikes, non-ASCII, empty) go
// through the writers, and after every write the written key reads its value
// and every other key reads as before, or the write was refused, said so,
// and left the file byte for byte.
#include "kvfile.h"
#include "paramstore.h"
#include "messagelog.h"
#include "testsupport.h"

#include <QMap>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cctype>

namespace {

// Handed to the readers and writers as it is. Where a test touches the bytes itself, it goes
// through root.file() to reach the same file.
const QString kFile = QStringLiteral("DATA/FUZZ.tarvo");
const int kFiles = 200;
// Writes to one file follow each other without a reset, so later ones work on what earlier ones
// left. With 200 files this makes 1200 attempts per run.
const int kWritesPerFile = 6;

// Keys the files hold and the writers set: some that are substrings of
// others, one that starts like the trailer, non-ASCII. The last ones are
// never valid keys.
const QStringList kKeys = {QStringLiteral("A"),         QStringLiteral("K"),
                           QStringLiteral("KEY"),       QStringLiteral("MODEL"),
                           QStringLiteral("MODELE"),    QStringLiteral("EMPREINTEX"),
                           QStringLiteral("Ville é"),   QStringLiteral("#200#"),
                           QStringLiteral("EMPREINTE"), QStringLiteral("A=B"),
                           QStringLiteral("Q\""),       QString()};
// Counts the leading entries of kKeys that a writer accepts, "A" to "#200#". Fuzz::key() and
// acceptable() rely on that order, so a new valid key goes before "EMPREINTE" and raises this
// number.
const int kValidKeys = 8;

// Joined at random, these build quotes, line ends and trailer look-alikes in the middle of a
// value. é exists in Latin-1, while € and 日本 do not, which matters to encode().
const QStringList kPieces = {QStringLiteral("1"),          QStringLiteral("v"),
                             QStringLiteral("="),          QStringLiteral("\""),
                             QStringLiteral("\r"),         QStringLiteral("\n"),
                             QStringLiteral("\r\n"),       QStringLiteral("EMPREINTE"),
                             QStringLiteral("EMPREINTE="), QStringLiteral("=\""),
                             QStringLiteral("é"),          QStringLiteral("€"),
                             QStringLiteral("日本"),       QStringLiteral(" "),
                             QStringLiteral("A=\"")};

// Source of all random choices. A fixed seed repeats the same files and writes on every run, so a
// failure can be reproduced. An added or removed draw shifts everything that follows it.
class Fuzz
{
public:
    explicit Fuzz(quint32 seed) : m_random(seed) {}

    // Gives 0 to n - 1, so n must be at least 1.
    int below(int n) { return int(m_random.bounded(n)); }
    bool chance(int percent) { return below(100) < percent; }

    // The second branch may pick a valid key too: 15 percent of the draws cover all 12 entries, 4
    // of them invalid, so about 5 percent of the keys are ones to be refused.
    QString key() { return kKeys.at(chance(85) ? below(kValidKeys) : below(kKeys.size())); }

    QString value()
    {
        QString text;
        // Joins 0 to 4 pieces. The count is drawn once, at the start of the loop, and 0 gives the
        // empty value.
        for (int n = below(5); n > 0; --n)
            text += kPieces.at(below(kPieces.size()));
        return text;
    }

    // A value that a writer takes: no line end.
    QString lineValue()
    {
        // Quotes and equals signs stay in, as a writer has to take them. The result may be empty.
        QString text = value();
        text.remove(QLatin1Char('\r'));
        text.remove(QLatin1Char('\n'));
        return text;
    }

    // Text of a file as the box, the server or a hand might have left it.
    QString fileText()
    {
        // The empty entry joins a line to the next one, as in a damaged file.
        static const QStringList ends = {QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\r"),
                                         QString()};
        QString text;
        for (int n = below(7); n > 0; --n) {
            // Trailer-like text takes three of ten lines, an unquoted value and loose text one
            // each, and a regular KEY="value" line the other five. A trailer can therefore stand
            // in the middle of a file or occur twice.
            switch (below(10)) {
            case 0: text += QStringLiteral("EMPREINTE"); break;
            case 1: text += QStringLiteral("EMPREINTE="); break;
            case 2: text += QStringLiteral("EMPREINTE=\"%1\"").arg(below(1000)); break;
            case 3: text += key() + QStringLiteral("=") + lineValue(); break;
            case 4: text += lineValue(); break;
            default: text += key() + QStringLiteral("=\"") + lineValue() + QLatin1Char('"'); break;
            }
            text += ends.at(below(ends.size()));
        }
        return text;
    }

    QByteArray encode(const QString &text)
    {
        // Characters outside Latin-1 are lost in this conversion, and the comparison with the
        // original text detects that. Such text is written as UTF-8, other text in either form: é
        // is then one byte or two.
        const QByteArray latin1 = text.toLatin1();
        return chance(50) && QString::fromLatin1(latin1) == text ? latin1 : text.toUtf8();
    }

private:
    QRandomGenerator m_random;
};

QByteArray enciphered(const QByteArray &plain)
{
    // A fresh ParamStore for each call, so nothing from an earlier store plays a part. The result
    // has two upper-case hexadecimal digits per byte.
    ParamStore cipher;
    return cipher.cryptBytes(plain).toHex().toUpper();
}

// Keeps a failure message on one line: a carriage return appears as \x0d and a line feed as \x0a.
QString shown(const QString &text)
{
    QString out;
    for (const QChar c : text)
        out += c.unicode() < 0x20 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0')) : QString(c);
    return out;
}

// What the store readers see: the single-key reader for every key, and the
// first value of each key of the whole-store reader.
struct StoreView
{
    QMap<QString, QString> single;
    QMap<QString, QString> all;
};

StoreView readStore()
{
    // Reads through both readers, as they may disagree on a damaged file. Taken before and after a
    // write, two such views show what the write changed.
    StoreView view;
    for (const QString &key : kKeys)
        view.single.insert(key, getParamCrypt(key, kFile));
    ParamStore store;
    store.loadParamCrypt(kFile, {QStringLiteral("ALL")});
    for (qsizetype i = 0; i < store.balises().size(); ++i) {
        // Keeps the first of several equal keys: for K="1" followed by K="2" the view holds 1. The
        // value list is read with value(), which gives an empty text if it is shorter than the key
        // list.
        if (!view.all.contains(store.balises().at(i)))
            view.all.insert(store.balises().at(i), store.valeurs().value(i));
    }
    return view;
}

QMap<QString, QString> readPlain()
{
    QMap<QString, QString> view;
    for (const QString &key : kKeys)
        view.insert(key, getParam(key, kFile));
    return view;
}

// Hexadecimal digits only: the text of an enciphered store, which the plain
// writer leaves alone.
bool hexOnly(const QByteArray &bytes)
{
    // At least two digits are needed, so an empty file or a single "A" counts as plain. A plain
    // file that holds just "11" counts as enciphered. The cast matters because isxdigit() is
    // undefined for negative char values.
    return bytes.size() >= 2 && std::all_of(bytes.begin(), bytes.end(), [](char c) { return std::isxdigit(quint8(c)); });
}

// The rule that the writers are measured against: a valid key and no line end in the value. Quotes
// are allowed. The key must come from kKeys, since indexOf() gives -1 for an unknown one and that
// would pass.
bool acceptable(const QString &key, const QString &value)
{
    return kKeys.indexOf(key) < kValidKeys && !value.contains(QLatin1Char('\r'))
           && !value.contains(QLatin1Char('\n'));
}

} // namespace

class TestStoreAgreement : public QObject
{
    Q_OBJECT

private slots:
    void storeWritersKeepOtherKeys_data()
    {
        QTest::addColumn<bool>("member"); // ParamStore::setParamCrypt, else setParamCryptFile
        QTest::newRow("setParamCryptFile") << false;
        QTest::newRow("setParamCrypt") << true;
    }

    void storeWritersKeepOtherKeys()
    {
        QFETCH(bool, member);
        TestSupport::DataRoot root;
        const TestSupport::QuietMessages quiet;
        // Each row has its own seed, so the two writers meet different files.
        Fuzz fuzz(member ? 2026 : 1213);
        int written = 0;
        int refused = 0;
        for (int f = 0; f < kFiles; ++f) {
            const QString text = fuzz.fileText();
            // Plain stores, enciphered stores, and now and then no store at all.
            const QByteArray bytes = fuzz.chance(45) ? fuzz.encode(text) : enciphered(fuzz.encode(text));
            QVERIFY(TestSupport::writeFile(root.file(kFile), bytes));
            // One object serves all six writes to a file, so whatever setParamCrypt() keeps from
            // one write is present at the next.
            ParamStore writer;
            for (int w = 0; w < kWritesPerFile; ++w) {
                const QString key = fuzz.key();
                const QString value = fuzz.chance(70) ? fuzz.lineValue() : fuzz.value();
                // Taken anew before every write, so each write is compared with the state just
                // before it and not with the original file.
                const QByteArray before = TestSupport::readFile(root.file(kFile));
                const StoreView old = readStore();
                const bool ok = member ? writer.setParamCrypt(kFile, key, value)
                                       : setParamCryptFile(kFile, key, value);
                const StoreView now = readStore();
                // Names the file, the write and the text the file began with, not its content at
                // the time of this write. Together with the seed that is enough to repeat the
                // case.
                const QString where = QStringLiteral("file %1 write %2: %3 = \"%4\" on \"%5\"")
                                          .arg(f).arg(w).arg(shown(key), shown(value), shown(text));
                // Checks both directions: an acceptable write must not be refused, and a bad one
                // must not be reported as done.
                QVERIFY2(ok == acceptable(key, value), qPrintable(where));
                if (!ok) {
                    QVERIFY2(TestSupport::readFile(root.file(kFile)) == before, qPrintable(where));
                    ++refused;
                    continue;
                }
                ++written;
                QVERIFY2(now.single.value(key) == value, qPrintable(where));
                QVERIFY2(now.all.value(key) == value, qPrintable(where));
                for (const QString &other : kKeys) {
                    // The trailer key is left out because the write itself renews the trailer.
                    if (other != key && other != QLatin1String("EMPREINTE"))
                        QVERIFY2(now.single.value(other) == old.single.value(other),
                                 qPrintable(where + QStringLiteral(", key ") + other));
                }
                // Goes over the keys that were found, since random lines can form keys that are
                // not in kKeys. The marker "<gone>" tells a lost key from one whose value is
                // empty.
                for (auto it = old.all.cbegin(); it != old.all.cend(); ++it) {
                    if (it.key() != key && it.key() != QLatin1String("EMPREINTE"))
                        QVERIFY2(now.all.value(it.key(), QStringLiteral("<gone>")) == it.value(),
                                 qPrintable(where + QStringLiteral(", key ") + shown(it.key())));
                }
                // A trailer that the digest check accepts.
                QVERIFY2(getParamCrypt(key, kFile, 1) == value, qPrintable(where));
            }
        }
        // Guards the test itself: over 200 accepted and over 50 refused writes are required. If a
        // changed generator produced nearly one kind only, the loop would pass without showing
        // much.
        QVERIFY(written > kFiles && refused > kFiles / 4);
    }

    void plainWriterKeepsOtherKeys()
    {
        TestSupport::DataRoot root;
        const TestSupport::QuietMessages quiet;
        Fuzz fuzz(704);
        int written = 0;
        for (int f = 0; f < kFiles; ++f) {
            const QString text = fuzz.fileText();
            QVERIFY(TestSupport::writeFile(root.file(kFile), fuzz.encode(text)));
            for (int w = 0; w < kWritesPerFile; ++w) {
                const QString key = fuzz.key();
                const QString value = fuzz.chance(70) ? fuzz.lineValue() : fuzz.value();
                const QByteArray before = TestSupport::readFile(root.file(kFile));
                // The plain writer is compared through getParam(), the reader that belongs to it.
                const auto old = readPlain();
                const bool ok = setParam(key, value, kFile);
                const auto now = readPlain();
                const QString where = QStringLiteral("file %1 write %2: %3 = \"%4\" on \"%5\"")
                                          .arg(f).arg(w).arg(shown(key), shown(value), shown(text));
                // One more reason for refusal than with the store writers: a file that reads as
                // hexadecimal digits. It depends on the content before this write, hence the saved
                // bytes.
                QVERIFY2(ok == (acceptable(key, value) && !hexOnly(before)), qPrintable(where));
                if (!ok) {
                    QVERIFY2(TestSupport::readFile(root.file(kFile)) == before, qPrintable(where));
                    continue;
                }
                ++written;
                QVERIFY2(now.value(key) == value, qPrintable(where));
                for (const QString &other : kKeys) {
                    if (other != key && other != QLatin1String("EMPREINTE"))
                        QVERIFY2(now.value(other) == old.value(other),
                                 qPrintable(where + QStringLiteral(", key ") + shown(other)));
                }
                // The plain writer ends the file with an empty trailer behind a line end, wherever
                // a trailer stood before.
                QVERIFY2(TestSupport::readFile(root.file(kFile)).endsWith("\r\nEMPREINTE="), qPrintable(where));
            }
        }
        QVERIFY(written > kFiles);
    }

    // The two faults found this way, as they were met.
    void foundFaults_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        // The last line is the trailer word without an equals sign. The writer has to recognise it
        // and still store K so that it can be read back.
        QTest::newRow("bare trailer word last") << QByteArray("A=\"1\"\r\nK=\"v\"\r\nEMPREINTE") << "K" << "w" << true;
        QTest::newRow("value with a bare CR")
            << enciphered("A=\"1\"\r\nK=\"v\"\r\nEMPREINTE=") << "K" << "w\rx" << false;
        // K stands behind the trailer. Adding B must not lose it as if the file ended at the
        // trailer.
        QTest::newRow("key lines behind a trailer")
            << QByteArray("A=\"1\"\r\nEMPREINTE=\"0\"\r\nK=\"v\"\r\n") << "B" << "2" << true;
    }

    void foundFaults()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        TestSupport::DataRoot root;
        const TestSupport::QuietMessages quiet;
        QVERIFY(TestSupport::writeFile(root.file(kFile), file));
        QCOMPARE(setParamCryptFile(kFile, key, value), accepted);
        // Each row holds A="1" and writes another key, so A must read the same whether the write
        // was accepted or not.
        QCOMPARE(getParamCrypt(QStringLiteral("A"), kFile), QStringLiteral("1"));
        // K changes only in the row that writes it with success, where v becomes w. With the
        // refused value and with the new key B it still reads v.
        QCOMPARE(getParamCrypt(QStringLiteral("K"), kFile),
                 key == QLatin1String("K") && accepted ? value : QStringLiteral("v"));
        if (accepted)
            QCOMPARE(getParamCrypt(key, kFile), value);
        else
            QCOMPARE(TestSupport::readFile(root.file(kFile)), file);
    }

    // The plain writer leaves an enciphered store alone rather than drop
    // every key the store readers find in it.
    void plainWriterLeavesEncipheredStore()
    {
        TestSupport::DataRoot root;
        TestSupport::MessageLog log;
        const QByteArray store = enciphered("A=\"1\"\r\nEMPREINTE=\"X\"");
        QVERIFY(TestSupport::writeFile(root.file(kFile), store));
        QVERIFY(!setParam(QStringLiteral("K"), QStringLiteral("v"), kFile));
        // The refusal must leave the bytes alone, and the read below shows that the store can
        // still be deciphered.
        QCOMPARE(TestSupport::readFile(root.file(kFile)), store);
        QCOMPARE(getParamCrypt(QStringLiteral("A"), kFile), QStringLiteral("1"));
        // The refusal is also reported in the log, and just once for the one attempt.
        QCOMPARE(TestSupport::MessageLog::count(QStringLiteral("enciphered store left as it is")), 1);
    }
};

QTEST_GUILESS_MAIN(TestStoreAgreement)
#include "tst_storeagreement.moc"
