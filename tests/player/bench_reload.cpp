// Reload benchmark of the player engine (not a CTest test): updateZelmar
// from the files of a generated tree to filled models, for trees of 50,
// 100, 200 and 400 playlists of 50 slides. Run it on one core:
//   taskset -c 0 tests/player/bench_reload
#include "engineenv.h"
#include "messagelog.h"
#include "zelmar.h"

#include <QtTest>

class BenchReload : public QObject
{
    Q_OBJECT

    // The engine logs every step; a box's message handler formats and drops
    // the lines while its debug switch is off, as this one does.
    TestSupport::QuietMessages m_quiet;

private slots:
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
        QBENCHMARK {
            engine.updateZelmar();
        }
        QCOMPARE(engine.playlistTable().count(), playlists);
        QCOMPARE(engine.screen1Data()->delayList().size(), 50);
    }
};

QTEST_GUILESS_MAIN(BenchReload)
#include "bench_reload.moc"
