// The content check against the loopback management server: checksum and
// download passes, playlist sets, media choices, verification and the
// installation of the new player tree, whole or not at all.

#include "api_sensor.h"
#include "contentname.h"
#include "controller.h"
#include "datapath.h"
#include "globalsettings.h"
#include "messagelog.h"
#include "paramstore.h"
#include "pravix.h"
#include "pravixprobe.h"
#include "pythonserver.h"
#include "standins.h"
#include "testsupport.h"
#include "worker.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

using TestSupport::MessageLog;

struct SyncProbe
{
    explicit SyncProbe(Pravix &engine) : p(engine) {}
    void stopTimers()
    {
        for (QTimer *t : p.findChildren<QTimer *>())
            t->stop();
    }
    void identity() { p.stateIdentity(); }
    void startCheck() { p.startContentCheck(); }
    int &state() { return p.Indice_guide; }
    int &playlistChecked() { return p.m_PlaylistChecked; }
    int &threshold() { return p.m_checkThreshold; }
    bool &mode640() { return p.m_mode640; }
    int &boxState() { return p.m_boxState; }
    int &channelUp() { return p.m_webSocketConnected; }
    bool &checkRequest() { return p.m_contentCheckRequest; }
    QStringList &downloadNames() { return p.m_DownloadNamePlayList; }
    QStringList &checksums() { return p.m_ChecksumPlayer; }
    void remoteTick() { p.slotGetHttpCommandRemote(); }
    QString &updateChecksum() { return p.m_updateChecksum; }
    int &dateStatus() { return p.m_indicDateTime; }
    QString &updateVersion() { return p.m_updateVersion; }
    int &uploadStatus() { return p.m_statusFichierEnvoye; }
    int &downloadStatus() { return p.m_statusFichierTelecharge; }
    int &period() { return p.m_periodeStatus; }
    int &request() { return p.INDIC_COMMAND; }
    QString &serial() { return p.m_serial; }
    QString &ip() { return p.m_ipAddress; }
    qreal &pixelRatio() { return p.m_pixelRatio; }
    int &width() { return p.m_largeurPage; }
    int &height() { return p.m_hauteurPage; }
    int &speed() { return p.m_vitesseFichier; }
    int &fastRestart() { return p.indice_FastRestart; }
    void sendStatus() { p.sendStatus(); }
    API_SENSOR *sensor() { return p.m_sensor; }
    QTimer *oldMediaTimer() { return p.findChild<QTimer *>(QStringLiteral("oldMediaTimer")); }
    void removeOldMedia() { p.removeOldMedia(); }
    Pravix &p;
};

namespace {

QString md5sum(const QString &path)
{
    return QString::fromLatin1(TestSupport::run(QStringLiteral("md5sum"), {path}).out.left(32)).toUpper();
}

QByteArray md5Of(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper();
}

// A plain store file as the server keeps it.
QByteArray store(const QList<std::pair<QByteArray, QByteArray>> &pairs)
{
    QByteArray text;
    for (const auto &[key, value] : pairs)
        text += key + "=\"" + value + "\"\r\n";
    return text + "EMPREINTE=\"" + md5Of(text) + "\"\r\n";
}

// Every file under `root` with its MD5 (md5sum), by relative path.
QMap<QString, QString> tree(const QString &root, const QString &sub)
{
    QMap<QString, QString> files;
    QDirIterator it(root + QLatin1Char('/') + sub, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        files.insert(file.mid(root.size() + 1), md5sum(file));
    }
    return files;
}

struct ContentBox
{
    // `prepare` runs once the settings point at the server, before the
    // engine starts (and sends its start-up requests).
    explicit ContentBox(const std::function<void(ContentBox &)> &prepare = {})
        : server(QStringLiteral("management_server.py"), {QStringLiteral("0"), files.path()})
    {
        QVERIFY(server.port() != 0);
        GlobalSettings::reset();
        GlobalSettings::systemBoard = QStringLiteral("debian");
        GlobalSettings::MARQUE = QStringLiteral("BRANDX");
        GlobalSettings::MODEL = QStringLiteral("MODELX");
        GlobalSettings::NOMDEDOMAINE = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
        QVERIFY(writeParamsCrypt(QStringList{QStringLiteral("ACCOUNT"), QStringLiteral("NUMEROSERIE")},
                                 QStringList{QStringLiteral("ACC"), QStringLiteral("123456")},
                                 QStringLiteral("DATA/BOX.tarvo")));
        for (const char *folder : {"ZELMAR/DATA", "ZELMAR/IMAGE", "ZELMAR/VIDEO", "ZELMAR/TEXT", "PRAVIX/DOWNLOAD/DATA"})
            QVERIFY(QDir().mkpath(root.file(QLatin1String(folder))));
        if (prepare)
            prepare(*this);
        start();
    }
    // The engine as the program makes it at its start; a second call is the
    // start of a box that ran before, on the same data tree.
    void start()
    {
        probe.reset();
        engine.reset();
        engine = std::make_unique<Pravix>();
        probe = std::make_unique<SyncProbe>(*engine);
        probe->stopTimers();
        probe->identity();
        probe->stopTimers();
    }
    QString serverFile(const QString &relative) const { return files.filePath(QStringLiteral("kelvo/") + relative); }
    void put(const QString &relative, const QByteArray &bytes)
    {
        QVERIFY(QDir().mkpath(QFileInfo(serverFile(relative)).absolutePath()));
        QVERIFY(TestSupport::writeFile(serverFile(relative), bytes));
    }
    // The box's player file naming `media` (name -> bytes) on the server.
    void publish(const QString &folder, const QMap<QString, QByteArray> &media,
                 const QMap<QString, QByteArray> &checksums = {})
    {
        QByteArray names, sums;
        for (auto it = media.cbegin(); it != media.cend(); ++it) {
            if (it.value().isNull())
                continue;
            put(QStringLiteral("vx_ACC/") + it.key(), it.value());
            names += (names.isEmpty() ? "" : "|") + it.key().toUtf8();
            sums += (sums.isEmpty() ? "" : "|") + checksums.value(it.key(), md5Of(it.value()));
        }
        put(folder + QStringLiteral("/PLAYER.tarvo"),
            store({{"SLIDENAMEIMAGE", names}, {"SLIDENAMEIMAGECHK", sums}, {"SLIDENAMEVIDEO", ""},
                   {"SLIDENAMEVIDEOCHK", ""}}));
    }
    // The player has reloaded its lists: the media the installation dropped
    // go once the grace for the players has passed (run here at once).
    void playerReloaded()
    {
        engine->slotPlayerReloaded();
        QVERIFY(probe->oldMediaTimer()->isActive());
        probe->stopTimers();
        probe->removeOldMedia();
    }
    void fault(const QByteArray &lines) { QVERIFY(TestSupport::writeFile(files.filePath(QStringLiteral(".faults")), lines)); }
    // Runs one check from the hub's start to its end (state 90 or 300).
    int check(int limitMs = 60000)
    {
        probe->startCheck();
        return runToEnd(limitMs);
    }
    // Steps the check under way to its end (90 or 300); -1 when it has not
    // ended within `limitMs`.
    int runToEnd(int limitMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < limitMs) {
            engine->GuideUpdate();
            probe->stopTimers();
            const int s = probe->state();
            if (s == 90 || s == 300)
                return s;
            QTest::qWait(probe->state() == 22 ? 1 : 5);
        }
        return -1;
    }
    // The hub's next check, run as the box runs it: the idle hub ticks until
    // a check is due (or asked for), then the check runs to its end.
    struct Run
    {
        int entry = -1;   // the check's first state: 600 set, 10 player files, 535 reboot
        int end = -1;     // 90 or 300
        int hubTicks = 0; // ticks spent in the idle hub before it
    };
    Run periodicCheck(int limitMs = 60000)
    {
        static const QList<int> idle{90, 91, 100, 101, 300};
        Run run;
        if (!idle.contains(probe->state()))
            probe->state() = 90;
        for (int i = 0; i < 1000 && run.entry < 0; ++i) {
            run.hubTicks += probe->state() == 91;
            engine->GuideUpdate();
            probe->stopTimers();
            if (!idle.contains(probe->state()))
                run.entry = probe->state();
        }
        if (run.entry >= 0)
            run.end = runToEnd(limitMs);
        return run;
    }
    // The hub on the test's clock, one second a tick in the idle hub (the
    // ticks on the way back to it take no time); a check that starts runs to
    // its end with the clock held. `afterS`: the seconds before the check
    // started, -1 when none did within `limitS`.
    struct Timed
    {
        int afterS = -1;
        int end = -1;
    };
    Timed nextCheckOnClock(int limitS)
    {
        static const QList<int> idle{90, 91, 100, 101, 300};
        if (!idle.contains(probe->state()))
            probe->state() = 90;
        const QDateTime from = TestClock::now();
        while (from.msecsTo(TestClock::now()) <= limitS * 1000LL) {
            const bool hub = probe->state() == 91;
            engine->GuideUpdate();
            probe->stopTimers();
            if (!idle.contains(probe->state()))
                return {int(from.msecsTo(TestClock::now()) / 1000), runToEnd()};
            if (hub)
                TestClock::advanceMs(1000);
        }
        return {};
    }
    // Every file of "ZELMAR/" with its md5sum but the two made on the box
    // (the merged player file and the copy of the set file).
    QMap<QString, QString> installedSet() const
    {
        auto files = tree(root.file(QStringLiteral("ZELMAR")), QString());
        files.remove(QStringLiteral("DATA/PLAYER.tarvo"));
        files.remove(QStringLiteral("DATA/PLAYLIST.tarvo"));
        return files;
    }
    QMap<QString, QString> installed(const QString &sub = QStringLiteral("IMAGE")) const
    {
        return tree(root.file(QStringLiteral("ZELMAR")), sub);
    }
    int requests(const QString &path)
    {
        int n = 0;
        for (const QJsonObject &record : server.records())
            n += record.value(QStringLiteral("path")).toString() == path;
        return n;
    }

    TestSupport::DataRoot root;
    QTemporaryDir files;
    StandIns standIns;
    PythonServer server;
    std::unique_ptr<Pravix> engine;
    std::unique_ptr<SyncProbe> probe;
};

QMap<QString, QString> expected(const QMap<QString, QByteArray> &media)
{
    QMap<QString, QString> sums;
    for (auto it = media.cbegin(); it != media.cend(); ++it)
        if (!it.value().isNull())
            sums.insert(it.key(), QString::fromLatin1(md5Of(it.value())));
    return sums;
}

// An account's content on the server: the box's own player file and one per
// playlist, each naming its pictures (with their checksums) and keys of its
// own; and what "ZELMAR/" holds once a set of it is installed.
struct Account
{
    explicit Account(ContentBox &content) : box(content) {}

    void publish()
    {
        box.put(QStringLiteral("vx_ACC/123456/PLAYLIST.tarvo"), store({{"PLAYLIST", setValue}}));
        for (auto folder = pictures.cbegin(); folder != pictures.cend(); ++folder) {
            QByteArray names, sums;
            for (auto it = folder.value().cbegin(); it != folder.value().cend(); ++it) {
                box.put(QStringLiteral("vx_ACC/") + it.key(), it.value());
                names += (names.isEmpty() ? "" : "|") + it.key().toUtf8();
                sums += (sums.isEmpty() ? "" : "|") + md5Of(it.value());
            }
            QList<std::pair<QByteArray, QByteArray>> pairs{{"SLIDENAMEIMAGE", names}, {"SLIDENAMEIMAGECHK", sums}};
            pairs += keys.value(folder.key());
            box.put(QStringLiteral("vx_ACC/") + folder.key() + QStringLiteral("/PLAYER.tarvo"), store(pairs));
        }
    }
    // The served files, by md5sum, that the box holds with these playlists
    // in force.
    QMap<QString, QString> fullSet(const QStringList &playlists) const
    {
        QMap<QString, QString> want;
        for (const QString &folder : QStringList{QStringLiteral("123456")} + playlists) {
            const QString player = QStringLiteral("vx_ACC/") + folder + QStringLiteral("/PLAYER.tarvo");
            want.insert(QStringLiteral("DATA/") + folder + QStringLiteral("/PLAYER.tarvo"), md5sum(box.serverFile(player)));
            for (const QString &picture : pictures.value(folder).keys())
                want.insert(picture, md5sum(box.serverFile(QStringLiteral("vx_ACC/") + picture)));
        }
        return want;
    }
    int failedSetFetches() const
    {
        int n = 0;
        for (const QJsonObject &record : box.server.records())
            n += record.value(QStringLiteral("path")).toString() == QLatin1String("/kelvo/vx_ACC/123456/PLAYLIST.tarvo")
                && record.value(QStringLiteral("status")).toInt() != 200;
        return n;
    }

    ContentBox &box;
    QByteArray setValue;
    QMap<QString, QMap<QString, QByteArray>> pictures; // folder -> "IMAGE/name" -> bytes
    QMap<QString, QList<std::pair<QByteArray, QByteArray>>> keys;
};

// The account of the playlist tests: the box's own pictures and two
// playlists, one with a name that needs encoding.
void twoPlaylists(Account &account)
{
    account.setValue = "Hall||Lobby é|";
    account.pictures[QStringLiteral("123456")] = {{"IMAGE/own.png", "own"}};
    account.pictures[QStringLiteral("Hall")] = {{"IMAGE/h.png", "hall"}};
    account.pictures[QStringLiteral("Lobby é")] = {{"IMAGE/l.png", "lobby"}};
    account.keys[QStringLiteral("123456")] = {{"DATEDEBUT1", "x1"}, {"DATEDEBUT", "x"}};
    account.keys[QStringLiteral("Hall")] = {{"DATEDEBUT", "h"}};
    account.keys[QStringLiteral("Lobby é")] = {{"UNKNOWN", "u"}};
    account.publish();
}

} // namespace

class TestPravixContent : public QObject
{
    Q_OBJECT

private slots:
    void dateAnswers_data();
    void dateAnswers();
    void dateAtStart_data();
    void dateAtStart();
    void outsideNames_data();
    void outsideNames();
    void oneNameRule_data();
    void oneNameRule();
    void singleModeInstallsAndStaysInStep();
    void droppedMediaStayUntilThePlayerReloads();
    void corruptFileKeepsOlderCopy();
    void largeFileChecksumOffGuiThread_data();
    void largeFileChecksumOffGuiThread();
    void keptDownloadsCheckedOneTickEach();
    void playlistsKeptAcrossChecks();
    void crTwinAcrossPlaylists();
    void downloadAreaEmptiedAtEveryCheck();
    void unchangedCheckReportsUpToDate();
    void threePeriodicChecks();
    void statusSentWhenFetchStarts();
    void failedCheckTriedAgain_data();
    void failedCheckTriedAgain();
    void retryWaitDoublesAndYieldsToRequests();
    void refusedSetIsNotInstalled();
    void unsafeNameRefusedAlone_data();
    void unsafeNameRefusedAlone();
    void silentChecksumSkips();
    void recoveryAfterKill();
    void uploadNames_data();
    void uploadNames();
    void remoteCycleAndRecord();
    void backupRestore();
    void checksumAnswers_data();
    void checksumAnswers();
    void serverCommands();
    void updateEntries_data();
    void updateEntries();
    void systemUpdateFromServer_data();
    void systemUpdateFromServer();
    void updateArchive_data();
    void updateArchive();
    void installerUpdate_data();
    void installerUpdate();
    void previewPicturesUnchecked();
    void openFilesRestartOnPiOnly();
};

void TestPravixContent::dateAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QDateTime>("box");
    QTest::addColumn<int>("expect"); // -1 refused, 0 kept, 1 set
    const QDateTime noon(QDate(2026, 3, 4), QTime(12, 0));
    QTest::newRow("4 min later") << QByteArray("\"2026-03-04 12:04:00\"") << noon << 0;
    QTest::newRow("4 min earlier") << QByteArray("\"2026-03-04 11:56:00\"") << noon << 0;
    QTest::newRow("6 min later") << QByteArray("\"2026-03-04 12:06:00\"") << noon << 1;
    QTest::newRow("6 min earlier") << QByteArray("\"2026-03-04 11:54:00\"") << noon << 1;
    QTest::newRow("other day") << QByteArray("\"2026-03-05 12:00:00\"") << noon << 1;
    QTest::newRow("wrap before midnight")
        << QByteArray("\"2026-03-04 23:58:00\"") << QDateTime(QDate(2026, 3, 4), QTime(23, 57)) << 1;
    QTest::newRow("wrap after midnight")
        << QByteArray("\"2026-03-04 00:01:00\"") << QDateTime(QDate(2026, 3, 4), QTime(0, 2)) << 1;
    QTest::newRow("unquoted") << QByteArray("2026-03-04 12:00:00") << noon << -1;
    QTest::newRow("injected") << QByteArray("\"2026-03-04;reboot 12:00:00\"") << noon << -1;
    QTest::newRow("injected tail") << QByteArray("\"2026-03-04 12:00:00\";reboot") << noon << -1;
    QTest::newRow("no date") << QByteArray("\"2026-02-30 12:00:00\"") << noon << -1;
    QTest::newRow("empty") << QByteArray() << noon << -1;
}

void TestPravixContent::dateAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(QDateTime, box);
    QFETCH(int, expect);
    const QDateTime server = Pravix::dateTimeFromAnswer(answer);
    QCOMPARE(server.isValid(), expect >= 0);
    if (expect >= 0)
        QCOMPARE(Pravix::clockNeedsSetting(server, box), expect == 1);
}

void TestPravixContent::dateAtStart_data()
{
    QTest::addColumn<QByteArray>("answer"); // null: the server answers 404
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("clock"); // what reaches sudo; empty: the clock is left alone
    const QString noon = QStringLiteral("2026-03-04 12:00:00");
    const QStringList none;
    QTest::newRow("4 min off") << QByteArray("\"2026-03-04 12:04:00\"") << noon << none;
    QTest::newRow("6 min off") << QByteArray("\"2026-03-04 11:54:00\"")
                               << noon << QStringList{"date -s 2026/03/04", "date -s 11:54:00"};
    QTest::newRow("other day") << QByteArray("\"2026-03-05 12:00:00\"")
                               << noon << QStringList{"date -s 2026/03/05", "date -s 12:00:00"};
    QTest::newRow("wrap before midnight") << QByteArray("\"2026-03-04 23:58:00\"") << "2026-03-04 23:57:00"
                                          << QStringList{"date -s 2026/03/04", "date -s 23:58:00"};
    QTest::newRow("wrap after midnight") << QByteArray("\"2026-03-04 00:01:00\"") << "2026-03-04 00:02:00"
                                         << QStringList{"date -s 2026/03/04", "date -s 00:01:00"};
    QTest::newRow("malformed") << QByteArray("\"2026-3-4 11:00\"") << noon << none;
    QTest::newRow("no such day") << QByteArray("\"2026-02-30 11:00:00\"") << noon << none;
    QTest::newRow("injected") << QByteArray("\"2026-03-04;touch /tmp/x 10:00:00\"") << noon << none;
    QTest::newRow("injected tail") << QByteArray("\"2026-03-04 10:00:00\";reboot") << noon << none;
    QTest::newRow("CR LF") << QByteArray("\"2026-03-04\r\n10:00:00\"") << noon << none;
    QTest::newRow("none") << QByteArray() << noon << none;
}

// The engine asks for the server's date once as it starts; the clock is set
// (through sudo) only from a date and time that parsed, written anew.
void TestPravixContent::dateAtStart()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, box);
    QFETCH(QStringList, clock);
    Pravix::setClock([at = QDateTime::fromString(box, QStringLiteral("yyyy-MM-dd hh:mm:ss"))] { return at; });
    const auto restore = qScopeGuard([] { Pravix::setClock({}); });
    MessageLog log;
    ContentBox content([&](ContentBox &b) {
        GlobalSettings::NOMDEDOMAINEDATETIME = GlobalSettings::NOMDEDOMAINE;
        if (answer.isNull())
            b.fault("/kelvo/getDateTimeJson.php=status:404\n");
        else
            QVERIFY(TestSupport::writeFile(b.files.filePath(QStringLiteral(".date")), answer));
    });
    GlobalSettings::systemBoard = QStringLiteral("ubuntu");
    QVERIFY(QTest::qWaitFor([&] { return content.requests(QStringLiteral("/kelvo/getDateTimeJson.php")) == 1; }, 10000));
    const bool parsed = !answer.isNull() && Pravix::dateTimeFromAnswer(answer).isValid();
    // The answer is handled in one go, the clock command started in it.
    QTRY_VERIFY_WITH_TIMEOUT(MessageLog::count(QStringLiteral("requestDateTime")) > 0, 10000);
    QCOMPARE(content.probe->dateStatus(), parsed ? 2 : 0);
    if (!clock.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(content.standIns.calls(QStringLiteral("sudo")).size(), clock.size(), 120000);
    else
        QTest::qWait(300); // quiet window: the answer is handled and no clock command is to start
    QStringList seen;
    for (const QStringList &call : content.standIns.calls(QStringLiteral("sudo")))
        seen << call.mid(1).join(QLatin1Char(' '));
    QCOMPARE(seen, clock);
    // Only one request per start.
    QCOMPARE(content.requests(QStringLiteral("/kelvo/getDateTimeJson.php")), 1);
}

void TestPravixContent::outsideNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("media");
    QTest::addColumn<bool>("playlist");
    QTest::newRow("image") << "IMAGE/a b#?%+é.png" << true << false;
    QTest::newRow("data") << "DATA/logo.png" << true << false;
    QTest::newRow("plain") << "Hall 2" << false << true;
    QTest::newRow("parent") << "VIDEO/../../x" << false << false;
    QTest::newRow("dots") << ".." << false << false;
    QTest::newRow("nested") << "IMAGE/a/b.png" << false << false;
    QTest::newRow("absolute") << "/etc/passwd" << false << false;
    QTest::newRow("backslash") << "IMAGE/a\\b" << false << false;
    QTest::newRow("crlf") << "IMAGE/a\r\nb" << false << false;
    QTest::newRow("quote") << "IMAGE/say \"cheese\".png" << true << false;
    QTest::newRow("apostrophe") << "IMAGE/Carte d'été.jpg" << true << false;
    QTest::newRow("apostrophe playlist") << "Hall d'entrée" << false << true;
    QTest::newRow("other folder") << "ETC/x" << false << false;
}

void TestPravixContent::outsideNames()
{
    QFETCH(QString, name);
    QFETCH(bool, media);
    QFETCH(bool, playlist);
    QCOMPARE(Pravix::isMediaName(name), media);
    QCOMPARE(Pravix::isPlaylistName(name), playlist);
}

// One rule for a file name of the content set, the same for the installer
// (what it fetches and stores) and the player (the file: URL the page
// loads): a path part "." or ".." is refused as sent and once decoded,
// ".." inside a name is an ordinary name. An accepted name reaches the file
// system as the very bytes the installer stored.
void TestPravixContent::oneNameRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    const QString longest(255, QLatin1Char('n'));
    QTest::newRow("plain") << "a.jpg" << true;
    QTest::newRow("two dots inside") << "a..b.jpg" << true;
    QTest::newRow("two dots first") << "..a.jpg" << true;
    QTest::newRow("parent") << ".." << false;
    QTest::newRow("current") << "." << false;
    QTest::newRow("parent then name") << "../x.jpg" << false;
    QTest::newRow("parent inside") << "a/../b.jpg" << false;
    QTest::newRow("encoded parent, folder") << "%2e%2e/x.jpg" << false;
    QTest::newRow("encoded parent") << "%2e%2e" << false;
    QTest::newRow("parent, encoded separator") << "..%2f..%2fx.jpg" << false;
    QTest::newRow("parent twice encoded") << "%252e%252e%252fx.jpg" << false;
    QTest::newRow("encoded separator") << "a%2fb.jpg" << true;
    QTest::newRow("escape of a letter") << "%41.jpg" << true;
    QTest::newRow("dots at the end") << "x.." << false; // a parent where trailing dots are dropped
    QTest::newRow("absolute") << "/etc/passwd" << false;
    QTest::newRow("folder") << "a/b.jpg" << false;
    QTest::newRow("backslash") << "a\\b.jpg" << false;
    QTest::newRow("CR") << "a\rb.jpg" << false;
    QTest::newRow("LF") << "a\nb.jpg" << false;
    QTest::newRow("NUL") << QString::fromUtf8("a\0b.jpg", 7) << false;
    QTest::newRow("tab") << "a\tb.jpg" << false;
    QTest::newRow("quotes") << "say \"cheese\" 'now'.jpg" << true;
    QTest::newRow("accents") << QString::fromUtf8("Carte d'été.jpg") << true;
    QTest::newRow("hash, percent, spaces") << "#1 100% sure.jpg" << true;
    QTest::newRow("255 bytes") << longest << true;
    QTest::newRow("256 bytes") << longest + QLatin1Char('n') << false;
    QTest::newRow("256 bytes of accents") << QString(128, QChar(0xe9)) << false;
    QTest::newRow("empty") << "" << false;
}

void TestPravixContent::oneNameRule()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    const QString media = QStringLiteral("IMAGE/") + name;
    QCOMPARE(Pravix::isMediaName(media), accepted);
    QCOMPARE(Pravix::isPlaylistName(name), accepted);
    const QString player = QStringLiteral("/data/ZELMAR");
    MessageLog log;
    const QString url = ContentName::fileUrl(player, media);
    QCOMPARE(!url.isEmpty(), accepted);
    // The player refuses a name with the installer's one line, naming it
    // as sent.
    QCOMPARE(log.all(), accepted ? QStringList()
                                 : QStringList{QStringLiteral("Media name refused: ") + ContentName::forLog(media)});
    if (accepted) {
        // The page loads the URL; it decodes to the file the installer wrote.
        QCOMPARE(QUrl(url).toLocalFile(), player + QLatin1Char('/') + media);
        // The installer's request names the file by the same bytes.
        const QUrl request(QStringLiteral("http://127.0.0.1/kelvo/vx_ACC/IMAGE/")
                           + QString::fromLatin1(QUrl::toPercentEncoding(name)));
        QCOMPARE(Worker::downloadFileName(request), name);
    }
}

void TestPravixContent::singleModeInstallsAndStaysInStep()
{
    ContentBox box;
    QMap<QString, QByteArray> media{{"IMAGE/a.png", "aaaa"}, {"IMAGE/b c#?%+é.png", "bbbb"}, {"IMAGE/gone.png", "gggg"}};
    box.publish(QStringLiteral("vx_ACC/123456"), media);
    QSignalSpy status(box.engine.get(), &Pravix::signalStatus);

    QCOMPARE(box.check(), 300);
    QCOMPARE(box.installed(), expected(media));
    QCOMPARE(box.probe->boxState(), 2);
    QCOMPARE(md5sum(box.root.file(QStringLiteral("ZELMAR/DATA/PLAYER.tarvo"))),
             md5sum(box.serverFile(QStringLiteral("vx_ACC/123456/PLAYER.tarvo"))));

    // Unchanged: nothing fetched, nothing touched.
    const int before = box.requests(QStringLiteral("/kelvo/vx_ACC/IMAGE/a.png"));
    QCOMPARE(box.check(), 90);
    QCOMPARE(box.requests(QStringLiteral("/kelvo/vx_ACC/IMAGE/a.png")), before);
    QCOMPARE(box.probe->boxState(), 2);

    // Changed, added, removed.
    media[QStringLiteral("IMAGE/a.png")] = "AAAA2";
    media[QStringLiteral("IMAGE/new.png")] = "nnnn";
    media[QStringLiteral("IMAGE/gone.png")] = QByteArray();
    box.publish(QStringLiteral("vx_ACC/123456"), media);
    QCOMPARE(box.check(), 300);
    // The old lists play on until the player reloads: the dropped picture
    // stays until then.
    QMap<QString, QString> withDropped = expected(media);
    withDropped.insert(QStringLiteral("IMAGE/gone.png"), QString::fromLatin1(md5Of("gggg")));
    QCOMPARE(box.installed(), withDropped);
    box.playerReloaded();
    QCOMPARE(box.installed(), expected(media));
    QVERIFY(!QFileInfo::exists(box.root.file(QStringLiteral("ZELMAR.new"))));
    QVERIFY(!QFileInfo::exists(box.root.file(QStringLiteral("ZELMAR/.staged"))));
    // The unchanged file was not fetched again.
    QCOMPARE(box.requests(QStringLiteral("/kelvo/vx_ACC/IMAGE/b c#?%+é.png")), 1);
}

// A dropped file stays in the player folder while the old lists may still
// show it; it goes a little after the player reloads. A check that starts
// before that lists it anew: a set that names it again keeps it, and the
// removal the last installation left is dropped.
void TestPravixContent::droppedMediaStayUntilThePlayerReloads()
{
    ContentBox box;
    QMap<QString, QByteArray> media{{"IMAGE/a.png", "aaaa"}, {"IMAGE/b.png", "bbbb"}};
    box.publish(QStringLiteral("vx_ACC/123456"), media);
    QCOMPARE(box.check(), 300);
    // A reload with nothing dropped removes nothing.
    box.engine->slotPlayerReloaded();
    QVERIFY(!box.probe->oldMediaTimer()->isActive());

    const QMap<QString, QString> both = expected(media);
    media[QStringLiteral("IMAGE/a.png")] = QByteArray();
    media[QStringLiteral("IMAGE/c.png")] = "cccc";
    box.publish(QStringLiteral("vx_ACC/123456"), media);
    QCOMPARE(box.check(), 300);
    QCOMPARE(box.installed().keys(), (QStringList{"IMAGE/a.png", "IMAGE/b.png", "IMAGE/c.png"}));
    QCOMPARE(box.installed().value(QStringLiteral("IMAGE/a.png")), both.value(QStringLiteral("IMAGE/a.png")));

    // Named again before the player reloaded: kept, not fetched again.
    media[QStringLiteral("IMAGE/a.png")] = "aaaa";
    box.publish(QStringLiteral("vx_ACC/123456"), media);
    QCOMPARE(box.check(), 300);
    box.engine->slotPlayerReloaded();
    QVERIFY(!box.probe->oldMediaTimer()->isActive());
    QCOMPARE(box.installed(), expected(media));
    QCOMPARE(box.requests(QStringLiteral("/kelvo/vx_ACC/IMAGE/a.png")), 1);

    // Dropped, then the player reloads twice: removed once, nothing else.
    media[QStringLiteral("IMAGE/b.png")] = QByteArray();
    box.publish(QStringLiteral("vx_ACC/123456"), media);
    QCOMPARE(box.check(), 300);
    box.playerReloaded();
    box.engine->slotPlayerReloaded();
    QVERIFY(!box.probe->oldMediaTimer()->isActive());
    QCOMPARE(box.installed(), expected(media));
}

// Files a cut-short check left verified in the download area are taken
// from there, each in one tick of the machine: on the box's one-second tick
// a set of thousands of files must not take hours before it is installed.
// A kept file that differs from the set is fetched again.
void TestPravixContent::keptDownloadsCheckedOneTickEach()
{
    ContentBox box;
    constexpr int kKept = 60;
    QMap<QString, QByteArray> media;
    for (int i = 0; i < kKept + 1; ++i)
        media.insert(QStringLiteral("IMAGE/k%1.png").arg(i), "kept " + QByteArray::number(i));
    box.publish(QStringLiteral("vx_ACC/123456"), media);
    for (auto it = media.cbegin(); it != media.cend(); ++it) {
        const QByteArray bytes = it.key() == QLatin1String("IMAGE/k7.png") ? QByteArray("stale") : it.value();
        const QString path = box.root.file(QStringLiteral("PRAVIX/DOWNLOAD/") + it.key());
        if (it.key() != QLatin1String("IMAGE/k0.png")) // one file of the set is not there
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()) && TestSupport::writeFile(path, bytes));
    }

    box.probe->startCheck();
    int fileTicks = 0; // ticks spent fetching or checking the media
    int end = -1;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 120000) {
        const int state = box.probe->state();
        fileTicks += state >= 32 && state <= 34;
        box.engine->GuideUpdate();
        box.probe->stopTimers();
        const int s = box.probe->state();
        if (s == 90 || s == 300) {
            end = s;
            break;
        }
        // Time enough for a small file's MD5 on its thread: each kept file
        // could be judged at the tick after its check started.
        QTest::qWait(s == 33 ? 100 : 20);
    }
    QCOMPARE(end, 300);
    QCOMPARE(box.installed(), expected(media));
    QCOMPARE(box.requests(QStringLiteral("/kelvo/vx_ACC/IMAGE/k0.png")), 1);
    QCOMPARE(box.requests(QStringLiteral("/kelvo/vx_ACC/IMAGE/k7.png")), 1);
    QCOMPARE(box.requests(QStringLiteral("/kelvo/vx_ACC/IMAGE/k8.png")), 0);
    // Two fetched files take a few ticks each; a kept one one tick, two
    // where the machine was slow to hash it (four and more before).
    std::printf("%d media, %d kept: %d ticks fetching and checking\n", kKept + 1, kKept - 1, fileTicks);
    QVERIFY2(fileTicks <= 2 * kKept, qPrintable(QString::number(fileTicks)));
}

void TestPravixContent::largeFileChecksumOffGuiThread_data()
{
    QTest::addColumn<bool>("kept"); // left verified by an earlier check
    QTest::addColumn<qint64>("size");
    QTest::newRow("600 MB kept from an earlier check") << true << 600LL * 1024 * 1024;
    QTest::newRow("600 MB downloaded") << false << 600LL * 1024 * 1024;
}

// A big media file is fetched and checked without stalling the GUI thread:
// a timer of its own keeps ticking through the states that fetch and check
// it, whether the file is downloaded or kept.
void TestPravixContent::largeFileChecksumOffGuiThread()
{
    QFETCH(bool, kept);
    QFETCH(qint64, size);
    ContentBox box;
    const QString entry = QStringLiteral("IMAGE/big.png");
    // Sparse files: cheap to make, as long to hash as any.
    const auto makeBig = [size](const QString &path) {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(TestSupport::writeFile(path, "x"));
        QVERIFY(QFile::resize(path, size));
    };
    QTemporaryDir work;
    makeBig(work.filePath(QStringLiteral("big")));
    const QByteArray sum = md5sum(work.filePath(QStringLiteral("big"))).toLatin1();
    box.publish(QStringLiteral("vx_ACC/123456"), {{entry, "x"}}, {{entry, sum}});
    makeBig(box.serverFile(QStringLiteral("vx_ACC/") + entry));
    if (kept)
        makeBig(box.root.file(QStringLiteral("PRAVIX/DOWNLOAD/") + entry));

    // The GUI thread's own probe: the longest gap between its ticks while
    // the machine is in a state that fetches or checks the file, and, for
    // the machine's own noise, while the engine idles.
    qint64 longestGap = 0;
    int longestGapState = -1;
    qint64 idleGap = 0;
    bool idle = true;
    QElapsedTimer gap;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const int state = box.probe->state();
        const qint64 since = gap.restart();
        if (idle)
            idleGap = std::max(idleGap, since);
        else if (state >= 32 && state <= 34 && since > longestGap) {
            longestGap = since;
            longestGapState = state;
        }
    });
    gap.start();
    ticker.start(10);
    QTest::qWait(2000);
    idle = false;
    MessageLog log;
    box.probe->startCheck();
    qint64 longest = 0;
    qint64 longestFetching = 0; // in the states that fetch or check the file
    int longestState = -1;
    qint64 longestChecking = 0; // in the states that check a file's MD5
    int end = -1;
    QElapsedTimer clock;
    clock.start();
    // What a step costs the GUI thread: its own CPU time, which the load of
    // the machine cannot stretch (the wall time of a step can).
    const auto threadCpuMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    };
    qint64 longestFetchingCpu = 0;
    while (clock.elapsed() < 180000) {
        QElapsedTimer step;
        step.start();
        const qint64 cpuBefore = threadCpuMs();
        const int state = box.probe->state();
        box.engine->GuideUpdate();
        if (state >= 32 && state <= 34)
            longestFetchingCpu = std::max(longestFetchingCpu, threadCpuMs() - cpuBefore);
        if (step.elapsed() > longest) {
            longest = step.elapsed();
            longestState = state;
        }
        if (state == 32 || state == 34)
            longestChecking = std::max(longestChecking, step.elapsed());
        if (state >= 32 && state <= 34)
            longestFetching = std::max(longestFetching, step.elapsed());
        box.probe->stopTimers();
        const int s = box.probe->state();
        if (s == 90 || s == 300) {
            end = s;
            break;
        }
        // The download state gives up after 300 ticks (five minutes on the
        // box's one-second tick): paced at 100 ms there, a loaded machine's
        // slow write is not taken for a stalled download.
        QTest::qWait(s == 33 ? 100 : 5);
    }
    ticker.stop();
    std::printf("%lld MB %s: check ended in %lld ms, longest step %lld ms (state %d), longest MD5 step %lld ms, "
                "longest fetch or check step %lld ms; GUI probe: longest gap while fetched and checked %lld ms "
                "(state %d), %lld ms idle\n",
                size >> 20, kept ? "kept" : "downloaded", clock.elapsed(), longest, longestState, longestChecking,
                longestFetching, longestGap, longestGapState, idleGap);
    QCOMPARE(end, 300);
    if (box.installed().value(entry) != QString::fromLatin1(sum))
        std::printf("what the engine said of the file:\n%s\n",
                    qPrintable(MessageLog::all().filter(QStringLiteral("big.png")).join(QLatin1Char('\n')).right(4000)));
    QCOMPARE(box.installed().value(entry), QString::fromLatin1(sum));
    // A download whose answer header the loopback server was too slow to
    // send (a loaded machine's server opening 600 MB) is dropped and
    // fetched again: that is the only second request.
    const int dropped = MessageLog::count(QStringLiteral("download answer header not complete after"));
    QCOMPARE(box.requests(QStringLiteral("/kelvo/vx_ACC/") + entry), kept ? 0 : 1 + dropped);
    // No step that fetches or checks the file holds the GUI thread, the
    // heartbeat written meanwhile included: judged on the thread's CPU time
    // (hashing the file there costs seconds of it). The wall times and the
    // probe's gaps are printed: on a loaded machine they are the
    // scheduler's as much as ours.
    std::printf("longest fetch or check step: %lld ms of the GUI thread's CPU\n", longestFetchingCpu);
    QVERIFY2(longestFetchingCpu < 100, qPrintable(QString::number(longestFetchingCpu)));
}

void TestPravixContent::corruptFileKeepsOlderCopy()
{
    ContentBox box;
    QMap<QString, QByteArray> media{{"IMAGE/a.png", "old a"}, {"IMAGE/b.png", "old b"}};
    box.publish(QStringLiteral("vx_ACC/123456"), media);
    QCOMPARE(box.check(), 300);

    media[QStringLiteral("IMAGE/a.png")] = QByteArray(4096, 'n');
    media[QStringLiteral("IMAGE/b.png")] = "new b";
    media[QStringLiteral("IMAGE/c.png")] = "new c";
    box.publish(QStringLiteral("vx_ACC/123456"), media);
    box.fault("/kelvo/vx_ACC/IMAGE/a.png=corrupt:8\n");
    MessageLog log;
    QCOMPARE(box.check(), 300);

    const QString path = QStringLiteral("/kelvo/vx_ACC/IMAGE/a.png");
    int requests = 0;
    for (const QJsonObject &record : box.server.records())
        requests += record.value(QStringLiteral("path")).toString() == path
            && record.value(QStringLiteral("status")).toInt() == 200;
    QCOMPARE(requests, 1 + 3);
    auto want = expected(media);
    want[QStringLiteral("IMAGE/a.png")] = QString::fromLatin1(md5Of("old a"));
    QCOMPARE(box.installed(), want);
    QVERIFY(MessageLog::count(QStringLiteral("PB CHK!!!! Fichier=")) >= 3);

    // Repaired: the next check brings it.
    box.fault("/kelvo/vx_ACC/IMAGE/a.png=none\n");
    QCOMPARE(box.check(), 300);
    QCOMPARE(box.installed(), expected(media));
}

// A playlist sends a name with a CR that reads as a name of the box's own
// store once merged: the own picture installs, the CR name alone is refused.
void TestPravixContent::crTwinAcrossPlaylists()
{
    ContentBox box;
    Account account(box);
    twoPlaylists(account);
    account.pictures[QStringLiteral("Hall")] = {{"IMAGE/h.png", "hall"}, {"IMAGE/own\r.png", "twin"}};
    account.publish();
    MessageLog log;
    const ContentBox::Run run = box.periodicCheck();
    QCOMPARE(run.end, 300);
    QMap<QString, QString> want = account.fullSet({"Hall", "Lobby é"});
    QVERIFY(want.remove(QStringLiteral("IMAGE/own\r.png")));
    QCOMPARE(box.installedSet(), want);
    QCOMPARE(MessageLog::count(QStringLiteral("Media name refused:")), 1);
    QVERIFY(MessageLog::all().contains(QStringLiteral("Media name refused: IMAGE/own\\r.png")));
}

// The playlists of a box stay installed from check to check. The first check
// reads the set and merges the playlist files into the player file; the
// next, of the player files only, brings a changed picture with the
// playlists in place; a box started again whose set fetch fails keeps the
// set it has installed; a playlist taken out of the set leaves, with its
// pictures, at the next check that reads the set.
void TestPravixContent::playlistsKeptAcrossChecks()
{
    ContentBox box;
    Account account(box);
    twoPlaylists(account);
    const QStringList both{"Hall", "Lobby é"};
    const QString combined = QStringLiteral("ZELMAR/DATA/PLAYER.tarvo");

    ContentBox::Run run = box.periodicCheck();
    QCOMPARE(run.entry, 600);
    QCOMPARE(run.end, 300);
    QCOMPARE(box.installedSet(), account.fullSet(both));
    QCOMPARE(getParamCrypt(QStringLiteral("PLAYLISTNAME"), combined), QStringLiteral("123456|Hall|Lobby é"));
    QCOMPARE(getParamCrypt(QStringLiteral("SLIDENAMEIMAGE"), combined), QStringLiteral("IMAGE/own.png|IMAGE/h.png|IMAGE/l.png"));
    QCOMPARE(getParamCrypt(QStringLiteral("DATEDEBUT"), combined), QStringLiteral("x|h"));
    QCOMPARE(getParamCrypt(QStringLiteral("DATEDEBUT1"), combined), QStringLiteral("x1"));
    QCOMPARE(getParamCrypt(QStringLiteral("UNKNOWN"), combined), QStringLiteral("NULL"));

    account.pictures[QStringLiteral("Hall")] = {{"IMAGE/h.png", "hall, second"}};
    account.publish();
    run = box.periodicCheck();
    QCOMPARE(run.entry, 10);
    QCOMPARE(run.end, 300);
    QCOMPARE(box.installedSet(), account.fullSet(both));
    QCOMPARE(getParamCrypt(QStringLiteral("PLAYLISTNAME"), combined), QStringLiteral("123456|Hall|Lobby é"));

    // Started again; the set file fails, a picture has changed.
    box.start();
    box.fault("/kelvo/vx_ACC/123456/PLAYLIST.tarvo=status:500\n");
    account.pictures[QStringLiteral("Lobby é")] = {{"IMAGE/l.png", "lobby, second"}};
    account.publish();
    run = box.periodicCheck();
    QCOMPARE(run.entry, 600);
    QCOMPARE(run.end, 300);
    QCOMPARE(account.failedSetFetches(), 1);
    QCOMPARE(box.installedSet(), account.fullSet(both));

    // Lobby leaves the set: the check of the player files does not read it,
    // the next check of the set does.
    box.fault("/kelvo/vx_ACC/123456/PLAYLIST.tarvo=none\n");
    account.setValue = "Hall";
    account.publish();
    run = box.periodicCheck();
    QCOMPARE(run.entry, 10);
    QCOMPARE(box.installedSet(), account.fullSet(both));
    run = box.periodicCheck();
    QCOMPARE(run.entry, 600);
    QCOMPARE(run.end, 300);
    // Lobby's picture stays while the old lists may still show it.
    QCOMPARE(box.installed().keys(), (QStringList{"IMAGE/h.png", "IMAGE/l.png", "IMAGE/own.png"}));
    box.playerReloaded();
    QCOMPARE(box.installedSet(), account.fullSet({"Hall"}));
    QVERIFY(!QFileInfo::exists(box.root.file(QStringLiteral("ZELMAR/DATA/Lobby é"))));
    QCOMPARE(getParamCrypt(QStringLiteral("PLAYLISTNAME"), combined), QStringLiteral("123456|Hall"));
}

// What an interrupted check left in the download area, at any depth and
// under any name (media names carry their version), is gone after the next
// check; a link there is removed, not followed.
void TestPravixContent::downloadAreaEmptiedAtEveryCheck()
{
    QTemporaryDir outside;
    const QString kept = outside.filePath(QStringLiteral("kept.bin"));
    const QStringList leftovers{"IMAGE/123456_0_v2.png", "VIDEO/123456_1_v3.mp4", "DATA/Hall/PLAYER.tarvo",
                                "DATA/Old/deep/x.bin", "junk/a/b/c.bin", "top.bin", ".hidden", "IMAGE/.part"};
    ContentBox box([&](ContentBox &b) {
        for (const QString &name : leftovers) {
            const QString path = b.root.file(QStringLiteral("PRAVIX/DOWNLOAD/") + name);
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QVERIFY(TestSupport::writeFile(path, "left by a killed check"));
        }
        QVERIFY(TestSupport::writeFile(kept, "not ours"));
        QVERIFY(QFile::link(outside.path(), b.root.file(QStringLiteral("PRAVIX/DOWNLOAD/IMAGE/link"))));
    });
    Account account(box);
    twoPlaylists(account);

    for (int round = 0; round < 2; ++round) {
        const ContentBox::Run run = box.periodicCheck();
        QVERIFY(run.end == 90 || run.end == 300);
        for (const QString &name : leftovers)
            QVERIFY2(!QFileInfo::exists(box.root.file(QStringLiteral("PRAVIX/DOWNLOAD/") + name)), qPrintable(name));
        QVERIFY(!QFileInfo(box.root.file(QStringLiteral("PRAVIX/DOWNLOAD/IMAGE/link"))).isSymLink());
        QVERIFY(!QFileInfo::exists(box.root.file(QStringLiteral("PRAVIX/DOWNLOAD/junk/a"))));
    }
    QCOMPARE(TestSupport::readFile(kept), QByteArray("not ours"));
    QCOMPARE(box.installedSet(), account.fullSet({"Hall", "Lobby é"}));
}

// A check that finds nothing new reports the content as up to date (2), on
// a box with playlists as on one without; the check itself reports 0.
void TestPravixContent::unchangedCheckReportsUpToDate()
{
    ContentBox box;
    Account account(box);
    twoPlaylists(account);
    ContentBox::Run run = box.periodicCheck();
    QCOMPARE(run.end, 300);
    for (int round = 0; round < 2; ++round) {
        MessageLog log;
        run = box.periodicCheck();
        QCOMPARE(run.end, 90);
        QVERIFY(MessageLog::count(QStringLiteral("FILE PLAYER.tarvo IDENTIQUE")) > 0);
        QCOMPARE(box.probe->boxState(), 2);
    }
}

// Three periodic checks in a row as the hub runs them: at once when asked
// for at the start, then each time the hub has counted past its threshold;
// the set (600), the player files (10), the set again (600) with its fetch
// failing. One picture changes before each; after every check "ZELMAR/"
// holds the whole set. With the 640-pixel mode the next check of the player
// files is a reboot instead.
void TestPravixContent::threePeriodicChecks()
{
    ContentBox box;
    Account account(box);
    twoPlaylists(account);
    const QStringList both{"Hall", "Lobby é"};
    QVERIFY(QDir().mkpath(box.root.file(QStringLiteral("PRAVIX/DOWNLOAD/DATA/OLD"))));
    QVERIFY(TestSupport::writeFile(box.root.file(QStringLiteral("PRAVIX/DOWNLOAD/stale.bin")), "x"));

    ContentBox::Run run = box.periodicCheck();
    QCOMPARE(run.hubTicks, 1);
    QCOMPARE(run.entry, 600);
    QCOMPARE(run.end, 300);
    QCOMPARE(box.probe->threshold(), 150);
    QCOMPARE(box.probe->period(), 250);
    QVERIFY(!QFile::exists(box.root.file(QStringLiteral("PRAVIX/DOWNLOAD/stale.bin"))));
    QVERIFY(!QFileInfo::exists(box.root.file(QStringLiteral("PRAVIX/DOWNLOAD/DATA/OLD"))));
    QCOMPARE(box.installedSet(), account.fullSet(both));

    account.pictures[QStringLiteral("123456")] = {{"IMAGE/own.png", "own, second"}};
    account.publish();
    run = box.periodicCheck();
    QCOMPARE(run.hubTicks, 152); // the counter goes 0..151 and passes 150
    QCOMPARE(run.entry, 10);
    QCOMPARE(run.end, 300);
    QCOMPARE(box.installedSet(), account.fullSet(both));

    box.fault("/kelvo/vx_ACC/123456/PLAYLIST.tarvo=status:500\n");
    account.pictures[QStringLiteral("Hall")] = {{"IMAGE/h.png", "hall, second"}};
    account.publish();
    run = box.periodicCheck();
    QCOMPARE(run.hubTicks, 152);
    QCOMPARE(run.entry, 600);
    QCOMPARE(run.end, 300);
    QCOMPARE(account.failedSetFetches(), 1);
    QCOMPARE(box.installedSet(), account.fullSet(both));

    box.probe->mode640() = true;
    run = box.periodicCheck();
    QCOMPARE(run.entry, 535);
    QCOMPARE(box.installedSet(), account.fullSet(both));
}

// A check that fetches new media tells the server so at once through the
// status record while the channel is down: STATE "1" reaches the server
// before the first picture is asked for.
void TestPravixContent::statusSentWhenFetchStarts()
{
    ContentBox box;
    box.publish(QStringLiteral("vx_ACC/123456"), {{"IMAGE/a.png", "aaaa"}});
    box.probe->uploadStatus() = 0;
    box.probe->startCheck();
    for (int i = 0; i < 3000 && box.probe->state() != 31; ++i) {
        const int before = box.probe->state();
        box.engine->GuideUpdate();
        box.probe->stopTimers();
        QVERIFY2(box.probe->state() != 90 && box.probe->state() != 300, qPrintable(QString::number(before)));
        QTest::qWait(before == 22 ? 1 : 5);
    }
    QCOMPARE(box.probe->state(), 31);

    auto statusUploads = [&box] {
        QList<QJsonObject> parts;
        for (const QJsonObject &record : box.server.records()) {
            for (const QJsonValue &part : record.value(QStringLiteral("parts")).toArray())
                if (part.toObject().value(QStringLiteral("filename")).toString() == QLatin1String("STATUS.tarvo"))
                    parts << part.toObject();
        }
        return parts;
    };
    QTRY_COMPARE_WITH_TIMEOUT(statusUploads().size(), 1, 10000);
    const QString record = box.root.file(QStringLiteral("DATA/LOG/ftp-status.tarvo"));
    QVERIFY(TestSupport::readFile(record).contains("\r\nSTATE=\"1\"\r\n"));
    QCOMPARE(statusUploads().at(0).value(QStringLiteral("sha1")).toString(),
             QString::fromLatin1(TestSupport::run(QStringLiteral("sha1sum"), {record}).out.left(40)));
    QCOMPARE(box.requests(QStringLiteral("/kelvo/vx_ACC/IMAGE/a.png")), 0);

    QCOMPARE(box.runToEnd(), 300);
    QCOMPARE(box.installed(), expected({{"IMAGE/a.png", "aaaa"}}));
}

void TestPravixContent::failedCheckTriedAgain_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::newRow("checksum answers 500") << QByteArray("GET_MD5:vx_ACC/123456/=status:500");
    QTest::newRow("player file answers 500") << QByteArray("/kelvo/vx_ACC/123456/PLAYER.tarvo=status:500");
    QTest::newRow("every request answers 500") << QByteArray("*=every:1");
    QTest::newRow("picture cut") << QByteArray("/kelvo/vx_ACC/IMAGE/b.png=cut:2");
    // A box without a set gets 404 for its set file and goes on; a server
    // error there may hide a published set.
    QTest::newRow("playlist set file answers 500") << QByteArray("/kelvo/vx_ACC/123456/PLAYLIST.tarvo=status:500");
}

// With the server channel up the hub never polls by itself: a check asked
// for that fails is tried again 30 s after it ended, then 60 s after the
// next failure; the try after the fault is gone installs the version, and
// then no check runs until the next request.
void TestPravixContent::failedCheckTriedAgain()
{
    QFETCH(QByteArray, fault);
    TestClock clock(QDateTime::currentDateTime());
    ContentBox box;
    box.publish(QStringLiteral("vx_ACC/123456"), {{"IMAGE/a.png", "aaaa"}});
    QCOMPARE(box.check(), 300);
    box.probe->channelUp() = 1;
    QCOMPARE(box.nextCheckOnClock(5).afterS, -1); // back at the idle hub

    const QMap<QString, QByteArray> second{{"IMAGE/b.png", "bbbb"}};
    box.publish(QStringLiteral("vx_ACC/123456"), second);
    box.fault(fault + '\n');
    box.probe->checkRequest() = true;
    MessageLog log;
    ContentBox::Timed run = box.nextCheckOnClock(0);
    QCOMPARE(run.afterS, 0);
    QVERIFY(run.end == 90 || run.end == 300);
    run = box.nextCheckOnClock(600);
    QCOMPARE(run.afterS, 30);
    QCOMPARE(MessageLog::count(QStringLiteral("Content check failed (1 in a row): tried again in 30 s")), 1);
    QVERIFY(box.installed() != expected(second));

    box.fault(QByteArray(fault).replace(fault.indexOf('=') + 1, fault.size(), "none") + '\n');
    run = box.nextCheckOnClock(600);
    QCOMPARE(run.afterS, 60);
    QCOMPARE(MessageLog::count(QStringLiteral("Content check failed (2 in a row): tried again in 60 s")), 1);
    QCOMPARE(run.end, 300);
    QCOMPARE(box.probe->boxState(), 2);
    box.playerReloaded();
    QCOMPARE(box.installed(), expected(second));

    // Twenty minutes more: nothing asked for, nothing checked.
    const int checksums = box.requests(QStringLiteral("/kelvo/json_Cmd.php"));
    QCOMPARE(box.nextCheckOnClock(1200).afterS, -1);
    QCOMPARE(box.requests(QStringLiteral("/kelvo/json_Cmd.php")), checksums);
    QCOMPARE(MessageLog::count(QStringLiteral("Content check failed")), 2);
}

// The wait doubles at each failure up to the periodic check's interval (150
// s); a request during the wait runs at once, and when it fails too the
// wait stays at its longest; a check that ends well starts the next failure
// at 30 s again.
void TestPravixContent::retryWaitDoublesAndYieldsToRequests()
{
    TestClock clock(QDateTime::currentDateTime());
    ContentBox box;
    box.publish(QStringLiteral("vx_ACC/123456"), {{"IMAGE/a.png", "aaaa"}});
    QCOMPARE(box.check(), 300);
    box.probe->channelUp() = 1;
    QCOMPARE(box.nextCheckOnClock(5).afterS, -1); // back at the idle hub
    box.fault("GET_MD5:vx_ACC/123456/=status:500\n");
    box.probe->checkRequest() = true;
    QCOMPARE(box.nextCheckOnClock(0).afterS, 0);
    QList<int> waits;
    for (int i = 0; i < 4; ++i)
        waits << box.nextCheckOnClock(600).afterS;
    QCOMPARE(waits, (QList<int>{30, 60, 120, 150}));

    // Asked for 10 s into the next wait of 150 s.
    QCOMPARE(box.nextCheckOnClock(10).afterS, -1);
    box.probe->checkRequest() = true;
    QCOMPARE(box.nextCheckOnClock(0).afterS, 0);
    QCOMPARE(box.nextCheckOnClock(600).afterS, 150);

    box.fault("GET_MD5:vx_ACC/123456/=none\n");
    ContentBox::Timed run = box.nextCheckOnClock(600);
    QCOMPARE(run.afterS, 150);
    QCOMPARE(run.end, 90);
    QCOMPARE(box.probe->boxState(), 2);

    box.fault("GET_MD5:vx_ACC/123456/=status:500\n");
    box.probe->checkRequest() = true;
    QCOMPARE(box.nextCheckOnClock(0).afterS, 0);
    QCOMPARE(box.nextCheckOnClock(600).afterS, 30);
}

void TestPravixContent::refusedSetIsNotInstalled()
{
    ContentBox box;
    QMap<QString, QByteArray> media{{"IMAGE/a.png", "aaaa"}};
    box.publish(QStringLiteral("vx_ACC/123456"), media);
    QCOMPARE(box.check(), 300);
    const auto before = box.installed();

    struct Row { QByteArray names, sums; };
    const QList<Row> rows{
        {"IMAGE/a.png|IMAGE/b.png", md5Of("aaaa")},                 // a name without checksum
        {"IMAGE/a.png", "not-a-checksum"},
    };
    for (const Row &row : rows) {
        box.put(QStringLiteral("vx_ACC/123456/PLAYER.tarvo"),
                store({{"SLIDENAMEIMAGE", row.names}, {"SLIDENAMEIMAGECHK", row.sums}, {"X", row.names}}));
        QCOMPARE(box.check(), 90);
        QCOMPARE(box.installed(), before);
        QVERIFY(!QFileInfo::exists(box.root.file(QStringLiteral("x"))));
    }
    // A playlist set with a refused name keeps the previous names.
    box.put(QStringLiteral("vx_ACC/123456/PLAYLIST.tarvo"), store({{"PLAYLIST", "ok|../up"}}));
    box.probe->playlistChecked() = 0;
    QCOMPARE(box.check(), 90);
    QVERIFY(box.probe->downloadNames().isEmpty());
}

// Quotes, apostrophes, accents, spaces, '#' and '%' are names like any
// other; a name that would leave the player folder is refused on its own,
// named in the log, and the rest of the set is installed.
void TestPravixContent::unsafeNameRefusedAlone_data()
{
    QTest::addColumn<QString>("unsafe");
    QTest::addColumn<QString>("logged"); // how the log names it: as sent, controls shown
    QTest::addColumn<bool>("latin1");    // the store is written in Latin-1, not UTF-8
    QTest::addColumn<bool>("last");      // sent after the safe names, not before them
    QTest::newRow("parent") << "VIDEO/../../x" << "VIDEO/../../x" << false << false;
    QTest::newRow("parent at the end") << "IMAGE/.." << "IMAGE/.." << false << false;
    QTest::newRow("absolute") << "/x" << "/x" << false << false;
    QTest::newRow("backslashes") << "IMAGE/..\\..\\x" << "IMAGE/..\\..\\x" << false << false;
    QTest::newRow("encoded parent") << "IMAGE/%2e%2e/x" << "IMAGE/%2e%2e/x" << false << false;
    QTest::newRow("parent, encoded separator") << "IMAGE/..%2f..%2fx" << "IMAGE/..%2f..%2fx" << false << false;
    QTest::newRow("nested") << "IMAGE/sub/x" << "IMAGE/sub/x" << false << false;
    QTest::newRow("no folder") << "x" << "x" << false << false;
    // The store reader drops a CR: the name was fetched as "IMAGE/x", three
    // times, and took the check's re-downloads with it.
    QTest::newRow("CR") << "IMAGE/\rx" << "IMAGE/\\rx" << false << false;
    // Read back as Latin-1 by the store reader: the CR name was looked for
    // as UTF-8, never found, and fetched as "IMAGE/été.png".
    QTest::newRow("CR and an accent, Latin-1 store") << QString::fromUtf8("IMAGE/\rété.png")
                                                     << QString::fromUtf8("IMAGE/\\rété.png") << true << false;
    QTest::newRow("tab") << "IMAGE/\tx" << "IMAGE/\\tx" << false << false;
    // A name that reads as a genuine one of the set once its CR is dropped:
    // only the CR name goes, before or after its twin.
    QTest::newRow("CR twin before") << "IMAGE/a\r.png" << "IMAGE/a\\r.png" << false << false;
    QTest::newRow("CR twin after") << "IMAGE/a.png\r" << "IMAGE/a.png\\r" << false << true;
    QTest::newRow("CR twin, accent, Latin-1 store")
        << QString::fromUtf8("IMAGE/Carte d'\rété.jpg") << QString::fromUtf8("IMAGE/Carte d'\\rété.jpg") << true
        << true;
}

void TestPravixContent::unsafeNameRefusedAlone()
{
    QFETCH(QString, unsafe);
    QFETCH(QString, logged);
    QFETCH(bool, latin1);
    QFETCH(bool, last);
    ContentBox box;
    const QMap<QString, QByteArray> safe{{"IMAGE/a.png", "aaaa"},
                                         {"IMAGE/Carte d'été.jpg", "carte"},
                                         {"IMAGE/say \"cheese\" #1 100%.png", "cheese"},
                                         {"IMAGE/a..b.jpg", "dots"},
                                         {"IMAGE/a%2fb.jpg", "encoded"},
                                         {"IMAGE/%41.jpg", "letter"}};
    const auto encoded = [&](const QString &name) { return latin1 ? name.toLatin1() : name.toUtf8(); };
    QByteArrayList names, sums;
    for (auto it = safe.cbegin(); it != safe.cend(); ++it) {
        box.put(QStringLiteral("vx_ACC/") + it.key(), it.value());
        names << encoded(it.key());
        sums << md5Of(it.value());
    }
    names.insert(last ? names.size() : 0, encoded(unsafe));
    sums.insert(last ? sums.size() : 0, md5Of("outside"));
    box.put(QStringLiteral("vx_ACC/123456/PLAYER.tarvo"),
            store({{"SLIDENAMEIMAGE", names.join('|')}, {"SLIDENAMEIMAGECHK", sums.join('|')}, {"SLIDENAMEVIDEO", ""},
                   {"SLIDENAMEVIDEOCHK", ""}}));
    MessageLog log;
    QCOMPARE(box.check(), 300);
    // Installed under the very names sent.
    QCOMPARE(box.installed(), expected(safe));
    QCOMPARE(box.probe->boxState(), 2);
    QCOMPARE(MessageLog::count(QStringLiteral("Media name refused:")), 1);
    QVERIFY2(MessageLog::all().contains(QStringLiteral("Media name refused: ") + logged),
             qPrintable(MessageLog::all().filter(QStringLiteral("Media name refused:")).join(QLatin1Char('\n'))));
    // Nothing was asked for it, nothing landed outside the player folder.
    for (const QJsonObject &record : box.server.records())
        QVERIFY2(!record.value(QStringLiteral("path")).toString().endsWith(QLatin1String("/x")),
                 qPrintable(record.value(QStringLiteral("path")).toString()));
    QVERIFY(!QFileInfo::exists(box.root.file(QStringLiteral("x"))));
    QVERIFY(!QFileInfo::exists(box.root.file(QStringLiteral("ZELMAR/x"))));
}

void TestPravixContent::silentChecksumSkips()
{
    ContentBox box;
    box.publish(QStringLiteral("vx_ACC/123456"), {{"IMAGE/a.png", "aaaa"}});
    box.fault("GET_MD5:vx_ACC/123456/=silent\n");
    MessageLog log;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(box.check(), 90);
    QVERIFY(clock.elapsed() >= 2900);
    QVERIFY(MessageLog::count(QStringLiteral("Relance de la mise à jour dans 2 minutes!!!")) >= 1);
    QVERIFY(box.installed().isEmpty());
}

void TestPravixContent::recoveryAfterKill()
{
    TestSupport::DataRoot root;
    auto write = [&](const char *path, const QByteArray &bytes) {
        QVERIFY(QDir().mkpath(QFileInfo(root.file(QLatin1String(path))).absolutePath()));
        QVERIFY(TestSupport::writeFile(root.file(QLatin1String(path)), bytes));
    };
    // Killed while staging: the staged tree goes, the old one stays.
    write("ZELMAR/IMAGE/a.png", "old");
    write("ZELMAR.new/.staged", "");
    write("ZELMAR.new/IMAGE/a.png", "new");
    Pravix::recoverPlayerTree();
    QVERIFY(!QFileInfo::exists(root.file(QStringLiteral("ZELMAR.new"))));
    QCOMPARE(tree(root.file(QStringLiteral("ZELMAR")), QStringLiteral("IMAGE")).value(QStringLiteral("IMAGE/a.png")),
             QString::fromLatin1(md5Of("old")));

    // Killed after the exchange: the new tree stays, the old one goes.
    QVERIFY(QDir(root.file(QStringLiteral("ZELMAR"))).removeRecursively());
    write("ZELMAR/.staged", "");
    write("ZELMAR/IMAGE/a.png", "new");
    write("ZELMAR.new/IMAGE/a.png", "old");
    Pravix::recoverPlayerTree();
    QVERIFY(!QFileInfo::exists(root.file(QStringLiteral("ZELMAR.new"))));
    QVERIFY(!QFileInfo::exists(root.file(QStringLiteral("ZELMAR/.staged"))));
    QCOMPARE(tree(root.file(QStringLiteral("ZELMAR")), QStringLiteral("IMAGE")).value(QStringLiteral("IMAGE/a.png")),
             QString::fromLatin1(md5Of("new")));
}

void TestPravixContent::uploadNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("events") << 1 << "" << "EVENTS.tarvo" << "DATA/LOG/Events.tarvo";
    QTest::newRow("log") << 3 << "" << "Pravix24-03-01.txt" << "DATA/LOG/Pravix-24-03-01.txt";
    QTest::newRow("file") << 5 << "/home/box/logs/a.txt" << "24-03-01a.txt" << "/home/box/logs/a.txt";
    QTest::newRow("debug") << 7 << "" << "Qdebug-24-03-01.txt" << "Qdebug-24-03-01.txt";
    QTest::newRow("unknown") << 2 << "" << "" << "";
}

void TestPravixContent::uploadNames()
{
    QFETCH(int, code);
    QFETCH(QString, argument);
    QFETCH(QString, name);
    QFETCH(QString, path);
    const auto upload = Pravix::uploadForCode(code, QDate(2024, 3, 1), argument);
    QCOMPARE(upload.first, name);
    QCOMPARE(upload.second, path);
}

void TestPravixContent::remoteCycleAndRecord()
{
    ContentBox box;
    SyncProbe &probe = *box.probe;
    QSignalSpy uploads(box.engine->transferService(), &Controller::signalurltoUpload);
    probe.state() = 91;
    probe.uploadStatus() = 0;
    probe.downloadStatus() = 0;
    auto statusTicks = [&](int limit) {
        for (int i = 1; i <= limit; ++i) {
            uploads.clear();
            probe.remoteTick();
            if (!uploads.isEmpty() && uploads.first().at(0).toString() == QLatin1String("STATUS.tarvo")) {
                probe.uploadStatus() = 2;
                return i;
            }
        }
        return -1;
    };
    probe.period() = 30;
    QCOMPARE(statusTicks(1000), 31);
    probe.period() = 250;
    QCOMPARE(statusTicks(1000), 251);
    probe.period() = 600;
    QCOMPARE(statusTicks(1000), 601);

    // An events upload while a report is due: the upload goes, the report is
    // skipped and its period restarts.
    probe.period() = 30;
    for (int i = 0; i < 30; ++i)
        probe.remoteTick();
    probe.request() = 1;
    uploads.clear();
    probe.remoteTick();
    QCOMPARE(uploads.size(), 1);
    QCOMPARE(uploads.first().at(0).toString(), QStringLiteral("EVENTS.tarvo"));
    QCOMPARE(probe.request(), 0);
    probe.uploadStatus() = 2;
    QCOMPARE(statusTicks(1000), 31);

    // A pending download holds requests back.
    probe.request() = 3;
    probe.downloadStatus() = 1;
    uploads.clear();
    for (int i = 0; i < 10; ++i)
        probe.remoteTick();
    QVERIFY(uploads.isEmpty());
    QCOMPARE(probe.request(), 3);

    // The record: pixel ratio applied, values kept on their lines.
    probe.width() = 1280;
    probe.height() = 720;
    probe.pixelRatio() = 1.5;
    probe.speed() = 1999;
    probe.ip() = QStringLiteral("10.0.0.2\r\nSTATE=\"9");
    const QStringList values = box.engine->statusValues();
    QCOMPARE(values.size(), 15);
    QCOMPARE(values.at(6), QStringLiteral("1920x1080"));
    QCOMPARE(values.at(11), QStringLiteral("1"));
    QCOMPARE(values.at(13), QStringLiteral("10.0.0.2STATE=9"));

    // A serial of "NULL": the record is written, nothing uploaded.
    probe.serial() = QStringLiteral("NULL");
    probe.uploadStatus() = 0;
    QFile::remove(box.root.file(QStringLiteral("DATA/LOG/ftp-status.tarvo")));
    uploads.clear();
    box.engine->sendStatus();
    QVERIFY(uploads.isEmpty());
    QVERIFY(QFileInfo::exists(box.root.file(QStringLiteral("DATA/LOG/ftp-status.tarvo"))));
}

void TestPravixContent::backupRestore()
{
    ContentBox box;
    auto write = [&](const char *path, const QByteArray &bytes) {
        QVERIFY(QDir().mkpath(QFileInfo(box.root.file(QLatin1String(path))).absolutePath()));
        QVERIFY(TestSupport::writeFile(box.root.file(QLatin1String(path)), bytes));
    };
    // No backup: back to the hub, the upload state untouched.
    box.probe->state() = 70;
    box.probe->uploadStatus() = 0;
    box.engine->GuideUpdate();
    QCOMPARE(box.probe->state(), 100);

    write("ZELMAR/IMAGE/a.png", "current a");
    write("ZELMAR/IMAGE/b.png", "current b");
    write("DATA/keep.txt", "current");
    write("PRAVIX/BACKUP/ZELMAR/IMAGE/a.png", "saved a");
    write("PRAVIX/BACKUP/DATA/keep.txt", "saved");
    box.probe->state() = 70;
    box.engine->GuideUpdate();
    box.engine->GuideUpdate();
    QCOMPARE(box.probe->state(), 100);
    QCOMPARE(box.probe->uploadStatus(), 0);
    const auto tree = box.installed();
    QCOMPARE(tree.value(QStringLiteral("IMAGE/a.png")), QString::fromLatin1(md5Of("saved a")));
    QCOMPARE(tree.value(QStringLiteral("IMAGE/b.png")), QString::fromLatin1(md5Of("current b")));
    QCOMPARE(md5sum(box.root.file(QStringLiteral("DATA/keep.txt"))), QString::fromLatin1(md5Of("saved")));
    QVERIFY(QFileInfo::exists(box.root.file(QStringLiteral("PRAVIX/BACKUP/DATA/keep.txt"))));
    QVERIFY(!QFileInfo::exists(box.root.file(QStringLiteral("ZELMAR.new"))));
    QVERIFY(!QFileInfo::exists(box.root.file(QStringLiteral("ZELMAR/.staged"))));
}

void TestPravixContent::checksumAnswers_data()
{
    QTest::addColumn<QByteArray>("answer"); // empty: endless
    QTest::addColumn<bool>("installs");
    QTest::newRow("lower case") << QByteArray("lower") << true;
    QTest::newRow("10 MB") << QByteArray("{\"md5\": \"") + QByteArray(10 << 20, 'A') + "\"}" << false;
    QTest::newRow("not JSON") << QByteArray("<html>md5</html>") << false;
    QTest::newRow("no checksum") << QByteArray("{\"md5\": \"0123\"}") << false;
    QTest::newRow("endless") << QByteArray() << false;
}

// What the server answers to the checksum request: only a checksum that
// matches the file lets the check install it.
void TestPravixContent::checksumAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, installs);
    ContentBox box;
    box.publish(QStringLiteral("vx_ACC/123456"), {{"IMAGE/a.png", "aaaa"}});
    QByteArray body = answer;
    if (answer == "lower")
        body = "{\"md5\": \"" + md5Of(TestSupport::readFile(box.serverFile(QStringLiteral("vx_ACC/123456/PLAYER.tarvo")))).toLower() + "\"}";
    QVERIFY(TestSupport::writeFile(box.files.filePath(QStringLiteral("answer.json")), body));
    box.fault(answer.isEmpty() ? QByteArray("GET_MD5:vx_ACC/123456/=endless\n")
                               : QByteArray("GET_MD5:vx_ACC/123456/=answer:answer.json\n"));
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(box.check(), installs ? 300 : 90);
    QVERIFY(clock.elapsed() < 20000);
    QCOMPARE(box.installed().isEmpty(), !installs);
}

// Deletion by name (percent-encoded on the way) and the date answer: an
// answer that is no date leaves the date status alone.
void TestPravixContent::serverCommands()
{
    ContentBox box;
    box.put(QStringLiteral("vx_ACC/123456/a b#&x.tarvo"), "x");
    box.engine->deleteServerFile(QStringLiteral("vx_ACC/123456/a b#&x.tarvo"));
    QVERIFY(QTest::qWaitFor([&] { return !QFileInfo::exists(box.serverFile(QStringLiteral("vx_ACC/123456/a b#&x.tarvo"))); },
                            5000));

    GlobalSettings::NOMDEDOMAINEDATETIME = GlobalSettings::NOMDEDOMAINE;
    const QString dateFile = box.files.filePath(QStringLiteral(".date"));
    MessageLog log;
    for (const QByteArray &answer : {QByteArray("\"2026-03-04 10:00:00\";reboot"), QByteArray("\"2026-03-04 10:00:00\"")}) {
        QVERIFY(TestSupport::writeFile(dateFile, answer));
        const int before = int(box.server.records().size());
        const int handled = MessageLog::count(QStringLiteral("Recept Date Time Json:"));
        box.engine->getDateTimeJson();
        QVERIFY(box.server.waitRecords(before + 1, 5000));
        // Judged once the answer has been read.
        QTRY_COMPARE_WITH_TIMEOUT(MessageLog::count(QStringLiteral("Recept Date Time Json:")), handled + 1, 10000);
        QCOMPARE(box.probe->dateStatus(), answer.endsWith('"') ? 2 : 0);
    }
}

void TestPravixContent::updateEntries_data()
{
    QTest::addColumn<QStringList>("manifest"); // key=value
    QTest::addColumn<int>("entry");
    QTest::newRow("range") << QStringList{"MINDEX=1", "MSERIAL1=1000-2000"} << 1;
    QTest::newRow("unmatched list then ALL")
        << QStringList{"MINDEX=2", "MSERIAL1=1000-1499;1501", "MSERIAL2=ALL"} << -1;
    QTest::newRow("ALL then list") << QStringList{"MINDEX=2", "MSERIAL1=ALL", "MSERIAL2=1500"} << 2;
    QTest::newRow("single") << QStringList{"MINDEX=1", "MSERIAL1=1499;1500"} << 1;
    QTest::newRow("MINDEX 0") << QStringList{"MINDEX=0", "MSERIAL1=ALL"} << 0;
    QTest::newRow("MINDEX 11") << QStringList{"MINDEX=11", "MSERIAL1=ALL"} << 0;
    QTest::newRow("MINDEX abc") << QStringList{"MINDEX=abc", "MSERIAL1=ALL"} << 0;
}

void TestPravixContent::updateEntries()
{
    QFETCH(QStringList, manifest);
    QFETCH(int, entry);
    QHash<QString, QString> values;
    for (const QString &line : manifest)
        values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    const auto value = [&](const QString &key) { return values.value(key, QStringLiteral("NULL")); };
    QCOMPARE(Pravix::selectUpdateEntry(value, QStringLiteral("1500")), entry);
    QVERIFY(Pravix::updateVersionNewer(QStringLiteral("V8.3"), QStringLiteral("V8.25")));
    QVERIFY(!Pravix::updateVersionNewer(QStringLiteral("V8.25"), QStringLiteral("V8.25")));
}

void TestPravixContent::systemUpdateFromServer_data()
{
    // Archive members in order: "name" a file (the update script when named
    // so), "name/" a folder, "name>target" a symbolic link, "name=target" a
    // hard link (its target as stored).
    QTest::addColumn<QStringList>("members");
    QTest::addColumn<QString>("owner"); // owner and group names stored, empty: the tester's
    QTest::addColumn<QString>("info"); // name of the served information file, empty: none
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("scriptRuns");
    QTest::newRow("sound archive") << QStringList{"vxUpdate.sh", "bin/", "bin/tool"} << QString() << QString() << 55 << true;
    // Only the checked archive supplies what is run.
    QTest::newRow("information file named like the script")
        << QStringList{"bin/", "bin/tool"} << QString() << "vxUpdate.sh" << 65 << false;
    QTest::newRow("information file named like an installer")
        << QStringList{"vxUpdate.sh"} << QString() << "setup.exe" << 55 << true;
    // Links are judged before anything is unpacked.
    QTest::newRow("absolute link") << QStringList{"vxUpdate.sh", "out>/"} << QString() << QString() << 65 << false;
    QTest::newRow("link leading out through a folder link")
        << QStringList{"vxUpdate.sh", "bin/", "d>bin", "d/up>../.."} << QString() << QString() << 65 << false;
    // Owner and group names are listed unquoted: their quotes never pass
    // for the member's name.
    QTest::newRow("quoted owner, absolute link")
        << QStringList{"vxUpdate.sh", "evil>/abs/path"} << "a\"x" << QString() << 65 << false;
    QTest::newRow("quoted owner, sound archive")
        << QStringList{"vxUpdate.sh", "bin/", "bin/tool"} << "a\" -> \"b" << QString() << 55 << true;
    QTest::newRow("hard link out of the tree")
        << QStringList{"vxUpdate.sh", "pw=/etc/passwd"} << QString() << QString() << 65 << false;
    QTest::newRow("hard link to what the archive lacks")
        << QStringList{"vxUpdate.sh", "pw=bin/tool"} << QString() << QString() << 65 << false;
    QTest::newRow("hard link to a member")
        << QStringList{"vxUpdate.sh", "bin/", "bin/tool", "bin/same=bin/tool"} << QString() << QString() << 55 << true;
}

// The whole update from the server: manifest, entry, information files,
// archive, script. What runs comes from the checked archive alone.
void TestPravixContent::systemUpdateFromServer()
{
    QFETCH(QStringList, members);
    QFETCH(QString, owner);
    QFETCH(QString, info);
    QFETCH(int, end);
    QFETCH(bool, scriptRuns);
    MessageLog log;
    ContentBox box;
    GlobalSettings::systemBoard = QStringLiteral("ubuntu");
    QVERIFY(writeParamsCrypt(QStringList{QStringLiteral("URLUPDATESYST")},
                             QStringList{QStringLiteral("http://127.0.0.1:%1/").arg(box.server.port())},
                             QStringLiteral("MAKER.tarvo")));
    // Every program here, wherever it lands, leaves its own mark in the data
    // root and in the folder it ran from.
    const QString scriptRan = box.root.file(QStringLiteral("SCRIPT_RAN"));
    const QString infoRan = box.root.file(QStringLiteral("INFO_RAN"));
    const auto program = [](const QString &mark) {
        return "#!/bin/sh\ntouch '" + mark.toUtf8() + "'\nls > '" + mark.toUtf8() + ".files'\n";
    };
    QTemporaryDir work;
    QStringList names;
    QStringList hardLinks; // name, target
    for (const QString &member : members) {
        if (member.contains(QLatin1Char('='))) {
            hardLinks << member.section(QLatin1Char('='), 0, 0) << member.section(QLatin1Char('='), 1);
            continue;
        }
        const QString name = member.section(QLatin1Char('>'), 0, 0);
        const QString path = work.filePath(name);
        if (member.contains(QLatin1Char('>')))
            QVERIFY(TestSupport::run(QStringLiteral("ln"), {"-s", member.section(QLatin1Char('>'), 1), path}).exitCode == 0);
        else if (name.endsWith(QLatin1Char('/')))
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(TestSupport::writeFile(path, name == QLatin1String("vxUpdate.sh") ? program(scriptRan) : "tool"));
        names << name;
    }
    box.put(QStringLiteral("UPDATE_SYST_UBUNTU/u.tar"), QByteArray());
    const QString tar = box.serverFile(QStringLiteral("UPDATE_SYST_UBUNTU/u.tar"));
    QStringList ownership;
    if (!owner.isEmpty())
        ownership << QStringLiteral("--owner=%1:0").arg(owner) << QStringLiteral("--group=%1:0").arg(owner);
    QVERIFY(TestSupport::run(QStringLiteral("tar"), ownership + QStringList{"--no-recursion", "-cf", tar, "-C", work.path()} + names)
                .exitCode == 0);
    if (!hardLinks.isEmpty()) {
        // Hard links as a hostile archive stores them, whatever they name.
        const char *append = "import sys, tarfile\n"
                             "with tarfile.open(sys.argv[1], 'a', format=tarfile.GNU_FORMAT) as t:\n"
                             "    for name, target in zip(sys.argv[2::2], sys.argv[3::2]):\n"
                             "        info = tarfile.TarInfo(name)\n"
                             "        info.type = tarfile.LNKTYPE\n"
                             "        info.linkname = target\n"
                             "        t.addfile(info)\n";
        QVERIFY(TestSupport::run(QStringLiteral("python3"), QStringList{"-c", QString::fromLatin1(append), tar} + hardLinks)
                    .exitCode == 0);
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1/kelvo/UPDATE_SYST_UBUNTU/").arg(box.server.port());
    QByteArray infoLink;
    if (!info.isEmpty()) {
        box.put(QStringLiteral("UPDATE_SYST_UBUNTU/info/") + info, program(infoRan));
        infoLink = (base + QStringLiteral("info/") + info).toUtf8();
    }
    box.put(QStringLiteral("UPDATE_SYST_UBUNTU/update.vx"),
            store({{"MINDEX", "2"}, {"MSERIAL1", "1-100"}, {"MSERIAL2", "123000-124000"}, {"MVERSION2", "V99.1"},
                   {"MBRAND2", ""}, {"MCS2", md5sum(tar).toLatin1()}, {"MLINKINFO2", infoLink}, {"MLINKINFOTXT2", ""},
                   {"MLINK2", (base + QStringLiteral("u.tar")).toUtf8()}}));
    const QByteArray identity = TestSupport::readFile(box.root.file(QStringLiteral("DATA/BOX.tarvo")));
    box.probe->state() = 310;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        box.engine->GuideUpdate();
        box.probe->stopTimers();
        const int s = box.probe->state();
        if (s == 55 || s == 60 || s == 65 || s == 90 || s == 100 || s == 101)
            break;
        QTest::qWait(20);
    }
    QCOMPARE(box.probe->state(), end);
    if (!info.isEmpty()) {
        // The information file arrived, whole, apart from the update.
        QCOMPARE(TestSupport::readFile(box.root.file(QStringLiteral("PRAVIX/UPDATEINFO/") + info)), program(infoRan));
        QVERIFY(!QFileInfo::exists(box.root.file(QStringLiteral("PRAVIX/UPDATE/") + info)));
    }
    if (scriptRuns) {
        QCOMPARE(getParamCrypt(QStringLiteral("VERSION"), QStringLiteral("DATA/BOX.tarvo")), QStringLiteral("V99.1"));
        // The script's listing is made by its shell before it is written:
        // waited for with its lines (ls writes them in one go).
        QVERIFY(QTest::qWaitFor([&] { return TestSupport::readFile(scriptRan + QStringLiteral(".files")).endsWith('\n'); }, TestSupport::kProgramWaitMs));
        // Started in the unpacked update, which stays whole for it once the
        // machine has moved on.
        box.engine->GuideUpdate();
        QCOMPARE(TestSupport::readFile(scriptRan + QStringLiteral(".files")),
                 QByteArray(members.contains(QLatin1String("bin/")) ? "bin\nu.tar\nvxUpdate.sh\n" : "u.tar\nvxUpdate.sh\n"));
        QVERIFY(QFileInfo::exists(box.root.file(QStringLiteral("PRAVIX/UPDATE/vxUpdate.sh"))));
    } else {
        // Quiet window: the machine has ended its update; no script starts.
        QTest::qWait(500);
        QVERIFY(!QFileInfo::exists(scriptRan));
        // A bad archive is refused by its listing, not left to tar's own
        // failures.
        if (info.isEmpty())
            QCOMPARE(MessageLog::count(QStringLiteral("UpdateSyst: archive refused:")), 1);
        QCOMPARE(TestSupport::readFile(box.root.file(QStringLiteral("DATA/BOX.tarvo"))), identity);
        // Nothing of the refused update stays behind.
        box.engine->GuideUpdate();
        QCOMPARE(QDir(box.root.file(QStringLiteral("PRAVIX/UPDATE"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
                 QStringList());
    }
    QVERIFY(!QFileInfo::exists(infoRan));
}

void TestPravixContent::updateArchive_data()
{
    QTest::addColumn<int>("checksum"); // 0 wrong, 1 empty, 2 right
    QTest::addColumn<bool>("hostile");
    QTest::addColumn<int>("end");
    QTest::newRow("wrong") << 0 << false << 60;
    QTest::newRow("empty") << 1 << false << 60;
    QTest::newRow("right") << 2 << false << 55;
    // tar refuses the ".." member and fails: nothing is installed.
    QTest::newRow("members leaving the folder") << 2 << true << 65;
}

// An archive with the update script, members that try to leave the folder.
void TestPravixContent::updateArchive()
{
    QFETCH(int, checksum);
    QFETCH(bool, hostile);
    QFETCH(int, end);
    ContentBox box;
    QTemporaryDir work;
    QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("a"))));
    QVERIFY(TestSupport::writeFile(work.filePath(QStringLiteral("a/vxUpdate.sh")), "touch \"$(dirname \"$0\")/ran\"\n"));
    const QString tar = box.root.file(QStringLiteral("PRAVIX/UPDATE/u.tar"));
    QVERIFY(QDir().mkpath(QFileInfo(tar).absolutePath()));
    QVERIFY(TestSupport::run(QStringLiteral("tar"), {"-cf", tar, "-C", work.filePath("a"), "vxUpdate.sh",
                                                      "--transform", "s,^vxUpdate.sh$,vxUpdate.sh,"}).exitCode == 0);
    if (hostile) {
        QVERIFY(TestSupport::run(QStringLiteral("tar"), {"-rf", tar, "-P", "--transform", "s,^.*$,../escaped,",
                                                          work.filePath("a/vxUpdate.sh")}).exitCode == 0);
        QVERIFY(TestSupport::run(QStringLiteral("tar"), {"-rf", tar, "-P", "--transform", "s,^.*$,/tmp/escaped-abs,",
                                                          work.filePath("a/vxUpdate.sh")}).exitCode == 0);
    }
    box.probe->updateChecksum() = checksum == 0 ? QString(32, QLatin1Char('0')) : checksum == 1 ? QString() : md5sum(tar);
    box.probe->updateVersion() = QStringLiteral("V9.1");
    box.probe->state() = 343;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        box.engine->GuideUpdate();
        box.probe->stopTimers();
        const int s = box.probe->state();
        if (s == 55 || s == 60 || s == 65)
            break;
        QTest::qWait(20);
    }
    QCOMPARE(box.probe->state(), end);
    QVERIFY(!QFileInfo::exists(box.root.file(QStringLiteral("PRAVIX/escaped"))));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/escaped-abs")));
    if (end == 55) {
        QCOMPARE(getParamCrypt(QStringLiteral("VERSION"), QStringLiteral("DATA/BOX.tarvo")), QStringLiteral("V9.1"));
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(box.root.file(QStringLiteral("PRAVIX/UPDATE/ran"))); }, TestSupport::kProgramWaitMs));
    } else {
        QVERIFY(getParamCrypt(QStringLiteral("VERSION"), QStringLiteral("DATA/BOX.tarvo")) != QLatin1String("V9.1"));
    }
}

void TestPravixContent::installerUpdate_data()
{
    QTest::addColumn<QString>("productType");
    QTest::addColumn<bool>("rightChecksum");
    QTest::addColumn<int>("end");
    QTest::addColumn<bool>("runs");
    QTest::newRow("right") << "windows" << true << 50 << true;
    QTest::newRow("wrong") << "windows" << false << 60 << false;
    QTest::newRow("android starts nothing") << "android" << true << 50 << false;
}

// A Windows box's update is an installer: run only with the announced
// checksum, and never on an Android system.
void TestPravixContent::installerUpdate()
{
    QFETCH(QString, productType);
    QFETCH(bool, rightChecksum);
    QFETCH(int, end);
    QFETCH(bool, runs);
    ContentBox box;
    TestSupport::EnvScope env{{"KELVO_PLATFORM", QStringLiteral("windows")}, {"KELVO_PRODUCT_TYPE", productType}};
    GlobalSettings::systemBoard = QStringLiteral("windows");
    // Where this platform keeps its data tree.
    const QString setup = dataPath(QStringLiteral("PRAVIX/UPDATE/setup.exe"));
    QVERIFY(setup.startsWith(box.root.path()));
    const QString identity = dataPath(QStringLiteral("DATA/BOX.tarvo"));
    QVERIFY(QDir().mkpath(QFileInfo(identity).absolutePath()));
    QVERIFY(QFile::copy(box.root.file(QStringLiteral("DATA/BOX.tarvo")), identity));
    QVERIFY(QDir().mkpath(QFileInfo(setup).absolutePath()));
    // Not executable as it arrives: the box makes it so. Its record appears
    // whole, in one rename: the test may look while it is being written.
    QVERIFY(TestSupport::writeFile(setup, "#!/bin/sh\nd=$(dirname \"$0\")\n"
                                          "pwd > \"$d/ran.new\" && mv \"$d/ran.new\" \"$d/ran\"\n"));
    box.probe->updateChecksum() = rightChecksum ? md5sum(setup) : QString(32, QLatin1Char('0'));
    box.probe->updateVersion() = QStringLiteral("V9.2");
    box.probe->state() = 343;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000) {
        box.engine->GuideUpdate();
        box.probe->stopTimers();
        const int s = box.probe->state();
        if (s == 50 || s == 55 || s == 60 || s == 65)
            break;
        QTest::qWait(20);
    }
    QCOMPARE(box.probe->state(), end);
    const QString ran = QFileInfo(setup).absolutePath() + QStringLiteral("/ran");
    if (runs) {
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(ran); }, TestSupport::kProgramWaitMs));
        // Started in its own folder.
        QCOMPARE(TestSupport::readFile(ran).trimmed(), QFileInfo(setup).absolutePath().toUtf8());
    } else {
        // Quiet window: the machine has ended its update; no installer starts.
        QTest::qWait(500);
        QVERIFY(!QFileInfo::exists(ran));
    }
    QCOMPARE(getParamCrypt(QStringLiteral("VERSION"), QStringLiteral("DATA/BOX.tarvo")) == QLatin1String("V9.2"),
             end == 50);
}

// The preview picture a LUMBRA box fetches beside each video has no
// checksum of its own ("00"): it is taken as it comes, the others are not.
void TestPravixContent::previewPicturesUnchecked()
{
    ContentBox box([](ContentBox &) { GlobalSettings::MARQUE = QStringLiteral("LUMBRA"); });
    box.put(QStringLiteral("vx_ACC/VIDEO/v.mp4"), "video");
    box.put(QStringLiteral("vx_ACC/VIDEO/v.pnglumbra"), "preview");
    box.put(QStringLiteral("vx_ACC/IMAGE/a.png"), "picture");
    box.put(QStringLiteral("vx_ACC/123456/PLAYER.tarvo"),
            store({{"SLIDENAMEIMAGE", "IMAGE/a.png"}, {"SLIDENAMEIMAGECHK", md5Of("picture")},
                   {"SLIDENAMEVIDEO", "VIDEO/v.mp4"}, {"SLIDENAMEVIDEOCHK", md5Of("video")}}));
    QCOMPARE(box.check(), 300);
    QCOMPARE(box.installed(QStringLiteral("VIDEO")),
             (QMap<QString, QString>{{"VIDEO/v.mp4", md5Of("video")}, {"VIDEO/v.pnglumbra", md5Of("preview")}}));

    // A server checksum "00" is no checksum: the set is not installed.
    box.put(QStringLiteral("vx_ACC/IMAGE/b.png"), "other");
    box.put(QStringLiteral("vx_ACC/123456/PLAYER.tarvo"),
            store({{"SLIDENAMEIMAGE", "IMAGE/a.png|IMAGE/b.png"}, {"SLIDENAMEIMAGECHK", md5Of("picture") + "|00"},
                   {"SLIDENAMEVIDEO", "VIDEO/v.mp4"}, {"SLIDENAMEVIDEOCHK", md5Of("video")}}));
    QCOMPARE(box.check(), 90);
    QCOMPARE(box.installed().keys(), QStringList{"IMAGE/a.png"});
}

// More than 150000 open files restart the program, on a Raspberry Pi only.
void TestPravixContent::openFilesRestartOnPiOnly()
{
    ContentBox box([](ContentBox &) { GlobalSettings::systemBoard = QStringLiteral("raspberry4"); });
    QVERIFY(box.standIns.provide({"vcgencmd", "df", "lsusb", "free", "lsof"}));
    QByteArray listing = "COMMAND PID\n";
    // 150000 line ends: the box counts 150001 open files.
    for (int i = 1; i < 150000; ++i)
        listing += "x\n";
    QVERIFY(box.standIns.answer(QStringLiteral("lsof"), listing));
    API_SENSOR *sensor = box.probe->sensor();
    QVERIFY(sensor);
    QSignalSpy counted(sensor, &API_SENSOR::lsofChanged);
    // The probes one after the other, the open-file listing last.
    for (int probe = 0; probe < 5; ++probe)
        sensor->GuideRecupInfo();
    QVERIFY(counted.wait(15000));
    QCOMPARE(sensor->lsof(), QStringLiteral("150001"));
    const QList<std::pair<const char *, bool>> boards{{"raspbian", true},     {"raspberry3", true}, {"raspberry4", true},
                                                      {"raspberry5", true},   {"ubuntu", false},    {"debian", false},
                                                      {"raspberry", false},   {"windows", false}};
    for (const auto &[board, restarts] : boards) {
        GlobalSettings::systemBoard = QLatin1String(board);
        box.probe->fastRestart() = 0;
        box.probe->uploadStatus() = 0;
        box.probe->sendStatus();
        box.probe->stopTimers();
        QVERIFY2((box.probe->fastRestart() == 1) == restarts, board);
    }
}

QTEST_GUILESS_MAIN(TestPravixContent)
#include "tst_pravixcontent.moc"
