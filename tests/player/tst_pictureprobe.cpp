// Animated pictures on slides: which files are animated (worked out off the
// GUI thread, per file), and the slide picture that plays them while a
// still keeps its asynchronous decoding. Pictures are made at test time.

#include "mediacorpus.h"
#include "pictureprobe.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QList<QColor> kFrames{MediaCorpus::hue(100), MediaCorpus::hue(190), MediaCorpus::hue(280)};

// The probe's answer for `path`, waiting for it when it is worked out.
int verdictOf(PictureProbe &probe, const QString &path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    QSignalSpy decided(&probe, &PictureProbe::decided);
    const int first = probe.verdict(url);
    if (first != PictureProbe::Unknown)
        return first;
    if (!decided.wait(10000) || decided.first().first().toUrl() != url)
        return -2;
    return probe.verdict(url);
}

// Every status a picture passes through.
class StatusLog : public QObject
{
    Q_OBJECT
public:
    explicit StatusLog(QObject *picture)
        : m_picture(picture)
    {
        const QMetaProperty status = picture->metaObject()->property(picture->metaObject()->indexOfProperty("status"));
        connect(picture, status.notifySignal(), this, metaObject()->method(metaObject()->indexOfSlot("record()")));
    }
    QList<int> statuses;
    QString text() const
    {
        QStringList all;
        for (int s : statuses)
            all << QString::number(s);
        return QStringLiteral("statuses: ") + all.join(QLatin1Char(' '));
    }
public slots:
    void record() { statuses << m_picture->property("status").toInt(); }
private:
    QObject *m_picture;
};

} // namespace

class TestPictureProbe : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void verdicts_data();
    void verdicts();
    void replacedFileAskedAgain();
    void slidePicturePlaysFrames_data();
    void slidePicturePlaysFrames();
};

void TestPictureProbe::verdicts_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("frames"); // 0: not made (missing)
    QTest::addColumn<int>("expected");
    QTest::newRow("animated GIF") << "a.gif" << 3 << int(PictureProbe::Animated);
    QTest::newRow("animated WebP") << "a.webp" << 3 << int(PictureProbe::Animated);
    QTest::newRow("one-frame GIF") << "s.gif" << 1 << int(PictureProbe::Still);
    QTest::newRow("still WebP") << "s.webp" << 1 << int(PictureProbe::Still);
    QTest::newRow("JPEG") << "s.jpg" << 1 << int(PictureProbe::Still);
    QTest::newRow("PNG") << "s.png" << 1 << int(PictureProbe::Still);
    // A GIF name on other bytes is judged by its bytes.
    QTest::newRow("JPEG named .gif") << "j.gif" << -1 << int(PictureProbe::Still);
    QTest::newRow("missing") << "none.gif" << 0 << int(PictureProbe::Still);
}

void TestPictureProbe::verdicts()
{
    QFETCH(QString, file);
    QFETCH(int, frames);
    QFETCH(int, expected);
    const QString path = m_dir.filePath(file);
    QString failure;
    if (frames == -1) {
        QVERIFY2(MediaCorpus::picture(m_dir.filePath("j.jpg"), kFrames.first(), QSize(64, 36), &failure), qPrintable(failure));
        QVERIFY(QFile::copy(m_dir.filePath("j.jpg"), path));
    } else if (frames > 0) {
        QVERIFY2(MediaCorpus::animation(path, kFrames.mid(0, frames), 100, QSize(64, 36), &failure), qPrintable(failure));
    }
    PictureProbe probe;
    QCOMPARE(verdictOf(probe, path), expected);
    // Kept: asked again, the answer comes at once.
    if (frames != 0)
        QCOMPARE(probe.verdict(QUrl::fromLocalFile(path)), expected);
    // Not a file of the box: the still type loads it as before.
    QCOMPARE(probe.verdict(QUrl(QStringLiteral("qrc:/images/NewBackground.jpg"))), int(PictureProbe::Still));
    QCOMPARE(probe.verdict(QUrl()), int(PictureProbe::Still));
}

// A still replaced by an animation under the same name is an animation.
void TestPictureProbe::replacedFileAskedAgain()
{
    const QString path = m_dir.filePath(QStringLiteral("replaced.gif"));
    QString failure;
    QVERIFY2(MediaCorpus::animation(path, kFrames.mid(0, 1), 100, QSize(64, 36), &failure), qPrintable(failure));
    PictureProbe probe;
    QCOMPARE(verdictOf(probe, path), int(PictureProbe::Still));
    QVERIFY(QFile::remove(path));
    QVERIFY2(MediaCorpus::animation(path, kFrames, 100, QSize(64, 36), &failure), qPrintable(failure));
    QCOMPARE(verdictOf(probe, path), int(PictureProbe::Animated));

    // Replaced while its first answer is on its way: the new file is looked
    // at too (the answer for the old one was left waiting for good).
    const QString still = m_dir.filePath(QStringLiteral("still.gif"));
    const QString moving = m_dir.filePath(QStringLiteral("moving.gif"));
    const QString soon = m_dir.filePath(QStringLiteral("soon.gif"));
    QVERIFY2(MediaCorpus::animation(still, kFrames.mid(0, 1), 100, QSize(64, 36), &failure), qPrintable(failure));
    QVERIFY2(MediaCorpus::animation(moving, kFrames, 100, QSize(64, 36), &failure), qPrintable(failure));
    QVERIFY(QFile::copy(still, soon));
    const QUrl url = QUrl::fromLocalFile(soon);
    QCOMPARE(probe.verdict(url), int(PictureProbe::Unknown));
    QVERIFY(QFile::remove(soon) && QFile::copy(moving, soon));
    QTRY_COMPARE_WITH_TIMEOUT(probe.verdict(url), int(PictureProbe::Animated), 10000);
}

// The slide picture of the page: an animation goes through its frames on
// the animated type, a still on the asynchronous one; the status goes from
// Loading to Ready and never through a failure on the way (the page would
// take it for a picture that cannot be shown).
void TestPictureProbe::slidePicturePlaysFrames_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("animated");
    QTest::newRow("animated GIF") << "play.gif" << true;
    QTest::newRow("animated WebP") << "play.webp" << true;
    QTest::newRow("still JPEG") << "play.jpg" << false;
}

void TestPictureProbe::slidePicturePlaysFrames()
{
    QFETCH(QString, file);
    QFETCH(bool, animated);
    const QString path = m_dir.filePath(file);
    QString failure;
    QVERIFY2(animated ? MediaCorpus::animation(path, kFrames, 100, QSize(64, 36), &failure)
                      : MediaCorpus::picture(path, kFrames.first(), QSize(64, 36), &failure),
             qPrintable(failure));

    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl::fromLocalFile(qEnvironmentVariable("KELVO_SOURCE_DIR")
                                                         + QStringLiteral("/qml6/ecran/SlidePicture.qml")));
    std::unique_ptr<QObject> picture(component.create());
    QVERIFY2(picture, qPrintable(component.errorString()));
    picture->setProperty("width", 64);
    picture->setProperty("height", 36);
    picture->setProperty("opacity", 1.0);
    StatusLog log(picture.get());
    picture->setProperty("source", QUrl::fromLocalFile(path));
    // Loading (0 Null, 1 Ready, 2 Loading, 3 Error) until drawn.
    QTRY_COMPARE_WITH_TIMEOUT(picture->property("status").toInt(), 1, 10000);
    QVERIFY2(!log.statuses.contains(0) && !log.statuses.contains(3), qPrintable(log.text()));
    QCOMPARE(picture->property("animated").toBool(), animated);
    if (!animated)
        return;
    // Its frames come in turn, as the file times them.
    QObject *moving = nullptr;
    for (QObject *child : picture->findChildren<QObject *>())
        if (child->inherits("AnimatedPicture"))
            moving = child;
    QVERIFY(moving);
    QSet<int> seen;
    QTRY_VERIFY_WITH_TIMEOUT((seen.insert(moving->property("currentFrame").toInt()), seen.size() == 3), 10000);
    // Not drawn, it stops going through its frames.
    picture->setProperty("opacity", 0.0);
    QVERIFY(moving->property("paused").toBool());
    picture->setProperty("opacity", 1.0);
    picture->setProperty("playing", false);
    QVERIFY(moving->property("paused").toBool());
}

QTEST_MAIN(TestPictureProbe)
#include "tst_pictureprobe.moc"
