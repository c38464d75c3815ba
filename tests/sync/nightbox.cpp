// A box through part of a night, for the schedule test: the engine reads its
// clock as the program does (local time of the process's TZ), and libfaketime
// gives it the time this program writes before each tick.
//
//     nightbox FROM TO
//
// FROM and TO are seconds since the epoch. Started with LD_PRELOAD naming
// libfaketime, FAKETIME_FMT=%s, FAKETIME_NO_CACHE=1 and
// FAKETIME_TIMESTAMP_FILE naming the file this program rewrites; and with
// KELVO_DATA_ROOT naming the data tree, whose "ZELMAR/DATA/PLAYER.tarvo"
// holds the schedule. The engine starts at FROM, then ticks through TO in its
// idle hub (content checks held back, so that only the schedule acts): once a
// faked second from 02:58 to 03:02 and from 03:58 to 04:02 local time, every
// 20 faked seconds elsewhere. Prints "528 <seconds>" each time the machine
// enters its screen-on-and-restart sequence, then "end", and leaves without
// waiting for its transfer thread.

#include "globalsettings.h"
#include "pravix.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

struct SyncProbe
{
    explicit SyncProbe(Pravix &engine) : p(engine) {}
    void stopTimers()
    {
        for (QTimer *t : p.findChildren<QTimer *>())
            t->stop();
    }
    Pravix &p;

    int run(qint64 from, qint64 to)
    {
        stopTimers();
        p.loadPowerTime();
        p.m_contentCheckRequest = false;
        p.Indice_guide = 90;
        for (qint64 second = from; second <= to; second += step(second)) {
            if (!setClock(second))
                return 2;
            // Answers of the transfer worker and finished tools arrive here.
            QCoreApplication::processEvents();
            p.m_TimerMAJCheck = 0;
            const int before = p.Indice_guide;
            p.GuideUpdate();
            stopTimers();
            if (p.Indice_guide == 528 && before != 528)
                std::printf("528 %lld\n", static_cast<long long>(second));
        }
        std::printf("end\n");
        std::fflush(stdout);
        return 0;
    }

    static qint64 step(qint64 second)
    {
        const QTime wall = QDateTime::fromSecsSinceEpoch(second).time();
        const bool near = (wall >= QTime(2, 58) && wall < QTime(3, 2)) || (wall >= QTime(3, 58) && wall < QTime(4, 2));
        return near ? 1 : 20;
    }

    // Written aside and renamed into place, so that a read never sees half
    // a time; not synced to disk (a tick must stay cheap).
    static bool setClock(qint64 second)
    {
        const QByteArray path = qgetenv("FAKETIME_TIMESTAMP_FILE");
        const QByteArray aside = path + ".new";
        const QByteArray text = QByteArray::number(second) + '\n';
        FILE *file = std::fopen(aside.constData(), "w");
        if (!file)
            return false;
        const bool written = std::fwrite(text.constData(), 1, size_t(text.size()), file) == size_t(text.size());
        return std::fclose(file) == 0 && written && std::rename(aside.constData(), path.constData()) == 0;
    }
};

int main(int argc, char **argv)
{
    if (argc < 3 || qEnvironmentVariableIsEmpty("FAKETIME_TIMESTAMP_FILE")) {
        std::fprintf(stderr, "usage: nightbox FROM TO (with FAKETIME_TIMESTAMP_FILE set)\n");
        return 2;
    }
    const qint64 from = QByteArray(argv[1]).toLongLong();
    const qint64 to = QByteArray(argv[2]).toLongLong();
    // The engine is made at the faked start.
    if (!SyncProbe::setClock(from))
        return 2;
    QGuiApplication app(argc, argv);
    GlobalSettings::reset();
    GlobalSettings::systemBoard = QStringLiteral("ubuntu");
    GlobalSettings::MARQUE = QStringLiteral("BRANDX");
    GlobalSettings::MODEL = QStringLiteral("MODELX");
    // Nothing answers there: the server's clock never comes.
    GlobalSettings::NOMDEDOMAINE = QStringLiteral("http://127.0.0.1:9/");
    Pravix engine;
    SyncProbe probe(engine);
    const int status = probe.run(from, to);
    // The date request to nowhere may still hold the transfer thread.
    std::_Exit(status);
}
