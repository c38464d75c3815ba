#pragma once

#include <QHash>
#include <QObject>
#include <QUrl>

// Whether a picture file is animated (several frames: a GIF or WebP
// animation) or a still. The page plays an animated file with
// AnimatedPicture, which reads its frames one at a time, and keeps every
// still on the asynchronous image type, which decodes it whole. The answer is worked out off the GUI thread and kept
// per file (path, size, modification time), so a file replaced under the
// same name is asked about again.
class PictureProbe : public QObject
{
    Q_OBJECT

public:
    enum Verdict { Unknown = -1, Still = 0, Animated = 1 };
    Q_ENUM(Verdict)

    explicit PictureProbe(QObject *parent = nullptr);

    // The verdict for `source` when it is known. Otherwise Unknown, and the
    // file is looked at off the GUI thread: `decided(source)` follows, after
    // which the verdict is known. Anything but a local file (the program's
    // own resources, an empty source) is a still: the still type loads it as before.
    Q_INVOKABLE int verdict(const QUrl &source);

    // The animated verdict of the file at `path`, worked out on the calling
    // thread (the probe's own work, for tests as well).
    static bool isAnimated(const QString &path);

    // What tells a file's versions apart: its path, size and modification
    // time; empty when there is no such file.
    static QString fileKey(const QString &path);

signals:
    void decided(const QUrl &source);

private:
    // Sources asked about and not yet decided, with the file key asked for.
    QHash<QUrl, QString> m_waiting;
};
