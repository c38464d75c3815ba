#include "globalsettings.h"
#include "pravix.h"
#include "standins.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QtTest>

class tst_PravixMachine : public QObject
{
    Q_OBJECT
private slots:
    void fastStartReachesPlayer()
    {
        TestSupport::DataRoot root;
        StandIns standIns;
        GlobalSettings::reset();
        GlobalSettings::systemBoard = QStringLiteral("ubuntu");
        Pravix pravix;
        QSignalSpy buttons(&pravix, &Pravix::signalButton);
        pravix.slotFastPass(2);
        QVERIFY(QTest::qWaitFor([&] { return !buttons.isEmpty(); }, 10000));
    }
};

QTEST_GUILESS_MAIN(tst_PravixMachine)
#include "tst_pravixmachine.moc"
