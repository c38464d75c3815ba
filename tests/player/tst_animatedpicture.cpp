// The animated picture of the slides: frames read off the GUI thread, in
// order and with the file's delays, at no more than the size they are drawn
// at; the loop count kept; nothing read while hidden; a damaged file an
// error, never a hang. Pictures are made at test time.

#include "animatedpicture.h"
#include "mediacorpus.h"
#include "testsupport.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QList<int> kHues{100, 190, 280};

// An animation of one frame per hue of `kHues`, with `delays` (ms, one per
// frame) and ImageMagick's `loop` (0 forever).
bool makeAnimation(const QString &path, const QList<int> &delays, int loop, QSize size = QSize(320, 180),
                   QString *failure = nullptr)
{
    QTemporaryDir work;
    QStringList arguments;
    for (qsizetype i = 0; i < kHues.size(); ++i) {
        const QString frame = work.filePath(QStringLiteral("f%1.png").arg(i));
        if (!MediaCorpus::upright(size, MediaCorpus::hue(kHues.at(i))).save(frame, "PNG"))
            return false;
        arguments << "-delay" << QString::number(delays.at(i) / 10) << frame;
    }
    arguments << "-loop" << QString::number(loop) << path;
    return MediaCorpus::run(QStringLiteral("convert"), arguments, failure);
}

// The hue at the middle of a frame (the marker sits in a corner).
int hueOf(const QImage &frame)
{
    return frame.pixelColor(frame.width() / 2, frame.height() / 2).hsvHue();
}

// The frame durations an animated WebP stores (its ANMF chunks), read here
// from the bytes: ImageMagick writes them one frame off from the delays it
// is given, and the file is what plays.
QList<int> webpDurations(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray d = file.readAll();
    const auto le = [&d](qsizetype at, int bytes) {
        quint32 v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = (v << 8) | quint8(d.at(at + i));
        return v;
    };
    QList<int> durations;
    for (qsizetype at = 12; at + 8 <= d.size();) {
        const quint32 size = le(at + 4, 4);
        if (d.mid(at, 4) == "ANMF" && at + 8 + 15 <= d.size())
            durations << int(le(at + 8 + 12, 3));
        at += 8 + size + (size & 1);
    }
    return durations;
}

bool near(int hue, int expected) { return qAbs(hue - expected) <= 6; }

// Every frame an item shows, in turn.
struct FrameLog
{
    explicit FrameLog(AnimatedPicture &item)
    {
        QObject::connect(&item, &AnimatedPicture::frameChanged, &item, [this, &item] {
            if (item.currentFrame() >= 0)
                frames << item.currentFrame();
        });
    }
    QList<int> frames;
};

} // namespace

class TestAnimatedPicture : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<QQuickWindow> m_window;

    AnimatedPicture *item(const QString &file, QSizeF size = QSizeF(160, 90))
    {
        auto *picture = new AnimatedPicture(m_window->contentItem());
        picture->setSize(size);
        picture->setSource(QUrl::fromLocalFile(m_dir.filePath(file)));
        return picture;
    }

private slots:
    void initTestCase();
    void cleanup();
    void decoderFrames_data();
    void decoderFrames();
    void decoderFaults_data();
    void decoderFaults();
    void itemPlaysScaled();
    void loopCountKept();
    void hiddenReadsNothing();
    void followTakesTheFrame();
};

void TestAnimatedPicture::initTestCase()
{
    QString failure;
    QVERIFY2(makeAnimation(m_dir.filePath("timed.gif"), {100, 300, 500}, 0, QSize(320, 180), &failure), qPrintable(failure));
    QVERIFY2(makeAnimation(m_dir.filePath("timed.webp"), {100, 300, 500}, 0, QSize(320, 180), &failure), qPrintable(failure));
    QVERIFY2(makeAnimation(m_dir.filePath("fast.gif"), {20, 20, 20}, 0, QSize(320, 180), &failure), qPrintable(failure));
    // Loop 2: played twice, as Qt reads the count (the count of plays).
    QVERIFY2(makeAnimation(m_dir.filePath("twice.gif"), {20, 20, 20}, 2, QSize(320, 180), &failure), qPrintable(failure));
    QVERIFY2(makeAnimation(m_dir.filePath("nodelay.gif"), {0, 0, 0}, 0, QSize(320, 180), &failure), qPrintable(failure));
    QFile whole(m_dir.filePath("timed.gif"));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    QVERIFY(TestSupport::writeFile(m_dir.filePath("header.gif"), bytes.left(20)));
    QVERIFY(TestSupport::writeFile(m_dir.filePath("cut.gif"), bytes.left(bytes.size() * 2 / 3)));
    QByteArray garbage = "GIF89a";
    for (int i = 0; i < 5000; ++i)
        garbage.append(char((i * 7919) & 0xff));
    QVERIFY(TestSupport::writeFile(m_dir.filePath("garbage.gif"), garbage));
    QVERIFY(TestSupport::writeFile(m_dir.filePath("empty.gif"), QByteArray()));

    // Drawn for real (textures made, nodes placed) without a GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    m_window = std::make_unique<QQuickWindow>();
    m_window->resize(320, 180);
    m_window->show();
}

void TestAnimatedPicture::cleanup()
{
    qDeleteAll(m_window->contentItem()->childItems());
}

void TestAnimatedPicture::decoderFrames_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QList<int>>("delays"); // as drawn; empty: as the WebP stores them
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QSize>("frameSize");
    QTest::newRow("GIF, drawn smaller") << "timed.gif" << QList<int>{100, 300, 500} << QSize(160, 160) << QSize(160, 90);
    QTest::newRow("WebP, drawn smaller") << "timed.webp" << QList<int>() << QSize(80, 45) << QSize(80, 45);
    // Never decoded larger than the file.
    QTest::newRow("GIF, drawn larger") << "timed.gif" << QList<int>{100, 300, 500} << QSize(1280, 720) << QSize(320, 180);
    // "No delay" in the file stands 100 ms, not a busy loop.
    QTest::newRow("GIF, no delay") << "nodelay.gif" << QList<int>{100, 100, 100} << QSize(320, 180) << QSize(320, 180);
}

// The frames come in order, with their delays, at the size asked; after the
// last, the end of the file; asked for the first again, it starts over.
void TestAnimatedPicture::decoderFrames()
{
    QFETCH(QString, file);
    QFETCH(QList<int>, delays);
    QFETCH(QSize, target);
    QFETCH(QSize, frameSize);
    if (delays.isEmpty())
        delays = webpDurations(m_dir.filePath(file));
    QCOMPARE(delays.size(), kHues.size());
    AnimationDecoder decoder(m_dir.filePath(file), true);
    QSize size;
    int loops = 1;
    QString error;
    QVERIFY2(decoder.open(&size, &loops, &error), qPrintable(error));
    QCOMPARE(size, QSize(320, 180));
    QCOMPARE(loops, -1);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < kHues.size(); ++i) {
            QImage frame;
            int delay = 0;
            QVERIFY2(decoder.read(i, target, &frame, &delay, &error), qPrintable(error));
            QCOMPARE(frame.size(), frameSize);
            QVERIFY2(near(hueOf(frame), kHues.at(i)), qPrintable(QStringLiteral("frame %1 hue %2").arg(i).arg(hueOf(frame))));
            QCOMPARE(delay, delays.at(i));
        }
        QImage frame;
        int delay = 0;
        QVERIFY(!decoder.read(3, target, &frame, &delay, &error));
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // Straight to a later frame.
    AnimationDecoder skipping(m_dir.filePath(file), true);
    QVERIFY(skipping.open(&size, &loops, &error));
    QImage frame;
    int delay = 0;
    QVERIFY(skipping.read(2, target, &frame, &delay, &error));
    QVERIFY(near(hueOf(frame), kHues.at(2)));
}

void TestAnimatedPicture::decoderFaults_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("someFrames"); // frames before the fault play
    QTest::newRow("missing") << "none.gif" << false;
    QTest::newRow("empty") << "empty.gif" << false;
    QTest::newRow("header only") << "header.gif" << false;
    QTest::newRow("garbage after the signature") << "garbage.gif" << false;
    QTest::newRow("cut short") << "cut.gif" << true;
}

// A damaged file ends in an error (or, cut after some frames, in the end of
// what it has), on the decoder and on the item, never in a hang.
void TestAnimatedPicture::decoderFaults()
{
    QFETCH(QString, file);
    QFETCH(bool, someFrames);
    AnimationDecoder decoder(m_dir.filePath(file), true);
    QSize size;
    int loops = 0;
    QString error;
    int frames = 0;
    if (decoder.open(&size, &loops, &error)) {
        QImage frame;
        int delay = 0;
        while (frames < 100 && decoder.read(frames, QSize(160, 90), &frame, &delay, &error))
            ++frames;
        QVERIFY(frames < 100);
    }
    QCOMPARE(frames > 0, someFrames);
    if (!someFrames)
        QVERIFY(!error.isEmpty());

    AnimatedPicture *picture = item(file);
    QTRY_VERIFY_WITH_TIMEOUT(picture->status() != AnimatedPicture::Loading, 10000);
    QCOMPARE(picture->status(), someFrames ? int(AnimatedPicture::Ready) : int(AnimatedPicture::Error));
}

// On the page: Ready with the first frame, decoded at the size drawn (a
// 320x180 file in a 160x160 item fits at 160x90), frames in order round and
// round, painted as an Image would be.
void TestAnimatedPicture::itemPlaysScaled()
{
    AnimatedPicture *picture = item(QStringLiteral("fast.gif"), QSizeF(160, 160));
    FrameLog log(*picture);
    QTRY_COMPARE_WITH_TIMEOUT(picture->status(), int(AnimatedPicture::Ready), 10000);
    QCOMPARE(picture->implicitWidth(), 320.0);
    QCOMPARE(picture->frameSize(), QSize(160, 90));
    QCOMPARE(picture->paintedWidth(), 160.0);
    QCOMPARE(picture->paintedHeight(), 90.0);
    QTRY_VERIFY_WITH_TIMEOUT(log.frames.size() >= 7, 10000);
    for (int i = 0; i < log.frames.size(); ++i)
        QCOMPARE(log.frames.at(i), i % 3);
    picture->setFillMode(AnimatedPicture::PreserveAspectCrop);
    QCOMPARE(picture->paintedWidth(), 320.0 * 160 / 180);
    QCOMPARE(picture->paintedHeight(), 160.0);
}

// A file that loops once more plays twice and keeps its last frame, while
// one that loops forever goes on.
void TestAnimatedPicture::loopCountKept()
{
    AnimatedPicture *twice = item(QStringLiteral("twice.gif"));
    AnimatedPicture *endless = item(QStringLiteral("fast.gif"));
    FrameLog once(*twice), always(*endless);
    QTRY_VERIFY_WITH_TIMEOUT(always.frames.size() >= 24, 20000);
    QCOMPARE(once.frames, (QList<int>{0, 1, 2, 0, 1, 2}));
}

// Hidden or paused, an animation reads no further frame (one already asked
// for may land) and stands still; shown again, it goes on.
void TestAnimatedPicture::hiddenReadsNothing()
{
    AnimatedPicture *hidden = item(QStringLiteral("fast.gif"));
    AnimatedPicture *paused = item(QStringLiteral("fast.gif"));
    AnimatedPicture *shown = item(QStringLiteral("fast.gif"));
    FrameLog watch(*shown);
    QTRY_VERIFY_WITH_TIMEOUT(hidden->status() == AnimatedPicture::Ready && paused->status() == AnimatedPicture::Ready,
                             10000);
    hidden->setVisible(false);
    paused->setPaused(true);
    const int hiddenAsked = hidden->framesAsked(), pausedAsked = paused->framesAsked();
    const int hiddenFrame = hidden->currentFrame(), pausedFrame = paused->currentFrame();
    const int from = watch.frames.size();
    QTRY_VERIFY_WITH_TIMEOUT(watch.frames.size() >= from + 15, 20000);
    QVERIFY2(hidden->framesAsked() <= hiddenAsked + 1, qPrintable(QString::number(hidden->framesAsked() - hiddenAsked)));
    QVERIFY(paused->framesAsked() <= pausedAsked + 1);
    QVERIFY(hidden->currentFrame() <= hiddenFrame + 1);
    QVERIFY(paused->currentFrame() <= pausedFrame + 1);

    // Hidden before its first frame: the first frame is read (the page waits
    // for Ready), nothing more.
    AnimatedPicture *early = new AnimatedPicture(m_window->contentItem());
    early->setSize(QSizeF(160, 90));
    early->setVisible(false);
    early->setSource(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("fast.gif"))));
    QTRY_COMPARE_WITH_TIMEOUT(early->status(), int(AnimatedPicture::Ready), 10000);
    const int again = watch.frames.size();
    QTRY_VERIFY_WITH_TIMEOUT(watch.frames.size() >= again + 15, 20000);
    QCOMPARE(early->framesAsked(), 1);
    QCOMPARE(early->currentFrame(), 0);

    FrameLog resumed(*hidden);
    hidden->setVisible(true);
    QTRY_VERIFY_WITH_TIMEOUT(resumed.frames.size() >= 3, 10000);
}

// The picture behind takes over the frame the one in front shows, at once.
void TestAnimatedPicture::followTakesTheFrame()
{
    AnimatedPicture *front = item(QStringLiteral("timed.gif"));
    AnimatedPicture *back = item(QStringLiteral("timed.gif"));
    back->setPaused(true);
    QTRY_VERIFY_WITH_TIMEOUT(front->currentFrame() >= 1 && back->status() == AnimatedPicture::Ready, 10000);
    const int at = front->currentFrame();
    back->follow(front);
    QCOMPARE(back->currentFrame(), at);
    QCOMPARE(back->frameSize(), front->frameSize());
    back->setPaused(false);
    FrameLog log(*back);
    QTRY_VERIFY_WITH_TIMEOUT(log.frames.size() >= 2, 10000);
    QCOMPARE(log.frames.first(), (at + 1) % 3);
    // Another file is not followed.
    AnimatedPicture *other = item(QStringLiteral("fast.gif"));
    QTRY_COMPARE_WITH_TIMEOUT(other->status(), int(AnimatedPicture::Ready), 10000);
    other->setPaused(true);
    const int own = other->currentFrame();
    other->follow(front);
    QCOMPARE(other->currentFrame(), own);
}

QTEST_MAIN(TestAnimatedPicture)
#include "tst_animatedpicture.moc"
