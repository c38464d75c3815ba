// The spotifyd keeper against a stand-in daemon (tests/support/
// spotifyd_standin.py installed as the data root's "spotifyd") that records
// each start and prints, lives and ends as its plan says.

#include "classspotify.h"

#include "messagelog.h"
#include "testsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

#include <memory>
#include <signal.h>

using TestSupport::MessageLog;

namespace {

class Daemon
{
public:
    explicit Daemon(const TestSupport::DataRoot &root)
        : m_root(root)
    {
        const QString program = root.file(QStringLiteral("spotifyd"));
        QFile::copy(TestSupport::sourceDir() + QStringLiteral("/tests/support/spotifyd_standin.py"), program);
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
    }
    void setPlan(const QJsonObject &plan) const
    {
        TestSupport::writeFile(m_root.file(QStringLiteral("spotifyd.plan")), QJsonDocument(plan).toJson());
    }
    QList<QJsonObject> starts() const
    {
        QList<QJsonObject> out;
        const QList<QByteArray> lines = TestSupport::readFile(m_root.file(QStringLiteral("spotifyd.starts"))).split('\n');
        for (const QByteArray &line : lines)
            if (!line.isEmpty())
                out << QJsonDocument::fromJson(line).object();
        return out;
    }
    // Gaps between consecutive starts, in ms.
    QList<double> gaps() const
    {
        const auto s = starts();
        QList<double> out;
        for (qsizetype i = 1; i < s.size(); ++i)
            out << s.at(i).value("t").toDouble() - s.at(i - 1).value("t").toDouble();
        return out;
    }

private:
    const TestSupport::DataRoot &m_root;
};

bool alive(qint64 pid)
{
    return ::kill(pid_t(pid), 0) == 0;
}

// The restart delays the keeper chose, in ms, in order.
QStringList restartDelays(const MessageLog &log)
{
    static const QRegularExpression step(QStringLiteral("redemarrage dans (\\d+) ms"));
    QStringList delays;
    for (const QString &line : log.all())
        if (const auto m = step.match(line); m.hasMatch())
            delays << m.captured(1);
    return delays;
}

} // namespace

class tst_Spotify : public QObject
{
    Q_OBJECT

private slots:
    void output_data();
    void output();
    void restartsWithBackOff();
    void longRunResetsTheBackOff();
    void destructionStopsForGood();
    void missingProgram();
};

void tst_Spotify::output_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<QString>("title"); // empty: no title line

    QTest::newRow("title") << QStringList{"Now playing <Song A> by X\n"} << "Now playing <Song A> by X\n"
                           << "<Song A>";
    QTest::newRow("first of two") << QStringList{"<One> then <Two>\n"} << "<One> then <Two>\n" << "<One>";
    QTest::newRow("no bracket") << QStringList{"connected\n"} << "connected\n" << "";
    QTest::newRow("text after a NUL is dropped") << QStringList{QStringLiteral("abc") + QChar(0) + "<hidden>\n"}
                                                 << "abc" << "";
    QTest::newRow("Latin-1") << QStringList{QStringLiteral("<Caf\u00e9>\n")} << QStringLiteral("<Caf\u00e9>\n")
                             << QStringLiteral("<Caf\u00e9>");
}

// What the daemon prints is logged, with the first bracketed title.
void tst_Spotify::output()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, logged);
    QFETCH(QString, title);
    TestSupport::DataRoot root;
    Daemon daemon(root);
    daemon.setPlan(QJsonObject{{"lines", QJsonArray::fromStringList(lines)}, {"sleep_ms", 30000},
                               {"stderr", QString(200000, QLatin1Char('e'))}});
    MessageLog log;
    classSpotify spotify;
    QTRY_COMPARE_WITH_TIMEOUT(log.all().count(QStringLiteral("Execute Spotify= ") + logged), 1, 10000);
    // Quiet window: no later read logs another title.
    QTest::qWait(200);
    QCOMPARE(log.all().filter(QStringLiteral("Titre de la chanson:")),
             title.isEmpty() ? QStringList() : QStringList{QStringLiteral("Titre de la chanson: ") + title});
    QCOMPARE(log.count(QStringLiteral("startSpotify--> %1 --no-daemon").arg(root.file(QStringLiteral("spotifyd")))), 1);
    QCOMPARE(daemon.starts().size(), 1);
    QCOMPARE(daemon.starts().at(0).value("args").toArray(), QJsonArray{"--no-daemon"});
}

// Ended by itself or by a crash, it is started again: 1 s, then twice as
// long each time it ends soon after its start.
void tst_Spotify::restartsWithBackOff()
{
    TestSupport::DataRoot root;
    Daemon daemon(root);
    daemon.setPlan(QJsonObject{{"exit", 0}});
    MessageLog log;
    classSpotify spotify;
    QTRY_COMPARE_WITH_TIMEOUT(daemon.starts().size(), 2, 5000);
    daemon.setPlan(QJsonObject{{"signal", 9}});
    QTRY_COMPARE_WITH_TIMEOUT(daemon.starts().size(), 4, 15000);
    const QList<double> gaps = daemon.gaps();
    // Timers may fire 5 % early: the starts are never closer than the steps.
    QVERIFY2(gaps.at(0) >= 900 && gaps.at(1) >= 1800 && gaps.at(2) >= 3600,
             qPrintable(QStringLiteral("%1 %2 %3").arg(gaps.at(0)).arg(gaps.at(1)).arg(gaps.at(2))));
    // How much longer they are is the machine's; the steps the keeper chose
    // are its own: 1 s, then twice as long each time.
    QCOMPARE(restartDelays(log).mid(0, 3), (QStringList{"1000", "2000", "4000"}));
    // The fourth run may be over already.
    QVERIFY(log.count(QStringLiteral("Execute Spotify->Finished")) >= 3);
}

// A daemon that ran 10 s or more is restarted after 1 s again.
void tst_Spotify::longRunResetsTheBackOff()
{
    TestSupport::DataRoot root;
    Daemon daemon(root);
    daemon.setPlan(QJsonObject{{"exit", 1}});
    MessageLog log;
    classSpotify spotify;
    QTRY_COMPARE_WITH_TIMEOUT(daemon.starts().size(), 2, 5000); // next delay: 2 s
    daemon.setPlan(QJsonObject{{"sleep_ms", 10500}, {"exit", 3}});
    QTRY_COMPARE_WITH_TIMEOUT(daemon.starts().size(), 3, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(daemon.starts().size(), 4, 20000);
    const double gap = daemon.gaps().at(2);
    QVERIFY2(gap >= 10500 + 900, qPrintable(QString::number(gap)));
    // After the long run the step is 1 s again, not the 4 s the doubling reached.
    QCOMPARE(restartDelays(log).mid(0, 3), (QStringList{"1000", "2000", "1000"}));
}

// Destroyed, the keeper takes the daemon with it and starts nothing more.
void tst_Spotify::destructionStopsForGood()
{
    TestSupport::DataRoot root;
    Daemon daemon(root);
    daemon.setPlan(QJsonObject{{"sleep_ms", 60000}});
    auto spotify = std::make_unique<classSpotify>();
    QTRY_COMPARE_WITH_TIMEOUT(daemon.starts().size(), 1, 10000);
    const qint64 pid = daemon.starts().at(0).value("pid").toInteger();
    QVERIFY(alive(pid));
    spotify.reset();
    QVERIFY(!alive(pid));
    // Quiet window longer than the first restart delay: nothing restarts.
    QTest::qWait(1500);
    QCOMPARE(daemon.starts().size(), 1);
}

// A program that cannot start is not retried in a loop.
void tst_Spotify::missingProgram()
{
    TestSupport::DataRoot root;
    MessageLog log;
    classSpotify spotify;
    QTRY_COMPARE(log.count(QStringLiteral("startSpotify--> echec du demarrage:"), QtWarningMsg), 1);
    // Quiet window longer than the first restart delay: no new attempt.
    QTest::qWait(1500);
    QCOMPARE(log.count(QStringLiteral("startSpotify-->")), 2);
}

QTEST_GUILESS_MAIN(tst_Spotify)
#include "tst_spotify.moc"
