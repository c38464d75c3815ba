/*
 * Plays an animated picture file in a Qt Quick item, decoding on a worker thread one frame ahead
 * of the one shown. load() starts a thread with its decoder, whose opened() brings the size and
 * loop count; frames are then asked for by index, one at a time, and answered by a signal. A timer
 * on the item's side counts down the shown frame's delay and then puts up the waiting frame, or
 * notes that it is due. updatePaintNode() turns the current image into a texture. A generation
 * number keeps answers of a replaced decoder out.
 */
#include "animatedpicture.h"

#include "picturedecoder.h"

#include <QDebug>
#include <QImageReader>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QScreen>
#include <QSet>
#include <QThread>

// ---------------------------------------------------------------- decoder

AnimationDecoder::AnimationDecoder(const QString &path, bool autoTransform, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_autoTransform(autoTransform)
{
}

AnimationDecoder::~AnimationDecoder() = default;

// Delays of 10 ms or less are taken as not meant literally, as web browsers do: 0 and 10 become
// 100, while 20 stays 20.
int AnimationDecoder::shownDelay(int fileDelayMs)
{
    return fileDelayMs <= 10 ? 100 : fileDelayMs;
}

bool AnimationDecoder::rewind(QString *error)
{
    // A new reader starts the file over: not every format can jump back.
    m_reader = std::make_unique<QImageReader>(m_path);
    m_reader->setAutoTransform(m_autoTransform);
    // m_next is the index of the frame the reader will give next; it must go back to 0 with each
    // new reader.
    m_next = 0;
    if (!m_reader->canRead()) {
        *error = m_reader->errorString();
        m_reader.reset();
        return false;
    }
    return true;
}

// Leaves the reader at the first frame on success. On failure the error text is filled and the
// reader is gone.
bool AnimationDecoder::open(QSize *size, int *loopCount, QString *error)
{
    error->clear();
    if (!rewind(error))
        return false;
    const QSize raw = m_reader->size();
    if (!raw.isValid() || raw.isEmpty()) {
        *error = QStringLiteral("no picture size");
        m_reader.reset();
        return false;
    }
    // The 90 degree bit is also part of the 270 degree value, so this one test finds each turn
    // that swaps the sides: 400x300 in the file is then reported as 300x400.
    m_rotated = m_autoTransform && (m_reader->transformation() & QImageIOHandler::TransformationRotate90);
    *size = m_rotated ? raw.transposed() : raw;
    *loopCount = m_reader->loopCount();
    // The questions above may have moved the reader on.
    return rewind(error);
}

// Reads forward to the wanted frame, decoding those between: with m_next at 3, index 5 reads 3, 4
// and 5, while index 2 starts the file over and reads 0, 1 and 2. A false return with an empty
// error means the file has no such frame; an error text is given only when not even the first
// could be read.
bool AnimationDecoder::read(int index, QSize target, QImage *frame, int *delayMs, QString *error)
{
    error->clear();
    if ((!m_reader || index < m_next) && !rewind(error))
        return false;
    while (m_next <= index) {
        if (!m_reader->canRead()) {
            if (m_next == 0)
                *error = m_reader->errorString();
            return false;
        }
        const QSize raw = m_reader->size();
        // The reader scales before it turns the picture, so the target is turned back to the
        // file's own orientation.
        const QSize want = m_rotated ? target.transposed() : target;
        m_reader->setScaledSize(PictureDecoder::scaledSize(raw, want));
        QImage image;
        if (!m_reader->read(&image)) {
            // A file cut short plays the frames it has.
            if (m_next == 0)
                *error = m_reader->errorString();
            // The next call finds no reader and starts the file over.
            m_reader.reset();
            return false;
        }
        *delayMs = shownDelay(m_reader->nextImageDelay());
        // Frames passed on the way are dropped without colour conversion; the delay left in
        // delayMs is that of the last one read, the wanted frame.
        if (m_next++ == index) {
            PictureDecoder::toScreenColours(&image);
            *frame = image;
        }
    }
    return true;
}

void AnimationDecoder::start()
{
    QSize size;
    int loops = 0;
    QString error;
    if (open(&size, &loops, &error))
        emit opened(size, loops);
    else
        emit failed(error);
}

// Each request gets exactly one of the three answers, so the item can wait for one before asking
// again.
void AnimationDecoder::decode(int index, QSize target)
{
    QImage frame;
    int delay = 0;
    QString error;
    if (read(index, target, &frame, &delay, &error))
        emit frameReady(index, frame, delay);
    else if (error.isEmpty())
        emit endOfFile(index);
    else
        emit failed(error);
}

// ---------------------------------------------------------------- item

namespace {

// The frame's texture, owned here: the image node only draws it.
class FrameNode : public QSGNode
{
public:
    explicit FrameNode(QSGImageNode *node)
        : image(node)
    {
        appendChildNode(node);
    }
    ~FrameNode() override
    {
        // The child goes first, then the texture it drew.
        removeAllChildNodes();
        // The texture is a member and is released after this body, once the node that used it is
        // gone.
        delete image;
    }
    QSGImageNode *image;
    std::unique_ptr<QSGTexture> texture;
};

// Decoder threads left to finish on their own. As the program ends they are
// waited for (a frame at most), so that none still reads while the
// program's statics go.
QSet<QThread *> &finishing()
{
    // Needs no lock: threads are added and removed on the thread that created them, not from
    // inside the decoders.
    static QSet<QThread *> threads;
    return threads;
}

void waitForDecoders()
{
    // Each thread gets up to three seconds. The set does not change during the loop, since removal
    // waits for an event loop.
    for (QThread *thread : std::as_const(finishing()))
        thread->wait(3000);
}

// Turns "qrc:/a/b.gif" into ":/a/b.gif", the form QImageReader opens. Any other scheme gives an
// empty path, which load() reports as an error.
QString localPath(const QUrl &source)
{
    if (source.isLocalFile())
        return source.toLocalFile();
    if (source.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + source.path();
    return QString();
}

} // namespace

AnimatedPicture::AnimatedPicture(QQuickItem *parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    // Single shot, because each frame brings its own delay.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AnimatedPicture::frameDue);
}

AnimatedPicture::~AnimatedPicture()
{
    stopDecoder();
}

void AnimatedPicture::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    emit sourceChanged();
    load();
}

void AnimatedPicture::setFillMode(int mode)
{
    if (mode == m_fillMode)
        return;
    m_fillMode = mode;
    // The frames already decoded keep their size; the next one asked for is scaled for the new
    // mode.
    emit fillModeChanged();
    updatePainted();
    update();
}

void AnimatedPicture::setAutoTransform(bool on)
{
    if (on == m_autoTransform)
        return;
    m_autoTransform = on;
    emit autoTransformChanged();
    // The decoder takes this setting when it is made, so a change means loading the file again.
    if (!m_source.isEmpty())
        load();
}

void AnimatedPicture::setSourceSize(const QSize &size)
{
    if (size == m_sourceSize)
        return;
    // Applies from the next frame asked for; nothing is loaded again.
    m_sourceSize = size;
    emit sourceSizeChanged();
}

void AnimatedPicture::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    emit pausedChanged();
    updatePlayback();
}

void AnimatedPicture::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void AnimatedPicture::stopDecoder()
{
    // Comes before the early return and before disconnect(): an answer already queued is still
    // delivered after a disconnect, and the changed number is what makes it be ignored.
    ++m_generation;
    if (!m_thread)
        return;
    // The worker may be in the middle of a frame: it is left to finish and
    // clean up after itself, the GUI thread never waits for it.
    m_decoder->disconnect(this);
    // A static initialiser runs once, so the exit routine is registered once however many pictures
    // are stopped.
    static const bool waited = (qAddPostRoutine(waitForDecoders), true);
    Q_UNUSED(waited);
    QThread *thread = m_thread;
    finishing().insert(thread);
    // The decoder lives on that thread, and Qt carries out deferred deletions there after
    // finished(), before the thread ends.
    QObject::connect(thread, &QThread::finished, m_decoder, &QObject::deleteLater);
    // The thread object is the context, so this runs on the thread that created it and not on the
    // one ending.
    QObject::connect(thread, &QThread::finished, thread, [thread] {
        finishing().remove(thread);
        thread->deleteLater();
    });
    thread->quit();
    // From here both objects delete themselves; a later load() makes a new pair.
    m_thread = nullptr;
    m_decoder = nullptr;
}

void AnimatedPicture::load()
{
    stopDecoder();
    m_timer.stop();
    m_image = QImage();
    m_pending = QImage();
    // An index of -1 means none: no frame shown, none waiting, none asked for. m_remaining uses -1
    // for no wait kept.
    m_frame = -1;
    m_pendingIndex = -1;
    m_askedIndex = -1;
    m_wrap = false;
    m_remaining = -1;
    m_due = false;
    m_ended = false;
    m_asked = 0;
    m_natural = QSize();
    m_newTexture = true;
    setImplicitSize(0, 0);
    updatePainted();
    update();
    emit frameChanged();
    if (m_source.isEmpty()) {
        setStatus(Null);
        return;
    }
    const QString path = localPath(m_source);
    if (path.isEmpty()) {
        qWarning().noquote() << "Animated picture: not a local file:" << m_source.toString();
        setStatus(Error);
        return;
    }
    setStatus(Loading);
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("AnimatedPicture"));
    // Made without a parent, as Qt does not move an object that has one to another thread.
    m_decoder = new AnimationDecoder(path, m_autoTransform);
    m_decoder->moveToThread(m_thread);
    // Answers of a decoder that was replaced meanwhile are dropped.
    const quint64 generation = m_generation;
    connect(m_decoder, &AnimationDecoder::opened, this, [this, generation](QSize size, int loops) {
        if (generation == m_generation)
            onOpened(size, loops);
    });
    connect(m_decoder, &AnimationDecoder::frameReady, this,
            [this, generation](int index, const QImage &frame, int delay) {
                if (generation == m_generation)
                    onFrame(index, frame, delay);
            });
    connect(m_decoder, &AnimationDecoder::endOfFile, this, [this, generation](int index) {
        if (generation == m_generation)
            onEndOfFile(index);
    });
    connect(m_decoder, &AnimationDecoder::failed, this, [this, generation](const QString &error) {
        if (generation == m_generation)
            onFailed(error);
    });
    m_thread->start();
    // Queued, so that the file is opened on the worker's thread; a direct call would read it on
    // this one.
    QMetaObject::invokeMethod(m_decoder, &AnimationDecoder::start, Qt::QueuedConnection);
}

bool AnimatedPicture::playing() const
{
    // False until a first frame is shown, which is why onOpened() asks for frame 0 directly and
    // not through askNext().
    return !m_paused && isVisible() && m_frame >= 0;
}

void AnimatedPicture::updatePlayback()
{
    if (playing()) {
        // Takes up the wait where it was cut: hidden with 40 ms left of 100, the frame stays
        // another 40 ms once visible. A frame already due needs no timer, as onFrame() shows it on
        // arrival.
        if (!m_timer.isActive() && m_remaining >= 0 && !m_due) {
            m_timer.start(m_remaining);
            m_remaining = -1;
        }
        askNext();
    } else if (m_timer.isActive()) {
        m_remaining = qMax(0, m_timer.remainingTime());
        m_timer.stop();
    }
}

void AnimatedPicture::ask(int index)
{
    m_askedIndex = index;
    ++m_asked;
    // The target size is worked out here, on the item's side, and sent as a value; the worker does
    // not touch the item.
    QMetaObject::invokeMethod(m_decoder, "decode", Qt::QueuedConnection, Q_ARG(int, index), Q_ARG(QSize, targetSize()));
}

void AnimatedPicture::askNext()
{
    // Keeps to one request under way and one frame waiting, so callers may call this at any time
    // without checking first.
    if (!playing() || !m_decoder || m_askedIndex >= 0 || m_pendingIndex >= 0 || m_ended)
        return;
    ask(m_wrap ? 0 : m_frame + 1);
}

// A frame may already be shown here, when follow() copied one from another item before the file
// was opened.
void AnimatedPicture::onOpened(QSize size, int loopCount)
{
    m_natural = size;
    m_loops = loopCount;
    setImplicitSize(size.width(), size.height());
    updatePainted();
    // The first frame is read even while hidden: the page waits for the
    // picture to be ready before it shows it.
    if (m_frame < 0)
        ask(0);
    else
        askNext();
}

void AnimatedPicture::onFrame(int index, const QImage &frame, int delayMs)
{
    // Drops the answer to a request that follow() has since given up.
    if (index != m_askedIndex)
        return;
    m_askedIndex = -1;
    // The first frame goes up without waiting for the timer, and only then does the status become
    // Ready.
    if (m_frame < 0) {
        show(index, frame, delayMs);
        setStatus(Ready);
        askNext();
        return;
    }
    m_wrap = false;
    m_pending = frame;
    m_pendingIndex = index;
    m_pendingDelay = delayMs;
    // The shown frame's time has already run out, so this one does not wait.
    if (m_due)
        frameDue();
}

void AnimatedPicture::onEndOfFile(int index)
{
    if (index != m_askedIndex)
        return;
    m_askedIndex = -1;
    // Not even a first frame: treated as a failure, since wrapping round would ask for frame 0 for
    // ever.
    if (index == 0) {
        onFailed(QStringLiteral("no frame"));
        return;
    }
    if (m_loops == 0) {
        // Played as many times as the file says: the last frame stays.
        m_ended = true;
        return;
    }
    // The count is of repeats after the first play: 2 gives three plays, as it goes to 1, then 0,
    // and the third end stops. A negative count is left alone and repeats without end.
    if (m_loops > 0)
        --m_loops;
    m_wrap = true;
    askNext();
}

void AnimatedPicture::onFailed(const QString &error)
{
    // Frees the request slot. Before any frame the status becomes Error; later the status is left
    // as it was.
    m_askedIndex = -1;
    if (m_frame >= 0) {
        // Gone or damaged under the player: the frame shown stays.
        m_ended = true;
        return;
    }
    qWarning().noquote() << "Animated picture unreadable:" << localPath(m_source) << error;
    setStatus(Error);
}

void AnimatedPicture::frameDue()
{
    if (m_pendingIndex < 0) {
        // Late: shown as soon as it is decoded.
        m_due = !m_ended;
        return;
    }
    // Taken out and the slot emptied before show(), since askNext() refuses to ask while a frame
    // is waiting.
    const QImage frame = m_pending;
    const int index = m_pendingIndex;
    m_pending = QImage();
    m_pendingIndex = -1;
    show(index, frame, m_pendingDelay);
    askNext();
}

void AnimatedPicture::show(int index, const QImage &frame, int delayMs)
{
    m_image = frame;
    m_frame = index;
    m_delay = delayMs;
    m_due = false;
    m_newTexture = true;
    // m_frame is set above, so this already holds for the first frame. Not playing, the full delay
    // is kept in m_remaining for updatePlayback() to start.
    if (playing()) {
        m_timer.start(delayMs);
        m_remaining = -1;
    } else {
        m_timer.stop();
        m_remaining = delayMs;
    }
    update();
    emit frameChanged();
}

// Takes over the place of another item playing the same source, so that the animation goes on
// without a jump. The image, loop count and time left are copied; the decoders stay separate, and
// this one reads on or starts over to reach the next index.
void AnimatedPicture::follow(QQuickItem *other)
{
    auto *from = qobject_cast<AnimatedPicture *>(other);
    if (!from || from == this || from->m_source != m_source || from->m_frame < 0 || !m_decoder)
        return;
    m_image = from->m_image;
    m_frame = from->m_frame;
    m_delay = from->m_delay;
    m_loops = from->m_loops;
    m_ended = from->m_ended;
    // This item's own decoder has not told the size yet, and the frame cannot be laid out without
    // it.
    if (m_natural.isEmpty()) {
        m_natural = from->m_natural;
        setImplicitSize(m_natural.width(), m_natural.height());
        updatePainted();
    }
    // Its own next frame was for another place in the animation.
    m_pending = QImage();
    m_pendingIndex = -1;
    m_askedIndex = -1;
    m_wrap = false;
    m_due = false;
    m_timer.stop();
    // With 30 ms left on the other's timer, this one also waits 30. If the other is paused, its
    // kept wait is used, and failing that the frame's whole delay.
    m_remaining = from->m_timer.isActive() ? qMax(0, from->m_timer.remainingTime())
                                           : (from->m_remaining >= 0 ? from->m_remaining : m_delay);
    m_newTexture = true;
    setStatus(Ready);
    update();
    emit frameChanged();
    updatePlayback();
}

// The size in device pixels at which to decode, so that large files do not cost full-size frames.
// A 400x300 picture in a 200x200 box at ratio 1 is asked for at 200x150 to fit and at 267x200 to
// crop.
QSize AnimatedPicture::targetSize() const
{
    if (m_natural.isEmpty())
        return QSize();
    // The item's size is in logical pixels; at a ratio of 2, a 200 wide item needs 400 pixels.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    QSizeF box = size() * dpr;
    if (box.isEmpty()) {
        // Not laid out yet: no larger than the screen.
        const QScreen *screen = window() ? window()->screen() : nullptr;
        box = screen ? QSizeF(screen->size() * screen->devicePixelRatio()) : QSizeF(1920, 1080);
    }
    QSizeF shown;
    switch (m_fillMode) {
    case PreserveAspectFit:
        shown = QSizeF(m_natural).scaled(box, Qt::KeepAspectRatio);
        break;
    // Stretch also takes the covering size, so that neither side has fewer pixels than the box
    // unless the file itself does.
    case Stretch:
    case PreserveAspectCrop:
        shown = QSizeF(m_natural).scaled(box, Qt::KeepAspectRatioByExpanding);
        break;
    default:
        shown = m_natural;
        break;
    }
    if (m_sourceSize.width() > 0 || m_sourceSize.height() > 0) {
        // A side of 0 sets no limit, hence the huge number: a source size of 100x0 holds a 400x300
        // picture to 100x75.
        const QSizeF cap(m_sourceSize.width() > 0 ? m_sourceSize.width() : 1e9,
                         m_sourceSize.height() > 0 ? m_sourceSize.height() : 1e9);
        shown = shown.boundedTo(QSizeF(m_natural).scaled(cap, Qt::KeepAspectRatio));
    }
    // Not decoded larger than the file's own size, as drawing can enlarge it, and at least one
    // pixel each way.
    return shown.toSize().boundedTo(m_natural).expandedTo(QSize(1, 1));
}

// The size the picture takes on the page, in the item's own units. Unlike targetSize() it may
// exceed the natural size, and it is larger than the item when cropping.
void AnimatedPicture::updatePainted()
{
    QSizeF painted;
    if (!m_natural.isEmpty()) {
        switch (m_fillMode) {
        case PreserveAspectFit:
            painted = QSizeF(m_natural).scaled(size(), Qt::KeepAspectRatio);
            break;
        case PreserveAspectCrop:
            painted = QSizeF(m_natural).scaled(size(), Qt::KeepAspectRatioByExpanding);
            break;
        case Stretch:
            painted = size();
            break;
        default:
            painted = m_natural;
            break;
        }
    }
    if (painted != m_painted) {
        m_painted = painted;
        emit paintedGeometryChanged();
    }
}

void AnimatedPicture::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    updatePainted();
    // The current texture is drawn at the new size at once; the next frame asked for is decoded to
    // match.
    update();
}

void AnimatedPicture::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // Sent after isVisible() has its new value, so playing() gives the right answer here.
    if (change == ItemVisibleHasChanged)
        updatePlayback();
}

// Called by the scene graph while the GUI thread is held, which is why the members can be read
// here without a lock. Scene graph objects are made and deleted here and not elsewhere in the
// item.
QSGNode *AnimatedPicture::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<FrameNode *>(old);
    if (m_image.isNull() || m_painted.isEmpty() || width() <= 0 || height() <= 0) {
        delete node;
        // The texture went with the node, so the next node must be given one even if the frame is
        // the same.
        m_newTexture = true;
        return nullptr;
    }
    if (!node) {
        node = new FrameNode(window()->createImageNode());
        // FrameNode's own pointer frees the texture; with both as owners it would be freed twice.
        node->image->setOwnsTexture(false);
        node->image->setFiltering(QSGTexture::Linear);
        m_newTexture = true;
    }
    // A resize alone changes the rectangles below and uploads nothing.
    if (m_newTexture) {
        QSGTexture *texture = window()->createTextureFromImage(m_image);
        // The node is given the new texture before reset() frees the old one, so it does not point
        // to a freed texture in between.
        node->image->setTexture(texture);
        node->texture.reset(texture);
        m_newTexture = false;
    }
    const QSizeF ts = m_image.size();
    const QRectF item(0, 0, width(), height());
    QRectF rect(QPointF(0, 0), m_painted);
    rect.moveCenter(item.center());
    QRectF source(QPointF(0, 0), ts);
    if (m_fillMode == PreserveAspectCrop) {
        // Only the middle of the picture, the part the item covers.
        const qreal fx = qMin(1.0, width() / m_painted.width());
        const qreal fy = qMin(1.0, height() / m_painted.height());
        // In texture pixels, while the target rectangle is in item units. For a 200x200 item and a
        // painted size of 400x200, fx is 0.5 and fy is 1: of a 400x200 texture the part from x
        // 100, 200 wide and 200 high, fills the item.
        source = QRectF((1 - fx) / 2 * ts.width(), (1 - fy) / 2 * ts.height(), fx * ts.width(), fy * ts.height());
        rect = item;
    }
    node->image->setRect(rect);
    node->image->setSourceRect(source);
    return node;
}
