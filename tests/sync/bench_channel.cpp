// The server channel on the GUI thread: the longest stall of a 5 ms timer
// while the DEBUG message of a 16 MB log is built and sent to the python
// peer, and while a SAV 2 capture of a 1920x1080 screen (real scrot under
// Xvfb) is taken and sent, each three times, with the same probe idle as
// the machine's noise; and the message's build time against
// `openssl enc -aes-256-cbc | base64` over the same bytes, best of 3.

#include "channelpeer.h"
#include "datapath.h"
#include "globalsettings.h"
#include "pravix.h"
#include "quietengine.h"
#include "standins.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

const QByteArray kKeyHex = QByteArray("58302917460381952746018395720461").toHex();
const QByteArray kIvHex = QByteArray("QWMTLXEVNAHRGUBK").toHex();

void quietLog(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type >= QtCriticalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

// Runs the event loop until `done` holds; gives the longest gap between two
// ticks of a 5 ms timer, or -1 when `done` did not come within `limitMs`.
qint64 longestStall(const std::function<void()> &start, const std::function<bool()> &done, qint64 *elapsed,
                    int limitMs = 120000)
{
    QElapsedTimer gap;
    qint64 worst = 0;
    QTimer probe;
    probe.setInterval(5);
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] { worst = std::max(worst, gap.restart()); });
    QElapsedTimer clock;
    clock.start();
    gap.start();
    probe.start();
    start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    *elapsed = clock.elapsed();
    return worst;
}

qint64 median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Build time of the DEBUG message of `path`, milliseconds, best of 3; the
// message's JSON goes to `json`.
qint64 buildTime(const QString &path, QByteArray *json)
{
    qint64 best = -1;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        QString error;
        const QString text = Pravix::fileMessageText(path, &error);
        *json = QJsonDocument(QJsonObject{{"command", "DEBUG"}, {"data", QJsonObject{{"DEBUG", 1}, {"MESSAGE", text}}}})
                    .toJson(QJsonDocument::Compact);
        const QByteArray wire = Pravix::encodeChannelText(*json);
        const qint64 ms = clock.elapsed();
        if (wire.isEmpty())
            return -1;
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
}

// openssl and base64 over the file `path`, piped, milliseconds, best of 3.
qint64 referenceTime(const QString &path)
{
    qint64 best = -1;
    for (int i = 0; i < 3; ++i) {
        QProcess cipher;
        QProcess base64;
        cipher.setStandardInputFile(path);
        cipher.setStandardOutputProcess(&base64);
        base64.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        cipher.start(QStringLiteral("openssl"), {"enc", "-aes-256-cbc", "-K", QString::fromLatin1(kKeyHex), "-iv",
                                                 QString::fromLatin1(kIvHex)});
        base64.start(QStringLiteral("base64"), {"-w0"});
        if (!cipher.waitForFinished(60000) || !base64.waitForFinished(60000) || cipher.exitCode() != 0)
            return -1;
        const qint64 ms = clock.elapsed();
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(quietLog);
    std::printf("channel benchmark, %d cores\n", QThread::idealThreadCount());

    XvfbServer::Options options;
    options.size = QSize(1920, 1080);
    XvfbServer xvfb(options);
    QString failure;
    if (!xvfb.start(&failure)) {
        std::printf("Xvfb: %s\n", qPrintable(failure));
        return 1;
    }
    xvfb.exportDisplay();
    TestSupport::run(QStringLiteral("xsetroot"), {"-solid", "#2060c0"});

    TestSupport::DataRoot root;
    StandIns standIns;
    QTemporaryDir out;
    ChannelPeer peer(QStringLiteral("accept"), out.path());
    GlobalSettings::reset();
    GlobalSettings::systemBoard = QStringLiteral("ubuntu");
    GlobalSettings::MARQUE = QStringLiteral("BRANDX");
    GlobalSettings::MODEL = QStringLiteral("MODELX");
    GlobalSettings::WEBSOCKET = peer.url();
    Pravix engine;
    stopEngineTimers(engine);
    ChannelProbe probe(engine);
    probe.setIdentity(QStringLiteral("ACME"), QStringLiteral("00041"));
    probe.setPage(1920, 1080, 1);
    QMetaObject::invokeMethod(&engine, "connectWebSocket");
    if (!QTest::qWaitFor([&] { return probe.connected() == 1; }, 10000)) {
        std::printf("the box did not connect to the peer\n");
        return 1;
    }

    // A 16 MB log of plausible lines.
    const QString date = QDate::currentDate().toString(QStringLiteral("yy-MM-dd"));
    const QString log = dataPath(QStringLiteral("Qdebug-") + date + QStringLiteral(".txt"));
    {
        QFile file(log);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block;
        for (int i = 0; block.size() < (1 << 20); ++i)
            block += "12:00:" + QByteArray::number(i % 60) + " Indice_guide:91 m_TimerGeneral:" + QByteArray::number(i)
                     + " \"state\" ok\r\n";
        block.truncate(1 << 20);
        for (int i = 0; i < 16; ++i)
            file.write(block);
    }

    // The same probe with nothing to do: the machine's own noise.
    qint64 elapsed = 0;
    QElapsedTimer idle;
    const qint64 idleStall = longestStall([&] { idle.start(); }, [&] { return idle.elapsed() > 3000; }, &elapsed);
    std::printf("idle, 3 s: longest GUI stall %lld ms (the machine's noise)\n", static_cast<long long>(idleStall));

    // Each run three times: the machine is shared, one stall may be its own.
    QList<qint64> debugStalls;
    for (int run = 0; run < 3; ++run) {
        const qsizetype before = peer.messages(QStringLiteral("DEBUG")).size();
        debugStalls << longestStall(
            [&] { peer.send(QStringLiteral("SAV"), {{"SAV", 4}, {"DATE", date}}); },
            [&] { return peer.messages(QStringLiteral("DEBUG")).size() > before; }, &elapsed);
        std::printf("SAV 4, 16 MB log: longest GUI stall %lld ms, sent in %lld ms\n",
                    static_cast<long long>(debugStalls.last()), static_cast<long long>(elapsed));
    }
    std::printf("SAV 4: median of the longest stalls %lld ms (goal < 50)\n", static_cast<long long>(median(debugStalls)));

    QByteArray json;
    const qint64 build = buildTime(log, &json);
    const QString jsonFile = out.filePath(QStringLiteral("message.json"));
    {
        QFile file(jsonFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
            return 1;
    }
    const qint64 reference = referenceTime(jsonFile);
    std::printf("message build (%lld bytes of JSON): %lld ms; openssl | base64: %lld ms; ratio %.1f\n",
                static_cast<long long>(json.size()), static_cast<long long>(build),
                static_cast<long long>(reference), reference > 0 ? double(build) / double(reference) : 0.0);

    QList<qint64> shotStalls;
    for (int run = 0; run < 3; ++run) {
        const qsizetype before = peer.messages(QStringLiteral("DEBUG")).size();
        shotStalls << longestStall(
            [&] { peer.send(QStringLiteral("SAV"), {{"SAV", 2}}); },
            [&] { return peer.messages(QStringLiteral("DEBUG")).size() > before; }, &elapsed);
        std::printf("SAV 2, 1920x1080 capture: longest GUI stall %lld ms, sent in %lld ms\n",
                    static_cast<long long>(shotStalls.last()), static_cast<long long>(elapsed));
    }
    std::printf("SAV 2: median of the longest stalls %lld ms (goal < 50)\n", static_cast<long long>(median(shotStalls)));
    return debugStalls.contains(-1) || shotStalls.contains(-1) || build < 0 || reference < 0 ? 1 : 0;
}
