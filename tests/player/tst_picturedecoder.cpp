// The decoder of the screens' stills: pictures in sRGB whatever profile the
// file carries, at the size they are drawn, stood as their EXIF says; its
// cache filled ahead and told apart by file version; its image provider
// as a page's Image uses it, with names as the server gives them. Pictures
// are made at test time with ImageMagick.

#include "mediacorpus.h"
#include "picturedecoder.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

#include <memory>

namespace {

const QColor kCard(0x00, 0xa0, 0x60);

// The largest difference of one channel.
int distance(const QColor &a, const QColor &b)
{
    return qMax(qMax(qAbs(a.red() - b.red()), qAbs(a.green() - b.green())), qAbs(a.blue() - b.blue()));
}

QColor centreOf(const QImage &image)
{
    return QColor(image.pixel(image.width() / 2, image.height() / 2));
}

} // namespace

class TestPictureDecoder : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase();
    void coloursInSrgb_data();
    void coloursInSrgb();
    void decodedAtTheDrawnSize_data();
    void decodedAtTheDrawnSize();
    void unreadable_data();
    void unreadable();
    void preloadFillsTheCache();
    void cacheBounded();
    void pageImageThroughProvider_data();
    void pageImageThroughProvider();
};

void TestPictureDecoder::initTestCase()
{
    using namespace MediaCorpus;
    qmlRegisterType<PictureDecoder>("PlayerInfo", 1, 0, "PictureDecoder");
    QString failure;
    QVERIFY2(picture(path("plain.jpg"), kCard, QSize(320, 180), &failure), qPrintable(failure));
    QVERIFY2(profiledPhoto(path("adobe.jpg"), kCard, "adobe-rgb", QSize(320, 180), &failure), qPrintable(failure));
    QVERIFY2(profiledPhoto(path("p3.jpg"), kCard, "display-p3", QSize(320, 180), &failure), qPrintable(failure));
    QVERIFY2(exifPhoto(path("exif6.jpg"), kCard, 6, QSize(320, 180), &failure), qPrintable(failure));
    QVERIFY(upright(QSize(64, 36), kCard).save(path("small.png")));
    QFile empty(path("empty.png"));
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile corrupt(path("corrupt.png"));
    QVERIFY(corrupt.open(QIODevice::WriteOnly));
    corrupt.write("\x89PNG\r\n\x1a\nnot a picture");
    corrupt.close();
}

// A photo with an embedded profile shows the colour it was made from; its
// stored numbers are another colour (the corpus is what it claims).
void TestPictureDecoder::coloursInSrgb_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("profiled");
    QTest::newRow("sRGB, no profile") << "plain.jpg" << false;
    QTest::newRow("Adobe RGB") << "adobe.jpg" << true;
    QTest::newRow("Display P3") << "p3.jpg" << true;
}

void TestPictureDecoder::coloursInSrgb()
{
    QFETCH(QString, file);
    QFETCH(bool, profiled);
    QImageReader raw(path(file));
    const QImage stored = raw.read();
    QVERIFY(!stored.isNull());
    QCOMPARE(stored.colorSpace().isValid() && stored.colorSpace() != QColorSpace(QColorSpace::SRgb), profiled);
    if (profiled)
        QVERIFY2(distance(centreOf(stored), kCard) > 15, qPrintable(centreOf(stored).name()));
    QString error;
    const QImage shown = PictureDecoder::decode(path(file), QSize(160, 90), &error);
    QVERIFY2(!shown.isNull(), qPrintable(error));
    QVERIFY2(distance(centreOf(shown), kCard) <= 4, qPrintable(centreOf(shown).name()));
    // The marker (yellow) stays the marker.
    QVERIFY2(distance(QColor(shown.pixel(4, 4)), MediaCorpus::marker()) <= 6, qPrintable(QColor(shown.pixel(4, 4)).name()));
}

void TestPictureDecoder::decodedAtTheDrawnSize_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<QSize>("decoded");
    QTest::newRow("fitted by width") << "plain.jpg" << QSize(160, 0) << QSize(160, 90);
    QTest::newRow("fitted by height") << "plain.jpg" << QSize(0, 45) << QSize(80, 45);
    QTest::newRow("fitted in a square") << "plain.jpg" << QSize(100, 100) << QSize(100, 56);
    QTest::newRow("no size: the file's own") << "plain.jpg" << QSize() << QSize(320, 180);
    // Stored turned, shown as the EXIF says.
    QTest::newRow("EXIF 6") << "exif6.jpg" << QSize(160, 90) << QSize(160, 90);
    QTest::newRow("smaller than drawn") << "small.png" << QSize(320, 180) << QSize(320, 180);
}

void TestPictureDecoder::decodedAtTheDrawnSize()
{
    QFETCH(QString, file);
    QFETCH(QSize, box);
    QFETCH(QSize, decoded);
    QString error;
    const QImage image = PictureDecoder::decode(path(file), box, &error);
    QVERIFY2(!image.isNull(), qPrintable(error));
    QCOMPARE(image.size(), decoded);
    // Upright: the marker in the top-left corner.
    QVERIFY2(distance(QColor(image.pixel(2, 2)), MediaCorpus::marker()) <= 12, qPrintable(QColor(image.pixel(2, 2)).name()));
}

void TestPictureDecoder::unreadable_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("missing") << "missing.png";
    QTest::newRow("empty") << "empty.png";
    QTest::newRow("not what it says") << "corrupt.png";
}

void TestPictureDecoder::unreadable()
{
    QFETCH(QString, file);
    QString error;
    QVERIFY(PictureDecoder::decode(path(file), QSize(160, 90), &error).isNull());
    QVERIFY(!error.isEmpty());
}

// A preload fills the cache off the calling thread; a file replaced under
// the same name is a new picture to decode.
void TestPictureDecoder::preloadFillsTheCache()
{
    PictureDecoder::clearCache();
    const QString file = path("replaced.png");
    QVERIFY(MediaCorpus::upright(QSize(64, 36), Qt::red).save(file));
    const QUrl url = QUrl::fromLocalFile(file);
    PictureDecoder decoder;
    QVERIFY(decoder.pending(url, QSize(32, 18)));
    decoder.preload(url, QSize(32, 18));
    QTRY_VERIFY_WITH_TIMEOUT(!decoder.pending(url, QSize(32, 18)), 10000);
    // Another size is another picture.
    QVERIFY(decoder.pending(url, QSize(64, 36)));
    const QUrl before = decoder.imageSource(url);
    QVERIFY(MediaCorpus::upright(QSize(80, 45), Qt::blue).save(file));
    QFile(file).setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    QVERIFY(decoder.pending(url, QSize(32, 18)));
    // The page's own cache, keyed by the address, takes it as new too.
    QVERIFY(decoder.imageSource(url) != before);
    // Neither a missing file nor another scheme waits on the decoder.
    QVERIFY(!decoder.pending(QUrl::fromLocalFile(path("missing.png")), QSize(32, 18)));
    QVERIFY(!decoder.pending(QUrl("qrc:/images/NewBackground.jpg"), QSize(32, 18)));
}

// The cache holds a few pictures: past them the least recently used one
// goes.
void TestPictureDecoder::cacheBounded()
{
    PictureDecoder::clearCache();
    PictureDecoder decoder;
    const QUrl url = QUrl::fromLocalFile(path("plain.jpg"));
    for (int width = 10; width <= 20; ++width) {
        decoder.preload(url, QSize(width, 0));
        QTRY_VERIFY_WITH_TIMEOUT(!decoder.pending(url, QSize(width, 0)), 10000);
    }
    QCOMPARE(PictureDecoder::cachedCount(), 8);
    QVERIFY(decoder.pending(url, QSize(10, 0)));
    QVERIFY(!decoder.pending(url, QSize(20, 0)));
}

// A page's Image shows a file through the decoder: any name the server
// gives, decoded at its sourceSize in sRGB; a file it cannot read is the
// Image's error.
void TestPictureDecoder::pageImageThroughProvider_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::newRow("profiled photo, odd name") << "Photo d'été #2 100%?.jpg" << 1;
    QTest::newRow("leading dash, spaces") << "-x  y.jpg" << 1;
    QTest::newRow("undecodable") << "corrupt.png" << 3;
}

void TestPictureDecoder::pageImageThroughProvider()
{
    QFETCH(QString, name);
    QFETCH(int, status);
    if (!QFile::exists(path(name)))
        QVERIFY(QFile::copy(path("adobe.jpg"), path(name)));
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick; import PlayerInfo 1.0\n"
                      "Item { property url file; property alias image: image\n"
                      "  PictureDecoder { id: decoder }\n"
                      "  Image { id: image; asynchronous: true; sourceSize: Qt.size(160, 90);"
                      "          source: decoder.imageSource(parent.file) } }",
                      QUrl());
    std::unique_ptr<QObject> page(component.createWithInitialProperties(
        {{QStringLiteral("file"), QUrl::fromLocalFile(path(name))}}));
    QVERIFY2(page, qPrintable(component.errorString()));
    auto *image = page->property("image").value<QObject *>();
    QVERIFY(image);
    QVERIFY(image->property("source").toUrl().scheme() == QLatin1String("image"));
    QTRY_VERIFY_WITH_TIMEOUT(image->property("status").toInt() != 2, 10000);
    QCOMPARE(image->property("status").toInt(), status);
    if (status == 1)
        QCOMPARE(image->property("implicitWidth").toInt(), 160);
}

QTEST_MAIN(TestPictureDecoder)

#include "tst_picturedecoder.moc"
