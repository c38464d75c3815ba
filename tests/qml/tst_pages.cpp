#include "mediatypes.h"
#include "standinplayer.h"

#include <QColor>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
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

public:
    bool make()
    {
        if (!m_dir.isValid())
            return false;
        m_imageUrl = write(QStringLiteral("image.png"), Qt::red);
        m_textUrl = write(QStringLiteral("text.png"), Qt::blue);
        return !m_imageUrl.isEmpty() && !m_textUrl.isEmpty();
    }

private:
    QString write(const QString &name, const QColor &colour)
    {
        QImage image(64, 36, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = m_dir.filePath(name);
        return image.save(path) ? QUrl::fromLocalFile(path).toString() : QString();
    }

    QTemporaryDir m_dir;
    QString m_imageUrl;
    QString m_textUrl;
};

// Registers what the pages instantiate and the stand-in engine they talk to.
class PagesSetup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        registerMediaTypes();
        qmlRegisterType<StandInPlayer>("KelvoTest", 1, 0, "StandInPlayer");
        if (!m_fixtures.make())
            qFatal("cannot write the fixture images");
    }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->rootContext()->setContextProperty(QStringLiteral("fixtures"), &m_fixtures);
    }

private:
    Fixtures m_fixtures;
};

QUICK_TEST_MAIN_WITH_SETUP(pages, PagesSetup)

#include "tst_pages.moc"
