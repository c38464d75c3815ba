/*
 * Checks that killing a process while it rewrites an encrypted store and a plain settings file
 * leaves both whole. The executable has two roles: with the child variable set, main runs an
 * endless writer, otherwise it runs the test. The test fills both files, then again and again
 * starts a copy of itself, kills it after a random delay and reads both files back.
 */
#include "globalsettings.h"
#include "kvfile.h"
#include "messagelog.h"
#include "paramstore.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include <cstdio>

namespace {

// Set in the environment of the child copy of this executable.
const char kChildVariable[] = "KELVO_TEST_STORE_WRITER";

const QString kStore = QStringLiteral("DATA/BOX.tarvo");
const QString kPlain = QStringLiteral("DATA/NETWORK.txt");
const int kKeys = 60;

QString keyName(int i) { return QStringLiteral("KEY%1").arg(i, 2, 10, QLatin1Char('0')); }
// Eighty copies of one letter, which repeats after 26 keys: i = 59 gives 59 % 26 = 7, so 'h'.
QString keyValue(int i) { return QString(80, QLatin1Char('a' + i % 26)); }
// The two values the writer alternates between, of different lengths.
QString flipValue(int n) { return n % 2 ? QString(700, QLatin1Char('B')) : QString(300, QLatin1Char('A')); }

// The child: rewrites both files in a loop until it is killed.
int runWriter()
{
    const TestSupport::QuietMessages quiet;
    for (int n = 1;; ++n) {
        setParamCryptFile(kStore, QStringLiteral("VALUE"), flipValue(n));
        setParam(QStringLiteral("VALUE"), flipValue(n), kPlain);
        // Sent after the first pass over both files, so the parent's delay starts when writing is
        // under way. The flush is needed because stdout is a pipe here and would hold the text
        // back.
        if (n == 1) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
        }
    }
}

} // namespace

class TestStoreCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedWriterLeavesWholeFiles()
    {
        GlobalSettings::reset();
        TestSupport::DataRoot root;
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
        QStringList keys;
        QStringList values;
        for (int i = 0; i < kKeys; ++i) {
            keys << keyName(i);
            values << keyValue(i);
        }
        QVERIFY(writeParamsCrypt(keys, values, kStore));
        QVERIFY(setParamCryptFile(kStore, QStringLiteral("VALUE"), flipValue(0)));
        for (int i = 0; i < kKeys; ++i)
            QVERIFY(setParam(keyName(i), keyValue(i), kPlain));
        QVERIFY(setParam(QStringLiteral("VALUE"), flipValue(0), kPlain));

        // Taken after the data root exists, so the child inherits whatever that put in the
        // environment.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));

        const QStringList flips{flipValue(0), flipValue(1)};
        QElapsedTimer clock;
        clock.start();
        int kills = 0;
        // Twenty kills however long a busy machine takes, and more while the
        // 8 s last.
        while (kills < 20 || (kills < 50 && clock.elapsed() < 8000)) {
            QProcess child;
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(), {});
            QVERIFY(child.waitForStarted(30000));
            QVERIFY(child.waitForReadyRead(30000));
            // Between 1 and 19999 microseconds, so the kills land at different points of the
            // writer's loop.
            QThread::usleep(QRandomGenerator::global()->bounded(1, 20000));
            child.kill(); // SIGKILL: no chance to finish the write
            QVERIFY(child.waitForFinished(30000));
            ++kills;

            ParamStore store;
            QVERIFY(store.loadParamCrypt(kStore, {QStringLiteral("ALL")}, 1));
            // 62 entries: the 60 keys, VALUE, and one more that the test does not write itself.
            QCOMPARE(store.balises().size(), kKeys + 2);
            for (int i = 0; i < kKeys; ++i)
                QCOMPARE(store.getValue(keyName(i)), keyValue(i));
            // The kill may come before or after a replacement, so both values are right, but no
            // mixture of them is.
            QVERIFY(flips.contains(store.getValue(QStringLiteral("VALUE"))));

            // The raw end of the file is checked too: a file cut short would lack this last line.
            QVERIFY(TestSupport::readFile(root.file(kPlain)).endsWith("\"\r\nEMPREINTE="));
            QCOMPARE(getParam(keyName(0), kPlain), keyValue(0));
            QCOMPARE(getParam(keyName(kKeys - 1), kPlain), keyValue(kKeys - 1));
            QVERIFY(flips.contains(getParam(QStringLiteral("VALUE"), kPlain)));
        }
    }
};

int main(int argc, char *argv[])
{
    // Tested before anything else, or the child would run the test and start children of its own.
    if (qEnvironmentVariableIsSet(kChildVariable))
        return runWriter();
    QCoreApplication app(argc, argv);
    TestStoreCrash test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storecrash.moc"
