// The real program under an X server of its own, its wall clock moved by
// libfaketime through the night from a Saturday to a Sunday, on a playlist
// of three picture slides: one always on, one bound to Saturday and one to
// Sunday (weekdays, no hours). From the first slide change after midnight
// the Sunday slide is in and the Saturday slide is gone, without a restart
// or new content, and the lists are reloaded once.

#include "pixelpoller.h"
#include "programonscreen.h"
#include "xvfbserver.h"

#include <QDateTime>
#include <QtTest>

namespace {

const QSize kScreen(640, 360);
const QPoint kProbe(320, 180);
const char kFakeTime[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
const QRgb kAlways = qRgb(220, 40, 40);
const QRgb kSaturday = qRgb(40, 220, 40);
const QRgb kSunday = qRgb(40, 40, 220);
const QString kReload = QStringLiteral("-----------------UpdateZelmar()-----------------");

// The offset libfaketime reads, for the program's clock to show `target` now.
QByteArray offsetTo(const QDateTime &target)
{
    const qint64 offset = QDateTime::currentDateTimeUtc().secsTo(target);
    return QByteArray(offset >= 0 ? "+" : "") + QByteArray::number(offset) + "s\n";
}

} // namespace

class TestDayChangeOnScreen : public QObject
{
    Q_OBJECT

private slots:
    void sundaySlideFromTheFirstSlideChange();
};

void TestDayChangeOnScreen::sundaySlideFromTheFirstSlideChange()
{
    const QString program = qEnvironmentVariable("KELVO_DUMARO");
    QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
#ifdef KELVO_SANITIZE
    QSKIP("libfaketime deadlocks the start of a program built with the address sanitizer");
#endif
    if (!QFileInfo::exists(QString::fromLatin1(kFakeTime)))
        QSKIP("libfaketime is not installed");

    OnScreen::BoxTree box;
    QVERIFY(box.ready());
    const TestSupport::DataRoot &root = box.root;
    QTemporaryDir work;

    PlaylistContent content = OnScreen::playlist(QStringLiteral("days"), {});
    content.set(QStringLiteral("TEMPSTRANSITION"), QStringLiteral("100"));
    const struct
    {
        const char *name;
        QRgb colour;
        const char *days;
    } slides[] = {{"always", kAlways, "NULL"}, {"saturday", kSaturday, "6"}, {"sunday", kSunday, "7"}};
    for (const auto &s : slides) {
        const QString name = QString::fromLatin1(s.name);
        const QByteArray picture = OnScreen::png(kScreen, s.colour);
        QVERIFY(PlaylistFixture::writeBytes(root.file(QStringLiteral("ZELMAR/IMAGE/") + name + QStringLiteral(".png")),
                                            picture));
        PlaylistContent::Slide slide =
            OnScreen::pictureSlide(QStringLiteral("IMAGE/") + name + QStringLiteral(".png"), OnScreen::md5Of(picture), 4, name);
        slide.insert(QStringLiteral("JOURSSEMAINE"), QString::fromLatin1(s.days));
        content.slide(slide);
    }
    QVERIFY(PlaylistTree(root.path()).writeMain(content));

    // The last Saturday (UTC) at noon: far from midnight while the program starts.
    QDate saturday = QDateTime::currentDateTimeUtc().date();
    while (saturday.dayOfWeek() != 6)
        saturday = saturday.addDays(-1);
    const QString offsetFile = work.filePath(QStringLiteral("faketime"));
    QVERIFY(TestSupport::writeFile(offsetFile, offsetTo(QDateTime(saturday, QTime(12, 0), Qt::UTC))));

    XvfbServer xserver({kScreen, 24, false}); // declared first: it outlives the program
    QString failure;
    QVERIFY2(xserver.start(&failure), qPrintable(failure));
    QProcess dumaro;
    const QString output = root.file(QStringLiteral("program-output.txt"));
    {
        TestSupport::EnvScope env{{"TZ", "UTC"},
                                  {"LD_PRELOAD", kFakeTime},
                                  {"FAKETIME_TIMESTAMP_FILE", offsetFile},
                                  {"FAKETIME_CACHE_DURATION", "1"},
                                  {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}};
        QVERIFY2(xserver.startProgram(dumaro, program, root.path(), output, &failure), qPrintable(failure));
    }
    bool passed = false;
    const auto report = qScopeGuard([&] {
        TestSupport::stopProcess(dumaro);
        if (!passed)
            qWarning().noquote() << "program log (tail):\n" << OnScreen::programLog(root.path()).right(4000)
                                 << "\nprogram output (tail):\n"
                                 << QString::fromLocal8Bit(TestSupport::readFile(output).right(2000));
    });
    PixelPoller poller(xserver.display(), QRect(kProbe, QSize(1, 1)));
    QVERIFY2(poller.start(&failure), qPrintable(failure));
    QVERIFY2(poller.waitFor(kSaturday, 120000) >= 0, "the Saturday slide never showed on Saturday");

    // Ten seconds before midnight: a clock set within the day, then the night.
    QVERIFY(TestSupport::writeFile(offsetFile, offsetTo(QDateTime(saturday, QTime(23, 59, 50), Qt::UTC))));
    const QString format = QStringLiteral("dd/MM/yyyy");
    const QString change = QStringLiteral("Date change: ") + saturday.toString(format) + QStringLiteral(" -> ")
                           + saturday.addDays(1).toString(format);
    QVERIFY2(TestSupport::waitFor([&] { return OnScreen::programLog(root.path()).contains(change); }, 60000, 200),
             "the program never saw midnight");
    // The first loop of the new lists, and the next slide.
    QString after;
    QVERIFY2(TestSupport::waitFor([&] {
        const QString log = OnScreen::programLog(root.path());
        after = log.mid(log.indexOf(change));
        return OnScreen::armedSlides(after).size() >= 4;
    }, 60000, 200), "the slides did not go on after midnight");
    QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");

    const QString log = OnScreen::programLog(root.path());
    // One change of date seen (the clock set within the day is none), one reload.
    QCOMPARE(log.count(QRegularExpression(QStringLiteral("Date change: \\d\\d/"))), 1);
    QCOMPARE(after.count(kReload), 1);
    QStringList names;
    const QList<OnScreen::ArmedSlide> armed = OnScreen::armedSlides(after);
    for (const OnScreen::ArmedSlide &s : armed)
        names << s.name;
    // From the first slide change after midnight: the new day's list.
    QVERIFY2(!names.contains(QStringLiteral("saturday")) && names.mid(0, 2).contains(QStringLiteral("sunday")),
             qPrintable(names.join(QStringLiteral(", "))));
    // And on the screen: the Saturday picture never came back once that slide began.
    const qint64 firstChangeNs = armed.first().startMs * 1000000;
    for (const PixelPoller::Change &c : poller.changes())
        QVERIFY2(!(c.colour == kSaturday && c.beforeNs > firstChangeNs), "the Saturday slide showed on Sunday");
    QVERIFY(poller.waitFor(kSunday, 1, firstChangeNs) >= 0);
    passed = true;
}

QTEST_GUILESS_MAIN(TestDayChangeOnScreen)
#include "tst_daychangeonscreen.moc"
