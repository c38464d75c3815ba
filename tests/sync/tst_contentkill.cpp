// A box killed (SIGKILL) at random moments while it installs new content:
// the player folder is always exactly the old or the new set, a restart
// leaves no staged tree behind, and the next check ends on the new set.

#include "pythonserver.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// A hundred checks of 2,000 files, each killed or run to its end: on a
// loaded machine, more than the test library's five minutes (the test's own
// limit is four times the usual one).
[[maybe_unused]] const bool kLongRun = qputenv("QTEST_FUNCTION_TIMEOUT", "1150000");

constexpr int kKills = 100;
constexpr int kFiles = 2000; // media of one set, over the box's own list and two playlists

QByteArray md5Of(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper();
}

QByteArray store(const QList<std::pair<QByteArray, QByteArray>> &pairs)
{
    QByteArray text;
    for (const auto &[key, value] : pairs)
        text += key + "=\"" + value + "\"\r\n";
    return text + "EMPREINTE=\"" + md5Of(text) + "\"\r\n";
}

bool put(const QString &path, const QByteArray &bytes)
{
    return QDir().mkpath(QFileInfo(path).absolutePath()) && TestSupport::writeFile(path, bytes);
}

// One set of content as the server holds it under `folder`/kelvo: the box's
// player file, a playlist list naming two playlists, their player files and
// kFiles media split over the three. `variant` 1 changes, drops and adds
// some of them and changes both playlists.
bool makeSet(const QString &folder, int variant)
{
    const QString base = folder + QStringLiteral("/kelvo/vx_ACC/");
    QByteArray names[3], sums[3];
    for (int i = 0; i < kFiles; ++i) {
        int n = i;
        QByteArray bytes = "file " + QByteArray::number(i) + QByteArray(600 + i % 700, char('a' + i % 26));
        if (variant == 1) {
            if (i % 400 == 0)
                bytes += " changed"; // 5 changed
            if (i % 400 == 1)
                n = kFiles + i; // 5 gone, 5 new
        }
        const QByteArray name = "IMAGE/m" + QByteArray::number(n) + ".png";
        if (!put(base + QString::fromLatin1(name), bytes))
            return false;
        const int owner = i % 3;
        names[owner] += (names[owner].isEmpty() ? "" : "|") + name;
        sums[owner] += (sums[owner].isEmpty() ? "" : "|") + md5Of(bytes);
    }
    const QByteArray tag = variant ? "B" : "A";
    return put(base + QStringLiteral("123456/PLAYLIST.tarvo"), store({{"PLAYLIST", "Hall|Lobby"}}))
        && put(base + QStringLiteral("123456/PLAYER.tarvo"),
               store({{"SLIDENAMEIMAGE", names[0]}, {"SLIDENAMEIMAGECHK", sums[0]}, {"DATEDEBUT", tag}}))
        && put(base + QStringLiteral("Hall/PLAYER.tarvo"),
               store({{"SLIDENAMEIMAGE", names[1]}, {"SLIDENAMEIMAGECHK", sums[1]}, {"DATEDEBUT", "h" + tag}}))
        && put(base + QStringLiteral("Lobby/PLAYER.tarvo"),
               store({{"SLIDENAMEIMAGE", names[2]}, {"SLIDENAMEIMAGECHK", sums[2]}, {"DATEDEBUT", "l" + tag}}));
}

// Every file of the player folder with its MD5 (md5sum), the staging marker
// aside: it names a tree, it is no content.
QMap<QString, QString> snapshot(const QString &player)
{
    QMap<QString, QString> files;
    const auto result = TestSupport::run(QStringLiteral("find"), {player, "-type", "f", "!", "-name", ".staged",
                                                                  "-exec", "md5sum", "{}", "+"});
    for (const QByteArray &line : result.out.split('\n')) {
        if (line.size() > 34)
            files.insert(QString::fromUtf8(line.mid(34)).mid(player.size() + 1), QString::fromLatin1(line.left(32)));
    }
    return files;
}

// One run of the installer program, its output gathered as it comes.
struct Installer
{
    explicit Installer(const QString &baseUrl)
    {
        // Built beside this test.
        process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/contentinstaller"));
        process.setArguments({baseUrl});
        QObject::connect(&process, &QProcess::readyReadStandardError, [this] { err += process.readAllStandardError(); });
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { out += process.readAllStandardOutput(); });
        process.start();
    }
    ~Installer() { TestSupport::stopProcess(process, 1000); }
    bool waitOut(const QByteArray &word, int ms)
    {
        return TestSupport::waitFor([&] { return out.contains(word) || process.state() == QProcess::NotRunning; }, ms, 1)
            && out.contains(word);
    }
    void go() { process.write("go\n"); }
    // Waits for the run's end as long as its log goes on growing: a loaded
    // machine's check is slow, a stuck one is silent. `onTick` sees the log
    // as it comes.
    bool waitEnd(int silentMs, const std::function<void()> &onTick = {})
    {
        QElapsedTimer silent;
        silent.start();
        qsizetype seen = err.size();
        TestSupport::waitFor([&] {
            if (onTick)
                onTick();
            if (err.size() != seen) {
                seen = err.size();
                silent.restart();
            }
            return out.contains("end ") || process.state() == QProcess::NotRunning || silent.elapsed() > silentMs;
        }, 1100000, 1);
        return out.contains("end ");
    }
    // The last installation phase the program logged before it died.
    QByteArray lastPhase()
    {
        process.waitForFinished(5000);
        err += process.readAllStandardError();
        qsizetype best = -1;
        QByteArray phase = "none";
        for (const char *line : {"Installation: staging", "Installation: swapping", "Player tree: cleaning up",
                                 "Installation: done"}) {
            const qsizetype at = err.lastIndexOf(line);
            if (at > best) {
                best = at;
                phase = line;
            }
        }
        return phase;
    }
    QProcess process;
    QByteArray out;
    QByteArray err;
};

} // namespace

class TestContentKill : public QObject
{
    Q_OBJECT

private slots:
    void killedInstallKeepsOneWholeSet();
};

void TestContentKill::killedInstallKeepsOneWholeSet()
{
    TestSupport::DataRoot root;
    QTemporaryDir files;
    for (const char *folder : {"ZELMAR/DATA", "ZELMAR/IMAGE", "ZELMAR/VIDEO", "ZELMAR/TEXT", "PRAVIX/DOWNLOAD/DATA"})
        QVERIFY(QDir().mkpath(root.file(QLatin1String(folder))));
    const QString sets[2] = {files.filePath(QStringLiteral("A")), files.filePath(QStringLiteral("B"))};
    QVERIFY(makeSet(sets[0], 0));
    QVERIFY(makeSet(sets[1], 1));
    // The server serves whatever the link names; the link is replaced in one rename.
    const QString served = files.filePath(QStringLiteral("served"));
    auto serve = [&](int set) {
        const QString next = served + QStringLiteral(".next");
        QFile::remove(next);
        return QFile::link(sets[set], next) && ::rename(QFile::encodeName(next), QFile::encodeName(served)) == 0;
    };
    QVERIFY(serve(0));
    PythonServer server(QStringLiteral("management_server.py"), {QStringLiteral("0"), served});
    QVERIFY(server.port() != 0);
    const QString baseUrl = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
    const QString player = root.file(QStringLiteral("ZELMAR"));
    auto noStaging = [&] {
        return !QFileInfo::exists(root.file(QStringLiteral("ZELMAR.new")))
            && !QFileInfo::exists(root.file(QStringLiteral("ZELMAR.old")))
            && !QFileInfo::exists(root.file(QStringLiteral("ZELMAR/.staged")));
    };

    // Both sets installed once without a kill: what each looks like on the
    // box, how long a run takes and how long staging lasts.
    QMap<QString, QString> installed[2];
    qint64 runMs = 0, stagingMs = 0;
    for (int set : {0, 1}) {
        QVERIFY(serve(set));
        // Verified downloads left in the download area are not fetched
        // again: the first installation takes the media from there.
        if (set == 0)
            QVERIFY(TestSupport::run(QStringLiteral("cp"), {"-r", sets[set] + QStringLiteral("/kelvo/vx_ACC/IMAGE"),
                                                            root.file(QStringLiteral("PRAVIX/DOWNLOAD/"))}).exitCode == 0);
        Installer run(baseUrl);
        QVERIFY(run.waitOut("ready", 20000));
        QElapsedTimer clock;
        clock.start();
        qint64 staged = -1, cleaning = -1;
        run.go();
        run.waitEnd(60000, [&] {
            if (staged < 0 && run.err.contains("Installation: staging"))
                staged = clock.elapsed();
            if (cleaning < 0 && run.err.contains("Player tree: cleaning up"))
                cleaning = clock.elapsed();
        });
        if (!run.out.contains("end 300"))
            qWarning().noquote() << "installer log (tail):\n" << run.err.right(3000);
        QVERIFY2(run.out.contains("end 300"), run.out.constData());
        runMs = qMax(runMs, clock.elapsed());
        stagingMs = qMax(stagingMs, (cleaning < 0 ? clock.elapsed() : cleaning) - staged);
        installed[set] = snapshot(player);
        QVERIFY(noStaging());
    }
    QCOMPARE(installed[1].size(), installed[0].size());
    QVERIFY(installed[0].size() > kFiles);
    QVERIFY(installed[0] != installed[1]);
    qInfo() << "run" << runMs << "ms, staging to clean-up" << stagingMs << "ms";

    // One whole set: exactly it, or it with files of the other set that it
    // dropped and whose removal a kill cut short (the player was still
    // showing them; the next installation removes them).
    auto whole = [&](const QMap<QString, QString> &tree, int set) {
        for (auto it = installed[set].cbegin(); it != installed[set].cend(); ++it)
            if (tree.value(it.key()) != it.value())
                return false;
        for (auto it = tree.cbegin(); it != tree.cend(); ++it)
            if (!installed[set].contains(it.key()) && installed[1 - set].value(it.key()) != it.value())
                return false;
        return true;
    };
    int target = 0; // the set on the server
    QVERIFY(serve(target));
    int inInstallation = 0, newSet = 0;
    double reach = 1.0; // share of the measured staging time a kill waits at most
    auto *random = QRandomGenerator::global();
    QElapsedTimer loop;
    loop.start();
    for (int kill = 0; kill < kKills; ++kill) {
        Installer run(baseUrl);
        QVERIFY(run.waitOut("ready", 20000));
        // Restarted after a kill: no staging left, one whole set.
        QVERIFY2(noStaging(), qPrintable(QStringLiteral("kill %1").arg(kill)));
        const auto before = snapshot(player);
        QVERIFY(whole(before, 0) || whole(before, 1));
        if (whole(before, target)) {
            target = 1 - target;
            QVERIFY(serve(target));
        }
        run.go();
        // Two kills in three aimed inside the installation, the others
        // anywhere from the start of the check to a while after its end.
        const bool aimed = kill % 3 != 2;
        if (aimed) {
            QElapsedTimer toStaging;
            toStaging.start();
            if (!TestSupport::waitFor([&] { return run.err.contains("Installation: staging"); }, 60000, 1))
                QFAIL(qPrintable(QStringLiteral("no installation in run %1: %2").arg(kill).arg(QString::fromLatin1(run.out))));
            runMs = toStaging.elapsed() + stagingMs;
            QTest::qSleep(int(random->bounded(qMax(2.0, stagingMs * reach))));
        } else {
            TestSupport::waitFor([&] { return run.process.state() == QProcess::NotRunning; },
                                 int(random->bounded(double(2 * runMs))), 1);
        }
        run.process.kill();
        const QByteArray phase = run.lastPhase();
        const bool inside = phase == "Installation: staging" || phase == "Installation: swapping";
        inInstallation += inside;
        // A loaded machine answers later: the aim follows where kills land.
        if (aimed)
            reach = inside ? qMin(1.5, reach * 1.25) : qMax(0.05, reach / 2);
        const auto after = snapshot(player);
        QVERIFY2(whole(after, 0) || whole(after, 1),
                 qPrintable(QStringLiteral("kill %1 after \"%2\": a mixed tree").arg(kill).arg(QString::fromLatin1(phase))));
        newSet += whole(after, target);
        if (run.out.contains("end 300"))
            QCOMPARE(after, installed[target]);
    }
    qInfo() << "kills between staging and clean-up:" << inInstallation << "of" << kKills << "; new set after"
            << newSet << "; kills took" << loop.elapsed() << "ms";
    QVERIFY(inInstallation * 3 >= kKills);

    // A last run without a kill: it ends on the set the server holds.
    Installer last(baseUrl);
    QVERIFY(last.waitOut("ready", 20000));
    QVERIFY(noStaging());
    last.go();
    QVERIFY(last.waitEnd(60000));
    QCOMPARE(snapshot(player), installed[target]);
    QVERIFY(noStaging());
}

QTEST_GUILESS_MAIN(TestContentKill)
#include "tst_contentkill.moc"
