// Every writer of key/value files, stores and mailboxes on a data tree whose
// disk is full to the last byte (a small tmpfs mounted in the sandbox's own
// mount namespace): the rewrite fails, is logged, and the old bytes stay.
#include "datapath.h"
#include "edition.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "logs.h"
#include "mailbox.h"
#include "messagelog.h"
#include "paramstore.h"
#include "smalldisk.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QtTest>

#include <functional>

namespace {

// Every file below `folder` (the filler aside) with its bytes.
QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(folder).relativeFilePath(path);
        if (name != TestSupport::SmallDisk::kFiller)
            files.insert(name, TestSupport::readFile(path));
    }
    return files;
}

QByteArray storeOf(const QByteArray &plain)
{
    ParamStore cipher;
    return cipher.cryptBytes(plain).toHex().toUpper();
}

using Writer = std::function<bool()>;

} // namespace

Q_DECLARE_METATYPE(Writer)

class TestFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariable("KELVO_IN_SANDBOX") != QLatin1String("1"))
            QSKIP("mounts a tmpfs: runs only inside scripts/sandbox (CTest runs it there)");
    }

    void rewriteKeepsOldBytes_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<QString>("file");    // the file the writer rewrites, relative to the data root
        QTest::addColumn<QString>("logged");  // a text the failure's log lines hold

        const QString plain = QStringLiteral("TEMP/WATCHDOG_DUMARO.tarvo");
        const QString store = QStringLiteral("DATA/BOX.tarvo");
        const QString box = Mailbox::kServiceMailbox;
        QTest::newRow("setParam") << Writer([=] { return setParam("WATCHDOG", "2", plain); })
                                  << plain << "WATCHDOG_DUMARO.tarvo";
        QTest::newRow("setParam, new key") << Writer([=] { return setParam("OTHER", "x", plain); })
                                           << plain << "WATCHDOG_DUMARO.tarvo";
        QTest::newRow("setParam, new file") << Writer([] { return setParam("K", "v", "TEMP/NEW.txt"); })
                                            << "TEMP/NEW.txt" << "NEW.txt";
        QTest::newRow("setParamCryptFile") << Writer([=] { return setParamCryptFile(store, "SERIAL", "2"); })
                                           << store << "BOX.tarvo";
        QTest::newRow("setParamCrypt") << Writer([=] { return ParamStore().setParamCrypt(store, "NEW", "2"); })
                                       << store << "BOX.tarvo";
        QTest::newRow("writeParamsCrypt")
            << Writer([=] { return writeParamsCrypt({"SERIAL"}, {"3"}, store); }) << store << "BOX.tarvo";
        QTest::newRow("plain store enciphered")
            << Writer([=] { return setParamCryptFile(plain, "WATCHDOG", "2"); }) << plain << "WATCHDOG_DUMARO.tarvo";
        QTest::newRow("mailbox write") << Writer([=] { return Mailbox::write(box, Mailbox::kCommandKey, "GO"); })
                                       << box << "HALVEK.txt";
        QTest::newRow("mailbox append") << Writer([=] { return Mailbox::append(box, Mailbox::kCommandKey, "GO"); })
                                        << box << "HALVEK.txt";
        QTest::newRow("mailbox take") << Writer([=] { return !Mailbox::take(box).isEmpty(); }) << box << "HALVEK.txt";
        QTest::newRow("mailbox reset") << Writer([=] { return Mailbox::resetIf(box, Mailbox::kCommandKey, "WAIT"); })
                                       << box << "HALVEK.txt";
        QTest::newRow("status record") << Writer([] {
            writeFtpStatus({"a", "b"});
            return TestSupport::readFile(dataPath("DATA/LOG/ftp-status.tarvo")).contains("\"a\"");
        }) << "DATA/LOG/ftp-status.tarvo" << "ftp-status.tarvo";
        // First start without the edition store: it is written with the
        // edition's values, never left as an empty file.
        QTest::newRow("edition store") << Writer([] {
            detectEdition();
            return QFileInfo::exists(dataPath("MAKER.tarvo"));
        }) << "MAKER.tarvo" << "MAKER.tarvo";
    }

    // On the full disk the writer fails, says so in the log, and every file
    // keeps its bytes (no temporary file is left either); once there is room
    // the same call succeeds, so the failure was the disk's.
    void rewriteKeepsOldBytes()
    {
        QFETCH(Writer, writer);
        QFETCH(QString, file);
        QFETCH(QString, logged);

        GlobalSettings::reset();
        TestSupport::DataRoot root;
        TestSupport::SmallDisk disk(root.path(), QStringLiteral("256k"));
        QVERIFY2(disk.mounted(), qPrintable(disk.error()));
        const QByteArray plainBytes("WATCHDOG=\"1\"\r\nEMPREINTE=");
        QVERIFY(TestSupport::writeFile(root.file("TEMP/WATCHDOG_DUMARO.tarvo"), plainBytes));
        QVERIFY(TestSupport::writeFile(root.file("DATA/BOX.tarvo"),
                                       storeOf("SERIAL=\"1\"\r\nACCOUNT=\"acme\"\r\n")));
        QVERIFY(TestSupport::writeFile(root.file("DATA/HALVEK.txt"), "#200#=\"WAIT\"\r\nEMPREINTE="));
        QVERIFY(TestSupport::writeFile(root.file("DATA/LOG/ftp-status.tarvo"), "CONNECT=\"old\"\r\n"));
        const auto before = snapshot(root.path());
        QVERIFY(disk.fill());

        {
            TestSupport::MessageLog log;
            QVERIFY(!writer());
            QCOMPARE(snapshot(root.path()), before);
            QVERIFY2(TestSupport::MessageLog::count(logged) > 0,
                     qPrintable(TestSupport::MessageLog::all().join(QLatin1Char('\n'))));
        }

        disk.release();
        {
            const TestSupport::QuietMessages quiet;
            QVERIFY(writer());
        }
        QVERIFY(snapshot(root.path()).value(file) != before.value(file));
    }
};

QTEST_GUILESS_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
