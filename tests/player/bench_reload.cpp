// Reload benchmark of the player engine (not a CTest test): updateZelmar
// from the files of a generated tree to filled models, for trees of 50,
// 100, 200 and 400 playlists of 50 slides, on one core: the benchmark
// keeps itself on the first core it may use (as `taskset -c 0` would).
//   tests/player/bench_reload [-iterations N]
// Each size is reloaded once to warm up, then N times (default 7); the
// figures are the medians of those reloads, in wall-clock time and in CPU
// time of the thread (the latter is what a busy shared machine disturbs
// least).
#include "engineenv.h"
#include "messagelog.h"
#include "zelmar.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <optional>
#include <cstdio>
#include <ctime>
#include <map>
#include <sched.h>
#include <unistd.h>

namespace {

int g_iterations = 7;

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0.0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures
{
    double wallMs = 0;
    double cpuMs = 0;
    double minWallMs = 0;
};

} // namespace

class BenchReload : public QObject
{
    Q_OBJECT

    // The engine logs every step; a box's message handler formats and drops
    // the lines while its debug switch is off, as this one does. Installed
    // once the test run has put its own handler in place.
    std::optional<TestSupport::QuietMessages> m_quiet;

private slots:
    void initTestCase() { m_quiet.emplace(); }

    void reload_data()
    {
        QTest::addColumn<int>("playlists");
        for (int n : {50, 100, 200, 400})
            QTest::newRow(qPrintable(QString::number(n) + " playlists")) << n;
    }

    void reload()
    {
        QFETCH(int, playlists);
        EngineEnv env;
        for (int i = 0; i < playlists; ++i) {
            const QString name = QString("P%1_PLAYLIST").arg(i, 3, 10, QLatin1Char('0'));
            QVERIFY(env.tree.writeFolder(name, PlaylistContent::generated(name, "Normale", 50)));
        }
        Zelmar engine;
        engine.updateZelmar(); // warm-up: file cache and allocator
        QList<double> wall;
        QList<double> cpu;
        for (int i = 0; i < g_iterations; ++i) {
            QElapsedTimer timer;
            const double cpuStart = threadCpuMs();
            timer.start();
            engine.updateZelmar();
            wall.append(double(timer.nsecsElapsed()) / 1e6);
            cpu.append(threadCpuMs() - cpuStart);
        }
        QCOMPARE(engine.playlistTable().count(), playlists);
        QCOMPARE(engine.screen1Data()->delayList().size(), 50);
        m_figures[playlists] = {median(wall), median(cpu), *std::min_element(wall.cbegin(), wall.cend())};
    }

    void cleanupTestCase()
    {
        cpu_set_t usable;
        CPU_ZERO(&usable);
        const int usableCores = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : -1;
        std::printf("reload of N playlists of 50 slides, medians of %d reloads:\n", g_iterations);
        for (const auto &[n, f] : m_figures)
            std::printf("  %3d playlists: %7.2f ms per reload (cpu %7.2f ms, fastest %7.2f ms)\n", n, f.wallMs,
                        f.cpuMs, f.minWallMs);
        if (m_figures.count(200) && m_figures.count(400))
            std::printf("  ratio 400/200: %.2f (cpu %.2f)\n", m_figures[400].wallMs / m_figures[200].wallMs,
                        m_figures[400].cpuMs / m_figures[200].cpuMs);
        std::printf("  cores: %ld online, %d usable by this process\n", sysconf(_SC_NPROCESSORS_ONLN),
                    usableCores);
        std::fflush(stdout);
    }

private:
    std::map<int, Figures> m_figures;
};

int main(int argc, char *argv[])
{
    // The figures are judged on one core; left free, the scheduler moves
    // the thread between cores and the larger trees lose their caches.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpu, &one);
                sched_setaffinity(0, sizeof one, &one);
                break;
            }
        }
    }
    QCoreApplication app(argc, argv);
    // "-iterations N" is the number of timed reloads per size; QtTest reads
    // the same option and ignores it here, as no QBENCHMARK runs.
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "-iterations") == 0)
            g_iterations = std::max(1, QByteArray(argv[i + 1]).toInt());
    }
    BenchReload bench;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&bench, argc, argv);
}

#include "bench_reload.moc"
