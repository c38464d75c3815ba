#include "pixelpoller.h"
#include "videobox.h"

#include <QtTest>

// The real program playing a playlist of videos and images, as a new box
// would, on both video paths: the embedded libmpv items ("raspberry5") and
// the pair of external mpv players ("zadizuvuv-erur-uvur"). A pixel poller
// watches the middle of the screen for three loops: every slide in order,
// the bad videos skipped without stopping the loop, no black spell.
namespace {

const QSize kScreen(640, 360);
const QPoint kProbe(320, 180);

struct Hue
{
    const char *name;
    QColor colour;
};
// One hue per slide that shows something.
const Hue kHues[] = {
    {"video-1", QColor(220, 40, 40)},     // first video
    {"image", QColor(40, 200, 40)},       // image slide
    {"untagged", QColor(40, 40, 220)},    // image slide whose video entry is "NULL"
    {"missing", QColor(220, 220, 40)},    // image of the slide whose video is missing
    {"video-2", QColor(40, 200, 200)},    // second video
};

QString classify(QRgb c)
{
    if (qRed(c) < 30 && qGreen(c) < 30 && qBlue(c) < 30)
        return QStringLiteral("black");
    for (const Hue &h : kHues) {
        if (qAbs(qRed(c) - h.colour.red()) < 50 && qAbs(qGreen(c) - h.colour.green()) < 50
            && qAbs(qBlue(c) - h.colour.blue()) < 50)
            return QString::fromLatin1(h.name);
    }
    return QString();
}

struct Token
{
    QString name;
    qint64 ms = 0;
};

// What the screen showed, slide by slide: spells of a known hue of at least
// 200 ms (shorter ones are fades), black spells of at least 500 ms; the same
// hue on both sides of a short spell is one token.
QList<Token> tokens(const QList<PixelPoller::Change> &changes, qint64 endNs)
{
    QList<Token> out;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const qint64 until = i + 1 < changes.size() ? changes.at(i + 1).atNs : endNs;
        const qint64 ms = (until - changes.at(i).atNs) / 1000000;
        const QString name = classify(changes.at(i).colour);
        if (name.isEmpty() || ms < (name == QLatin1String("black") ? 500 : 200))
            continue;
        if (!out.isEmpty() && out.last().name == name)
            out.last().ms += ms;
        else
            out.append({name, ms});
    }
    return out;
}

QString describe(const QList<Token> &list)
{
    QStringList parts;
    for (const Token &t : list)
        parts << QStringLiteral("%1 %2ms").arg(t.name).arg(t.ms);
    return parts.join(QStringLiteral(", "));
}

// Three loops in order from the first video's first showing on.
bool threeLoops(const QList<Token> &list)
{
    QStringList names;
    for (const Token &t : list)
        names << t.name;
    const qsizetype first = names.indexOf(QStringLiteral("video-1"));
    if (first < 0)
        return false;
    QStringList expected;
    for (int loop = 0; loop < 3; ++loop)
        for (const Hue &h : kHues)
            expected << QString::fromLatin1(h.name);
    return names.mid(first, expected.size()) == expected;
}

} // namespace

class TestVideoEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir m_clips;

private slots:
    void initTestCase()
    {
        QVERIFY(VideoBox::makeClip(m_clips.filePath("v1.mp4"), kHues[0].colour, "2", 25, QSize(320, 180)));
        QVERIFY(VideoBox::makeClip(m_clips.filePath("v2.mp4"), kHues[4].colour, "2", 25, QSize(320, 180)));
    }

    void playlistLoopsInOrder_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("embedded libmpv") << "raspberry5";
        QTest::newRow("external mpv pair") << "zadizuvuv-erur-uvur";
    }
    void playlistLoopsInOrder()
    {
        QFETCH(QString, platform);
        TestSupport::DataRoot root(QStringLiteral("debian"));
        const QString media = root.file(QStringLiteral("ZELMAR"));
        QVERIFY(QDir().mkpath(media + "/VIDEO"));
        QVERIFY(QFile::copy(m_clips.filePath("v1.mp4"), media + "/VIDEO/first clip.mp4"));
        QVERIFY(QFile::copy(m_clips.filePath("v2.mp4"), media + "/VIDEO/second#2.mp4"));
        QVERIFY(TestSupport::writeFile(media + "/VIDEO/empty.mp4", QByteArray()));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/image.png", kHues[1].colour, kScreen));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/untagged.png", kHues[2].colour, kScreen));
        QVERIFY(VideoBox::makeImage(media + "/IMAGE/missing.png", kHues[3].colour, kScreen));
        using VideoBox::slide;
        const PlaylistContent content = VideoBox::playlist({
            slide("", "VIDEO/first clip.mp4", 2, "video-1"),
            slide("IMAGE/image.png", "", 2, "image"),
            slide("IMAGE/untagged.png", "NULL", 2, "untagged"),
            slide("IMAGE/missing.png", "VIDEO/not-there.mp4", 2, "missing"),
            slide("", "VIDEO/empty.mp4", 2, "empty"),
            slide("", "VIDEO/second#2.mp4", 2, "video-2"),
        });
        QVERIFY(PlaylistTree(root.path()).writeMain(content));

        XvfbServer server({kScreen, 24, false}); // declared first: it outlives the program
        QString failure;
        QVERIFY2(server.start(&failure), qPrintable(failure));
        VideoBox::Box box;
        QProcess dumaro;
        const QString output = root.file(QStringLiteral("program-output.txt"));
        QVERIFY2(box.start(dumaro, server, root.path(), platform, output, &failure), qPrintable(failure));
        bool passed = false;
        const auto report = qScopeGuard([&] {
            TestSupport::stopProcess(dumaro);
            if (passed)
                return;
            const QStringList logs = QDir(root.path()).entryList({QStringLiteral("Qdebug-*.txt")}, QDir::Files);
            for (const QString &log : logs)
                qWarning().noquote() << log << "(tail):\n"
                                     << QString::fromUtf8(TestSupport::readFile(root.file(log)).right(6000));
            qWarning().noquote() << "program output (tail):\n"
                                 << QString::fromLocal8Bit(TestSupport::readFile(output).right(3000));
        });

        PixelPoller poller(server.display(), QRect(kProbe, QSize(1, 1)));
        QVERIFY2(poller.start(&failure), qPrintable(failure));
        QVERIFY2(TestSupport::waitFor([&] { return classify(poller.current()) == "video-1"; }, 60000, 20),
                 "the first video never showed");
        QList<Token> seen;
        TestSupport::waitFor([&] {
            seen = tokens(poller.changes(), PixelPoller::now());
            return threeLoops(seen) || dumaro.state() != QProcess::Running;
        }, 100000, 250);
        poller.stop();
        QVERIFY2(dumaro.state() == QProcess::Running, "the program ended");
        qInfo().noquote() << platform << "screen:" << describe(seen);
        QVERIFY2(threeLoops(seen), qPrintable(describe(seen)));
        passed = true;
    }
};

QTEST_GUILESS_MAIN(TestVideoEndToEnd)
#include "tst_videoendtoend.moc"
