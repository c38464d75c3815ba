// What one slide change costs the GUI thread on a screen page, against the
// length of its list: an ordinary list and a tarpaulin of image slides, of
// 200, 2,000 and 20,000 slides, and what one step of the tarpaulin itself
// (its own timer scrolling to the next picture) costs. A change should cost
// the same whatever the length. Figures are the GUI thread's CPU time, not
// the time it took: the machine's load stretches the one and not the other.

#include "mediatypes.h"
#include "slidesequencer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <time.h>

namespace {

struct Figures
{
    double change = -1; // median GUI-thread CPU of a slide change, ms
    double changeMax = -1;
    double step = -1;   // the same for a step of the tarpaulin itself
    double stepMax = -1;
};

// The calling thread's CPU time, to the nanosecond (the scheduler's
// account in /proc moves by whole ticks).
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void medianAndMax(QList<double> times, double *median, double *max)
{
    if (times.isEmpty())
        return;
    std::sort(times.begin(), times.end());
    *median = times.at(times.size() / 2);
    *max = times.last();
}

// Lets the pictures the tarpaulin asked for load (off the GUI thread), so
// that its step scrolls rather than waits.
void letStripLoad(QObject *bache)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000) {
        QCoreApplication::processEvents();
        QObject *coming = bache ? bache->property("comingItem").value<QObject *>() : nullptr;
        // A page without a strip (another version's) has nothing to wait for.
        if (!coming || coming->property("status").toInt() != 2)
            return;
        QThread::msleep(1);
    }
}

// `steps` slide changes on a screen of `slides` image slides, the
// tarpaulin on or off, and as many steps of the tarpaulin when on.
Figures measure(QQmlEngine &engine, const QUrl &page, const QString &picture, int slides, bool tarpaulin, int steps)
{
    Figures figures;
    QQmlComponent component(&engine, page);
    std::unique_ptr<QObject> screen(component.createWithInitialProperties(
        {{QStringLiteral("width"), 320}, {QStringLiteral("height"), 180}, {QStringLiteral("screenNumber"), 1}}));
    if (!screen) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return figures;
    }
    QStringList images, on, types, delays, nulls;
    for (int i = 0; i < slides; ++i) {
        images << picture;
        on << QStringLiteral("ON");
        types << QStringLiteral("IMAGE");
        delays << QStringLiteral("5");
        nulls << QStringLiteral("NULL");
    }
    screen->setProperty("systemProduct", QStringLiteral("ubuntu"));
    screen->setProperty("activeBacheImage", tarpaulin);
    // The lists as the engine hands them over, through the screen's sequencer.
    auto *seq = screen->property("sequencer").value<SlideSequencer *>();
    if (!seq) {
        std::fprintf(stderr, "the screen has no sequencer\n");
        return -1;
    }
    SlideSequencer::Lists lists;
    for (SlideSequencer::List list :
         {SlideSequencer::DateDebut, SlideSequencer::DateFin, SlideSequencer::TimeDebut, SlideSequencer::TimeFin,
          SlideSequencer::DateDebut2, SlideSequencer::DateFin2, SlideSequencer::TimeDebut2, SlideSequencer::TimeFin2,
          SlideSequencer::DayOfWeek, SlideSequencer::DayOfWeek2, SlideSequencer::Opacity, SlideSequencer::Txt,
          SlideSequencer::Video})
        lists[list] = nulls;
    lists[SlideSequencer::Enable] = on;
    lists[SlideSequencer::Type] = types;
    lists[SlideSequencer::Delay] = delays;
    lists[SlideSequencer::Image] = images;
    lists[SlideSequencer::NomAffiche] = types;
    seq->setLists(lists);
    screen->setProperty("shown", true);

    QList<double> changes;
    for (int k = 0; k < steps; ++k) {
        screen->setProperty("index", k % slides);
        const double from = cpuMs();
        QMetaObject::invokeMethod(screen.get(), "goToNextMediaTime");
        QCoreApplication::processEvents();
        changes << cpuMs() - from;
    }
    medianAndMax(changes, &figures.change, &figures.changeMax);
    if (!tarpaulin)
        return figures;
    QObject *bache = screen->findChild<QObject *>(QStringLiteral("bache"));
    if (!bache)
        return figures;
    QList<double> strip;
    for (int k = 0; k < steps; ++k) {
        letStripLoad(bache);
        const double from = cpuMs();
        QMetaObject::invokeMethod(bache, "step");
        QCoreApplication::processEvents();
        strip << cpuMs() - from;
    }
    medianAndMax(strip, &figures.step, &figures.stepMax);
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    // The pages log every step: the figures, not the logs.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    registerMediaTypes();
    registerSequencerTypes();
    QTemporaryDir dir;
    QImage image(64, 36, QImage::Format_RGB32);
    image.fill(Qt::blue);
    const QString file = dir.filePath(QStringLiteral("p.png"));
    if (!image.save(file))
        return 1;
    const QString picture = QUrl::fromLocalFile(file).toString();

    // A folder of pages given on the command line (another version's, to
    // compare) in place of the ones built in.
    const QStringList args = app.arguments();
    const QUrl page = args.size() > 1 ? QUrl::fromLocalFile(args.at(1) + QStringLiteral("/EcranSimple.qml"))
                                      : QUrl(QStringLiteral("qrc:/qml6/EcranSimple.qml"));
    std::printf("pages: %s\n", qPrintable(page.toString()));
    QQmlEngine engine;
    std::printf("cores: %d\n", QThread::idealThreadCount());
    std::printf("GUI-thread CPU of one step, ms: median (max) of 40\n");
    std::printf("%8s %16s %16s %16s\n", "slides", "ordinary change", "tarpaulin change", "tarpaulin step");
    for (int slides : {200, 2000, 20000}) {
        const Figures ordinary = measure(engine, page, picture, slides, false, 40);
        const Figures tarpaulin = measure(engine, page, picture, slides, true, 40);
        std::printf("%8d %7.3f (%6.2f) %7.3f (%6.2f) %7.3f (%6.2f)\n", slides, ordinary.change, ordinary.changeMax,
                    tarpaulin.change, tarpaulin.changeMax, tarpaulin.step, tarpaulin.stepMax);
    }
    return 0;
}
