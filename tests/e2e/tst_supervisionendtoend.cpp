// The real program under an X server of its own with its clock moved by
// faketime: a box whose schedule has no screen window ("--:--|--:--|0")
// restarts itself once a day, in the minute after 03:00. Started at 02:59:55,
// it asks the system for "reboot -f" in that minute, once (its restart
// sequence asks twice), says so in its event log, and when the reboot does
// not come it does not ask again in the rest of the minute. (The uploads, the
// picture and the "STOPHDMI" word are in the sync end-to-end test; the
// changes of the clocks in the schedule test.)

#include "kvfile.h"
#include "paramstore.h"
#include "playlistfixture.h"
#include "pythonserver.h"
#include "standins.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QSize kScreen(1280, 720);
const QDate kDay(2026, 12, 14);
const QString kStart = QStringLiteral("2026-12-14 02:59:55");

QString libFaketime()
{
    for (const char *path : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                             "/usr/lib/faketime/libfaketime.so.1"}) {
        if (QFileInfo::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    }
    return QString();
}

PlaylistContent scheduledPlaylist(const QString &image, const QString &powerTime)
{
    PlaylistContent::Slide tags{{"SLIDEENABLE", "ON"},   {"SLIDETYPE", ""},    {"SLIDEDELAY", "30"},
                                {"SLIDEOPACITY", "100"}, {"NUMEROECRAN", "1"}, {"SLIDENAMEIMAGE", "IMAGE/" + image},
                                {"SLIDENAMEVIDEO", ""},  {"SLIDENAMETXT", ""}, {"NOMAFFICHE", image}};
    for (const char *tag : {"DATEDEBUT", "DATEFIN", "HEUREDEBUT", "HEUREFIN", "DATEDEBUT1", "DATEFIN1",
                            "HEUREDEBUT1", "HEUREFIN1", "JOURSSEMAINE", "JOURSSEMAINE1"})
        tags.insert(QString::fromLatin1(tag), QStringLiteral("NULL"));
    PlaylistContent content;
    content.type(QStringLiteral("Normale")).name(image);
    content.set(QStringLiteral("CONFIGECRAN"), QStringLiteral("0-0-100-100"));
    content.set(QStringLiteral("ROTATION2"), QStringLiteral("0"));
    content.set(QStringLiteral("POWERTIME"), powerTime);
    content.slide(tags);
    return content;
}

} // namespace

class tst_SupervisionEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void dailyRebootAtThree();
};

void tst_SupervisionEndToEnd::dailyRebootAtThree()
{
    const QString program = qEnvironmentVariable("KELVO_DUMARO");
    QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
#ifdef KELVO_SANITIZE
    QSKIP("libfaketime deadlocks the start of a program built with the address sanitizer");
#endif
    const QString faketime = libFaketime();
    if (faketime.isEmpty())
        QSKIP("libfaketime is not installed (scripts/setup installs it)");

    TestSupport::DataRoot root(QStringLiteral("debian"));
    QTemporaryDir sysroot;
    TestSupport::EnvScope env{{"KELVO_SYSROOT", sysroot.path()}};
    StandIns standIns;
    QVERIFY(standIns.provide({QStringLiteral("xrandr"), QStringLiteral("iwlist"), QStringLiteral("cec-client")}));

    QTemporaryDir served;
    PythonServer server(QStringLiteral("management_server.py"), {QStringLiteral("0"), served.path()});
    QVERIFY(server.port());

    QImage picture(kScreen, QImage::Format_RGB32);
    picture.fill(qRgb(0, 0, 255));
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("ZELMAR/IMAGE"))));
    QVERIFY(picture.save(root.file(QStringLiteral("ZELMAR/IMAGE/blue.png")), "PNG"));
    QVERIFY(PlaylistTree(root.path())
                .writeMain(scheduledPlaylist(QStringLiteral("blue.png"), QStringLiteral("--:--|--:--|0"))));
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
    QVERIFY(writeParamsCrypt(QStringList{"ACCOUNT", "NUMEROSERIE"}, QStringList{"ACC", "123456"},
                             QStringLiteral("DATA/BOX.tarvo")));
    QVERIFY(writeParamsCrypt(QStringList{"NOMDEDOMAINE"},
                             QStringList{QStringLiteral("http://127.0.0.1:%1/").arg(server.port())},
                             QStringLiteral("MAKER.tarvo")));
    QVERIFY(setParam(QStringLiteral("#000#"), QStringLiteral("dhcp"), QStringLiteral("DATA/NETWORK.txt")));
    QVERIFY(setParam(QStringLiteral("#300#"), QStringLiteral("0"), QStringLiteral("DATA/SCREEN.txt")));
    // The debug log (of the faked day) shows when the machine changed state.
    QVERIFY(TestSupport::writeFile(root.file(QStringLiteral("DebugActif.txt")),
                                   kDay.toString(QStringLiteral("dd/MM/yyyy")).toUtf8()));
    const QString debugLog = root.file("Qdebug-" + kDay.toString(QStringLiteral("yy-MM-dd")) + ".txt");
    const QString events = root.file(QStringLiteral("DATA/LOG/Events.tarvo"));

    XvfbServer xserver({kScreen, 24, false}); // declared first: it outlives the program
    QString failure;
    QVERIFY2(xserver.start(&failure), qPrintable(failure));
    QProcess dumaro;
    {
        // Only the program runs on the faked clock (its children inherit
        // it); the timers of Qt run on the real monotonic clock.
        TestSupport::EnvScope clock{{"LD_PRELOAD", faketime},
                                    {"FAKETIME", "@" + kStart},
                                    {"FAKETIME_DONT_FAKE_MONOTONIC", QStringLiteral("1")},
                                    {"FAKETIME_NO_CACHE", QStringLiteral("1")}};
        QVERIFY2(xserver.startProgram(dumaro, program, root.path(), root.file(QStringLiteral("program-output.txt")),
                                      &failure),
                 qPrintable(failure));
    }
    bool passed = false;
    const auto report = qScopeGuard([&] {
        TestSupport::stopProcess(dumaro);
        if (!passed)
            qWarning().noquote() << "debug log (tail):\n"
                                 << QString::fromUtf8(TestSupport::readFile(debugLog).right(4000));
    });

    QElapsedTimer started;
    started.start();
    auto rebootCalls = [&standIns] {
        int n = 0;
        for (const QStringList &call : standIns.calls(QStringLiteral("sudo")))
            n += call.mid(1) == QStringList{QStringLiteral("reboot"), QStringLiteral("-f")};
        return n;
    };
    // Five faked seconds to 03:00, the minute after it, and room for a loaded machine.
    QVERIFY2(TestSupport::waitFor([&] { return rebootCalls() > 0; }, 150000, 200), "no reboot was asked for");
    QVERIFY2(TestSupport::readFile(events).contains("REDEMARRAGE BOITIER"), TestSupport::readFile(events).constData());
    // The rest of the minute on the faked clock, which runs at the real pace.
    QTest::qWait(int(qMax<qint64>(0, 75000 - started.elapsed())));

    // The machine went to its restart sequence once, inside the minute after
    // 03:00, never before.
    const QString log = QString::fromUtf8(TestSupport::readFile(debugLog));
    QList<QTime> restarts;
    for (const QRegularExpressionMatch &m :
         QRegularExpression(QStringLiteral("(\\d\\d:\\d\\d:\\d\\d)-->Indice_guide:528 ")).globalMatch(log))
        restarts << QTime::fromString(m.captured(1), QStringLiteral("hh:mm:ss"));
    QVERIFY2(!restarts.isEmpty(), "the restart sequence is not in the debug log");
    const QTime at = restarts.first();
    QVERIFY2(at >= QTime(3, 0) && at < QTime(3, 1, 1), qPrintable(at.toString()));
    QCOMPARE(restarts.size(), 1);
    QCOMPARE(rebootCalls(), 2);
    passed = true;
}

QTEST_GUILESS_MAIN(tst_SupervisionEndToEnd)
#include "tst_supervisionendtoend.moc"
