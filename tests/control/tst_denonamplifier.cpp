// The amplifier link against a python amplifier (tests/support/
// denon_server.py) that records every request and answers from a plan.

#include "classdenonamplifier.h"

#include "messagelog.h"
#include "denonserver.h"
#include "testsupport.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using TestSupport::MessageLog;

namespace {

using Amplifier = DenonServer;
const QString kSetPath = QLatin1String(DenonServer::kSetPath);
const QString kGetPath = QLatin1String(DenonServer::kGetPath);

QString mainZone(const QString &inner)
{
    return QStringLiteral("<?xml version=\"1.0\"?><item><MainZone>%1</MainZone></item>").arg(inner);
}

const QString kVolume = QStringLiteral("<MainZone><Volume>%1</Volume></MainZone>");
const QString kMuteOn = QStringLiteral("<MainZone><Mute>1</Mute></MainZone>");
const QString kMuteOff = QStringLiteral("<MainZone><Mute>2</Mute></MainZone>");

// The link's timer of the given period.
QTimer *timer(const classDenonAmplifier &denon, int interval)
{
    for (QTimer *t : denon.findChildren<QTimer *>(Qt::FindDirectChildrenOnly))
        if (t->interval() == interval)
            return t;
    return nullptr;
}

// Nothing more can go out or come back: every request made has been
// answered and handled (a reply lives until then) and no timer of the link
// is due, but the poll timer when it runs every `pollMs`.
bool idle(const classDenonAmplifier &denon, int pollMs = 0)
{
    for (QTimer *t : denon.findChildren<QTimer *>(Qt::FindDirectChildrenOnly))
        if (t->isActive() && !(pollMs && t->interval() == pollMs && !t->isSingleShot()))
            return false;
    auto *network = denon.findChild<QNetworkAccessManager *>();
    return network && network->findChildren<QNetworkReply *>().isEmpty();
}

} // namespace

class tst_DenonAmplifier : public QObject
{
    Q_OBJECT

private slots:
    void setRequestCarriesClampedVolume_data();
    void setRequestCarriesClampedVolume();
    void burstSendsOnceAfterQuietPeriod();
    void mute();
    void pollReadings_data();
    void pollReadings();
    void pollingInterval();
    void holdAndGraceIgnorePolls();
    void pendingChangeWinsOverPoll();
    void unsafeTargetsSendNothing_data();
    void unsafeTargetsSendNothing();
    void failures_data();
    void failures();
    void oversizedPollChangesNothing_data();
    void oversizedPollChangesNothing();
};

void tst_DenonAmplifier::setRequestCarriesClampedVolume_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("sent");
    QTest::newRow("150 stops at 97") << 150 << 970;
    QTest::newRow("-5 stops at 0") << -5 << 0;
    QTest::newRow("55") << 55 << 550;
}

void tst_DenonAmplifier::setRequestCarriesClampedVolume()
{
    QFETCH(int, percent);
    QFETCH(int, sent);
    Amplifier amp;
    QVERIFY(amp.port());
    classDenonAmplifier denon(QStringLiteral("127.0.0.1"), amp.port());
    denon.setVolume(percent);
    QTRY_COMPARE(amp.sets().size(), 1);
    QCOMPARE(amp.sets().at(0), kVolume.arg(sent));
    const QJsonObject request = amp.requests(kSetPath).at(0);
    QCOMPARE(request.value("order").toArray(), (QJsonArray{"type", "data"}));
    QCOMPARE(request.value("query").toObject().value("type").toString(), QStringLiteral("12"));
}

// Three changes 100 ms apart: one request, the last value, a quiet period
// after the last call.
void tst_DenonAmplifier::burstSendsOnceAfterQuietPeriod()
{
    Amplifier amp;
    QVERIFY(amp.port());
    classDenonAmplifier denon(QStringLiteral("127.0.0.1"), amp.port());
    denon.setVolume(10);
    // Real spacing between the calls: the quiet period is what is measured.
    QTest::qWait(100);
    denon.stepUp(5);
    QTest::qWait(100);
    const qint64 last = QDateTime::currentMSecsSinceEpoch();
    denon.setVolume(40);
    QTRY_COMPARE(amp.sets().size(), 1);
    QCOMPARE(amp.sets().at(0), kVolume.arg(400));
    QVERIFY(amp.requests(kSetPath).at(0).value("t").toDouble() - last >= 240);
    QTRY_VERIFY(idle(denon));
    QCOMPARE(amp.total(), 1);
}

// Muted: volume changes are announced but not sent; every mute call sends.
void tst_DenonAmplifier::mute()
{
    Amplifier amp;
    QVERIFY(amp.port());
    classDenonAmplifier denon(QStringLiteral("127.0.0.1"), amp.port());
    QSignalSpy muted(&denon, &classDenonAmplifier::muteChanged);
    QSignalSpy volume(&denon, &classDenonAmplifier::volumeChanged);

    denon.setMuted(true);
    denon.setMuted(true);
    QCOMPARE(TestSupport::argumentTexts(muted.at(0)) + TestSupport::argumentTexts(muted.at(1)),
             (QStringList{"true", "true"}));
    denon.setVolume(60);
    QCOMPARE(volume.count(), 1);
    QTRY_COMPARE(amp.sets().size(), 2);
    // The volume's quiet period has ended muted, sending nothing.
    QTRY_VERIFY(idle(denon));
    QCOMPARE(amp.sets(), (QStringList{kMuteOn, kMuteOn}));

    denon.toggleMute();
    QVERIFY(!denon.isMuted());
    QTRY_COMPARE(amp.sets().size(), 3);
    QCOMPARE(amp.sets().at(2), kMuteOff);
    QCOMPARE(muted.count(), 3);
    QCOMPARE(muted.last().at(0).toBool(), false);
}

void tst_DenonAmplifier::pollReadings_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<bool>("startMuted");
    QTest::addColumn<int>("volume");
    QTest::addColumn<bool>("muted");

    QTest::newRow("455 rounds to 46") << mainZone("<Volume>455</Volume><Mute>2</Mute>") << false << 46 << false;
    QTest::newRow("304 rounds to 30") << mainZone("<Volume>304</Volume>") << false << 30 << false;
    QTest::newRow("305 rounds to 31") << mainZone("<Volume>305</Volume>") << false << 31 << false;
    QTest::newRow("995 stops at 97") << mainZone("<Volume>995</Volume>") << false << 97 << false;
    QTest::newRow("mute 1") << mainZone("<Volume>200</Volume><Mute>1</Mute>") << false << 20 << true;
    QTest::newRow("no Mute is unmuted") << mainZone("<Volume>200</Volume>") << true << 20 << false;
    QTest::newRow("first Volume after MainZone")
        << "<Zone2><Volume>800</Volume></Zone2>" + mainZone("<Volume>120</Volume>") << false << 12 << false;
    QTest::newRow("no Volume changes nothing") << mainZone("<Mute>1</Mute>") << true << 30 << true;
    QTest::newRow("number too big is no reading") << mainZone("<Volume>99999999999999</Volume><Mute>1</Mute>")
                                                  << false << 30 << false;
    QTest::newRow("not a number") << mainZone("<Volume>-10</Volume>") << false << 30 << false;
    QTest::newRow("empty body") << QString() << false << 30 << false;
}

void tst_DenonAmplifier::pollReadings()
{
    QFETCH(QString, config);
    QFETCH(bool, startMuted);
    QFETCH(int, volume);
    QFETCH(bool, muted);
    Amplifier amp(QJsonObject{{"config", config}});
    QVERIFY(amp.port());
    classDenonAmplifier denon(QStringLiteral("127.0.0.1"), amp.port());
    if (startMuted) {
        denon.setMuted(true);
        QTRY_COMPARE(amp.sets().size(), 1);
    }
    QSignalSpy volumeSpy(&denon, &classDenonAmplifier::volumeChanged);
    QSignalSpy muteSpy(&denon, &classDenonAmplifier::muteChanged);

    denon.startPolling(60000);
    QTRY_COMPARE(amp.requests(kGetPath).size(), 1);
    QTRY_VERIFY(idle(denon, 60000));
    QCOMPARE(denon.volumePercent(), volume);
    QCOMPARE(denon.isMuted(), muted);
    QCOMPARE(volumeSpy.count(), volume != 30 ? 1 : 0);
    QCOMPARE(muteSpy.count(), muted != startMuted ? 1 : 0);
    const QJsonObject request = amp.requests(kGetPath).at(0);
    QCOMPARE(request.value("order").toArray(), (QJsonArray{"type", "_"}));
    QCOMPARE(request.value("query").toObject().value("type").toString(), QStringLiteral("12"));
    const double stamp = request.value("query").toObject().value("_").toString().toDouble();
    QVERIFY(qAbs(stamp - request.value("t").toDouble()) < 5000);
}

// At once, then every interval; stopped, nothing more.
void tst_DenonAmplifier::pollingInterval()
{
    Amplifier amp(QJsonObject{{"config", mainZone("<Volume>300</Volume>")}});
    QVERIFY(amp.port());
    classDenonAmplifier denon(QStringLiteral("127.0.0.1"), amp.port());
    denon.startPolling(700);
    QTRY_COMPARE(amp.requests(kGetPath).size(), 1);
    QTRY_COMPARE(amp.requests(kGetPath).size(), 3);
    // Two intervals from the first poll to the third (timers may be 5 % early).
    const auto polls = amp.requests(kGetPath);
    const double span = polls.at(2).value("t").toDouble() - polls.at(0).value("t").toDouble();
    QVERIFY2(span >= 1100, qPrintable(QString::number(span)));
    denon.stopPolling();
    QTRY_VERIFY(idle(denon));
    QCOMPARE(amp.requests(kGetPath).size(), 3);
    QCOMPARE(amp.sets().size(), 0);
}

// A hold steps every 120 ms and sends once at its end; polls are ignored
// during it and for 2 s after it.
void tst_DenonAmplifier::holdAndGraceIgnorePolls()
{
    Amplifier amp(QJsonObject{{"config", mainZone("<Volume>100</Volume>")}});
    QVERIFY(amp.port());
    classDenonAmplifier denon(QStringLiteral("127.0.0.1"), amp.port());
    QSignalSpy volume(&denon, &classDenonAmplifier::volumeChanged);
    QTimer *grace = timer(denon, 2000);
    QVERIFY(grace && grace->isSingleShot());
    // What the polls answered during the grace, and what the link showed.
    int answeredInGrace = 0;
    QList<int> shownInGrace;
    connect(denon.findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished, this,
            [&] { answeredInGrace += grace->isActive(); });
    connect(&denon, &classDenonAmplifier::volumeChanged, this, [&](int percent) {
        if (grace->isActive())
            shownInGrace << percent;
    });

    denon.startHold(classDenonAmplifier::Up);
    QCOMPARE(denon.volumePercent(), 31);
    denon.startPolling(100);
    QTRY_VERIFY(denon.volumePercent() >= 34);
    QCOMPARE(amp.sets().size(), 0);
    denon.stopHold();
    const int held = denon.volumePercent();
    QVERIFY(held > 31);
    QTRY_COMPARE(amp.sets().size(), 1);
    QCOMPARE(amp.sets().at(0), kVolume.arg(held * 10));
    // Polls answer 10 % all along; during the grace the user's value holds.
    QTRY_COMPARE_WITH_TIMEOUT(denon.volumePercent(), 10, 10000);
    QVERIFY(answeredInGrace >= 3); // the set's answer and polls
    QCOMPARE(shownInGrace, QList<int>());
    QCOMPARE(volume.last().at(0).toInt(), 10);
    for (const auto &args : volume)
        QVERIFY(args.at(0).toInt() >= 31 || args.at(0).toInt() == 10);
}

// A reading that arrives while a change waits for its quiet period, or one
// asked before the change went out, does not undo the change.
void tst_DenonAmplifier::pendingChangeWinsOverPoll()
{
    Amplifier amp(QJsonObject{{"config", mainZone("<Volume>200</Volume>")}, {"delay_ms", 150}});
    QVERIFY(amp.port());
    classDenonAmplifier denon(QStringLiteral("127.0.0.1"), amp.port());
    QSignalSpy volume(&denon, &classDenonAmplifier::volumeChanged);
    denon.startPolling(60000); // asked now, answered in 150 ms
    denon.setVolume(70);       // sent in 250 ms
    QTRY_COMPARE(amp.sets().size(), 1);
    QCOMPARE(amp.sets().at(0), kVolume.arg(700));
    QTRY_VERIFY(idle(denon, 60000)); // the poll's answer handled
    QCOMPARE(denon.volumePercent(), 70);
    QCOMPARE(volume.count(), 1);

    // A poll asked before the set went out, answered after it.
    amp.setPlan(QJsonObject{{"config", mainZone("<Volume>200</Volume>")}, {"delay_ms", 600}});
    denon.setVolume(75);
    denon.startPolling(60000);
    QTRY_COMPARE(amp.sets().size(), 2);
    QTRY_VERIFY(idle(denon, 60000)); // the poll's answer handled
    QCOMPARE(denon.volumePercent(), 75);

    // Nothing waiting: the amplifier's own value is taken.
    amp.setPlan(QJsonObject{{"config", mainZone("<Volume>200</Volume>")}});
    denon.startPolling(60000);
    QTRY_COMPARE(denon.volumePercent(), 20);
}

void tst_DenonAmplifier::unsafeTargetsSendNothing_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("zeroPort");
    QTest::newRow("path and query") << "127.0.0.1/x?" << false;
    QTest::newRow("1.2.3.4/x?") << "1.2.3.4/x?" << false;
    QTest::newRow("a@b") << "a@b" << false;
    QTest::newRow("user info") << "a@127.0.0.1" << false;
    QTest::newRow("address and port") << "127.0.0.1:80" << false;
    QTest::newRow("CR LF") << "127.0.0.1\r\nX: y" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("port 0") << "127.0.0.1" << true;
}

// A host from a web page that is not an address or a host name, or port 0,
// builds no URL: no request at all, a log line instead.
void tst_DenonAmplifier::unsafeTargetsSendNothing()
{
    QFETCH(QString, host);
    QFETCH(bool, zeroPort);
    Amplifier amp(QJsonObject{{"config", mainZone("<Volume>500</Volume>")}});
    QVERIFY(amp.port());
    MessageLog log;
    classDenonAmplifier denon(QStringLiteral("127.0.0.1"), amp.port());
    denon.m_host = host;
    if (zeroPort)
        denon.m_port = 0;
    QSignalSpy errors(&denon, &classDenonAmplifier::connectionError);
    QSignalSpy answered(denon.findChild<QNetworkAccessManager *>(), &QNetworkAccessManager::finished);
    denon.startPolling(100);
    denon.setVolume(50);
    denon.setMuted(false);
    // A poll, the mute and the volume after its quiet period have each been
    // refused; no request was made (none is under way, none came back).
    QTRY_VERIFY(log.count(QStringLiteral("[Denon] Adresse invalide, requête non envoyée:"), QtWarningMsg) >= 3
                && idle(denon, 100));
    QCOMPARE(answered.count(), 0);
    QCOMPARE(amp.total(), 0);
    QCOMPARE(denon.volumePercent(), 50);
    QVERIFY(log.count(QStringLiteral("[Denon] Adresse invalide, requête non envoyée:"), QtWarningMsg) >= 3);

    // The same link re-targeted to a sound host works again.
    denon.m_host = QStringLiteral("127.0.0.1");
    denon.m_port = amp.port();
    QTRY_COMPARE(denon.volumePercent(), 50);
    QTRY_VERIFY(amp.requests(kGetPath).size() >= 1);
    QCOMPARE(errors.count(), 0);
}

void tst_DenonAmplifier::failures_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("poll");
    // An aborted answer may hold up the next request to the same host up
    // to its time-out: the rows with such answers send one request only.
    QTest::newRow("nobody listens") << "closed" << 3000 << true;
    QTest::newRow("silent amplifier") << "silent" << 9000 << true;
    QTest::newRow("endless body") << "endless" << 3000 << false;
    QTest::newRow("oversized body") << "huge" << 3000 << false;
}

// Failed polls change nothing and say nothing; a failed set is reported
// once. Silence ends at the transfer time-out, endless bodies at 64 KiB.
void tst_DenonAmplifier::failures()
{
    QFETCH(QString, mode);
    QFETCH(int, timeoutMs);
    QFETCH(bool, poll);
    MessageLog log;
    Amplifier amp(QJsonObject{{"mode", mode}});
    QVERIFY(amp.port());
    quint16 port = amp.port();
    if (mode == QLatin1String("closed")) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    classDenonAmplifier denon(QStringLiteral("127.0.0.1"), port);
    QSignalSpy errors(&denon, &classDenonAmplifier::connectionError);
    QSignalSpy volume(&denon, &classDenonAmplifier::volumeChanged);
    QSignalSpy muted(&denon, &classDenonAmplifier::muteChanged);

    QElapsedTimer clock;
    clock.start();
    if (poll)
        denon.startPolling(60000);
    denon.setVolume(45);
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, timeoutMs);
    if (mode == QLatin1String("silent"))
        QVERIFY(clock.elapsed() >= classDenonAmplifier::kTransferTimeoutMs - 200);
    // Every answer is in (the poll's too): nothing more can be reported.
    QTRY_VERIFY_WITH_TIMEOUT(idle(denon, 60000), 15000);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(log.count(QStringLiteral("[Denon] Erreur set_config:"), QtWarningMsg), 1);
    QCOMPARE(denon.volumePercent(), 45);
    QCOMPARE(volume.count(), 1);
    QCOMPARE(muted.count(), 0);
}

void tst_DenonAmplifier::oversizedPollChangesNothing_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("endless body") << "endless";
    QTest::newRow("oversized body") << "huge";
}

// A poll answer past 64 KiB is cut off unread: no reading, no report.
void tst_DenonAmplifier::oversizedPollChangesNothing()
{
    QFETCH(QString, mode);
    MessageLog log;
    Amplifier amp(QJsonObject{{"mode", mode}});
    QVERIFY(amp.port());
    classDenonAmplifier denon(QStringLiteral("127.0.0.1"), amp.port());
    QSignalSpy errors(&denon, &classDenonAmplifier::connectionError);
    QSignalSpy volume(&denon, &classDenonAmplifier::volumeChanged);
    denon.startPolling(60000);
    QTRY_COMPARE(log.count(QStringLiteral("[Denon] Réponse trop grande, abandonnée: http://127.0.0.1:%1/ajax/globals/get_config")
                               .arg(amp.port()),
                           QtWarningMsg),
                 1);
    QTRY_VERIFY(idle(denon, 60000)); // the cut reply handled
    QCOMPARE(errors.count(), 0);
    QCOMPARE(volume.count(), 0);
    QCOMPARE(denon.volumePercent(), 30);
}

QTEST_GUILESS_MAIN(tst_DenonAmplifier)
#include "tst_denonamplifier.moc"
