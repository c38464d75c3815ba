/*
 * Drives setParam, getParam, the enciphered stores and StoreBatch on real files and compares the
 * exact bytes they leave, the values they read back and the messages they log. Tables of rows give
 * the file before and the bytes or value expected after. A plain file is written as KEY="value"
 * lines ended by CR LF and closed by a bare EMPREINTE= trailer without a line end; a rewrite
 * brings other forms into that shape. Each row gets its own data root and message log, which is
 * why whole lists of messages can be compared.
 */
#include "globalsettings.h"
#include "kvfile.h"
#include "paramstore.h"
#include "storebatch.h"
#include "messagelog.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

namespace {

using TestSupport::MessageLog;

// Marks a row whose file must not exist yet; an empty array could not, since that also describes
// an empty file. The marker itself is not written to disk.
const QByteArray kMissing("<missing>");

} // namespace

class TestKvFile : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageLog> m_log;

private slots:
    // Runs before each row, not once per class, so settings and messages of one row do not reach
    // the next.
    void init()
    {
        GlobalSettings::reset();
        // The texts the code under test logs, to check them.
        m_log = std::make_unique<MessageLog>();
    }
    void cleanup() { m_log.reset(); }

    void setParamRewrites_data()
    {
        QTest::addColumn<QByteArray>("before"); // kMissing: no file yet
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("after");

        QTest::newRow("new file") << kMissing << "IP_MODE" << "DHCP"
                                  << QByteArray("IP_MODE=\"DHCP\"\r\nEMPREINTE=");
        QTest::newRow("new key appended") << QByteArray("A=\"1\"\r\nEMPREINTE=") << "B" << "2"
                                          << QByteArray("A=\"1\"\r\nB=\"2\"\r\nEMPREINTE=");
        QTest::newRow("replaced in place") << QByteArray("A=\"1\"\r\nB=\"2\"\r\nEMPREINTE=") << "A" << "9"
                                           << QByteArray("A=\"9\"\r\nB=\"2\"\r\nEMPREINTE=");
        // getParam returns the first of duplicate keys, but rewriting only that one would leave a
        // stale value behind it, so all of them take the new one.
        QTest::newRow("every duplicate rewritten") << QByteArray("A=\"1\"\r\nA=\"2\"\r\nEMPREINTE=") << "A" << "x"
                                                   << QByteArray("A=\"x\"\r\nA=\"x\"\r\nEMPREINTE=");
        QTest::newRow("digest trailer made bare") << QByteArray("A=\"1\"\r\nEMPREINTE=\"0A1B\"") << "B" << "2"
                                                  << QByteArray("A=\"1\"\r\nB=\"2\"\r\nEMPREINTE=");
        // A bare `A` equals the key being set and is turned into its line; the next row shows that
        // other lines without = are lost in a rewrite.
        QTest::newRow("bare key line replaced") << QByteArray("A\r\nB=\"2\"\r\nEMPREINTE=") << "A" << "1"
                                                << QByteArray("A=\"1\"\r\nB=\"2\"\r\nEMPREINTE=");
        QTest::newRow("lines without = dropped") << QByteArray("junk\r\n\r\nA=\"1\"\r\nEMPREINTE=") << "B" << "2"
                                                 << QByteArray("A=\"1\"\r\nB=\"2\"\r\nEMPREINTE=");
        // The literal is split after the BOM because \xBF followed by A would be read as one
        // longer hex escape. The BOM and the LF ends do not survive the rewrite.
        QTest::newRow("LF lines and BOM") << QByteArray("\xEF\xBB\xBF" "A=\"1\"\nEMPREINTE=") << "B" << "2"
                                          << QByteArray("A=\"1\"\r\nB=\"2\"\r\nEMPREINTE=");
        // Keys are compared without trimming: `IP_MODE ` with its blank is left alone and a second
        // line is appended.
        QTest::newRow("blank before = is another key") << QByteArray("IP_MODE =\"X\"\r\nEMPREINTE=") << "IP_MODE" << "DHCP"
                                                        << QByteArray("IP_MODE =\"X\"\r\nIP_MODE=\"DHCP\"\r\nEMPREINTE=");
        QTest::newRow("empty value") << kMissing << "A" << ""
                                     << QByteArray("A=\"\"\r\nEMPREINTE=");
        // Quotes inside a value are stored unescaped. Reading back works because the value runs to
        // the last quote of its line, not the next one.
        QTest::newRow("value with = and quotes") << kMissing << "URL" << "a=b \"c\""
                                                 << QByteArray("URL=\"a=b \"c\"\"\r\nEMPREINTE=");
        QTest::newRow("accented value in UTF-8") << kMissing << "VILLE" << QStringLiteral("Orléans €")
                                                 << QStringLiteral("VILLE=\"Orléans €\"\r\nEMPREINTE=").toUtf8();
        // The byte E9 followed by a letter is no valid UTF-8, so the file is taken as Latin-1, and
        // the rewrite turns it into UTF-8: é grows from one byte to two. Here too the literal is
        // split, as `a` is a hex digit.
        QTest::newRow("Latin-1 file kept readable") << QByteArray("V=\"Orl\xe9" "ans\"\r\nEMPREINTE=") << "B" << "2"
                                                    << QStringLiteral("V=\"Orléans\"\r\nB=\"2\"\r\nEMPREINTE=").toUtf8();
    }

    void setParamRewrites()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QByteArray, after);

        TestSupport::DataRoot root;
        const QString file = root.file(QStringLiteral("DATA/NETWORK.txt"));
        if (before != kMissing)
            QVERIFY(TestSupport::writeFile(file, before));

        QVERIFY(setParam(key, value, QStringLiteral("DATA/NETWORK.txt")));
        QCOMPARE(TestSupport::readFile(file), after);
        QCOMPARE(getParam(key, QStringLiteral("DATA/NETWORK.txt")), value);
        // The rewrite went through a temporary file that is gone now.
        QCOMPARE(QDir(root.file(QStringLiteral("DATA"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("NETWORK.txt")});
        QCOMPARE(MessageLog::all().contains(QStringLiteral("Create file Success!-->") + file), before == kMissing);
    }

    // Only digits in a plain file (a mailbox reset to "00") do not make it
    // an enciphered store: the store is told by what its digits decipher to.
    void hexDigitsAloneStayPlain_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("store");
        const auto enciphered = [](const QByteArray &plain) {
            return ParamStore().cryptBytes(plain).toHex().toUpper();
        };
        QTest::newRow("00") << QByteArray("00") << false;
        QTest::newRow("odd count of digits") << QByteArray("123") << false;
        QTest::newRow("lower-case digits") << QByteArray("deadbeef0123456789") << false;
        // Even in count and upper case, as a store's digits are, so form alone does not settle
        // this row; what the digits decipher to does.
        QTest::newRow("upper-case digits") << QByteArray("CAFE") << false;
        // Its first deciphered line starts as a key line, the rest is noise.
        QTest::newRow("digits deciphering to a key mark") << QByteArray("4884598569605691") << false;
        QTest::newRow("store with trailer") << enciphered("A=\"1\"\r\nEMPREINTE=\"0A\"") << true;
        QTest::newRow("store written whole") << enciphered("A=\"1\"\r\nB=\"2\"\r\n") << true;
    }

    void hexDigitsAloneStayPlain()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, store);
        TestSupport::DataRoot root;
        const QString file = root.file(QStringLiteral("DATA/HX.txt"));
        QVERIFY(TestSupport::writeFile(file, before));
        // setParam refuses a store and leaves its bytes alone, because a plain rewrite would
        // replace the enciphered content; its values stay readable through getParamCrypt.
        QCOMPARE(setParam(QStringLiteral("K"), QStringLiteral("v"), QStringLiteral("DATA/HX.txt")), !store);
        if (store) {
            QCOMPARE(TestSupport::readFile(file), before);
            QCOMPARE(getParamCrypt(QStringLiteral("A"), QStringLiteral("DATA/HX.txt")), QStringLiteral("1"));
        } else {
            // The digits hold no =, so they are dropped like other such lines and the file starts
            // afresh with the new key.
            QCOMPARE(TestSupport::readFile(file), QByteArray("K=\"v\"\r\nEMPREINTE="));
        }
    }

    void getParamReads_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        // A key that is not found in this file reads as an empty string, the same as a key stored
        // with an empty value.
        const QByteArray file("IP_MODE=\"DHCP\"\r\nIP_MODE=\"STATIC\"\r\nGW =\"1\"\r\nEMPREINTE=");
        QTest::newRow("first of duplicates") << file << "IP_MODE" << "DHCP";
        QTest::newRow("case-sensitive") << file << "ip_mode" << "";
        QTest::newRow("blank before =") << file << "GW" << "";
        QTest::newRow("trailer") << file << "EMPREINTE" << "";
        QTest::newRow("missing key") << file << "MASK" << "";
        QTest::newRow("unquoted") << QByteArray("K=v\nEMPREINTE=") << "K" << "v";
        // An unquoted value ends at the second =, so `K=a=b` gives `a`, while the quoted row below
        // keeps `a=b`.
        QTest::newRow("unquoted cut at second =") << QByteArray("K=a=b\r\n") << "K" << "a";
        QTest::newRow("unquoted quotes removed") << QByteArray("K=a\"b\"c\r\n") << "K" << "abc";
        QTest::newRow("unclosed quote") << QByteArray("K=\"abc\r\n") << "K" << "abc";
        QTest::newRow("quoted value with =") << QByteArray("K=\"a=b\"\r\n") << "K" << "a=b";
        // Only the outer pair of quotes is taken off: `"say "hi""` gives `say "hi"`. In the
        // unquoted row above, both inner quotes go.
        QTest::newRow("quoted value with quotes") << QByteArray("K=\"say \"hi\"\"\r\n") << "K" << "say \"hi\"";
        QTest::newRow("code key") << QByteArray("#200#=\"RESET\"\r\nEMPREINTE=") << "#200#" << "RESET";
        QTest::newRow("last line without end") << QByteArray("A=\"1\"\r\nK=\"x\"") << "K" << "x";
    }

    void getParamReads()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, expected);

        TestSupport::DataRoot root;
        QVERIFY(TestSupport::writeFile(root.file(QStringLiteral("DATA/x.txt")), content));
        QCOMPARE(getParam(key, QStringLiteral("DATA/x.txt"), 0), expected);
    }

    void missingFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("logged");
        QTest::newRow("settings file") << "DATA/SCREEN.txt" << true;
        QTest::newRow("command mailbox is quiet") << "DATA/COMMAND.txt" << false;
    }

    void missingFile()
    {
        QFETCH(QString, path);
        QFETCH(bool, logged);

        TestSupport::DataRoot root;
        QCOMPARE(getParam(QStringLiteral("#200#"), path), QString());
        QVERIFY(!QFileInfo::exists(root.file(path)));
        const QString message = QStringLiteral("qERROR: ") + root.file(path) + QStringLiteral(" read\n");
        // The whole log is compared, so for the quiet mailbox a single message of any kind fails
        // the row.
        QCOMPARE(MessageLog::all(), logged ? QStringList{message} : QStringList());
    }

    void setParamMessagesAndFolders()
    {
        TestSupport::DataRoot root;
        // One missing folder level is created.
        QVERIFY(setParam(QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("NEW/a.txt")));
        QCOMPARE(getParam(QStringLiteral("A"), QStringLiteral("NEW/a.txt")), QStringLiteral("1"));

        // Two missing levels: the file cannot be made, reported as failure.
        MessageLog::clear();
        const QString deep = root.file(QStringLiteral("X/Y/a.txt"));
        QVERIFY(!setParam(QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("X/Y/a.txt")));
        const QStringList messages = MessageLog::all();
        // One failed write logs three lines in this order. Of the first only the start is
        // compared, since more text may follow the path.
        QCOMPARE(messages.size(), 3);
        QVERIFY2(messages.at(0).startsWith(QStringLiteral("Rewrite failed, file left as it was: ") + deep),
                 qPrintable(messages.at(0)));
        QCOMPARE(messages.mid(1), (QStringList{QStringLiteral("Create file Failed!!!!-->") + deep,
                                               QStringLiteral("qERROR: X/Y/a.txt write\n")}));
        QVERIFY(!QFileInfo::exists(root.file(QStringLiteral("X"))));

        // A corrupt line is named when it is dropped.
        QVERIFY(TestSupport::writeFile(root.file(QStringLiteral("DATA/c.txt")), "broken\r\nEMPREINTE="));
        MessageLog::clear();
        QVERIFY(setParam(QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("DATA/c.txt")));
        QCOMPARE(MessageLog::all(), QStringList{QStringLiteral("Ligne Corrompue=broken position=-1")});
    }

    // A value from outside never adds or drops a key: a value with a line end
    // is refused (it could not read back), and only a line that starts with
    // "EMPREINTE=" is the trailer.
    void valuesCannotForgeLines_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("stored"); // as it reads back; null: refused

        // Put between quotes unchecked, this value would end its own line after x and go on as
        // `NEW="injected"`, a well-formed line for a key nobody set.
        QTest::newRow("CR LF and a key line") << "x\"\r\nNEW=\"injected" << QString();
        QTest::newRow("LF and a key line") << "x\"\nNEW=\"injected" << QString();
        QTest::newRow("CR alone") << "x\rNEW=\"1" << QString();
        // The mark stands in the middle of a line here. Taken for the trailer, it could cut the
        // file at this point on the next rewrite.
        QTest::newRow("trailer mark in value") << "abcEMPREINTE=def" << "abcEMPREINTE=def";
        QTest::newRow("trailer line in value") << "x\r\nEMPREINTE=\r\nNEW=\"1" << QString();
        QTest::newRow("quotes and marks") << "\"=\"x\"" << "\"=\"x\"";
    }

    void valuesCannotForgeLines()
    {
        QFETCH(QString, value);
        QFETCH(QString, stored);

        TestSupport::DataRoot root;
        const QString path = QStringLiteral("DATA/NETWORK.txt");
        const QByteArray before("A=\"1\"\r\nEMPREINTE=");
        QVERIFY(TestSupport::writeFile(root.file(path), before));
        // Null, not merely empty, stands for a refusal: an empty value is a legal one, as
        // setParamRewrites shows.
        if (stored.isNull()) {
            QVERIFY(!setParam(QStringLiteral("NOTE"), value, path));
            QCOMPARE(TestSupport::readFile(root.file(path)), before);
            QCOMPARE(MessageLog::all(), QStringList{QStringLiteral("setParam: value with a line break refused for \"NOTE\"")});
            return;
        }
        QVERIFY(setParam(QStringLiteral("NOTE"), value, path));
        // Setting another key makes setParam go through the line it wrote before, and the third
        // call must find NOTE again instead of appending a second one. The expected bytes
        // therefore hold NOTE once, still ahead of OTHER.
        QVERIFY(setParam(QStringLiteral("OTHER"), QStringLiteral("1"), path));
        QVERIFY(setParam(QStringLiteral("NOTE"), value, path));

        QCOMPARE(TestSupport::readFile(root.file(path)),
                 (QStringLiteral("A=\"1\"\r\nNOTE=\"") + stored
                  + QStringLiteral("\"\r\nOTHER=\"1\"\r\nEMPREINTE=")).toUtf8());
        QCOMPARE(getParam(QStringLiteral("NOTE"), path), stored);
        QCOMPARE(getParam(QStringLiteral("NEW"), path), QString());
    }

    void badKeysAreRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("=") << "A=B";
        QTest::newRow("quote") << "A\"";
        QTest::newRow("CR LF") << "NEW\r\nA";
        // The NUL is joined in as a QChar, since a plain C string would end there and the key
        // would be just `A`.
        QTest::newRow("NUL") << QStringLiteral("A") + QChar(0) + QStringLiteral("B");
        QTest::newRow("empty") << "";
    }

    // Nothing is written, not even a new file; the refusal is logged.
    void badKeysAreRefused()
    {
        QFETCH(QString, key);

        TestSupport::DataRoot root;
        const QByteArray before("A=\"1\"\r\nEMPREINTE=");
        QVERIFY(TestSupport::writeFile(root.file(QStringLiteral("DATA/a.txt")), before));
        QVERIFY(!setParam(key, QStringLiteral("v"), QStringLiteral("DATA/a.txt")));
        // The same key against a file that does not exist: the refusal has to come before the file
        // is created.
        QVERIFY(!setParam(key, QStringLiteral("v"), QStringLiteral("DATA/b.txt")));
        QCOMPARE(TestSupport::readFile(root.file(QStringLiteral("DATA/a.txt"))), before);
        QVERIFY(!QFileInfo::exists(root.file(QStringLiteral("DATA/b.txt"))));
        QCOMPARE(MessageLog::all().size(), 2);
        QVERIFY(MessageLog::all().first().startsWith(QLatin1String("setParam: key refused: ")));
        // The key `NEW\r\nA` must not reach the log with its line break, or one refusal would look
        // like two log lines.
        QVERIFY(!MessageLog::all().first().contains(QLatin1Char('\n')));
    }

    // Files changed together keep what a single rewrite keeps: a linked file
    // is rewritten where the link points (the link stays), and its mode
    // stays. A file that cannot take its change takes the others back.
    void batchKeepsLinksModesAndTakesBack()
    {
        TestSupport::DataRoot root;
        const QString real = root.file(QStringLiteral("KEEP/NETWORK.txt"));
        const QString link = root.file(QStringLiteral("DATA/NETWORK.txt"));
        QVERIFY(TestSupport::writeFile(real, "A=\"1\"\r\nEMPREINTE="));
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
        QVERIFY(QFile::link(real, link));
        const QString screen = root.file(QStringLiteral("DATA/SCREEN.txt"));
        QVERIFY(TestSupport::writeFile(screen, "B=\"1\"\r\nEMPREINTE="));
        // The later check masks with 0x0777, which keeps Qt's user, group and other bits and drops
        // the separate owner bits; that is why it expects ReadUser and WriteUser instead of the
        // flags set here.
        const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QVERIFY(QFile::setPermissions(screen, mode));

        StoreBatch batch;
        QVERIFY(batch.setParam(QStringLiteral("DATA/NETWORK.txt"), QStringLiteral("A"), QStringLiteral("2")));
        QVERIFY(batch.setParam(QStringLiteral("DATA/SCREEN.txt"), QStringLiteral("B"), QStringLiteral("2")));
        QVERIFY(batch.commit());
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(TestSupport::readFile(real), QByteArray("A=\"2\"\r\nEMPREINTE="));
        // Owner, group and others as they were (0600, not the umask's 0644).
        QCOMPARE(int(QFileInfo(screen).permissions() & 0x0777), int(QFileDevice::ReadUser | QFileDevice::WriteUser));

        // A folder where the last file should be: nothing changes.
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA/ECAM.txt/x"))));
        StoreBatch refused;
        QVERIFY(refused.setParam(QStringLiteral("DATA/NETWORK.txt"), QStringLiteral("A"), QStringLiteral("3")));
        QVERIFY(refused.setParam(QStringLiteral("DATA/SCREEN.txt"), QStringLiteral("B"), QStringLiteral("3")));
        // Whether this call or commit() notices the folder is left open; the test requires only
        // that commit() fails.
        refused.setParam(QStringLiteral("DATA/ECAM.txt"), QStringLiteral("C"), QStringLiteral("3"));
        QVERIFY(!refused.commit());
        QVERIFY(QFileInfo(link).isSymLink());
        // The 2 from the first batch must stand in both files: one that had already taken its 3
        // has to be put back.
        QCOMPARE(TestSupport::readFile(real), QByteArray("A=\"2\"\r\nEMPREINTE="));
        QCOMPARE(TestSupport::readFile(screen), QByteArray("B=\"2\"\r\nEMPREINTE="));
        QVERIFY(QFileInfo(root.file(QStringLiteral("DATA/ECAM.txt/x"))).isDir());
        // Neither batch may leave a *.batch file behind, whether it succeeded or was taken back.
        QCOMPARE(QDir(root.file(QStringLiteral("DATA"))).entryList({QStringLiteral("*.batch")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(TestKvFile)
#include "tst_kvfile.moc"
