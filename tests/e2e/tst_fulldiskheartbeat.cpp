// The real program on a data tree whose disk fills up to the last byte: the
// heartbeat file it rewrites every ten seconds keeps its last whole text
// while nothing fits, and moves on once there is room again.

#include "smalldisk.h"
#include "standins.h"
#include "testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString kHeartbeat = QStringLiteral("TEMP/WATCHDOG_DUMARO.tarvo");

QByteArray plainStore(const QList<std::pair<const char *, const char *>> &pairs)
{
    QByteArray text;
    for (const auto &[key, value] : pairs)
        text += QByteArray(key) + "=\"" + value + "\"\r\n";
    return text + "EMPREINTE=";
}

// The beat number of a whole heartbeat file, 0 for anything else.
int beat(const QByteArray &bytes)
{
    static const QRegularExpression whole(QStringLiteral("^WATCHDOG=\"(\\d+)\"\r\nEMPREINTE=$"));
    const auto match = whole.match(QString::fromLatin1(bytes));
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

} // namespace

class tst_FullDiskHeartbeat : public QObject
{
    Q_OBJECT

private slots:
    void heartbeatSurvivesFullDisk();
};

void tst_FullDiskHeartbeat::heartbeatSurvivesFullDisk()
{
    const QString program = qEnvironmentVariable("KELVO_DUMARO");
    QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
    if (qEnvironmentVariable("KELVO_IN_SANDBOX") != QLatin1String("1"))
        QSKIP("mounts a tmpfs: runs only inside scripts/sandbox (CTest runs it there)");

    QTemporaryDir root;
    QTemporaryDir sysroot;
    TestSupport::SmallDisk disk(root.path(), QStringLiteral("16m"));
    QVERIFY2(disk.mounted(), qPrintable(disk.error()));
    QVERIFY(TestSupport::writeFile(root.filePath("MAKER.tarvo"),
                                   plainStore({{"MARQUE", "ORVEL"}, {"NOMDEDOMAINE", "https://kelvo.invalid/"}})));
    QVERIFY(TestSupport::writeFile(root.filePath("DATA/BOX.tarvo"),
                                   plainStore({{"NUMEROSERIE", "SN0042"}, {"ACCOUNT", "ACC-E2E"}})));
    StandIns standIns;

    QProcess box;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVO_DATA_ROOT"), root.path());
    env.insert(QStringLiteral("KELVO_PRODUCT_TYPE"), QStringLiteral("debian"));
    env.insert(QStringLiteral("KELVO_PLATFORM"), QStringLiteral("ubuntu"));
    env.insert(QStringLiteral("KELVO_SYSROOT"), sysroot.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    box.setProcessEnvironment(env);
    box.setProcessChannelMode(QProcess::MergedChannels);
    box.start(program, {});
    const auto stop = qScopeGuard([&box] { TestSupport::stopProcess(box); });
    QVERIFY(box.waitForStarted(5000));

    // The first beat comes ten seconds after the start.
    const QString heartbeat = root.filePath(kHeartbeat);
    QVERIFY2(TestSupport::waitFor([&] { return beat(TestSupport::readFile(heartbeat)) > 0; }, 60000, 100),
             qPrintable(QString::fromLocal8Bit(box.readAll().right(3000))));
    const QByteArray last = TestSupport::readFile(heartbeat);
    QVERIFY(disk.fill());

    // The next beat, ten seconds on, finds no room: the file keeps every byte.
    // Twelve seconds of polling cover it with room for a loaded machine.
    QElapsedTimer full;
    full.start();
    while (full.elapsed() < 12000) {
        const QByteArray now = TestSupport::readFile(heartbeat);
        QVERIFY2(now == last, qPrintable(QStringLiteral("after %1 ms on the full disk the heartbeat holds \"%2\"")
                                             .arg(full.elapsed())
                                             .arg(QString::fromLatin1(now))));
        QTest::qWait(200);
    }
    QCOMPARE(box.state(), QProcess::Running);

    // Room again: the beats go on from where the counter is.
    disk.release();
    QVERIFY2(TestSupport::waitFor([&] { return beat(TestSupport::readFile(heartbeat)) > beat(last); }, 20000, 200),
             TestSupport::readFile(heartbeat).constData());
}

QTEST_GUILESS_MAIN(tst_FullDiskHeartbeat)
#include "tst_fulldiskheartbeat.moc"
