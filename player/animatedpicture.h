#pragma once

#include <QImage>
#include <QObject>
#include <QQuickItem>
#include <QSize>
#include <QTimer>
#include <QUrl>

#include <memory>

class QImageReader;
class QThread;

// Reads the frames of an animated picture (GIF, WebP) one at a time, each
// scaled to a given size. Used on a worker thread by AnimatedPicture, and
// directly by tests.
class AnimationDecoder : public QObject
{
    Q_OBJECT

public:
    explicit AnimationDecoder(const QString &path, bool autoTransform, QObject *parent = nullptr);
    ~AnimationDecoder() override;

    // The picture's size as shown (EXIF orientation applied when asked),
    // its loop count as QImageReader gives it (-1 forever, 0 played once,
    // n played n + 1 times); false when the file cannot be read as a picture.
    bool open(QSize *size, int *loopCount, QString *error);

    // Frame `index` of the file at no more than `target` (the size as shown,
    // kept in proportion), with how long it stands. Frames are read in
    // order: an earlier index starts the file again. False at the end of
    // the file (`*error` empty) or on a fault (`*error` says which).
    bool read(int index, QSize target, QImage *frame, int *delayMs, QString *error);

    // The delay a frame stands at least: a delay of 0 or 10 ms is what
    // encoders write for "none given", drawn at 100 ms as browsers do.
    static int shownDelay(int fileDelayMs);

public slots:
    // For the worker thread: open() and read(), their answers as signals.
    void start();
    void decode(int index, QSize target);

signals:
    void opened(QSize size, int loopCount);
    void frameReady(int index, const QImage &frame, int delayMs);
    void endOfFile(int index);
    void failed(const QString &error);

private:
    bool rewind(QString *error);

    QString m_path;
    bool m_autoTransform;
    std::unique_ptr<QImageReader> m_reader;
    int m_next = 0; // index of the frame the reader reads next
    bool m_rotated = false;
};

// An animated picture on the page, with the properties of an Image that the
// slides use. Its frames are decoded off the GUI thread, at no more than the
// size they are drawn at; the item only swaps textures. It plays as the file
// says (each frame's delay, the loop count) and, paused or hidden, reads no
// further frame.
class AnimatedPicture : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)
    Q_PROPERTY(bool autoTransform READ autoTransform WRITE setAutoTransform NOTIFY autoTransformChanged)
    Q_PROPERTY(QSize sourceSize READ sourceSize WRITE setSourceSize NOTIFY sourceSizeChanged)
    Q_PROPERTY(bool paused READ paused WRITE setPaused NOTIFY pausedChanged)
    Q_PROPERTY(int status READ status NOTIFY statusChanged)
    Q_PROPERTY(int currentFrame READ currentFrame NOTIFY frameChanged)
    Q_PROPERTY(qreal paintedWidth READ paintedWidth NOTIFY paintedGeometryChanged)
    Q_PROPERTY(qreal paintedHeight READ paintedHeight NOTIFY paintedGeometryChanged)
    // The size frames are decoded at (for tests and the log).
    Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameChanged)

public:
    // The values of Image.status and Image.fillMode.
    enum Status { Null = 0, Ready = 1, Loading = 2, Error = 3 };
    Q_ENUM(Status)
    enum FillMode { Stretch = 0, PreserveAspectFit = 1, PreserveAspectCrop = 2, Pad = 6 };

    explicit AnimatedPicture(QQuickItem *parent = nullptr);
    ~AnimatedPicture() override;

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    int fillMode() const { return m_fillMode; }
    void setFillMode(int mode);
    bool autoTransform() const { return m_autoTransform; }
    void setAutoTransform(bool on);
    QSize sourceSize() const { return m_sourceSize; }
    void setSourceSize(const QSize &size);
    bool paused() const { return m_paused; }
    void setPaused(bool paused);
    int status() const { return m_status; }
    int currentFrame() const { return m_frame; }
    qreal paintedWidth() const { return m_painted.width(); }
    qreal paintedHeight() const { return m_painted.height(); }
    QSize frameSize() const { return m_image.size(); }
    // Frames asked of the decoder since the source was set (for tests).
    int framesAsked() const { return m_asked; }

    // Takes over the frame `other` shows, and its place in the animation,
    // when it plays the same file: the picture behind goes on without a jump.
    Q_INVOKABLE void follow(QQuickItem *other);

signals:
    void sourceChanged();
    void fillModeChanged();
    void autoTransformChanged();
    void sourceSizeChanged();
    void pausedChanged();
    void statusChanged();
    void frameChanged();
    void paintedGeometryChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void load();
    void stopDecoder();
    void setStatus(Status status);
    bool playing() const;
    void updatePlayback();
    void ask(int index);
    void askNext();
    void onOpened(QSize size, int loopCount);
    void onFrame(int index, const QImage &frame, int delayMs);
    void onEndOfFile(int index);
    void onFailed(const QString &error);
    void frameDue();
    void show(int index, const QImage &frame, int delayMs);
    QSize targetSize() const;
    void updatePainted();

    QUrl m_source;
    int m_fillMode = PreserveAspectFit;
    bool m_autoTransform = true;
    QSize m_sourceSize;
    bool m_paused = false;
    Status m_status = Null;

    QThread *m_thread = nullptr;
    AnimationDecoder *m_decoder = nullptr;
    QSize m_natural;
    int m_loops = 0;  // passes still to play after this one; -1 forever
    quint64 m_generation = 0;
    int m_askedIndex = -1; // the frame the decoder is reading, -1 none
    bool m_wrap = false;   // the file ended: the next frame is the first
    bool m_ended = false;
    int m_asked = 0;

    // Shown frame and the one decoded after it.
    QImage m_image;
    int m_frame = -1;
    int m_delay = 0;
    QImage m_pending;
    int m_pendingIndex = -1;
    int m_pendingDelay = 0;
    bool m_due = false; // the shown frame's time is up; the next shows as it comes
    QTimer m_timer;     // the shown frame's time
    int m_remaining = -1;
    bool m_newTexture = false;
    QSizeF m_painted;
};
