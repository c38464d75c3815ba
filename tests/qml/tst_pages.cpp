#include "mediatypes.h"
#include "slidesequencer.h"
#include "engineenv.h"
#include "zelmar.h"

#include <QColor>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QThread>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QtQuickTest>

// Files the pages show for real: a slide image and a text image, each of one
// colour so that a test can tell them apart.
class Fixtures : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString imageUrl MEMBER m_imageUrl CONSTANT)
    Q_PROPERTY(QString textUrl MEMBER m_textUrl CONSTANT)
    // A news file in the cache's rewritten form whose texts carry markup
    // that would reach the probe if a page ever loaded it.
    Q_PROPERTY(QString newsUrl MEMBER m_newsUrl CONSTANT)
    Q_PROPERTY(QString probeUrl MEMBER m_probeUrl CONSTANT)
    Q_PROPERTY(int probeHits READ probeHits)

public:
    bool make()
    {
        if (!m_dir.isValid())
            return false;
        m_imageUrl = write(QStringLiteral("image.png"), Qt::red);
        m_textUrl = write(QStringLiteral("text.png"), Qt::blue);
        if (!m_probe.listen(QHostAddress::LocalHost))
            return false;
        QObject::connect(&m_probe, &QTcpServer::newConnection, &m_probe, [this] {
            while (QTcpSocket *socket = m_probe.nextPendingConnection()) {
                ++m_hits;
                socket->close();
                socket->deleteLater();
            }
        });
        m_probeUrl = QStringLiteral("http://127.0.0.1:%1/x.png").arg(m_probe.serverPort());
        m_newsUrl = writeNews();
        return !m_imageUrl.isEmpty() && !m_textUrl.isEmpty() && !m_newsUrl.isEmpty();
    }

    int probeHits() const { return m_hits; }

private:
    QString write(const QString &name, const QColor &colour)
    {
        QImage image(64, 36, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = m_dir.filePath(name);
        return image.save(path) ? QUrl::fromLocalFile(path).toString() : QString();
    }

    QString writeNews()
    {
        const QString path = m_dir.filePath(QStringLiteral("news.xml"));
        QFile file(path);
        const QByteArray probe = m_probeUrl.toUtf8();
        const QByteArray text = "<rss version=\"2.0\">\n    <channel>\n        <image>\n            <url>" + probe
                                + "</url>\n        </image>\n        <item>\n            <title>&lt;img src=\"" + probe
                                + "\"&gt;</title>\n            <description>&lt;script&gt;x()&lt;/script&gt;"
                                  "</description>\n            <pubDate/>\n            <enclosure url=\""
                                + m_imageUrl.toUtf8() + "\"/>\n        </item>\n        <item>\n"
                                  "            <title>Deux</title>\n            <description/>\n            <pubDate/>\n"
                                  "            <enclosure url=\"" + probe + "\"/>\n        </item>\n    </channel>\n</rss>\n";
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return QString();
        return QUrl::fromLocalFile(path).toString();
    }

    QTemporaryDir m_dir;
    QString m_imageUrl;
    QString m_textUrl;
    QString m_newsUrl;
    QString m_probeUrl;
    QTcpServer m_probe;
    int m_hits = 0;
};

// Pictures slow to load, as a busy machine decodes a large one:
// "image://slow/<ms>/<colour>/<any tag>" is a picture of that colour, given
// after that many milliseconds on the loader's thread.
class SlowPictures : public QQuickImageProvider
{
public:
    SlowPictures() : QQuickImageProvider(QQuickImageProvider::Image, ForceAsynchronousImageLoading) {}

    QImage requestImage(const QString &id, QSize *size, const QSize &) override
    {
        const QStringList parts = id.split(QLatin1Char('/'));
        QThread::msleep(parts.value(0).toULong());
        QImage image(64, 36, QImage::Format_RGB32);
        image.fill(QColor::fromString(parts.value(1)));
        *size = image.size();
        return image;
    }
};

// Registers what the pages instantiate, and gives them the real engine on a
// data tree of the test's own.
class PagesSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        registerMediaTypes();
        registerSequencerTypes();
        m_env = std::make_unique<EngineEnv>();
        m_engine = std::make_unique<Zelmar>();
        if (!m_fixtures.make())
            qFatal("cannot write the fixture images");
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("fixtures"), &m_fixtures);
        engine->rootContext()->setContextProperty(QStringLiteral("playerEngine"), m_engine.get());
        engine->addImageProvider(QStringLiteral("slow"), new SlowPictures);
    }

    void cleanupTestCase()
    {
        m_engine.reset();
        m_env.reset();
    }

private:
    Fixtures m_fixtures;
    std::unique_ptr<EngineEnv> m_env;
    std::unique_ptr<Zelmar> m_engine;
};

QUICK_TEST_MAIN_WITH_SETUP(pages, PagesSetup)

#include "tst_pages.moc"
