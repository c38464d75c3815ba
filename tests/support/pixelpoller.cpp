/*
 * Reads a region of an X root window through XCB image requests and records when its colour
 * changes. start() opens and probes a connection, then hands it to a sampling thread; stop() joins
 * that thread before the connection goes away. The thread appends to m_changes under m_mutex and
 * publishes its counters as atomics; waitFor(), timeBetween() and longestRun() work from that
 * list, not from the screen. grab() stands apart and takes one picture over a connection of its
 * own.
 */
#include "pixelpoller.h"

#include "testsupport.h"

#include <xcb/xcb.h>

#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// One colour channel of a pixel value, scaled to 8 bits.
int channel(quint32 pixel, quint32 mask)
{
    // A zero mask would make countr_zero() return 32, and the shift by 32 and the division by zero
    // below are both undefined.
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const quint32 max = mask >> shift;
    // Scaling by the channel's own maximum makes a full field 255 whether it has 5, 6 or 8 bits:
    // mask 0x07E0 gives shift 5 and maximum 63, so a field of 32 becomes 32 * 255 / 63 = 129.
    return int(((pixel & mask) >> shift) * 255 / max);
}

} // namespace

// Owns the XCB connection and the pixel layout read from the server. colourAt() decodes with that
// layout, so open() must have succeeded first.
struct PixelPoller::Connection
{
    xcb_connection_t *xcb = nullptr;
    xcb_window_t root = 0;
    int bytesPerPixel = 4;
    bool msbFirst = false;
    quint32 red = 0, green = 0, blue = 0;

    ~Connection()
    {
        // Null only when open() was never called, as in grab() with an empty region; a connection
        // that failed to open still has to be disconnected.
        if (xcb)
            xcb_disconnect(xcb);
    }

    bool open(const QString &display, QString *failure)
    {
        xcb = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(xcb)) {
            *failure = QStringLiteral("cannot open display ") + display;
            return false;
        }
        const xcb_setup_t *setup = xcb_get_setup(xcb);
        const xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
        root = screen->root;
        msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
            if (f.data->depth == screen->root_depth)
                bytesPerPixel = f.data->bits_per_pixel / 8;
        for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == screen->root_visual) {
                    red = v.data->red_mask;
                    green = v.data->green_mask;
                    blue = v.data->blue_mask;
                }
        if (red == 0 || (bytesPerPixel != 2 && bytesPerPixel != 4)) {
            *failure = QStringLiteral("unsupported screen format on ") + display;
            return false;
        }
        return true;
    }

    // One request up front, so that a region off the screen fails start().
    bool readable(const QRect &region, QString *failure) const
    {
        xcb_generic_error_t *error = nullptr;
        xcb_get_image_reply_t *reply = xcb_get_image_reply(
            xcb, xcb_get_image(xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, root, qint16(region.x()), qint16(region.y()),
                               quint16(region.width()), quint16(region.height()), ~0u),
            &error);
        const bool ok = reply != nullptr;
        std::free(error);
        std::free(reply);
        if (!ok)
            *failure = QStringLiteral("cannot read the region of the screen");
        return ok;
    }

    QRgb colourAt(const uint8_t *p) const
    {
        quint32 v = 0;
        // Builds the value from its lowest byte up: bytes 33 22 11 00 in LSB-first order give
        // 0x00112233; for MSB-first order the index runs from the far end.
        for (int i = 0; i < bytesPerPixel; ++i)
            v |= quint32(p[msbFirst ? bytesPerPixel - 1 - i : i]) << (8 * i);
        // qRgb() sets the alpha to 255, so no real colour can equal Mixed (0) or the start value 1
        // of the sampling loops.
        return qRgb(channel(v, red), channel(v, green), channel(v, blue));
    }
};

PixelPoller::PixelPoller(const QString &display, const QRect &region)
    : m_display(display), m_region(region)
{
}

// The thread uses this object's members, and destroying a std::thread that is still joinable ends
// the program.
PixelPoller::~PixelPoller() { stop(); }

QImage PixelPoller::grab(const QString &display, const QRect &region, QString *failure)
{
    QString why;
    Connection connection;
    if (region.isEmpty() || !connection.open(display, &why)) {
        if (failure)
            *failure = region.isEmpty() ? QStringLiteral("empty region") : why;
        return QImage();
    }
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        connection.xcb,
        xcb_get_image(connection.xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, connection.root, qint16(region.x()),
                      qint16(region.y()), quint16(region.width()), quint16(region.height()), ~0u),
        nullptr);
    if (!reply) {
        if (failure)
            *failure = QStringLiteral("cannot read the region of the screen");
        return QImage();
    }
    const uint8_t *data = xcb_get_image_data(reply);
    // Taken from the reply because rows may be padded: 3 pixels of 2 bytes fill 6 bytes, but take
    // 8 where rows are padded to 32 bits.
    const qsizetype stride = xcb_get_image_data_length(reply) / region.height();
    QImage image(region.size(), QImage::Format_RGB32);
    for (int y = 0; y < region.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < region.width(); ++x)
            line[x] = connection.colourAt(data + y * stride + x * connection.bytesPerPixel);
    }
    std::free(reply);
    return image;
}

qint64 PixelPoller::now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The connection stays local until both checks pass, so a failed start leaves earlier results in
// place. A running poller must be stopped first: assigning to a joinable std::thread ends the
// program.
bool PixelPoller::start(QString *failure)
{
    QString why;
    auto connection = std::make_unique<Connection>();
    if (m_region.isEmpty())
        why = QStringLiteral("empty region");
    else if (connection->open(m_display, &why) && connection->readable(m_region, &why)) {
        m_connection = std::move(connection);
        {
            QMutexLocker guard(&m_mutex);
            m_changes.clear();
        }
        m_samples = 0;
        m_stop = false;
        m_startNs = now();
        m_stopNs = 0;
        m_thread = std::thread([this] { loop(); });
        return true;
    }
    if (failure)
        *failure = why;
    return false;
}

void PixelPoller::stop()
{
    // The order matters: the flag ends the loop, join() waits for the sample in hand, and only
    // then may the connection go, since the thread reads through it. A second call finds no
    // joinable thread and keeps the first stop time.
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
        m_stopNs = now();
    }
    m_connection.reset();
}

QRgb PixelPoller::colourOf(const void *replyData) const
{
    const auto *reply = static_cast<const xcb_get_image_reply_t *>(replyData);
    const int bpp = m_connection->bytesPerPixel;
    const uint8_t *data = xcb_get_image_data(reply);
    const int length = xcb_get_image_data_length(reply);
    const qsizetype stride = length / m_region.height();
    QRgb colour = m_connection->colourAt(data);
    for (int y = 0; y < m_region.height() && colour != Mixed; ++y)
        for (int x = 0; x < m_region.width(); ++x)
            if (m_connection->colourAt(data + y * stride + x * bpp) != colour) {
                colour = Mixed;
                break;
            }
    return colour;
}

void PixelPoller::loop()
{
    if (m_intervalNs > 0) {
        pacedLoop();
        return;
    }
    xcb_connection_t *c = m_connection->xcb;
    // Two requests in flight: the server takes the next picture while this
    // side reads the last.
    auto request = [&] {
        return xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_connection->root, qint16(m_region.x()),
                             qint16(m_region.y()), quint16(m_region.width()), quint16(m_region.height()),
                             ~0u);
    };
    xcb_get_image_cookie_t pending = request();
    qint64 pendingAt = now();
    QRgb last = 1; // never a recorded colour: the first sample is a change
    qint64 lastAt = pendingAt;
    while (!m_stop.load(std::memory_order_relaxed)) {
        // Asked for before the pending answer is awaited, which keeps two requests in flight. Its
        // time moves along with it from nextAt to pendingAt, so each answer is stamped with its
        // own request.
        const xcb_get_image_cookie_t next = request();
        const qint64 nextAt = now();
        xcb_get_image_reply_t *reply = xcb_get_image_reply(c, pending, nullptr);
        if (!reply)
            break;
        const qint64 seen = now();
        const QRgb colour = colourOf(reply);
        std::free(reply);
        m_samples.fetch_add(1, std::memory_order_relaxed);
        m_lastSampleNs.store(pendingAt, std::memory_order_relaxed);
        if (colour != last) {
            QMutexLocker guard(&m_mutex);
            // With samples asked for at 10 and 11 ms and the second answered at 11.4 ms, a new
            // colour is stored as at 11, before 10, seen 11.4.
            m_changes.append({pendingAt, colour, lastAt, seen});
            last = colour;
        }
        lastAt = pendingAt;
        pending = next;
        pendingAt = nextAt;
    }
    xcb_discard_reply(c, pending.sequence);
}

void PixelPoller::pacedLoop()
{
    xcb_connection_t *c = m_connection->xcb;
    QRgb last = 1;
    qint64 due = now();
    qint64 lastAt = due;
    while (!m_stop.load(std::memory_order_relaxed)) {
        const qint64 at = now();
        xcb_get_image_reply_t *reply = xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_connection->root, qint16(m_region.x()),
                          qint16(m_region.y()), quint16(m_region.width()), quint16(m_region.height()), ~0u),
            nullptr);
        if (!reply)
            break;
        const qint64 seen = now();
        const QRgb colour = colourOf(reply);
        std::free(reply);
        m_samples.fetch_add(1, std::memory_order_relaxed);
        m_lastSampleNs.store(at, std::memory_order_relaxed);
        if (colour != last) {
            QMutexLocker guard(&m_mutex);
            m_changes.append({at, colour, lastAt, seen});
            last = colour;
        }
        lastAt = at;
        // A late sample (the thread was not run) does not make the next
        // ones come in a burst.
        due = std::max(due + m_intervalNs, now());
        // Sleeping until a point in time keeps the sampling time out of the interval. With 1 ms
        // steps and due at 10, a sample done at 10.3 makes the next due at 11; one done at 14.2
        // makes it due at 14.2.
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(due)));
    }
}

QList<PixelPoller::Change> PixelPoller::changes() const
{
    QMutexLocker guard(&m_mutex);
    return m_changes;
}

QRgb PixelPoller::current() const
{
    QMutexLocker guard(&m_mutex);
    return m_changes.isEmpty() ? Mixed : m_changes.last().colour;
}

double PixelPoller::rate() const
{
    const qint64 end = m_stopNs ? m_stopNs : now();
    return end > m_startNs ? samples() * 1e9 / double(end - m_startNs) : 0.0;
}

// With red recorded at 100 and blue at 200, waiting for red since 150 returns 150, as red was
// showing then, and waiting for blue returns 200. With sinceNs 0 the whole history counts, so an
// old appearance is enough.
qint64 PixelPoller::waitFor(QRgb colour, int timeoutMs, qint64 sinceNs) const
{
    qint64 seen = -1;
    auto find = [&] {
        QMutexLocker guard(&m_mutex);
        qsizetype i = 0;
        while (i < m_changes.size() && m_changes.at(i).atNs < sinceNs)
            ++i;
        // Already on the screen at sinceNs.
        if (i > 0 && m_changes.at(i - 1).colour == colour) {
            seen = sinceNs;
            return true;
        }
        for (; i < m_changes.size(); ++i)
            if (m_changes.at(i).colour == colour) {
                seen = m_changes.at(i).atNs;
                return true;
            }
        return false;
    };
    TestSupport::waitFor(find, timeoutMs, 1);
    return seen;
}

qint64 PixelPoller::timeBetween(QRgb from, QRgb to, qint64 sinceNs) const
{
    const QList<Change> list = changes();
    qint64 fromAt = -1;
    for (const Change &c : list) {
        if (c.atNs < sinceNs)
            continue;
        // Only the first match starts the span, and other colours in between are passed over: red
        // at 100, grey at 120, red at 140 and blue at 160 give 60 from red to blue.
        if (fromAt < 0 && c.colour == from)
            fromAt = c.atNs;
        else if (fromAt >= 0 && c.colour == to)
            return c.atNs - fromAt;
    }
    return -1;
}

qint64 PixelPoller::longestRun(QRgb colour) const
{
    const QList<Change> list = changes();
    // Read after the list was copied, so it is not older than the last change in that copy.
    const qint64 end = m_lastSampleNs.load();
    qint64 longest = 0;
    // Neighbouring entries differ in colour, so each is a whole run ending where the next begins.
    // Red at 100, blue at 130, red at 200 and a last sample at 210 give red runs of 30 and 10, so
    // 30.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).colour == colour)
            longest = qMax(longest, (i + 1 < list.size() ? list.at(i + 1).atNs : end) - list.at(i).atNs);
    return longest;
}
