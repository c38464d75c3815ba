#include "pictureprobe.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QThreadPool>

namespace {

// Verdicts by file; a box shows a few hundred pictures at most, and a key
// that no longer matches (a replaced file) is simply not found again.
constexpr int kMaxKept = 4096;

struct Verdicts
{
    QMutex lock;
    QHash<QString, bool> animated;
};

Verdicts &verdicts()
{
    static Verdicts v;
    return v;
}

// Where the answers come back to: one object of the GUI thread that every
// probe listens to. It lives as long as the program, so a worker that
// finishes after the probe that asked for it is gone has a place to post to.
class Hub : public QObject
{
    Q_OBJECT
public:
    static Hub *instance()
    {
        // Made by the first probe, on the GUI thread; never deleted.
        static Hub *hub = new Hub;
        return hub;
    }
signals:
    void probed(const QString &key);
};

QString localPath(const QUrl &source)
{
    if (source.isLocalFile())
        return source.toLocalFile();
    return QString();
}

} // namespace

QString PictureProbe::fileKey(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    return path + QLatin1Char('\n') + QString::number(info.size()) + QLatin1Char('\n')
           + QString::number(info.lastModified().toMSecsSinceEpoch());
}

PictureProbe::PictureProbe(QObject *parent)
    : QObject(parent)
{
    connect(Hub::instance(), &Hub::probed, this, [this](const QString &key) {
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            if (it.value() == key) {
                const QUrl source = it.key();
                it = m_waiting.erase(it);
                emit decided(source);
            } else {
                ++it;
            }
        }
    });
}

bool PictureProbe::isAnimated(const QString &path)
{
    QImageReader reader(path);
    // Only formats that can animate are counted (a GIF is scanned to its
    // second frame or its end, never decoded); a JPEG is not even opened
    // beyond its header.
    return reader.supportsAnimation() && reader.imageCount() > 1;
}

int PictureProbe::verdict(const QUrl &source)
{
    const QString path = localPath(source);
    if (path.isEmpty())
        return Still;
    const QString key = fileKey(path);
    // A missing file is a still: the still type reports the failure.
    if (key.isEmpty())
        return Still;
    {
        Verdicts &v = verdicts();
        QMutexLocker locker(&v.lock);
        const auto known = v.animated.constFind(key);
        if (known != v.animated.cend())
            return *known ? Animated : Still;
    }
    // Asked again for the same file: its answer is on its way. A file
    // replaced meanwhile is a new question (the old answer is for a key
    // nobody waits for).
    const bool started = m_waiting.value(source) == key;
    m_waiting.insert(source, key);
    if (!started) {
        Hub *hub = Hub::instance();
        QThreadPool::globalInstance()->start([hub, path, key] {
            const bool animated = isAnimated(path);
            {
                Verdicts &v = verdicts();
                QMutexLocker locker(&v.lock);
                if (v.animated.size() >= kMaxKept)
                    v.animated.clear();
                v.animated.insert(key, animated);
            }
            QMetaObject::invokeMethod(hub, [hub, key] { emit hub->probed(key); }, Qt::QueuedConnection);
        });
    }
    return Unknown;
}

#include "pictureprobe.moc"
