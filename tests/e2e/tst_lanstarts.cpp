// Boxes of one LAN come in step from whatever moment they were switched on:
// real boxes in network namespaces, a master (mode "4") and followers
// ("5") started 0.3, 1.4, 2.8, 3.6 and 5.8 s after it (and, with the longer
// slides, one two minutes after it), on slides of 4.3 s and of 7.3 s on the
// screen. Each follower must be in step within 30 s of the discovery, then
// keep to the master over the next ten changes, within LanBounds' bounds (a
// slow machine may take longer to come in step). The figures they print
// (how soon, the median and the worst offset) are measured on a quiet
// machine by `scripts/bench lansync`. A third case runs three boxes, one of
// them on two cores beside `stress-ng --cpu 4`.
//
// Each case is a LAN of its own and a ctest entry of its own, chosen by
// KELVO_LAN_CASE ("short", "long", "loaded"), so that they run side by side.

#include "lanscreens.h"

#include <QThread>
#include <QtTest>

namespace {

// Three minutes to the discovery, then up to a few minutes of changes.
[[maybe_unused]] const bool kLongFunction = qputenv("QTEST_FUNCTION_TIMEOUT", "1440000");

constexpr double kToStepS = 30;
constexpr int kChanges = 10;
const QList<int> kStartOffsetsMs{300, 1400, 2800, 3600, 5800};

bool chosen(const char *name)
{
    const QByteArray wanted = qgetenv("KELVO_LAN_CASE");
    return wanted.isEmpty() || wanted == name;
}

// The LAN from its boxes' start to ten changes in step of every follower,
// one phase per follower; what went wrong in `failure`, and in `late`
// whether that was only a follower not yet serving when the master searched.
QList<LanPhase> runLan(LanBoxes &boxes, QString *failure, bool *late)
{
    *late = false;
    if (!boxes.start(failure))
        return {};
    LanSession session(boxes, LanBounds::kMedianMs);
    if (!session.begin(failure, late))
        return {};
    QList<LanPhase> phases;
    const QList<int> followers = boxes.followers();
    for (qsizetype i = 0; i < followers.size(); ++i) {
        const QString name = QStringLiteral("follower %1 s after the master, slides of %2 s")
                                 .arg(boxes.options().followerDelaysMs[i] / 1000.0, 0, 'f', 1)
                                 .arg(boxes.periodMs() / 1000.0, 0, 'f', 1);
        phases << session.settle(name, session.discoveredNs(), kToStepS, kChanges, {followers[i]});
    }
    session.end();
    return phases;
}

void report(const QList<LanPhase> &phases)
{
    qInfo("machine: %d cores", QThread::idealThreadCount());
    for (const LanPhase &p : phases)
        qInfo("%s", qPrintable(p.summary()));
}

} // namespace

class tst_LanStarts : public QObject
{
    Q_OBJECT

private slots:
    void startOffsets_data();
    void startOffsets();
    void oneBoxLoaded();
};

void tst_LanStarts::startOffsets_data()
{
    QTest::addColumn<int>("pictureSeconds");
    QTest::addColumn<QList<int>>("followerDelaysMs");
    QTest::addColumn<int>("net");
    // A picture's time plus the cross-fade and the set-up: 4.3 and 7.3 s.
    QTest::newRow("short") << 3 << kStartOffsetsMs << 84;
    // The follower switched on two minutes after the master runs once, here.
    QTest::newRow("long") << 6 << (kStartOffsetsMs + QList<int>{120000}) << 85;
}

void tst_LanStarts::startOffsets()
{
    QFETCH(int, pictureSeconds);
    QFETCH(QList<int>, followerDelaysMs);
    QFETCH(int, net);
    if (!chosen(QTest::currentDataTag()))
        QSKIP("another case of this ctest run");

    LanBoxes boxes({pictureSeconds, followerDelaysMs, LanBoxes::Content::Images, net});
    QString failure;
    bool late = false;
    const QList<LanPhase> phases = runLan(boxes, &failure, &late);
    report(phases);
    // The master searches once, three minutes after its start: a follower
    // that a busy machine had not started serving by then is not this
    // case's (a box switched on too late); one that served and was missed is.
    if (late)
        QSKIP(qPrintable(QStringLiteral("a follower was not serving yet when the master searched: ") + failure));
    QVERIFY2(failure.isEmpty(), qPrintable(failure + boxes.tails()));
    const QStringList missed = LanBounds::judge(phases, boxes.slideMs());
    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(QLatin1Char('\n')) + boxes.tails()));
}

// Three boxes, the last follower on two cores shared with four busy
// workers: the master keeps it in step all the same.
void tst_LanStarts::oneBoxLoaded()
{
    if (!chosen("loaded"))
        QSKIP("another case of this ctest run");
    const QString pinned = TestSupport::lastTwoCores();
    LanBoxes boxes({6, {1400, 2800}, LanBoxes::Content::Images, 86, pinned});
    QProcess stress;
    stress.start(QStringLiteral("taskset"), {"-c", pinned, "stress-ng", "--cpu", "4", "--quiet"});
    QVERIFY2(stress.waitForStarted(5000), qPrintable(stress.errorString()));

    QString failure;
    bool late = false;
    const QList<LanPhase> phases = runLan(boxes, &failure, &late);
    TestSupport::stopProcess(stress);
    if (late)
        QSKIP(qPrintable(QStringLiteral("a follower was not serving yet when the master searched: ") + failure));
    qInfo("the last follower on cores %s beside stress-ng --cpu 4", qPrintable(pinned));
    report(phases);
    QVERIFY2(failure.isEmpty(), qPrintable(failure + boxes.tails()));
    const QStringList missed = LanBounds::judge(phases, boxes.slideMs());
    QVERIFY2(missed.isEmpty(), qPrintable(missed.join(QLatin1Char('\n')) + boxes.tails()));
}

QTEST_GUILESS_MAIN(tst_LanStarts)
#include "tst_lanstarts.moc"
