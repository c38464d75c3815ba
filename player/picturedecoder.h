#pragma once

#include <QImage>
#include <QObject>
#include <QQmlParserStatus>
#include <QSize>
#include <QUrl>

class QQmlEngine;

// Decodes the pictures the screens show, off the GUI thread: at the size
// they are drawn at (in the file's proportions), stood as
// their EXIF orientation says, and in the screen's colours (a file that
// carries a colour profile is converted to sRGB). A small cache, shared by
// every screen and keyed by file (path, size, modification time) and size,
// holds what was decoded ahead (preload) and what is on screen; a request
// for a picture being decoded waits for that decode instead of starting a
// second one.
//
// On a page, an Image shows a file through imageSource(): the image
// provider "picture" that the first decoder of an engine installs in it.
class PictureDecoder : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)

public:
    explicit PictureDecoder(QObject *parent = nullptr);

    void classBegin() override;
    void componentComplete() override {}

    // The source an Image shows `source` by: a local file through the
    // decoder, anything else (the program's own resources) as it is.
    Q_INVOKABLE QUrl imageSource(const QUrl &source) const;

    // Starts decoding `source` for `size` (an Image's sourceSize) into the
    // cache, unless it is there or on its way.
    Q_INVOKABLE void preload(const QUrl &source, const QSize &size);

    // `source` is a file whose picture for `size` is not decoded yet (on
    // its way or not asked for): an Image showing it now waits.
    Q_INVOKABLE bool pending(const QUrl &source, const QSize &size) const;

    // Installs the image provider in `engine` unless it has it.
    static void installProvider(QQmlEngine *engine);

    // The picture at `path` as it is drawn in a `box` (an Image's
    // sourceSize: a zero side is free), worked out on the calling thread.
    // Null with `*error` set when the file cannot be read as a picture.
    static QImage decode(const QString &path, const QSize &box, QString *error);

    // The size to have the reader scale a frame stored at `raw` to, so that
    // it fits `box` (same orientation as `raw`; a zero side is free): never
    // larger than the file, in its proportions; invalid for the file's own.
    static QSize scaledSize(const QSize &raw, const QSize &box);

    // A decoded picture or frame in the screen's colours: converted to sRGB
    // when it carries another colour space.
    static void toScreenColours(QImage *image);

    // Pictures held by the cache (for tests).
    static int cachedCount();
    static void clearCache();
};
