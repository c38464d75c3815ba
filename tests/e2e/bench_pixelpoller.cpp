// Sampling rate of the pixel poller on an idle Xvfb screen, against a
// plain loop of one request at a time through xcb. Not a CTest test:
//   scripts/bench pixelpoller
#include "pixelpoller.h"
#include "xvfbserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRunMs = 2000;

// One 1x1 request, then its reply, then the next.
double referenceRate(const QString &display)
{
    xcb_connection_t *c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(c))
        return 0;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    QElapsedTimer clock;
    clock.start();
    qint64 n = 0;
    while (clock.elapsed() < kRunMs) {
        std::free(xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, 1, 1, ~0u),
                                      nullptr));
        ++n;
    }
    const double rate = n * 1000.0 / clock.elapsed();
    xcb_disconnect(c);
    return rate;
}

double pollerRate(const QString &display, const QRect &region)
{
    PixelPoller poller(display, region);
    poller.setInterval(0); // as fast as the server answers
    if (!poller.start())
        return 0;
    QThread::msleep(kRunMs);
    poller.stop();
    return poller.rate();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    XvfbServer server({QSize(1280, 720), 24, false});
    QString failure;
    if (!server.start(&failure)) {
        std::fprintf(stderr, "bench_pixelpoller: %s\n", qPrintable(failure));
        return 1;
    }
    const double reference = referenceRate(server.display());
    const double single = pollerRate(server.display(), QRect(0, 0, 1, 1));
    const double region = pollerRate(server.display(), QRect(0, 0, 16, 16));
    std::printf("cores: %d\n", QThread::idealThreadCount());
    std::printf("reference, one request at a time: %.0f samples/s\n", reference);
    std::printf("poller 1x1:   %.0f samples/s (%.2fx the reference)\n", single, reference > 0 ? single / reference : 0);
    std::printf("poller 16x16: %.0f samples/s\n", region);
    return single > 0 ? 0 : 1;
}
