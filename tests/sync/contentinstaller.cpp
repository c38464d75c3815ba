// A box that runs one content check against the management server, for the
// test that kills it at random moments.
//
//     contentinstaller BASE_URL
//
// KELVO_DATA_ROOT names the data tree. The program starts the engine, lets
// its first tick tidy the player tree, prints "ready" and waits for a line
// on its input; it then runs one check to its end (after an installation,
// the player reloads at once and the dropped media go), prints
// "end <state>" and exits. The engine's own log (installation phases included) goes to the
// standard error.

#include "globalsettings.h"
#include "paramstore.h"
#include "pravix.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>

struct SyncProbe
{
    explicit SyncProbe(Pravix &engine) : p(engine) {}
    void stopTimers()
    {
        for (QTimer *t : p.findChildren<QTimer *>())
            t->stop();
    }
    Pravix &p;

    int run()
    {
        stopTimers();
        p.stateIdentity();
        stopTimers();
        // The first tick of the content machine, as at a box's start.
        p.stepContentStates();
        std::printf("ready\n");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);

        p.startContentCheck();
        QElapsedTimer clock;
        clock.start();
        // The test ends a stuck run; this bound only keeps a forgotten one
        // from running on.
        while (clock.elapsed() < 1100000) {
            p.GuideUpdate();
            stopTimers();
            const int state = p.Indice_guide;
            if (state == 90 || state == 300) {
                // A player that shows the new lists at once: the media the
                // installation dropped go now.
                if (state == 300) {
                    p.slotPlayerReloaded();
                    stopTimers();
                    p.removeOldMedia();
                }
                std::printf("end %d\n", state);
                std::fflush(stdout);
                return 0;
            }
            // Answers and the transfer worker's signals arrive meanwhile.
            // A state that waits on a transfer gives up after 300 ticks (five
            // minutes on the box's one-second tick): paced at 100 ms there,
            // a loaded machine's slow download is not taken for a stalled one.
            const bool transferWait = p.m_statusFichierTelecharge == 1
                && (state == 13 || state == 31 || state == 33 || state == 603);
            QEventLoop pause;
            QTimer::singleShot(transferWait ? 100 : state == 22 ? 1 : 3, &pause, &QEventLoop::quit);
            pause.exec();
        }
        std::printf("end -1\n");
        return 1;
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: contentinstaller BASE_URL\n");
        return 2;
    }
    GlobalSettings::reset();
    GlobalSettings::systemBoard = QStringLiteral("debian");
    GlobalSettings::MARQUE = QStringLiteral("BRANDX");
    GlobalSettings::MODEL = QStringLiteral("MODELX");
    GlobalSettings::NOMDEDOMAINE = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(qEnvironmentVariable("KELVO_DATA_ROOT") + QStringLiteral("/DATA"));
    if (!writeParamsCrypt(QStringList{QStringLiteral("ACCOUNT"), QStringLiteral("NUMEROSERIE")},
                          QStringList{QStringLiteral("ACC"), QStringLiteral("123456")}, QStringLiteral("DATA/BOX.tarvo")))
        return 2;
    Pravix engine;
    SyncProbe probe(engine);
    return probe.run();
}
