#include "picturedecoder.h"

#include "pictureprobe.h"

#include <QColorSpace>
#include <QHash>
#include <QFileInfo>
#include <QImageReader>
#include <QMutex>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QThreadPool>

#include <functional>
#include <memory>

namespace {

const QString kProvider = QStringLiteral("picture");

// What the cache keeps once decoded: a few full-screen pictures (the one on
// each screen, the next ones, the tarpaulin's three), and never more than
// this many bytes.
constexpr int kMaxPictures = 8;
constexpr qint64 kMaxBytes = 128ll * 1024 * 1024;

using Done = std::function<void(const QImage &image, const QString &error)>;

struct Entry
{
    QImage image;
    QString error;
    bool done = false;
    quint64 used = 0;
    QList<Done> waiters;
};

struct Cache
{
    QMutex lock;
    QHash<QString, std::shared_ptr<Entry>> entries;
    quint64 tick = 0;
    // Decodes of their own: a long one never holds up the program's other
    // work on the global pool.
    QThreadPool pool;

    Cache() { pool.setMaxThreadCount(2); }

    // Drops the least recently used decoded pictures past the limits; the
    // ones still being decoded stay. Called with the lock held.
    void trim()
    {
        for (;;) {
            int count = 0;
            qint64 bytes = 0;
            QString oldest;
            quint64 oldestUse = ~quint64(0);
            for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
                if (!it.value()->done)
                    continue;
                ++count;
                bytes += it.value()->image.sizeInBytes();
                if (it.value()->used < oldestUse) {
                    oldestUse = it.value()->used;
                    oldest = it.key();
                }
            }
            if (oldest.isEmpty() || (count <= kMaxPictures && bytes <= kMaxBytes))
                return;
            entries.remove(oldest);
        }
    }
};

Cache &cache()
{
    static Cache c;
    return c;
}

QString cacheKey(const QString &file, const QSize &box)
{
    return file + QLatin1Char('\n') + QString::number(qMax(0, box.width())) + QLatin1Char('x')
           + QString::number(qMax(0, box.height()));
}

// The picture at `path` for `box`, from the cache or decoded on the
// decoders' pool; `done` (if any) is called once with it, on whichever
// thread has it.
void fetch(const QString &path, const QSize &box, const Done &done)
{
    const QString file = path.isEmpty() ? QString() : PictureProbe::fileKey(path);
    if (file.isEmpty()) {
        if (done)
            done(QImage(), QStringLiteral("no such file: ") + path);
        return;
    }
    const QString key = cacheKey(file, box);
    Cache &c = cache();
    QMutexLocker locker(&c.lock);
    auto known = c.entries.value(key);
    if (known) {
        known->used = ++c.tick;
        if (!known->done) {
            if (done)
                known->waiters << done;
            return;
        }
        const QImage image = known->image;
        const QString error = known->error;
        locker.unlock();
        if (done)
            done(image, error);
        return;
    }
    auto entry = std::make_shared<Entry>();
    entry->used = ++c.tick;
    if (done)
        entry->waiters << done;
    c.entries.insert(key, entry);
    locker.unlock();
    c.pool.start([entry, path, box] {
        QString error;
        const QImage image = PictureDecoder::decode(path, box, &error);
        Cache &c = cache();
        QMutexLocker locker(&c.lock);
        entry->image = image;
        entry->error = error;
        entry->done = true;
        // Fresh from its decode: the last to go (a preload is for soon).
        entry->used = ++c.tick;
        const QList<Done> waiters = std::exchange(entry->waiters, {});
        c.trim();
        locker.unlock();
        for (const Done &w : waiters)
            w(image, error);
    });
}

// One request of a page's Image. The decode may end after the page dropped
// the request: the guard tells the decode whether there is still someone
// to answer.
class PictureResponse : public QQuickImageResponse
{
public:
    struct Guard
    {
        QMutex lock;
        PictureResponse *response = nullptr;
    };

    PictureResponse()
        : m_guard(std::make_shared<Guard>())
    {
        m_guard->response = this;
    }

    ~PictureResponse() override
    {
        QMutexLocker locker(&m_guard->lock);
        m_guard->response = nullptr;
    }

    QQuickTextureFactory *textureFactory() const override
    {
        return QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }

    // Answers on the response's own thread, never within the request (the
    // loader listens only once it has the response).
    Done answer() const
    {
        return [guard = m_guard](const QImage &image, const QString &error) {
            QMutexLocker locker(&guard->lock);
            PictureResponse *r = guard->response;
            if (r)
                QMetaObject::invokeMethod(
                    r,
                    [r, image, error] {
                        r->m_image = image;
                        r->m_error = error.isEmpty() && image.isNull() ? QStringLiteral("empty picture") : error;
                        emit r->finished();
                    },
                    Qt::QueuedConnection);
        };
    }

private:
    std::shared_ptr<Guard> m_guard;
    QImage m_image;
    QString m_error;
};

class PictureProvider : public QQuickAsyncImageProvider
{
public:
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override
    {
        auto *response = new PictureResponse;
        // "<path>/<version>": the version only tells the page's own cache
        // a file replaced under its name from the one it holds.
        const QString path = QString::fromUtf8(QByteArray::fromBase64(
            id.section(QLatin1Char('/'), 0, 0).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        fetch(path, requestedSize, response->answer());
        return response;
    }
};

// `raw` in its proportions within `box` (a zero side is free); invalid
// when either is.
QSize fitted(const QSize &raw, const QSize &box)
{
    if (raw.isEmpty() || (box.width() <= 0 && box.height() <= 0))
        return QSize();
    QSize fit;
    if (box.width() <= 0)
        fit = QSize(int(qint64(raw.width()) * box.height() / raw.height()), box.height());
    else if (box.height() <= 0)
        fit = QSize(box.width(), int(qint64(raw.height()) * box.width() / raw.width()));
    else
        fit = raw.scaled(box, Qt::KeepAspectRatio);
    return fit.expandedTo(QSize(1, 1));
}

QString pathOf(const QUrl &source)
{
    return source.isLocalFile() ? source.toLocalFile() : QString();
}

} // namespace

PictureDecoder::PictureDecoder(QObject *parent)
    : QObject(parent)
{
}

void PictureDecoder::classBegin()
{
    installProvider(qmlEngine(this));
}

void PictureDecoder::installProvider(QQmlEngine *engine)
{
    if (engine && !engine->imageProvider(kProvider))
        engine->addImageProvider(kProvider, new PictureProvider);
}

QUrl PictureDecoder::imageSource(const QUrl &source) const
{
    const QString path = pathOf(source);
    if (path.isEmpty())
        return source;
    // The path travels whole, whatever it holds ('#', '%', '?', quotes),
    // followed by the file's size and time: a file replaced under the same
    // name is another picture to the page's cache too.
    const QFileInfo info(path);
    return QUrl(QStringLiteral("image://") + kProvider + QLatin1Char('/')
                + QString::fromLatin1(path.toUtf8().toBase64(QByteArray::Base64UrlEncoding
                                                             | QByteArray::OmitTrailingEquals))
                + QLatin1Char('/') + QString::number(info.size()) + QLatin1Char('-')
                + QString::number(info.lastModified().toMSecsSinceEpoch()));
}

void PictureDecoder::preload(const QUrl &source, const QSize &size)
{
    const QString path = pathOf(source);
    if (!path.isEmpty())
        fetch(path, size, Done());
}

bool PictureDecoder::pending(const QUrl &source, const QSize &size) const
{
    const QString path = pathOf(source);
    const QString file = path.isEmpty() ? QString() : PictureProbe::fileKey(path);
    if (file.isEmpty())
        return false;
    Cache &c = cache();
    QMutexLocker locker(&c.lock);
    const auto entry = c.entries.value(cacheKey(file, size));
    return !entry || !entry->done;
}

QSize PictureDecoder::scaledSize(const QSize &raw, const QSize &box)
{
    const QSize fit = fitted(raw, box);
    return fit.isValid() && fit.width() < raw.width() ? fit : QSize();
}

QImage PictureDecoder::decode(const QString &path, const QSize &box, QString *error)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize raw = reader.size();
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    const QSize stored = turned ? box.transposed() : box;
    // Decoded at the size drawn, smaller or larger than the file's own (the
    // texture then is what the screen shows, a drawing is drawn sharp).
    reader.setScaledSize(fitted(raw, stored));
    QImage image;
    if (!reader.read(&image)) {
        *error = reader.errorString();
        return QImage();
    }
    toScreenColours(&image);
    error->clear();
    return image;
}

void PictureDecoder::toScreenColours(QImage *image)
{
    const QColorSpace space = image->colorSpace();
    if (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))
        return;
    switch (image->format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
        break;
    default:
        // Palette, grey and packed formats: the conversion works on whole
        // colour channels.
        image->convertTo(image->hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        break;
    }
    image->convertToColorSpace(QColorSpace::SRgb);
}

int PictureDecoder::cachedCount()
{
    Cache &c = cache();
    QMutexLocker locker(&c.lock);
    return int(c.entries.size());
}

void PictureDecoder::clearCache()
{
    Cache &c = cache();
    QMutexLocker locker(&c.lock);
    c.entries.clear();
}
