// The real program under an X server of its own, on a playlist of a weather
// slide (10 s) and a plain picture (5 s), against a weather service on
// loopback (HTTPS under the service's own host name, through the sandbox's
// private /etc/hosts and certificate folder) whose answers are hostile: a
// huge description, a huge forecast, a forecast without its list, absurd
// numbers. The slide keeps its time, the program's memory stays, and a
// screenshot of each slide is kept for the eye.

#include "buildconfig.h"
#include "loopbackhttp.h"
#include "pixelpoller.h"
#include "programonscreen.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QtTest>

namespace {

// Five runs of the program in one test function.
[[maybe_unused]] const bool kLongFunction = qputenv("QTEST_FUNCTION_TIMEOUT", "1200000");
const QSize kScreen(960, 540);
const QRgb kPicture = qRgb(220, 40, 220);
constexpr int kWeatherSeconds = 10;
constexpr int kPictureSeconds = 5;

bool run(const QString &program, const QStringList &arguments, QString *failure)
{
    const auto done = TestSupport::run(program, arguments);
    if (done.exitCode == 0)
        return true;
    *failure = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ")
        + QString::fromLocal8Bit(done.err);
    return false;
}

PlaylistContent playlist()
{
    PlaylistContent content =
        OnScreen::playlist(QStringLiteral("weather"),
                           {OnScreen::slide({{"SLIDETYPE", ""},
                                             {"SLIDEDELAY", QString::number(kPictureSeconds)},
                                             {"SLIDENAMEIMAGE", "IMAGE/plain.png"},
                                             {"NOMAFFICHE", "plain.png"}}),
                            OnScreen::slide({{"SLIDETYPE", "WIDGETMETEO"},
                                             {"SLIDEDELAY", QString::number(kWeatherSeconds)},
                                             {"WIDGETMETEOCITY", "Paris"},
                                             {"WIDGETMETEOZIP", "75001"},
                                             {"WIDGETMETEOLANGUE", "fr"},
                                             {"NOMAFFICHE", "weather"}})});
    content.type(QStringLiteral("ORDINAIRE"));
    return content;
}

QByteArray weather(const QByteArray &description, const QByteArray &temp = "285.15",
                   const QByteArray &humidity = "62", const QByteArray &other = "1013")
{
    return R"({"weather":[{"description":")" + description + R"(","icon":"04d"}],"main":{"temp":)" + temp
        + R"(,"humidity":)" + humidity + R"(,"pressure":)" + other + R"(},"sys":{"sunrise":)" + other
        + R"(,"sunset":1700040000},"wind":{"speed":)" + other + R"(}})";
}

QByteArray forecastEntry(int i, const QByteArray &temp = QByteArray())
{
    const QByteArray t = temp.isEmpty() ? QByteArray::number(280.15 + i) : temp;
    return R"({"dt":)" + QByteArray::number(1700000000 + i * 10800) + R"(,"main":{"temp_min":)" + t
        + R"(,"temp_max":)" + t + R"(},"weather":[{"icon":"10d"}]})";
}

QByteArray forecast(qint64 atLeastBytes, const QByteArray &temp = QByteArray())
{
    QByteArray list;
    for (int i = 0; i < 5 || list.size() < atLeastBytes; ++i)
        list += (i ? "," : "") + forecastEntry(i, temp);
    return R"({"cod":"200","list":[)" + list + "]}";
}

// The picture as drawn, give or take a step of the blending at a fade's end.
bool isPicture(QRgb c)
{
    return qAbs(qRed(c) - qRed(kPicture)) < 8 && qAbs(qGreen(c) - qGreen(kPicture)) < 8
        && qAbs(qBlue(c) - qBlue(kPicture)) < 8;
}

qint64 residentKb(qint64 pid)
{
    const QByteArray status = TestSupport::readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray &line : status.split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

class TestWeatherOnScreen : public QObject
{
    Q_OBJECT

private slots:
    void hostileAnswersKeepTheSlide_data();
    void hostileAnswersKeepTheSlide();
};

void TestWeatherOnScreen::hostileAnswersKeepTheSlide_data()
{
    QTest::addColumn<QByteArray>("weatherBody");
    QTest::addColumn<QByteArray>("forecastBody");
    QTest::newRow("ordinary") << weather("couvert") << forecast(0);
    QTest::newRow("600 kB description") << weather(QByteArray(600 * 1000, 'x')) << forecast(0);
    QTest::newRow("1 MB of forecast") << weather("couvert") << forecast(1000 * 1000);
    QTest::newRow("forecast without list") << weather("couvert") << QByteArray(R"({"cod":"200","cnt":5})");
    QTest::newRow("1e300 and 1e20") << weather("couvert", "1e300", "1e20", "1e20") << forecast(0, "1e300");
}

void TestWeatherOnScreen::hostileAnswersKeepTheSlide()
{
    QFETCH(QByteArray, weatherBody);
    QFETCH(QByteArray, forecastBody);
    const QString program = qEnvironmentVariable("KELVO_DUMARO");
    QVERIFY2(QFileInfo(program).isExecutable(), "KELVO_DUMARO names no program");
    if (qEnvironmentVariable("KELVO_IN_SANDBOX") != QLatin1String("1"))
        QSKIP("changes /etc/hosts and the certificate folder: runs only in the sandbox");
    const QString host = QLatin1String(BuildConfig::weatherHost);

    QTemporaryDir tls;
    QString failure;
    const QString cert = tls.filePath(QStringLiteral("cert.pem")), key = tls.filePath(QStringLiteral("key.pem"));
    QVERIFY2(run(QStringLiteral("openssl"),
                 {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
                  "-subj", "/CN=" + host, "-addext", "subjectAltName=DNS:" + host},
                 &failure),
             qPrintable(failure));
    const QString certs = tls.filePath(QStringLiteral("certs"));
    QVERIFY(QDir().mkpath(certs));
    QVERIFY(QFile::copy(cert, certs + QStringLiteral("/weather.pem")));
    QVERIFY2(run(QStringLiteral("openssl"), {"rehash", certs}, &failure), qPrintable(failure));
    const QString hosts = tls.filePath(QStringLiteral("hosts"));
    QVERIFY(TestSupport::writeFile(hosts, "127.0.0.1 localhost\n127.0.0.1 " + host.toUtf8() + "\n"));
    QVERIFY2(run(QStringLiteral("mount"), {"--bind", hosts, "/etc/hosts"}, &failure), qPrintable(failure));
    const auto unmountHosts = qScopeGuard([] { TestSupport::run(QStringLiteral("umount"), {"/etc/hosts"}); });
    QVERIFY2(run(QStringLiteral("mount"), {"--bind", certs, "/etc/ssl/certs"}, &failure), qPrintable(failure));
    const auto unmountCerts = qScopeGuard([] { TestSupport::run(QStringLiteral("umount"), {"/etc/ssl/certs"}); });

    LoopbackHttp service(443, LoopbackHttp::Tls{cert, key});
    QVERIFY2(service.port() == 443, "port 443 is taken");
    service.setRoute("/data/2.5/weather", LoopbackHttp::answer(weatherBody));
    service.setRoute("/data/2.5/forecast", LoopbackHttp::answer(forecastBody));
    const auto asked = [&service](const QByteArray &path) {
        for (const auto &request : service.requests())
            if (request.path == path)
                return true;
        return false;
    };

    OnScreen::BoxTree tree;
    QVERIFY(tree.ready());
    const TestSupport::DataRoot &root = tree.root;
    QImage picture(kScreen, QImage::Format_RGB32);
    picture.fill(kPicture);
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("ZELMAR/IMAGE"))));
    QVERIFY(picture.save(root.file(QStringLiteral("ZELMAR/IMAGE/plain.png")), "PNG"));
    QVERIFY(PlaylistTree(root.path()).writeMain(playlist()));

    XvfbServer xserver({kScreen, 24, false}); // declared first: it outlives the program
    QVERIFY2(xserver.start(&failure), qPrintable(failure));
    QProcess dumaro;
    const QString output = root.file(QStringLiteral("program-output.txt"));
    QVERIFY2(xserver.startProgram(dumaro, program, root.path(), output, &failure), qPrintable(failure));
    bool passed = false;
    const auto report = qScopeGuard([&] {
        TestSupport::stopProcess(dumaro);
        if (!passed)
            qWarning().noquote() << "program output (tail):\n"
                                 << QString::fromLocal8Bit(TestSupport::readFile(output).right(3000));
    });

    // A corner the weather slide never paints in the picture's colour.
    PixelPoller corner(xserver.display(), QRect(QPoint(5, 5), QSize(1, 1)));
    QVERIFY2(corner.start(&failure), qPrintable(failure));
    QVERIFY2(corner.waitFor(kPicture, 90000) >= 0, "the picture slide never showed");
    const qint64 before = residentKb(dumaro.processId());
    QVERIFY2(TestSupport::waitFor([&] { return asked("/data/2.5/forecast"); }, 60000, 100),
             "the weather service was never asked for a forecast");

    // Three whole weather spells: from the picture's end to its return
    // (when the sample that saw it come back was answered: it was drawn by
    // then).
    const qint64 from = corner.waitFor(kPicture, 60000, PixelPoller::now());
    QVERIFY2(from >= 0, "the picture slide did not come back");
    QList<qint64> spells, returns;
    qint64 left = -1;
    QString shot;
    QVERIFY(TestSupport::waitFor([&] {
        const auto changes = corner.changes();
        spells.clear();
        returns.clear();
        left = -1;
        for (const auto &change : changes) {
            if (change.atNs < from)
                continue;
            if (!isPicture(change.colour) && left < 0)
                left = change.atNs;
            else if (isPicture(change.colour) && left >= 0) {
                spells << (change.atNs - left) / 1000000;
                returns << change.seenNs / 1000000;
                left = -1;
            }
        }
        // A screenshot in the middle of the first spell, for the eye.
        if (shot.isEmpty() && left >= 0 && spells.isEmpty()
            && PixelPoller::now() - left > qint64(kWeatherSeconds) * 1000000000 / 2) {
            shot = QDir::temp().filePath(QStringLiteral("weatheronscreen-%1.png")
                                             .arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
            QProcess grab;
            grab.setProcessEnvironment(xserver.environment());
            grab.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
            grab.waitForFinished(20000);
        }
        return spells.size() >= 3;
    }, 4 * (kWeatherSeconds + kPictureSeconds) * 1000 + 30000, 200));
    const qint64 after = residentKb(dumaro.processId());
    qInfo().noquote() << QTest::currentDataTag() << "weather spells on the screen (ms):" << spells
                      << "resident kB before/after:" << before << after << "(+" << (after - before) / 1024
                      << "MB); screenshot:" << shot;
    QStringList seen;
    for (const auto &change : corner.changes())
        if (change.atNs >= from)
            seen << QStringLiteral("%1:%2").arg((change.atNs - from) / 1000000).arg(change.colour, 6, 16, QLatin1Char('0'));
    if (!seen.isEmpty())
        qInfo().noquote() << "corner (ms:colour):" << seen.mid(0, 40).join(' ');

    // The weather slides from the picture's return on, as the program's
    // slide clock armed them, each with the slide after it (whose start may
    // reach the log after its picture).
    QList<OnScreen::ArmedSlide> weatherSlides;
    QList<qint64> lengths, armedLengths;
    QVERIFY(TestSupport::waitFor([&] {
        const QList<OnScreen::ArmedSlide> slides = OnScreen::armedSlides(OnScreen::programLog(root.path()));
        weatherSlides.clear();
        lengths.clear();
        armedLengths.clear();
        for (qsizetype i = 0; i + 1 < slides.size(); ++i)
            if (slides.at(i).name == QLatin1String("weather") && slides.at(i).armedMs >= from / 1000000 - 1000) {
                weatherSlides << slides.at(i);
                lengths << slides.at(i + 1).startMs - slides.at(i).startMs;
                armedLengths << slides.at(i + 1).armedMs - slides.at(i).armedMs;
            }
        return weatherSlides.size() >= 3;
    }, 10000, 200));
    qInfo().noquote() << QTest::currentDataTag() << "weather slides by the program's clock (ms):" << lengths
                      << "from when it got to each:" << armedLengths;
    // No spell on the screen ends early: the picture comes back only once
    // the program has ended the weather slide on its own clock. A busy
    // machine draws it later, never sooner; the screen's spells themselves
    // are not judged (a stalled screen once made one 18 s).
    for (qsizetype i = 0; i < 3; ++i)
        QVERIFY2(returns.at(i) >= weatherSlides.at(i).dueMs,
                 qPrintable(QStringLiteral("the picture was back %1 ms before weather slide %2 ended")
                                .arg(weatherSlides.at(i).dueMs - returns.at(i))
                                .arg(i + 1)));
    // Each weather slide keeps its time as the program counts it: from where
    // its time counted to where the next slide's did. A late start of either
    // (a held GUI thread, a busy machine) is taken off that slide's time, so
    // this does not move with the load; a slide cut short, started again or
    // held for seconds past its chain does.
    for (const qint64 length : lengths.mid(0, 3))
        QVERIFY2(qAbs(length - kWeatherSeconds * 1000) < 1000, qPrintable(QString::number(length)));
    QVERIFY2(after - before < 20 * 1024, qPrintable(QStringLiteral("%1 -> %2 kB").arg(before).arg(after)));
    QVERIFY(dumaro.state() == QProcess::Running);
    passed = true;
}

QTEST_GUILESS_MAIN(TestWeatherOnScreen)
#include "tst_weatheronscreen.moc"
