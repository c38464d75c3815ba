/*
 * Tests the enciphered parameter store against outside tools: what the box writes is deciphered
 * with openssl and its digest recomputed with sha1sum, and stores made with those tools are read
 * back through the code under test. The file cases work on kBox below a DataRoot of their own and
 * go through three writers: the free setParamCryptFile(), the member setParamCrypt() and the
 * whole-store writeParamsCrypt(). They then compare file bytes, key and value lists or log lines.
 * init() resets the settings and replaces the message log before each data row, and the checks on
 * first, last or counted messages lean on that fresh start.
 */
#include "globalsettings.h"
#include "kvfile.h"
#include "paramstore.h"
#include "messagelog.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

namespace {

using TestSupport::MessageLog;

// The key stands at index 3, where opensslRc4() puts another one in, so an argument added before
// it must move that index too. With -K the digits are the key itself and no password derivation
// takes part. The default provider is named as well because openssl stops loading it by itself
// once another provider is given.
const QStringList kRc4Args{QStringLiteral("enc"), QStringLiteral("-rc4-40"), QStringLiteral("-K"),
                           QStringLiteral("A4E1907C3B"), QStringLiteral("-nosalt"),
                           QStringLiteral("-provider"), QStringLiteral("legacy"),
                           QStringLiteral("-provider"), QStringLiteral("default")};

// RC4 through openssl: the independent oracle of the store cipher.
QByteArray opensslRc4(const QByteArray &bytes, const QString &keyHex = QStringLiteral("A4E1907C3B"))
{
    // RC4 is its own inverse, so this one call both enciphers plaintext and deciphers cipher text;
    // that is why there is no -d and why the tests use it in both directions.
    QStringList args = kRc4Args;
    args[3] = keyHex;
    const TestSupport::ProcessResult r = TestSupport::run(QStringLiteral("openssl"), args, bytes);
    // A failure is only logged, since QVERIFY can return from void functions alone. The caller
    // gets whatever openssl printed and its own comparison has to notice.
    if (r.exitCode != 0)
        qWarning() << "openssl failed:" << r.err;
    return r.out;
}

QByteArray sha1sumUpper(const QByteArray &bytes)
{
    // Without arguments sha1sum reads standard input and prints 40 lower-case digits, blanks and a
    // dash. The first 40 characters are kept, in the upper case that the trailer uses.
    const TestSupport::ProcessResult r = TestSupport::run(QStringLiteral("sha1sum"), {}, bytes);
    return r.out.left(40).toUpper();
}

// A store file as the server makes it: enciphered plaintext as hexadecimal text.
QByteArray storeFile(const QByteArray &plaintext)
{
    // Two upper-case digits for each byte and no line end: the one-byte text A becomes D8.
    return opensslRc4(plaintext).toHex().toUpper();
}

// Closes `head` with EMPREINTE="<digest>", the digest taken with sha1sum.
QByteArray withTrailer(const QByteArray &head)
{
    // The digest covers the mark itself but neither quote. For the head A="1" with CR LF it is
    // taken over those 7 bytes plus the 10 of EMPREINTE=. No line end follows the closing quote.
    const QByteArray text = head + "EMPREINTE=";
    return text + '"' + sha1sumUpper(text) + '"';
}

QByteArray fixture(const char *name)
{
    return TestSupport::readFile(TestSupport::sourceDir() + QStringLiteral("/tests/core/fixtures/")
                                 + QLatin1String(name));
}

// Relative to the data root: the store functions resolve it themselves, while root.file(kBox)
// gives the tests the full path of the same file.
const QString kBox = QStringLiteral("DATA/BOX.tarvo");

} // namespace

// Qt Test runs each private slot as a test, once for every row when a slot of the same name ending
// in _data exists. initTestCase() comes first; init() and cleanup() enclose each row, and m_log
// lives between those two.
class TestParamStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageLog> m_log;

private slots:
    // One byte is enough: 0x41 enciphered to 0xd8 means the key stream starts with 0x99, so key,
    // options and provider all took effect. If this fails, Qt Test skips the test functions
    // instead of reporting a row of misleading mismatches.
    void initTestCase()
    {
        // Everything below leans on this oracle; RC4 needs the legacy provider.
        QCOMPARE(opensslRc4("A").toHex(), QByteArray("d8"));
    }

    void init()
    {
        // Settings changed while an earlier row ran must not steer this one.
        GlobalSettings::reset();
        // The texts the code under test logs, to check them.
        m_log = std::make_unique<MessageLog>();
    }
    // Called after a failed row too. Emptying m_log here matters for init(): its assignment builds
    // the new log before it destroys one still held, so two logs would be alive at once.
    void cleanup() { m_log.reset(); }

    void cipherMatchesOpenssl_data()
    {
        // "key" goes to the code under test, "opensslKey" is the spelling openssl needs for the
        // same key bytes. They differ where openssl is stricter: it rejects ZZ, which the code
        // under test takes as the byte 00.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("opensslKey");
        QTest::addColumn<QString>("text");
        QTest::newRow("store key") << "A4E1907C3B" << "A4E1907C3B" << "MARQUE=\"ORVEL\"\r\nEMPREINTE=";
        QTest::newRow("lower-case key") << "a4e1907c3b" << "A4E1907C3B" << "x";
        QTest::newRow("non-hex pair is 0") << "ZZE1907C3B" << "00E1907C3B" << "abc";
        QTest::newRow("Latin-1 text") << "A4E1907C3B" << "A4E1907C3B" << QStringLiteral("é ÿ");
        QTest::newRow("empty text") << "A4E1907C3B" << "A4E1907C3B" << "";
    }

    void cipherMatchesOpenssl()
    {
        QFETCH(QString, key);
        QFETCH(QString, opensslKey);
        QFETCH(QString, text);

        // The cipher works on the Latin-1 bytes of the text here: "é ÿ" is E9 20 FF, three bytes,
        // so six digits are expected.
        const QString expected = QString::fromLatin1(opensslRc4(text.toLatin1(), opensslKey).toHex().toUpper());
        QCOMPARE(cryptRC4(key, text), expected);
        // Deciphering gives back the plaintext bytes as hexadecimal text; the
        // cipher text may be lower-case and carry separators.
        const QString plainHex = QString::fromLatin1(text.toLatin1().toHex().toUpper());
        QCOMPARE(decryptRC4(key, expected.toLower() + QStringLiteral("\r\n")), plainHex);
        // The members take their key from initKey() instead of an argument. Using one object for
        // both directions shows that each call starts the key stream anew; a stream carried on
        // from crypt() would garble decrypt().
        ParamStore store;
        store.initKey(key);
        QCOMPARE(store.crypt(text), expected);
        QCOMPARE(store.decrypt(expected), plainHex);
        QCOMPARE(sha1Hex(text), QString::fromLatin1(sha1sumUpper(text.toLatin1())));
    }

    // The committed fixture was made with openssl and sha1sum from a Latin-1
    // plaintext; the box must read it and write it byte for byte.
    void fixtureStore()
    {
        const QByteArray hex = fixture("box_store.tarvo");
        const QByteArray plain = fixture("box_store.plain");
        // Two empty byte arrays would pass the next comparison, so they are ruled out first.
        QVERIFY(!hex.isEmpty() && !plain.isEmpty());
        QCOMPARE(opensslRc4(QByteArray::fromHex(hex)), plain);

        TestSupport::DataRoot root;
        QVERIFY(TestSupport::writeFile(root.file(kBox), hex));
        // 11 skips the 10 characters of the mark and the opening quote; the digest is the 40
        // digits after them.
        const QString digest = QString::fromLatin1(plain.mid(plain.indexOf("EMPREINTE=") + 11, 40));
        ParamStore store;
        // The last argument 1 asks for the digest check, which 0 or leaving it out does not. "ALL"
        // loads the pairs in file order, with the trailer as a pair of its own at the end.
        QVERIFY(store.loadParamCrypt(kBox, {QStringLiteral("ALL")}, 1));
        QCOMPARE(store.balises(), (QStringList{"MARQUE", "MODELE", "VILLE", "EMPREINTE"}));
        QCOMPARE(store.valeurs(), (QStringList{"ORVEL", "Dumaro", QStringLiteral("Orléans"), digest}));
        QCOMPARE(getParamCrypt(QStringLiteral("VILLE"), kBox, 1), QStringLiteral("Orléans"));
        QCOMPARE(getParamCrypt(QStringLiteral("EMPREINTE"), kBox), digest);

        // Setting a key to its current value rewrites the same bytes.
        QVERIFY(setParamCryptFile(kBox, QStringLiteral("VILLE"), QStringLiteral("Orléans")));
        // Without a salt the cipher gives equal bytes for equal text, so the whole file can be
        // compared, rewritten digest included.
        QCOMPARE(TestSupport::readFile(root.file(kBox)), hex);

        // Built key by key from an empty store, both writers give the fixture.
        for (bool member : {false, true}) {
            // The file has to exist, if only empty: both setters refuse a missing one, as
            // unreadableAndEmpty() checks.
            QVERIFY(TestSupport::writeFile(root.file(kBox), QByteArray()));
            ParamStore writer;
            const QList<std::pair<QString, QString>> pairs{
                {"MARQUE", "ORVEL"}, {"MODELE", "Dumaro"}, {"VILLE", QStringLiteral("Orléans")}};
            // Each call has to replace the trailer left by the one before. Otherwise older digests
            // would stay between the keys and the third write could not match the fixture, which
            // has one trailer.
            for (const auto &[key, value] : pairs)
                QVERIFY(member ? writer.setParamCrypt(kBox, key, value) : setParamCryptFile(kBox, key, value));
            QCOMPARE(TestSupport::readFile(root.file(kBox)), hex);
        }
    }

    void writersProduce_data()
    {
        QTest::addColumn<QByteArray>("start"); // plaintext of the store before
        QTest::addColumn<bool>("enciphered");  // else `start` is stored as it is, a plain store
        QTest::addColumn<QString>("writer");   // "file", "member" or "whole"
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("head");  // expected plaintext up to and including EMPREINTE=
        QTest::addColumn<bool>("hasTrailer");

        // Two lines without a trailer, exactly what writeParamsCrypt() produces in the first row;
        // the next two rows start from it.
        const QByteArray ab("A=\"1\"\r\nB=\"2\"\r\n");
        // The pairs of the whole-store writer are fixed in writersProduce(), so key and value stay
        // empty. This writer adds no trailer, hence false at the end.
        QTest::newRow("whole store, no trailer") << QByteArray() << true << "whole" << "" << ""
                                                 << ab << false;
        // The member writer leaves one more LF before the mark here, where the free writer in the
        // next row does not. The digest covers that byte, so "head" has to spell it out.
        QTest::newRow("member after whole store") << ab << true << "member" << "A" << "9"
                                                  << QByteArray("A=\"9\"\r\nB=\"2\"\r\n\nEMPREINTE=") << true;
        QTest::newRow("free after whole store") << ab << true << "file" << "A" << "9"
                                                << QByteArray("A=\"9\"\r\nB=\"2\"\r\nEMPREINTE=") << true;
        // This store already had its trailer, and the member writer adds no extra LF: the new key
        // takes the place of the old trailer and a new one follows.
        QTest::newRow("missing key added before trailer") << withTrailer(ab) << true << "member" << "C" << "3"
                                                          << QByteArray("A=\"1\"\r\nB=\"2\"\r\nC=\"3\"\r\nEMPREINTE=") << true;
        // Stored as plain text, and the setter leaves it enciphered. The CR LF after the first
        // pair comes out as a bare LF, while the added line ends in CR LF; the digest is taken
        // over exactly that mix.
        QTest::newRow("plain store enciphered") << QByteArray("A=\"1\"\r\nEMPREINTE=") << false << "file" << "B" << "2"
                                                << QByteArray("A=\"1\"\nB=\"2\"\r\nEMPREINTE=") << true;
        // MODEL is the start of MODELE, so a match on the first letters alone would change the
        // wrong line. The key counts as missing and gets a line of its own.
        QTest::newRow("key inside a longer key") << QByteArray("MODELE=\"Dumaro\"\r\n") << true << "file" << "MODEL" << "X"
                                                 << QByteArray("MODELE=\"Dumaro\"\r\nMODEL=\"X\"\r\nEMPREINTE=") << true;
        // The reverse case: A="1" also occurs at the end of BA="1", and that line comes first. The
        // key must match from the start of its line.
        QTest::newRow("longer key ending in key untouched") << withTrailer("BA=\"1\"\r\nA=\"1\"\r\n") << true << "member" << "A" << "2"
                                                            << QByteArray("BA=\"1\"\r\nA=\"2\"\r\nEMPREINTE=") << true;
        // The key stands twice. The first line changes and the second stays; replacing the text
        // A="1 without its closing quote would turn A="12" into A="52".
        QTest::newRow("longer value untouched") << QByteArray("A=\"1\"\r\nA=\"12\"\r\n") << true << "file" << "A" << "5"
                                                << QByteArray("A=\"5\"\r\nA=\"12\"\r\nEMPREINTE=") << true;
        // One character beyond Latin-1 switches the whole text to UTF-8, where the euro sign is E2
        // 82 AC, and the digest is taken over those bytes.
        QTest::newRow("outside Latin-1 stored as UTF-8") << QByteArray() << true << "file" << "P" << QStringLiteral("5 €")
                                                         << QStringLiteral("P=\"5 €\"\r\nEMPREINTE=").toUtf8() << true;
        // A line end is put in before the new line; without it A="1"B="2" would stand on one line
        // and could not be read as two pairs.
        QTest::newRow("line end missing before new key") << QByteArray("A=\"1\"") << true << "file" << "B" << "2"
                                                         << QByteArray("A=\"1\"\r\nB=\"2\"\r\nEMPREINTE=") << true;
        QTest::newRow("line end missing before trailer") << QByteArray("A=\"1\"") << true << "file" << "A" << "2"
                                                         << QByteArray("A=\"2\"\r\nEMPREINTE=") << true;
        // The old trailer goes wherever it stands: a stale digest would be read first.
        QTest::newRow("plaintext starting with trailer") << QByteArray("EMPREINTE=\"X\"\r\nA=\"1\"\r\n") << true << "file" << "K" << "v"
                                                         << QByteArray("A=\"1\"\r\nK=\"v\"\r\nEMPREINTE=") << true;
        QTest::newRow("key lines behind a trailer") << QByteArray("A=\"1\"\r\nEMPREINTE=\"X\"\r\nB=\"2\"\r\n") << true << "member" << "A" << "3"
                                                    << QByteArray("A=\"3\"\r\nB=\"2\"\r\nEMPREINTE=") << true;
    }

    // Stores written by the box decipher with openssl to the expected text,
    // closed by the sha1sum digest of that text.
    void writersProduce()
    {
        QFETCH(QByteArray, start);
        QFETCH(bool, enciphered);
        QFETCH(QString, writer);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, head);
        QFETCH(bool, hasTrailer);

        TestSupport::DataRoot root;
        const QString file = root.file(kBox);
        // Enciphered rows go through storeFile(); the plain row is written as it stands, for the
        // writer to recognise by its EMPREINTE= mark.
        QVERIFY(TestSupport::writeFile(file, enciphered ? storeFile(start) : start));
        if (writer == QLatin1String("whole")) {
            QVERIFY(writeParamsCrypt({"A", "B"}, {"1", "2"}, kBox));
        } else if (writer == QLatin1String("member")) {
            ParamStore store;
            QVERIFY(store.setParamCrypt(kBox, key, value));
            // The key only: values may be secrets, and the log goes to the server.
            QCOMPARE(MessageLog::all().first(), QStringLiteral("setParamCrypt: BALISE:") + key);
        } else {
            QVERIFY(setParamCryptFile(kBox, key, value));
            // The free writer has no BALISE line, so its first message must be another one.
            // first() and last() need at least one message, which makes logging part of what is
            // tested.
            QVERIFY(!MessageLog::all().first().startsWith(QLatin1String("setParamCrypt")));
        }
        // Both setters end by logging the resolved path; the whole-store writer is not held to
        // that.
        if (writer != QLatin1String("whole"))
            QCOMPARE(MessageLog::all().last(), QStringLiteral("PATH FILE:") + file);

        const QByteArray stored = TestSupport::readFile(file);
        QVERIFY(!stored.isEmpty());
        QCOMPARE(stored, stored.toUpper());
        const QByteArray plain = opensslRc4(QByteArray::fromHex(stored));
        QCOMPARE(plain, hasTrailer ? head + '"' + sha1sumUpper(head) + '"' : head);
        // "NULL" is the text a key without a value reads as, so this shows whether the reader
        // finds a trailer. The 0 leaves the digest check out, which a store without trailer would
        // fail.
        QCOMPARE(getParamCrypt(QStringLiteral("EMPREINTE"), kBox, 0) != QLatin1String("NULL"), hasTrailer);
        // Here only "FileError", the sign of a failed digest check, counts. A row without a key A,
        // such as the one that writes P, still passes.
        if (hasTrailer)
            QVERIFY(getParamCrypt(QStringLiteral("A"), kBox, 1) != QLatin1String("FileError"));
    }

    // A store made by openssl from UTF-8 text, as the server sends it.
    void readsServerStore()
    {
        // The lines are laid out to mislead a plain text search: NOMDEDOMAINE comes after a longer
        // key that starts with it, and the value of NOTE holds MODEL="fake" ahead of the real
        // MODEL line. A search for MODEL= anywhere would return "fake" instead of "M1".
        const QByteArray plain = withTrailer(
            QStringLiteral("NOMDEDOMAINEDATETIME=\"http://t.invalid\"\r\n"
                           "NOTE=\"x MODEL=\"fake\" y\"\r\n"
                           "NOMDEDOMAINE=\"https://d.invalid\"\r\n"
                           "VILLE=\"Orléans €\"\r\n"
                           "URL=\"a=b\"\r\n"
                           "MODEL=\"M1\"\r\n").toUtf8());
        TestSupport::DataRoot root;
        // Lower-case cipher text with a line end is read as well.
        QVERIFY(TestSupport::writeFile(root.file(kBox), opensslRc4(plain).toHex() + "\r\n"));

        // Keys and values run in parallel and in file order; the loops and the "ALL" comparison
        // below rely on both.
        const QStringList keys{"NOMDEDOMAINEDATETIME", "NOTE", "NOMDEDOMAINE", "VILLE", "URL", "MODEL"};
        const QStringList values{"http://t.invalid", "x MODEL=\"fake\" y", "https://d.invalid",
                                 QStringLiteral("Orléans €"), "a=b", "M1"};

        ParamStore all;
        QVERIFY(all.loadParamCrypt(kBox, {QStringLiteral("ALL")}, 1));
        QCOMPARE(all.balises(), keys + QStringList{"EMPREINTE"});
        QCOMPARE(all.valeurs().mid(0, keys.size()), values);

        // The list rule in reverse order; a missing key leaves no entry.
        QStringList wanted = keys;
        std::reverse(wanted.begin(), wanted.end());
        ParamStore listed;
        // The pairs come back in the order asked for, not in that of the file, and an absent key
        // does not make the load fail.
        QVERIFY(listed.loadParamCrypt(kBox, wanted + QStringList{"ABSENT"}));
        QCOMPARE(listed.balises(), wanted);
        QCOMPARE(listed.getValue(QStringLiteral("ABSENT")), QStringLiteral("NULL"));
        for (qsizetype i = 0; i < keys.size(); ++i) {
            QCOMPARE(listed.getValue(keys[i]), values[i]);
            QCOMPARE(getParamCrypt(keys[i], kBox, 0), values[i]);
        }
        // The same bytes through the unresolved path.
        ParamStore direct;
        QVERIFY(direct.readParamCrypt(root.file(kBox), {QStringLiteral("ALL")}));
        // params holds two lists, keys first and values second, matched by index. Comparing it
        // whole covers the order as well.
        QCOMPARE(direct.params, all.params);
        QCOMPARE(direct.getParamsCrypt(kBox, {QStringLiteral("URL")}),
                 (QList<QStringList>{{"URL"}, {"a=b"}}));
    }

    // The store file reader decodes the cipher text itself: every layout of
    // the digits must give the pairs of the plaintext.
    void cipherTextLayout_data()
    {
        QTest::addColumn<QByteArray>("file");
        const QByteArray hex = storeFile(withTrailer("A=\"1\"\r\nLONG=\"a|b||c\"\r\n"));
        // 7 is odd, so line ends fall between the two digits of a byte: the first one comes after
        // digit 7, in the middle of the fourth byte.
        QByteArray lineEvery7;
        for (qsizetype i = 0; i < hex.size(); i += 7)
            lineEvery7 += hex.mid(i, 7) + "\r\n";
        QByteArray splitPairs = hex;
        // Inserted from back to front, so that each insertion leaves the places of the next ones
        // unchanged. All three places are odd and split a byte: the text has 74 bytes or 148
        // digits, which puts the first insertion at 75.
        splitPairs.insert(hex.size() / 2 + 1, " \t").insert(11, "x").insert(1, "\n");
        QTest::newRow("upper case") << hex;
        QTest::newRow("lower case") << hex.toLower();
        QTest::newRow("line ends inside pairs") << lineEvery7;
        QTest::newRow("separators inside pairs") << splitPairs;
        // Characters that are no hex digits are skipped in cipher text, unlike in a key, where
        // such a pair counts as 00. The last F has no partner and must not add a byte.
        QTest::newRow("leading text and lone last digit") << "zz\r\n" + hex + "F";
    }

    void cipherTextLayout()
    {
        QFETCH(QByteArray, file);
        TestSupport::DataRoot root;
        QVERIFY(TestSupport::writeFile(root.file(kBox), file));
        ParamStore store;
        // With the digest check on, a single byte decoded wrongly is enough to fail the load.
        QVERIFY(store.loadParamCrypt(kBox, {QStringLiteral("ALL")}, 1));
        QCOMPARE(store.balises(), (QStringList{"A", "LONG", "EMPREINTE"}));
        QCOMPARE(store.valeurs().mid(0, 2), (QStringList{"1", "a|b||c"}));
        QCOMPARE(getParamCrypt(QStringLiteral("LONG"), kBox, 1), QStringLiteral("a|b||c"));
    }

    void digestCheck()
    {
        TestSupport::DataRoot root;
        const QByteArray good = withTrailer("A=\"1\"\r\nB=\"2\"\r\n");
        // The value changes after the digest was taken, so the trailer still belongs to the text
        // with B="2".
        QByteArray tampered = good;
        tampered.replace("B=\"2\"", "B=\"3\"");

        QVERIFY(TestSupport::writeFile(root.file(kBox), storeFile(tampered)));
        QCOMPARE(getParamCrypt(QStringLiteral("A"), kBox, 1), QStringLiteral("FileError"));
        QCOMPARE(getParamCrypt(QStringLiteral("B"), kBox, 0), QStringLiteral("3")); // no check asked
        ParamStore store;
        // A pair set by hand beforehand shows that a load refused by the digest check leaves the
        // object's pairs as they were.
        store.params = {{"OLD"}, {"v"}};
        QVERIFY(!store.loadParamCrypt(kBox, {QStringLiteral("ALL")}, 1));
        QCOMPARE(store.getValue(QStringLiteral("OLD")), QStringLiteral("v"));

        // No trailer at all fails the check too.
        QVERIFY(writeParamsCrypt({"A"}, {"1"}, kBox));
        QCOMPARE(getParamCrypt(QStringLiteral("A"), kBox, 1), QStringLiteral("FileError"));

        QVERIFY(TestSupport::writeFile(root.file(kBox), storeFile(good)));
        QCOMPARE(getParamCrypt(QStringLiteral("B"), kBox, 1), QStringLiteral("2"));
        // A plain store is checked over its bytes as stored.
        QVERIFY(TestSupport::writeFile(root.file(kBox), good));
        QCOMPARE(getParamCrypt(QStringLiteral("B"), kBox, 1), QStringLiteral("2"));
    }

    void unreadableAndEmpty_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<missing>": no file
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // The keys held after loading "ALL" into a store that had OLD before. An empty list means
        // that the load succeeded and cleared the old pair.
        QTest::addColumn<QStringList>("allKeys");

        // A file that cannot be opened reads as "PB_OPEN", not as "NULL", and the failed load
        // keeps OLD.
        QTest::newRow("missing file") << QByteArray("<missing>") << "A" << "PB_OPEN" << QStringList{"OLD"};
        QTest::newRow("empty file") << QByteArray() << "A" << "NULL" << QStringList();
        QTest::newRow("no opening mark") << QByteArray("A=1\r\nEMPREINTE=") << "A" << "NULL" << QStringList();
        // Without the mark the content is taken as cipher text. Its only hex digits, A and 1, make
        // a single byte, too little for a pair.
        QTest::newRow("plain without trailer is cipher text") << QByteArray("A=\"1\"\r\n") << "A" << "NULL" << QStringList();
        QTest::newRow("setParam file") << QByteArray("A=\"1\"\r\nB=\"2\"\r\nEMPREINTE=") << "B" << "2" << QStringList{"A", "B"};
        // The mark has no quoted value behind it, so it makes the file a plain store but is not a
        // pair itself.
        QTest::newRow("bare trailer is no key") << QByteArray("A=\"1\"\r\nEMPREINTE=") << "EMPREINTE" << "NULL" << QStringList{"A"};
        QTest::newRow("key is case-sensitive") << QByteArray("A=\"1\"\r\nEMPREINTE=") << "a" << "NULL" << QStringList{"A"};
    }

    void unreadableAndEmpty()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QFETCH(QStringList, allKeys);

        TestSupport::DataRoot root;
        const bool missing = content == "<missing>";
        if (!missing)
            QVERIFY(TestSupport::writeFile(root.file(kBox), content));
        QCOMPARE(getParamCrypt(key, kBox), expected);

        ParamStore store;
        store.params = {{"OLD"}, {"v"}};
        // Loading succeeds whenever the file can be opened, even if no pair is found in it.
        QCOMPARE(store.loadParamCrypt(kBox, {QStringLiteral("ALL")}), !missing);
        QCOMPARE(store.balises(), allKeys);
        QCOMPARE(store.getValue(key), missing ? QStringLiteral("NULL") : expected);
        if (missing) {
            // This first message comes from the getParamCrypt() call above, the first to try the
            // missing file.
            QCOMPARE(MessageLog::all().first(), QStringLiteral("qERROR: ") + root.file(kBox) + QStringLiteral(" read\n"));
            // The setters change an existing store and do not create one, whereas
            // writeParamsCrypt() does, as memberUpdatesLoadedPair() shows.
            QVERIFY(!setParamCryptFile(kBox, key, QStringLiteral("x")));
            QVERIFY(!store.setParamCrypt(kBox, key, QStringLiteral("x")));
            QVERIFY(!QFileInfo::exists(root.file(kBox)));
        }
    }

    void memberUpdatesLoadedPair()
    {
        TestSupport::DataRoot root;
        // Only the folder is prepared; writeParamsCrypt() then creates the file.
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
        QVERIFY(writeParamsCrypt(QList<QStringList>{{"MARQUE", "MODELE"}, {"ORVEL", "Dumaro"}}, kBox));
        ParamStore store;
        QVERIFY(store.loadParamCrypt(kBox, {QStringLiteral("ALL")}));
        QVERIFY(store.setParamCrypt(kBox, QStringLiteral("MODELE"), QStringLiteral("Brenvo")));
        QCOMPARE(store.getValue(QStringLiteral("MODELE")), QStringLiteral("Brenvo"));
        // A key new to the store joins the loaded pairs too (a box whose
        // store had no VERSION reads back the version it just wrote).
        QVERIFY(store.setParamCrypt(kBox, QStringLiteral("VERSION"), QStringLiteral("V8.25")));
        QCOMPARE(store.getValue(QStringLiteral("VERSION")), QStringLiteral("V8.25"));
        QVERIFY(store.setParamCrypt(kBox, QStringLiteral("VERSION"), QStringLiteral("V9.01")));
        QCOMPARE(store.getValue(QStringLiteral("VERSION")), QStringLiteral("V9.01"));
        // The second write of VERSION has to replace the pair added by the first one. A second
        // entry would leave it to the search order which version is read.
        QCOMPARE(store.balises().count(QStringLiteral("VERSION")), 1);

        ParamStore again;
        QVERIFY(again.loadParamCrypt(kBox, {QStringLiteral("ALL")}, 1));
        // writeParamsCrypt() left no trailer; the one found here was added by setParamCrypt(), and
        // that is why the load with the digest check passes.
        QCOMPARE(again.balises(), (QStringList{"MARQUE", "MODELE", "VERSION", "EMPREINTE"}));
        QCOMPARE(again.getValue(QStringLiteral("MODELE")), QStringLiteral("Brenvo"));
        QCOMPARE(again.getValue(QStringLiteral("VERSION")), QStringLiteral("V9.01"));

        // Loaded with some keys only: a key of the store left out is set in
        // the loaded copy as well.
        ParamStore some;
        QVERIFY(some.loadParamCrypt(kBox, {QStringLiteral("MARQUE")}));
        QVERIFY(some.setParamCrypt(kBox, QStringLiteral("MODELE"), QStringLiteral("Kavo")));
        QCOMPARE(some.getValue(QStringLiteral("MODELE")), QStringLiteral("Kavo"));
        QCOMPARE(some.getValue(QStringLiteral("MARQUE")), QStringLiteral("ORVEL"));
    }

    void accentedRoundTrip()
    {
        TestSupport::DataRoot root;
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
        QVERIFY(writeParamsCrypt({"A"}, {QStringLiteral("Zürich")}, kBox));
        QCOMPARE(getParamCrypt(QStringLiteral("A"), kBox), QStringLiteral("Zürich"));
        // The setter has to read the Latin-1 text already stored and write it back along with the
        // new line, so both accented values are tested for surviving a rewrite.
        QVERIFY(setParamCryptFile(kBox, QStringLiteral("VILLE"), QStringLiteral("Orléans")));
        ParamStore store;
        QVERIFY(store.loadParamCrypt(kBox, {QStringLiteral("ALL")}, 1));
        QCOMPARE(store.getValue(QStringLiteral("A")), QStringLiteral("Zürich"));
        QCOMPARE(store.getValue(QStringLiteral("VILLE")), QStringLiteral("Orléans"));
        // Stored as Latin-1, as the format has always been.
        QVERIFY(opensslRc4(QByteArray::fromHex(TestSupport::readFile(root.file(kBox)))).contains("Orl\xe9" "ans"));

        // Latin-1 text whose bytes would read back as other UTF-8 text goes as UTF-8.
        QVERIFY(writeParamsCrypt({"A"}, {QStringLiteral("Ã©")}, kBox));
        // In Latin-1 this value is the bytes C3 A9, which are also the UTF-8 form of "é", and a
        // reader trying UTF-8 would return that. Stored as UTF-8 it takes C3 83 C2 A9 and is
        // unambiguous.
        QCOMPARE(getParamCrypt(QStringLiteral("A"), kBox), QStringLiteral("Ã©"));
        QCOMPARE(opensslRc4(QByteArray::fromHex(TestSupport::readFile(root.file(kBox)))),
                 QStringLiteral("A=\"Ã©\"\r\n").toUtf8());
    }

    // Values from outside must not add, overwrite or drop keys, nor fool the
    // digest: a value with a line end is refused (it could not read back),
    // and the trailer is only a line that starts with "EMPREINTE=".
    void valuesCannotForgeLines_data()
    {
        QTest::addColumn<QString>("writer"); // "file", "member" or "whole"
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("stored"); // as it reads back; null: refused

        // Written unchecked between quotes, this would give NAME="x" on one line and
        // NEW="injected" on the next, the writer's own closing quote completing the forged pair.
        const QString crlf = QStringLiteral("x\"\r\nNEW=\"injected");
        const QString lf = QStringLiteral("x\"\nNEW=\"injected");
        const QString trailerLine = QStringLiteral("x\r\nEMPREINTE=\"0000\"\r\nNEW=\"1");
        for (const char *writer : {"file", "member", "whole"}) {
            // The lambda returns a pointer because a plain auto return would try to copy the
            // QTestData that newRow() refers to, and that type cannot be copied.
            auto row = [&](const char *name) {
                return &QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(writer), QLatin1String(name))));
            };
            *row("CR LF and a key line") << writer << crlf << QString();
            *row("LF and a key line") << writer << lf << QString();
            *row("bare CR") << writer << QStringLiteral("x\ry") << QString();
            *row("trailer mark in value") << writer << QStringLiteral("abcEMPREINTE=def") << QStringLiteral("abcEMPREINTE=def");
            *row("value is the mark") << writer << QStringLiteral("EMPREINTE=") << QStringLiteral("EMPREINTE=");
            *row("forged trailer line") << writer << trailerLine << QString();
            *row("quotes and marks") << writer << QStringLiteral("\"=\"x\"\"") << QStringLiteral("\"=\"x\"\"");
        }
    }

    void valuesCannotForgeLines()
    {
        QFETCH(QString, writer);
        QFETCH(QString, value);
        QFETCH(QString, stored);

        TestSupport::DataRoot root;
        const QByteArray before = storeFile(withTrailer("A=\"1\"\r\nB=\"2\"\r\n"));
        QVERIFY(TestSupport::writeFile(root.file(kBox), before));
        ParamStore member;
        bool written = false;
        if (writer == QLatin1String("whole"))
            written = writeParamsCrypt({"A", "B", "NAME"}, {"1", "2", value}, kBox);
        else if (writer == QLatin1String("member"))
            written = member.setParamCrypt(kBox, QStringLiteral("NAME"), value);
        else
            written = setParamCryptFile(kBox, QStringLiteral("NAME"), value);
        // A null "stored" stands for a refusal, so writing must succeed exactly when it is not
        // null.
        QCOMPARE(written, !stored.isNull());
        if (!written) {
            QCOMPARE(TestSupport::readFile(root.file(kBox)), before);
            QCOMPARE(MessageLog::count(QStringLiteral("value with a line break refused")), 1);
            // setParam() keeps the same rule, and its refusal must not leave a new file behind.
            QVERIFY(!setParam(QStringLiteral("NAME"), value, QStringLiteral("DATA/NETWORK.txt")));
            QVERIFY(!QFile::exists(root.file(QStringLiteral("DATA/NETWORK.txt"))));
            return;
        }
        // A later change of another key keeps the value whole, and so does a
        // change of the same key to the same value.
        QVERIFY(setParamCryptFile(kBox, QStringLiteral("OTHER"), QStringLiteral("1")));
        QVERIFY(member.setParamCrypt(kBox, QStringLiteral("NAME"), value));
        QVERIFY(setParamCryptFile(kBox, QStringLiteral("B"), QStringLiteral("3")));

        ParamStore store;
        // The digest check passes for the whole-store rows too, because the setters called above
        // have added a trailer by now.
        QVERIFY(store.loadParamCrypt(kBox, {QStringLiteral("ALL")}, 1));
        QCOMPARE(store.balises(), (QStringList{"A", "B", "NAME", "OTHER", "EMPREINTE"}));
        QCOMPARE(store.valeurs().mid(0, 4), (QStringList{"1", "3", stored, "1"}));
        QCOMPARE(getParamCrypt(QStringLiteral("NEW"), kBox), QStringLiteral("NULL"));

        // Independently: one trailer, last, with the sha1sum of the text before it.
        const QByteArray plain = opensslRc4(QByteArray::fromHex(TestSupport::readFile(root.file(kBox))));
        // The LF before the mark limits the search to line starts, so NAME="EMPREINTE=" is not
        // taken for the trailer. The 1 steps over that LF; when nothing is found, -1 + 1 gives 0
        // and the next check fails.
        const qsizetype mark = plain.lastIndexOf("\nEMPREINTE=\"") + 1;
        QVERIFY(mark > 0);
        QCOMPARE(plain.count("\nEMPREINTE="), 1);
        QCOMPARE(plain.mid(mark), "EMPREINTE=\"" + sha1sumUpper(plain.left(mark + 10)) + '"');
    }

    void badKeysAreRefused_data()
    {
        // An equals sign or a quote would blur where the key ends in a KEY="value" line, and a
        // line break would start a line of its own.
        QTest::addColumn<QString>("key");
        QTest::newRow("=") << "A=B";
        QTest::newRow("quote") << "A\"";
        QTest::newRow("CR LF") << "NEW\r\nA";
        QTest::newRow("tab") << "A\tB";
        QTest::newRow("empty") << "";
    }

    // Nothing is written, the refusal is logged, the caller is told.
    void badKeysAreRefused()
    {
        QFETCH(QString, key);

        TestSupport::DataRoot root;
        const QByteArray before = storeFile(withTrailer("A=\"1\"\r\n"));
        QVERIFY(TestSupport::writeFile(root.file(kBox), before));
        ParamStore store;
        QVERIFY(!store.setParamCrypt(kBox, key, QStringLiteral("v")));
        QVERIFY(!setParamCryptFile(kBox, key, QStringLiteral("v")));
        QCOMPARE(TestSupport::readFile(root.file(kBox)), before);
        // One bad key refuses the whole call: the valid pair A is not written either, and the old
        // file stays.
        QVERIFY(!writeParamsCrypt({"A", key}, {"1", "v"}, kBox));
        QCOMPARE(TestSupport::readFile(root.file(kBox)), before);
        // Three refused calls, one message each.
        QCOMPARE(MessageLog::all().size(), 3);
        for (const QString &message : MessageLog::all())
            QVERIFY2(message.contains(QLatin1String(": key refused: ")), qPrintable(message));
    }

    // Text that Latin-1 cannot hold is stored as UTF-8 (the digest over the
    // bytes stored), never as "?"; Latin-1 text stays Latin-1.
    void nonLatin1RoundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("euro") << QStringLiteral("5 €") << true;
        QTest::newRow("CJK") << QStringLiteral("東京駅") << true;
        QTest::newRow("emoji") << QStringLiteral("ok 😀") << true;
        // The é is E9 followed by the letter a, 61, which is not valid UTF-8, so these Latin-1
        // bytes cannot be mistaken for it.
        QTest::newRow("Latin-1") << QStringLiteral("Orléans ÿ") << false;
    }

    void nonLatin1RoundTrip()
    {
        QFETCH(QString, value);
        QFETCH(bool, utf8);

        for (const QString &writer : {QStringLiteral("whole"), QStringLiteral("member"), QStringLiteral("file")}) {
            TestSupport::DataRoot root;
            QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
            // The store starts as Latin-1. Adding a value that needs UTF-8 must convert this line
            // too: the ü goes from FC to C3 BC, and a mix of both encodings would spoil one of the
            // two values.
            QVERIFY(writeParamsCrypt({"VILLE"}, {QStringLiteral("Zürich")}, kBox));
            ParamStore member;
            if (writer == QLatin1String("whole"))
                QVERIFY(writeParamsCrypt({"VILLE", "NAME"}, {QStringLiteral("Zürich"), value}, kBox));
            else if (writer == QLatin1String("member"))
                QVERIFY(member.setParamCrypt(kBox, QStringLiteral("NAME"), value));
            else
                QVERIFY(setParamCryptFile(kBox, QStringLiteral("NAME"), value));

            QCOMPARE(getParamCrypt(QStringLiteral("NAME"), kBox), value);
            QCOMPARE(getParamCrypt(QStringLiteral("VILLE"), kBox), QStringLiteral("Zürich"));
            const QByteArray plain = opensslRc4(QByteArray::fromHex(TestSupport::readFile(root.file(kBox))));
            const QString text = QStringLiteral("VILLE=\"Zürich\"\r\nNAME=\"") + value + QStringLiteral("\"\r\n");
            // startsWith() leaves open what follows the two pairs, since the writers differ there:
            // a trailer, an extra LF or nothing.
            QVERIFY2(plain.startsWith(utf8 ? text.toUtf8() : text.toLatin1()), plain.constData());
            // The whole-store writer adds no trailer, so the digest checks below do not apply to
            // it.
            if (writer == QLatin1String("whole"))
                continue;
            QCOMPARE(getParamCrypt(QStringLiteral("NAME"), kBox, 1), value);
            const qsizetype end = plain.indexOf("EMPREINTE=") + 10;
            QCOMPARE(plain.mid(end), '"' + sha1sumUpper(plain.left(end)) + '"');
        }
    }
};

// The main() made here runs a QCoreApplication, so no display is needed. The moc include has to
// follow the class, because Q_OBJECT is used in a source file and not in a header.
QTEST_GUILESS_MAIN(TestParamStore)
#include "tst_paramstore.moc"
