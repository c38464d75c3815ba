#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "mailbox.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <cstdio>

namespace {

// Set in the environment of the child copies of this executable: "append:<id>"
// or "take".
const char kRoleVariable[] = "KELVO_TEST_MAILBOX_ROLE";

const QString kBox = QStringLiteral("DATA/HALVEK.txt");
const int kAppends = 1000;
// The taker stops once this file exists.
const QString kStopFile = QStringLiteral("DATA/stop");

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

QString word(int appender, int i)
{
    return QStringLiteral("w%1_%2").arg(appender).arg(i);
}

// An appender: kAppends words, each appended once; exit 1 when an append fails.
int runAppender(int id)
{
    for (int i = 0; i < kAppends; ++i) {
        if (!Mailbox::append(kBox, Mailbox::kCommandKey, word(id, i)))
            return 1;
    }
    return 0;
}

// The taker: takes pending words, or reads them and resets them only if they
// are still there, and prints every word it took, one a line.
int runTaker()
{
    bool stopping = false;
    for (int n = 0;; ++n) {
        QString taken;
        if (n % 2) {
            taken = Mailbox::take(kBox);
        } else {
            const QString pending = Mailbox::read(kBox);
            if (!Mailbox::isEmptyWord(pending) && Mailbox::resetIf(kBox, Mailbox::kCommandKey, pending))
                taken = pending;
        }
        if (!taken.isEmpty()) {
            for (const QString &w : taken.split(QLatin1Char(';')))
                std::printf("%s\n", qPrintable(w));
            std::fflush(stdout);
        }
        if (stopping)
            return 0;
        stopping = QFileInfo::exists(dataPath(kStopFile));
        QThread::usleep(500);
    }
}

} // namespace

class TestMailbox : public QObject
{
    Q_OBJECT

private slots:
    void init() { GlobalSettings::reset(); }

    void appendResetTake()
    {
        TestSupport::DataRoot root;
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
        QCOMPARE(Mailbox::take(kBox), QString()); // no mailbox yet

        QVERIFY(Mailbox::append(kBox, Mailbox::kCommandKey, QStringLiteral("A")));
        QVERIFY(Mailbox::append(kBox, Mailbox::kCommandKey, QStringLiteral("B")));
        QCOMPARE(Mailbox::read(kBox), QStringLiteral("A;B"));
        // A word that changed since it was read is not reset.
        QVERIFY(!Mailbox::resetIf(kBox, Mailbox::kCommandKey, QStringLiteral("A")));
        QCOMPARE(Mailbox::take(kBox), QStringLiteral("A;B"));
        QCOMPARE(Mailbox::read(kBox), QStringLiteral("0"));
        QCOMPARE(Mailbox::take(kBox), QString());
        // "0" means nothing pending: the next append replaces it.
        QVERIFY(Mailbox::append(kBox, Mailbox::kCommandKey, QStringLiteral("C")));
        QVERIFY(Mailbox::resetIf(kBox, Mailbox::kCommandKey, QStringLiteral("C")));
        QCOMPARE(TestSupport::readFile(root.file(kBox)), QByteArray("#200#=\"0\"\r\nEMPREINTE="));
        QVERIFY(!QFileInfo::exists(root.file(kBox + QStringLiteral(".lock"))));
    }

    // Two programs append while a third takes and resets: every word is taken
    // exactly once or still waits in the mailbox.
    void concurrentAppendersAndTaker()
    {
        TestSupport::DataRoot root;
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
        QVERIFY(Mailbox::write(kBox, Mailbox::kCommandKey, QStringLiteral("0")));

        auto start = [](QProcess &p, const QString &role) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kRoleVariable), role);
            p.setProcessEnvironment(env);
            p.start(QCoreApplication::applicationFilePath(), {});
        };
        QProcess taker;
        QProcess appenders[2];
        start(taker, QStringLiteral("take"));
        for (int id = 0; id < 2; ++id)
            start(appenders[id], QStringLiteral("append:%1").arg(id));

        for (QProcess &p : appenders) {
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 0);
        }
        QVERIFY(TestSupport::writeFile(root.file(kStopFile), "1"));
        QVERIFY(taker.waitForFinished(30000));
        QCOMPARE(taker.exitCode(), 0);

        QStringList taken = QString::fromLatin1(taker.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QString left = getParam(Mailbox::kCommandKey, kBox);
        const QStringList waiting = Mailbox::isEmptyWord(left) ? QStringList() : left.split(QLatin1Char(';'));
        QVERIFY2(taken.size() > 0, "the taker never got the lock");

        QStringList all = taken + waiting;
        QCOMPARE(all.size(), 2 * kAppends); // nothing lost, nothing taken twice
        all.sort();
        all.removeDuplicates();
        QCOMPARE(all.size(), 2 * kAppends);
        for (int id = 0; id < 2; ++id)
            for (int i = 0; i < kAppends; i += 97)
                QVERIFY(all.contains(word(id, i)));
        qInfo("%lld taken, %lld waiting", qlonglong(taken.size()), qlonglong(waiting.size()));
    }
};

int main(int argc, char *argv[])
{
    const QByteArray role = qgetenv(kRoleVariable);
    if (!role.isEmpty()) {
        qInstallMessageHandler(quiet);
        return role == "take" ? runTaker() : runAppender(role.mid(7).toInt());
    }
    // Every mailbox write is synced to disk; on the sandbox's memory file
    // system the 2,000 appends take a second or two rather than ten or more.
    if (qEnvironmentVariableIsSet("KELVO_SANDBOX_TMP"))
        qputenv("TMPDIR", qgetenv("KELVO_SANDBOX_TMP"));
    QCoreApplication app(argc, argv);
    TestMailbox test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mailbox.moc"
