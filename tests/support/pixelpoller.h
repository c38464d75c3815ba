#pragma once

#include <QImage>
#include <QList>
#include <QMutex>
#include <QRect>
#include <QtGui/qrgb.h>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

// Samples a pixel (or a small region) of an X screen as fast as the server
// answers, on a thread of its own, and records each change of colour with
// its time. Time stamps are nanoseconds of the monotonic clock (now()), so
// a test can relate them to what it did.
class PixelPoller
{
public:
    struct Change
    {
        // When the sample that saw the new colour was asked for.
        qint64 atNs = 0;
        QRgb colour = 0;
        // The screen changed after the last sample of the old colour was
        // asked for (`beforeNs`) and before this sample's answer came back
        // (`seenNs`): a poller or an X server held up by a busy machine
        // widens that window, and a test that bounds a span by it judges
        // what the load cannot change.
        qint64 beforeNs = 0;
        qint64 seenNs = 0;
    };
    // The colour recorded when the region is not all of one colour.
    static constexpr QRgb Mixed = 0;

    explicit PixelPoller(const QString &display, const QRect &region = QRect(0, 0, 1, 1));
    // One picture of `region` of the screen (RGB32); a null image, with the
    // reason in `failure`, when the display or the region cannot be read.
    static QImage grab(const QString &display, const QRect &region, QString *failure = nullptr);
    ~PixelPoller();
    PixelPoller(const PixelPoller &) = delete;
    PixelPoller &operator=(const PixelPoller &) = delete;

    // Samples at most one per `microseconds`: by default one a millisecond,
    // finer than any frame a screen shows. 0 samples as fast as the server
    // answers (two requests in flight), some 17 000 a second: that takes a
    // core for the poller and one for its X server, which the program it
    // watches needs on a machine with few cores, so only a benchmark of the
    // poller itself asks for it. Set before start().
    void setInterval(int microseconds) { m_intervalNs = qint64(microseconds) * 1000; }

    // False, with the reason, when the display cannot be opened or read.
    bool start(QString *failure = nullptr);
    void stop();

    static qint64 now();

    // Colours are opaque (qRgb): compare with qRgb(r, g, b) or QColor::rgb().
    QList<Change> changes() const;
    QRgb current() const;
    qint64 samples() const { return m_samples.load(); }
    // When the latest sample was asked for (0 before the first): every
    // change up to then is in changes().
    qint64 lastSampleNs() const { return m_lastSampleNs.load(); }
    // Samples per second since start() (until stop()).
    double rate() const;

    // Runs the event loop until `colour` shows at or after `sinceNs`, at most
    // `timeoutMs`; the time it was first seen, or -1.
    qint64 waitFor(QRgb colour, int timeoutMs, qint64 sinceNs = 0) const;
    // Nanoseconds from the first change to `from` at or after `sinceNs` to the
    // next change to `to`; -1 when either was not seen.
    qint64 timeBetween(QRgb from, QRgb to, qint64 sinceNs = 0) const;
    // The longest unbroken span of `colour` in nanoseconds (a span still
    // going counts until the last sample); 0 when never seen.
    qint64 longestRun(QRgb colour) const;

private:
    void loop();
    void pacedLoop();
    // The region's colour in `reply` (Mixed when not all of one colour).
    QRgb colourOf(const void *reply) const;

    struct Connection;
    QString m_display;
    QRect m_region;
    std::unique_ptr<Connection> m_connection;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    qint64 m_intervalNs = 1'000'000;
    std::atomic<qint64> m_samples{0};
    std::atomic<qint64> m_lastSampleNs{0};
    qint64 m_startNs = 0;
    qint64 m_stopNs = 0;
    mutable QMutex m_mutex;
    QList<Change> m_changes;
};
