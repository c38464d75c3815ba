// What one slide change costs the GUI thread on a screen page, against the
// length of its list: an ordinary list and a tarpaulin of image slides, of
// 200, 2,000 and 20,000 slides. A change should cost the same whatever the
// length.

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
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// The median time (ms) of `steps` slide changes on a screen of `slides`
// image slides, the tarpaulin on or off.
double medianStepMs(QQmlEngine &engine, const QUrl &page, const QString &picture, int slides, bool tarpaulin,
                    int steps)
{
    QQmlComponent component(&engine, page);
    std::unique_ptr<QObject> screen(component.createWithInitialProperties(
        {{QStringLiteral("width"), 320}, {QStringLiteral("height"), 180}, {QStringLiteral("screenNumber"), 1}}));
    if (!screen) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return -1;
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

    QList<double> times;
    for (int k = 0; k < steps; ++k) {
        screen->setProperty("index", k % slides);
        QElapsedTimer clock;
        clock.start();
        QMetaObject::invokeMethod(screen.get(), "goToNextMediaTime");
        times << clock.nsecsElapsed() / 1e6;
        QCoreApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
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
    std::printf("slide step (GUI thread, median of 40 changes), ms\n");
    std::printf("%8s %10s %10s\n", "slides", "ordinary", "tarpaulin");
    for (int slides : {200, 2000, 20000}) {
        const double ordinary = medianStepMs(engine, page, picture, slides, false, 40);
        const double tarpaulin = medianStepMs(engine, page, picture, slides, true, 40);
        std::printf("%8d %10.2f %10.2f\n", slides, ordinary, tarpaulin);
    }
    return 0;
}
