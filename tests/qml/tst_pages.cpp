#include "manualclock.h"
#include "mediatypes.h"
#include "slidesequencer.h"
#include "engineenv.h"
#include "zelmar.h"

#include <QAnimationDriver>
#include <QColor>
#include <QImage>
#include <QQmlComponent>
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
    // Five pictures of five colours, for the tarpaulin.
    Q_PROPERTY(QStringList colourUrls MEMBER m_colourUrls CONSTANT)
    // A portrait picture (36 x 64) of a green of its own.
    Q_PROPERTY(QString portraitUrl MEMBER m_portraitUrl CONSTANT)
    // Pictures that cannot be shown: no file, an empty file, a file that
    // says PNG and is not one.
    Q_PROPERTY(QString missingUrl MEMBER m_missingUrl CONSTANT)
    Q_PROPERTY(QString emptyUrl MEMBER m_emptyUrl CONSTANT)
    Q_PROPERTY(QString corruptUrl MEMBER m_corruptUrl CONSTANT)
    Q_PROPERTY(int probeHits READ probeHits)

public:
    bool make()
    {
        if (!m_dir.isValid())
            return false;
        m_imageUrl = write(QStringLiteral("image.png"), Qt::red);
        m_textUrl = write(QStringLiteral("text.png"), Qt::blue);
        const QList<QColor> colours{QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200), QColor(200, 200, 200),
                                    QColor(200, 0, 200)};
        for (int i = 0; i < colours.size(); ++i)
            m_colourUrls << write(QStringLiteral("colour%1.png").arg(i), colours.at(i));
        m_portraitUrl = write(QStringLiteral("portrait.png"), QColor(0, 160, 96), QSize(36, 64));
        m_missingUrl = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("missing.png"))).toString();
        m_emptyUrl = writeBytes(QStringLiteral("empty.png"), QByteArray());
        m_corruptUrl = writeBytes(QStringLiteral("corrupt.png"), QByteArray("\x89PNG\r\n\x1a\nnot a picture"));
        if (m_colourUrls.contains(QString()) || m_portraitUrl.isEmpty() || m_emptyUrl.isEmpty() || m_corruptUrl.isEmpty())
            return false;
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
    QString write(const QString &name, const QColor &colour, const QSize &size = QSize(64, 36))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = m_dir.filePath(name);
        return image.save(path) ? QUrl::fromLocalFile(path).toString() : QString();
    }

    QString writeBytes(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return QString();
        return QUrl::fromLocalFile(file.fileName()).toString();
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
    QStringList m_colourUrls;
    QString m_portraitUrl;
    QString m_missingUrl;
    QString m_emptyUrl;
    QString m_corruptUrl;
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

// Qt Quick's animations and QML timers on the page clock: they move only
// when the test moves the clock.
class ClockDriver : public QAnimationDriver
{
public:
    std::function<qint64()> now;
    // The time since the driver started, as Qt's animation timer expects.
    qint64 elapsed() const override { return now ? now() - m_startedAt : 0; }
    void frame() { advance(); }

protected:
    void start() override
    {
        m_startedAt = now ? now() : 0;
        QAnimationDriver::start();
    }

private:
    qint64 m_startedAt = 0;
};

// The clock of the pages under test, the QML tests' "pageClock": the
// screen's sequencing (its timers, slide timer and picture state, made
// after install()), the pictures' fades and Qt Quick's animations all run
// on it, and move only by advance(). What no clock drives (a picture
// decoded on its thread) still comes by the event loop.
class PageClock : public QObject
{
    Q_OBJECT
    // Milliseconds on the clock, for the fades' `now`.
    Q_PROPERTY(double now READ now)

public:
    double now() const { return m_clock ? double(m_clock->now()) : 0; }

    // The engine the keeper animation below is made in.
    void setEngine(QQmlEngine *engine) { m_engine = engine; }

    // From now on the objects made and Qt Quick's animations run on a
    // fresh clock (the last one stays, for what the last test left).
    Q_INVOKABLE void install()
    {
        m_clocks.push_back(std::make_unique<ManualClock>());
        m_clock = m_clocks.back().get();
        SequencerClock::setSystemForTests(m_clock);
        ManualClock *clock = m_clock;
        m_driver.now = [clock] { return clock->now(); };
        m_driver.install();
        // With only QML timers running, Qt's animation timer stops the
        // driver and waits on a timer of its own, in the machine's time: an
        // endless animation keeps it on the driver.
        QQmlComponent keeper(m_engine);
        keeper.setData("import QtQuick; Item { property real t; "
                       "NumberAnimation on t { from: 0; to: 1; duration: 1000; loops: Animation.Infinite } }",
                       QUrl());
        m_keeper.reset(keeper.create());
        if (!m_keeper)
            qWarning() << keeper.errorString();
        frame();
    }

    Q_INVOKABLE void uninstall()
    {
        m_keeper.reset();
        m_driver.uninstall();
        SequencerClock::setSystemForTests(nullptr);
    }

    // Moves the clock `ms` on: each timer of the sequencing runs at its
    // time, and the animations see a frame every 16 ms and at each of
    // those times, in order.
    Q_INVOKABLE void advance(int ms)
    {
        if (!m_clock)
            return;
        // What started since the last frame (the test's calls, a picture
        // loaded meanwhile) starts at this instant.
        frame();
        const qint64 until = m_clock->now() + qMax(0, ms);
        while (m_clock->now() < until) {
            qint64 next = qMin(until, m_clock->now() + 16);
            const qint64 due = m_clock->nextDue();
            if (due >= 0 && due < next)
                next = qMax(due, m_clock->now());
            m_clock->advance(next - m_clock->now());
            frame();
        }
        // What fell due at the last instant, and its frame.
        m_clock->advance(0);
        frame();
    }

    // Time passes while the GUI thread is held: nothing runs meanwhile,
    // what fell due runs at the next advance(), late.
    Q_INVOKABLE void hold(int ms)
    {
        if (m_clock)
            m_clock->skip(ms);
    }

private:
    // Animations and QML timers started since the last frame join the
    // animation timer by queued calls (and that one starts the driver by
    // another): they run from this frame on, as they would on the box.
    void frame()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        m_driver.frame();
        // A QML timer's shot comes by a posted event of its own (a tick,
        // QEvent::User + 1; the end of a single shot, User + 2): delivered
        // at the frame it falls in. A picture's load (User) is not: it comes
        // when the test lets the event loop run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::Type(QEvent::User + 1));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::Type(QEvent::User + 2));
    }

    QQmlEngine *m_engine = nullptr;
    std::unique_ptr<QObject> m_keeper;
    std::vector<std::unique_ptr<ManualClock>> m_clocks;
    ManualClock *m_clock = nullptr;
    ClockDriver m_driver;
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
        m_clock.setEngine(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("pageClock"), &m_clock);
        engine->addImageProvider(QStringLiteral("slow"), new SlowPictures);
    }

    void cleanupTestCase()
    {
        m_engine.reset();
        m_env.reset();
    }

private:
    Fixtures m_fixtures;
    PageClock m_clock;
    std::unique_ptr<EngineEnv> m_env;
    std::unique_ptr<Zelmar> m_engine;
};

QUICK_TEST_MAIN_WITH_SETUP(pages, PagesSetup)

#include "tst_pages.moc"
