/*
 * Runs the system update of a Halvek machine from manifest to report against a local Python
 * server, and checks which entry is chosen, what a failed download leaves behind and which
 * packages get installed. A test fills a Server folder, points the Box at its port, sets state 310
 * and steps the machine until a state of interest, then compares the states seen, the log, the
 * reports and the box's files. The server has to be started before the final manifest is written,
 * because the links in it carry its port. The update script in the archives leaves marker files in
 * the box's root, which show whether it ran, how often and what lay beside it.
 */
#include "datapath.h"
#include "mailbox.h"
#include "procedurebox.h"

#include <QJsonArray>
#include <QJsonObject>

using namespace Procedures;

namespace {

using Pairs = QList<QPair<QString, QString>>;

const QString kGood = QStringLiteral("pkg/good.tar");

// Stops the stepping when a research is over, whichever way it went. The results 55, 60 and 65 are
// not among these states, so installs() brings its own condition.
bool isEnd(int state)
{
    return state == 100 || state == 101 || state == Halvek::kStateLinkStart || state == 300 || state == 50
           || state == 0;
}

// A tar archive written by python's tarfile from a list of members:
// {"name", "data"} files, {"name", "type": "link", "target"} links.
bool writeArchive(const QString &path, const QJsonArray &members)
{
    QDir().mkpath(QFileInfo(path).path());
    // Python writes the member names exactly as given, such as "../evil" or "/abs", which a tar
    // command may strip. Type "hard" makes a hard link. Files get mode 0755 so that the unpacked
    // script can be executed.
    return python(QStringLiteral(R"(
import io, json, sys, tarfile
with tarfile.open(sys.argv[1], "w", format=tarfile.GNU_FORMAT) as t:
    for m in json.loads(sys.argv[2]):
        info = tarfile.TarInfo(m["name"])
        info.uname = info.gname = m.get("owner", "")
        if m.get("type") == "link":
            info.type = tarfile.SYMTYPE
            info.linkname = m["target"]
            t.addfile(info)
        elif m.get("type") == "hard":
            info.type = tarfile.LNKTYPE
            info.linkname = m["target"]
            t.addfile(info)
        else:
            data = m.get("data", "").encode()
            info.size = len(data)
            info.mode = 0o755
            t.addfile(info, io.BytesIO(data))
)"),
                  {path, QString::fromUtf8(QJsonDocument(members).toJson(QJsonDocument::Compact))});
}

QJsonObject file(const QString &name, const QString &data)
{
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("data"), data}};
}

// The target is not checked here, as many rows need one that leaves the folder. A symbolic link's
// target counts from the link's own folder, a hard link's from the top of the archive.
QJsonObject linkMember(const QString &name, const QString &target, const char *type = "link")
{
    return QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("type"), QLatin1String(type)},
                       {QStringLiteral("target"), target}};
}

// The update script of the test archives: records that it ran and the files
// it finds beside it.
QString recordingScript(const QString &root)
{
    // It looks at its folder only after a while, as a real update copying
    // its files would still be doing once the machine has moved on.
    return QStringLiteral("#!/bin/sh\ncd \"$(dirname \"$0\")\"\nsleep 0.5\n"
                          "find . -type f | LC_ALL=C sort > '%1/SCRIPT_FILES.tmp'\n"
                          "echo run >> '%1/SCRIPT_RUNS'\n"
                          "mv '%1/SCRIPT_FILES.tmp' '%1/SCRIPT_FILES'\n")
        .arg(root);
}

// A served folder with a manifest for "ubuntu".
struct Server
{
    // Writes the manifest only. Tests that need real links pass an empty list, call start() and
    // write the manifest again with the port.
    explicit Server(const Pairs &pairs)
    {
        writeManifest(pairs);
    }
    void writeManifest(const Pairs &pairs)
    {
        QJsonArray list;
        // The manifest is a list of [key, value] pairs and not an object, so the order given by
        // the test is kept.
        for (const auto &[key, value] : pairs)
            list.append(QJsonArray{key, value});
        QDir().mkpath(folder.path() + QStringLiteral("/kelvo/UPDATE_SYST_UBUNTU"));
        writeFile(folder.path() + QStringLiteral("/kelvo/UPDATE_SYST_UBUNTU/update.vx.json"),
                  QJsonDocument(list).toJson());
    }
    // Maps a request path to its fault, for example "/pkg/good.tar" to a 404 status.
    void fault(const QJsonObject &faults)
    {
        writeFile(folder.path() + QStringLiteral("/faults.json"), QJsonDocument(faults).toJson());
    }
    QString path(const QString &relative) const { return folder.path() + QLatin1Char('/') + relative; }

    QTemporaryDir folder;
    // Null until start(), so the port can be asked for only after that. Declared after the folder,
    // it is destroyed first, and the server is gone before its files are.
    std::unique_ptr<PythonServer> http;
    void start()
    {
        http = std::make_unique<PythonServer>(QStringLiteral("update_server.py"), QStringList{folder.path()});
    }
};

// One entry that concerns serial 1500 of brand ORVEL, version V2.00.
Pairs entry(const QString &link = kGood, const QString &checksum = QStringLiteral("@md5:pkg/good.tar"),
            const QString &info = QStringLiteral("info/notes.txt"))
{
    // "ORV" is only the start of the box's brand ORVEL and still matches. In the links "@" stands
    // for host and port, filled in by withPort(); the "@md5:" text goes into the manifest file as
    // it is.
    return {{"MINDEX", "1"},       {"MSERIAL1", "1500"},       {"MVERSION1", "V2.00"},
            {"MBRAND1", "ORV"},    {"MCS1", checksum},         {"MLINKINFO1", "http://@/" + info},
            {"MLINKINFOTXT1", ""}, {"MLINK1", "http://@/" + link}};
}

Pairs withPort(Pairs pairs, quint16 port)
{
    for (auto &pair : pairs)
        pair.second.replace(QStringLiteral("http://@/"), QStringLiteral("http://127.0.0.1:%1/").arg(port));
    return pairs;
}

} // namespace

class TestHalvekResearch : public QObject
{
    Q_OBJECT

private slots:
    void entryChoice_data();
    void entryChoice();
    void downloadFaults_data();
    void downloadFaults();
    void platformWithoutManifest();
    void installs_data();
    void installs();
    void mailboxWordInstallsOnce();
};

void TestHalvekResearch::entryChoice_data()
{
    QTest::addColumn<Pairs>("manifest");
    // 0 when MINDEX itself is not usable, -1 when it is but no entry was picked for this serial,
    // otherwise the number of the entry.
    QTest::addColumn<int>("entry");
    QTest::addColumn<bool>("goesOn"); // version and brand let the package come

    // Version and brand suit the box in both entries, so the rows built on this list depend on
    // MINDEX and the serials alone.
    const Pairs one = {{"MVERSION1", "V2.00"}, {"MBRAND1", "ORVEL"}, {"MVERSION2", "V2.00"}, {"MBRAND2", "ORVEL"}};
    QTest::newRow("MINDEX 0") << (one + Pairs{{"MINDEX", "0"}, {"MSERIAL1", "ALL"}}) << 0 << false;
    QTest::newRow("MINDEX -1") << (one + Pairs{{"MINDEX", "-1"}, {"MSERIAL1", "ALL"}}) << 0 << false;
    QTest::newRow("MINDEX abc") << (one + Pairs{{"MINDEX", "abc"}, {"MSERIAL1", "ALL"}}) << 0 << false;
    QTest::newRow("MINDEX 11") << (one + Pairs{{"MINDEX", "11"}, {"MSERIAL1", "ALL"}}) << 0 << false;
    // A number of 1,048,576 digits fits no integer type and has to count as unusable, like "abc".
    QTest::newRow("MINDEX 1 MiB") << (one + Pairs{{"MINDEX", QString(1 << 20, QLatin1Char('1'))}, {"MSERIAL1", "ALL"}})
                                  << 0 << false;
    // Both entries cover serial 1500; the one that names it wins over the earlier ALL.
    QTest::newRow("ALL then explicit") << (one + Pairs{{"MINDEX", "2"}, {"MSERIAL1", "ALL"}, {"MSERIAL2", "7;1500"}})
                                       << 2 << true;
    // Entry 1 names only serial 7, and the ALL in entry 2 is not picked up after it, so the result
    // is -1.
    QTest::newRow("explicit miss then ALL") << (one + Pairs{{"MINDEX", "2"}, {"MSERIAL1", "7"}, {"MSERIAL2", "ALL"}})
                                            << -1 << false;
    QTest::newRow("range") << (one + Pairs{{"MINDEX", "1"}, {"MSERIAL1", "1000-2000;3500"}}) << 1 << true;
    // A missing bound has the effect of a 0: "1000-" covers nothing, while "-2000" in the next row
    // runs from 0 to 2000 and includes 1500.
    QTest::newRow("open upper bound") << (one + Pairs{{"MINDEX", "1"}, {"MSERIAL1", "1000-"}}) << -1 << false;
    QTest::newRow("open lower bound") << (one + Pairs{{"MINDEX", "1"}, {"MSERIAL1", "-2000"}}) << 1 << true;
    QTest::newRow("empty parts") << (one + Pairs{{"MINDEX", "1"}, {"MSERIAL1", ";;"}}) << -1 << false;
    QTest::newRow("1 MiB serial list") << (one + Pairs{{"MINDEX", "1"}, {"MSERIAL1", QString(1 << 20, QLatin1Char(';'))}})
                                       << -1 << false;
    // The entry is chosen by its serial first; version and brand are judged afterwards. That is
    // why this row and the next two report entry 1 and still do not go on.
    QTest::newRow("version equal") << Pairs{{"MINDEX", "1"}, {"MSERIAL1", "ALL"}, {"MVERSION1", "V1.00"}, {"MBRAND1", ""}}
                                   << 1 << false;
    QTest::newRow("version lower") << Pairs{{"MINDEX", "1"}, {"MSERIAL1", "ALL"}, {"MVERSION1", "V0.99"}, {"MBRAND1", ""}}
                                   << 1 << false;
    QTest::newRow("other brand") << Pairs{{"MINDEX", "1"}, {"MSERIAL1", "ALL"}, {"MVERSION1", "V2.00"}, {"MBRAND1", "ACME"}}
                                 << 1 << false;
    QTest::newRow("any brand") << Pairs{{"MINDEX", "1"}, {"MSERIAL1", "ALL"}, {"MVERSION1", "V2.00"}, {"MBRAND1", ""}}
                               << 1 << true;
}

void TestHalvekResearch::entryChoice()
{
    QFETCH(Pairs, manifest);
    QFETCH(int, entry);
    QFETCH(bool, goesOn);
    Box box;
    Server server(manifest);
    server.start();
    QVERIFY(server.http->port());
    box.useServer(server.http->port());
    box.halvek().setGuideState(310);
    // State 330 is the sign that version and brand were accepted. Stopping there spares the test
    // the package, which this server does not hold.
    const QList<int> seen = box.stepUntil([](int state) { return isEnd(state) || state == 330; });
    QCOMPARE(box.halvek().researchEntry(), entry);
    QCOMPARE(seen.contains(330), goesOn);
    if (!goesOn)
        QCOMPARE(seen.last(), 100);
    // The message is asked for only when no entry was picked; an entry refused for its version or
    // brand is not covered by this check.
    if (entry <= 0)
        QCOMPARE(MessageLog::count(QStringLiteral("Aucune mise à jour disponible")), 1);
    // Holds for each row: even an unusable manifest must leave a next research planned.
    QVERIFY(box.halvek().nextResearchTime().isValid());
}

void TestHalvekResearch::downloadFaults_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("error");

    const QString manifest = QStringLiteral("/kelvo/UPDATE_SYST_UBUNTU/update.vx");
    const QJsonObject missing{{"status", 404}};
    const QJsonObject cut{{"cut", 2}};
    QTest::newRow("manifest 404") << manifest << missing << "ERROR téléchargement du ficher link";
    QTest::newRow("manifest cut") << manifest << cut << "ERROR téléchargement du ficher link";
    QTest::newRow("info 404") << "/info/notes.txt" << missing << "ERROR téléchargement du ficher INFO";
    QTest::newRow("info cut") << "/info/notes.txt" << cut << "ERROR téléchargement du ficher INFO";
    QTest::newRow("package 404") << "/pkg/good.tar" << missing << "ERROR téléchargement du ficher mise à jour";
    QTest::newRow("package cut") << "/pkg/good.tar" << cut << "ERROR téléchargement du ficher mise à jour";
}

// A failed download ends the research at once: nothing installed, the
// error line of its wait.
void TestHalvekResearch::downloadFaults()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, fault);
    QFETCH(QString, error);
    Box box;
    Server server({});
    server.start();
    server.writeManifest(withPort(entry(), server.http->port()));
    // The archive and the notes are complete and match the manifest, so the injected fault is the
    // only reason for the research to fail.
    QVERIFY(writeArchive(server.path(kGood), {file("vxUpdate.sh", recordingScript(box.root.path()))}));
    QVERIFY(writeFile(server.path(QStringLiteral("info/notes.txt")), "notes"));
    server.fault({{path, fault}});
    box.useServer(server.http->port());
    // VERSION is kept in this file, so an unchanged checksum also shows that the version was not
    // moved.
    const QString boxStore = md5sumOf(box.root.file(QStringLiteral("DATA/BOX.tarvo")));
    box.halvek().setGuideState(310);
    const QList<int> seen = box.stepUntil(isEnd);
    QCOMPARE(seen.last(), int(Halvek::kStateLinkStart));
    QCOMPARE(MessageLog::count(error), 1);
    QVERIFY(!seen.contains(343));
    QCOMPARE(md5sumOf(box.root.file(QStringLiteral("DATA/BOX.tarvo"))), boxStore);
}

void TestHalvekResearch::platformWithoutManifest()
{
    Box box(QStringLiteral("raspberry5"));
    Server server(entry());
    server.start();
    box.useServer(server.http->port());
    box.halvek().setGuideState(310);
    // The list is compared whole: the machine may pass through 311 only and must end at 101,
    // without trying another platform's manifest.
    QCOMPARE(box.stepUntil(isEnd), (QList<int>{311, 101}));
    // Quiet window: no download follows.
    QTest::qWait(200);
    QVERIFY(gets(*server.http).isEmpty());
}

void TestHalvekResearch::installs_data()
{
    QTest::addColumn<QJsonArray>("members");
    QTest::addColumn<QString>("link");     // package path on the server
    QTest::addColumn<QString>("checksum"); // MCS
    QTest::addColumn<int>("cut");          // bytes the archive is cut to, 0 whole
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("info"); // MLINKINFO1 on the server, "" notes.txt

    // "@script" is replaced in installs(), because the script's text needs the path of a box that
    // does not exist yet. The last name has a space and a non-ASCII letter, to check that such
    // names survive unpacking.
    const QJsonArray good = {file("vxUpdate.sh", "@script"), file("bin/tool", "tool"), file("a b/é.txt", "x")};
    const QString md5 = QStringLiteral("@md5:");
    QTest::newRow("good archive") << good << kGood << md5 << 0 << 55 << "MAJ_SYST_V2.00_OK"<< QString();
    // Decodes to "pkg/../good.tar", so the file is served from the top folder; it must arrive as
    // plain "good.tar".
    QTest::newRow("name with dot dot") << good << "pkg/%2E%2E%2Fgood.tar" << md5 << 0 << 55 << "MAJ_SYST_V2.00_OK"<< QString();
    QTest::newRow("other checksum") << good << kGood << "0123456789ABCDEF0123456789ABCDEF" << 0 << 60 << "BAD NOSUCCESS"<< QString();
    // An empty checksum does not mean "do not check": it is refused like a wrong one. The next row
    // shows that the case of the letters counts too.
    QTest::newRow("empty checksum") << good << kGood << "" << 0 << 60 << "BAD NOSUCCESS"<< QString();
    QTest::newRow("lower-case checksum") << good << kGood << "@md5lower:" << 0 << 60 << "BAD NOSUCCESS"<< QString();
    // The checksum matches the shortened file, so only reading the archive can reveal the damage.
    // 3000 bytes are five whole tar blocks of 512 and 440 bytes of a sixth. Result 65 stands for
    // such packages, which pass the checksum but fail as an archive.
    QTest::newRow("cut archive, checksum of the cut") << good << kGood << md5 << 3000 << 65 << "BAD-NOSUCCESSMAJSYST"<< QString();
    QTest::newRow("no script") << QJsonArray{file("bin/tool", "tool")} << kGood << md5 << 0 << 65
                               << "BAD-NOSUCCESSMAJSYST"<< QString();
    // The target is a proper script inside the archive, yet vxUpdate.sh has to be a file itself.
    QTest::newRow("script is a link") << QJsonArray{file("real.sh", "@script"), linkMember("vxUpdate.sh", "real.sh")}
                                      << kGood << md5 << 0 << 65 << "BAD-NOSUCCESSMAJSYST"<< QString();
    QTest::newRow("member ../evil") << (QJsonArray(good) << file("../evil", "evil")) << kGood << md5 << 0 << 65
                                    << "BAD-NOSUCCESSMAJSYST"<< QString();
    QTest::newRow("member /abs") << (QJsonArray(good) << file("/abs", "abs")) << kGood << md5 << 0 << 65
                                 << "BAD-NOSUCCESSMAJSYST"<< QString();
    QTest::newRow("link to /etc") << (QJsonArray(good) << linkMember("etc", "/etc")) << kGood << md5 << 0 << 65
                                  << "BAD-NOSUCCESSMAJSYST"<< QString();
    // From bin, the first ".." reaches the update folder and the second one leaves it.
    QTest::newRow("link up and out") << (QJsonArray(good) << linkMember("bin/up", "../../x")) << kGood << md5 << 0 << 65
                                     << "BAD-NOSUCCESSMAJSYST"<< QString();
    // A hard link's target counts from the top of the archive, so a single ".." is already
    // outside.
    QTest::newRow("hard link out") << (QJsonArray(good) << linkMember("h", "../x", "hard")) << kGood << md5 << 0 << 65
                                   << "BAD-NOSUCCESSMAJSYST"<< QString();
    QTest::newRow("hard link to /etc/passwd") << (QJsonArray(good) << linkMember("pw", "/etc/passwd", "hard")) << kGood << md5
                                              << 0 << 65 << "BAD-NOSUCCESSMAJSYST" << QString();
    // The owner is free text from the archive. A quote in it must not hide the absolute target of
    // the link.
    QJsonObject quotedOwner = linkMember("evil", "/abs/path");
    quotedOwner.insert(QStringLiteral("owner"), QStringLiteral("a\"x"));
    QTest::newRow("link to /abs, owner with a quote") << (QJsonArray(good) << quotedOwner) << kGood << md5 << 0 << 65
                                                     << "BAD-NOSUCCESSMAJSYST" << QString();
    // The name decodes to one with a double quote in it. It is no archive, so the member list
    // stays empty and installs() writes a small script under this name instead.
    QTest::newRow("installer cannot start") << QJsonArray() << "pkg/a%22b.exe" << md5 << 0 << 60 << "BAD NOSUCCESS"<< QString();
    // Links are judged where they lead once the links before them are
    // followed: "x" -> "." puts "x/y" beside it, pointing above the folder.
    QTest::newRow("link chain out") << (QJsonArray(good) << linkMember("x", ".") << linkMember("x/y", ".."))
                                    << kGood << md5 << 0 << 65 << "BAD-NOSUCCESSMAJSYST"<< QString();
    // Through the first link, "d/up" really lands in bin, and "../.." from there is above the
    // folder.
    QTest::newRow("link chain through a folder link")
        << (QJsonArray(good) << linkMember("d", "bin") << linkMember("d/up", "../.."))
        << kGood << md5 << 0 << 65 << "BAD-NOSUCCESSMAJSYST"<< QString();
    // In its own place "a/b" leads to the top of the folder, which is allowed. The hard link puts
    // the same ".." at the top, where it points outside.
    QTest::newRow("hard link to a link, elsewhere")
        << (QJsonArray(good) << linkMember("a/b", "..") << linkMember("h", "a/b", "hard")) << kGood << md5 << 0 << 65
        << "BAD-NOSUCCESSMAJSYST"<< QString();
    // "t" leads to bin/tool, and "bin/me" goes up, back into bin through "cur", and up again to
    // the top folder. Dots in a target are therefore no reason to refuse it; only the place
    // reached counts.
    QTest::newRow("links that stay inside")
        << (QJsonArray(good) << linkMember("cur", "bin") << linkMember("t", "cur/tool") << linkMember("bin/me", "../cur/.."))
        << kGood << md5 << 0 << 55 << "MAJ_SYST_V2.00_OK"<< QString();
    // Only the checked archive supplies the script: an information file
    // named like it is never run.
    QTest::newRow("information file named like the script")
        << QJsonArray{file("bin/tool", "tool")} << kGood << md5 << 0 << 65 << "BAD-NOSUCCESSMAJSYST"
        << "info/vxUpdate.sh";
}

// The package is installed only when it is the one announced and whole: the
// script runs once, from the complete tree, VERSION follows and the report
// says so. Any failure leaves VERSION and the data tree as they were.
void TestHalvekResearch::installs()
{
    QFETCH(QJsonArray, members);
    QFETCH(QString, link);
    QFETCH(QString, checksum);
    QFETCH(int, cut);
    QFETCH(int, result);
    QFETCH(QString, report);
    QFETCH(QString, info);
    if (info.isEmpty())
        info = QStringLiteral("info/notes.txt");

    Box box;
    Server server({});
    server.start();
    QVERIFY(server.http->port());
    const QString served = QUrl::fromPercentEncoding(link.toUtf8());
    // The dots are resolved so that the test writes the file where the request will find it.
    const QString local = QDir::cleanPath(server.path(served));
    QJsonArray tree;
    for (QJsonValue member : members) {
        QJsonObject object = member.toObject();
        if (object.value("data").toString() == QLatin1String("@script"))
            object.insert("data", recordingScript(box.root.path()));
        tree.append(object);
    }
    // An installer is a plain script here; its marker file would show that it had been started.
    if (local.endsWith(QLatin1String(".exe")))
        QVERIFY(writeFile(local, "#!/bin/sh\ntouch '" + box.root.file("INSTALLER_RAN").toUtf8() + "'\n"));
    else
        QVERIFY(writeArchive(local, tree));
    // Has to come before the checksums are taken, because the row wants the checksum of the
    // shortened file.
    if (cut > 0)
        QVERIFY(QFile::resize(local, cut));
    // For the row with dots this gives "good.tar" and not "pkg/../good.tar", so the checksum text
    // names the real file.
    const QString relative = QDir(server.folder.path()).relativeFilePath(local);
    if (checksum == QLatin1String("@md5:"))
        checksum += relative;
    if (checksum == QLatin1String("@md5lower:"))
        checksum = md5sumOf(local).toLower();
    // An information file ending in ".sh" gets the full recording script, so running it by mistake
    // would leave SCRIPT_RUNS behind.
    QVERIFY(writeFile(server.path(info), info.endsWith(QLatin1String(".sh")) ? recordingScript(box.root.path()).toUtf8()
                                                                              : QByteArray("notes")));
    server.writeManifest(withPort(entry(link, checksum, info), server.http->port()));
    box.useServer(server.http->port());
    // Stands for the box's own data; it enters the digests below and has to come through the
    // update unchanged.
    QVERIFY(writeFile(box.root.file(QStringLiteral("ZELMAR/DATA/PLAYER.tarvo")), "player"));

    // The heartbeat file under TEMP is written on a timer, whatever the update does.
    QStringList skip = {QStringLiteral("PRAVIX"), QStringLiteral("DATA/LOG"), QStringLiteral("SCRIPT_"), QStringLiteral("TEMP")};
    // A successful update writes the new VERSION into this file, so it can be compared only when
    // the update fails.
    if (result == 55)
        skip << QStringLiteral("DATA/BOX.tarvo");
    const auto before = treeDigests(box.root.path(), skip);
    const QString boxStore = md5sumOf(box.root.file(QStringLiteral("DATA/BOX.tarvo")));
    const QString updateFolder = dataPath(QStringLiteral("PRAVIX/UPDATE/"));

    // What an earlier update left behind plays no part in this one.
    QVERIFY(writeFile(updateFolder + QStringLiteral("0-earlier.tar"), "earlier"));
    // A script left in a subfolder would show up in the list of files the new script finds, so the
    // exact comparison below also proves that the folder was cleared.
    QVERIFY(writeFile(updateFolder + QStringLiteral("earlier/vxUpdate.sh"), "earlier"));

    box.halvek().setGuideState(310);
    const QList<int> seen = box.stepUntil([](int state) { return state == 55 || state == 60 || state == 65; });
    QCOMPARE(seen.last(), result);
    // Steps past the result, so that the script, which sleeps before it looks around, is checked
    // against a machine that has already gone on.
    box.stepUntil([](int state) { return state == 100 || state == 300; });
    if (result == 55) {
        // The machine has moved on, the script still finds its whole tree.
        // (Started detached, it may take long on a loaded machine.)
        QVERIFY(waitFor([&] { return QFileInfo::exists(box.root.file(QStringLiteral("SCRIPT_FILES"))); }, 120000));
        // The downloaded archive itself lies beside the unpacked files. Links are missing from the
        // list because the script looks for regular files only, so the row with inner links
        // expects the same text. The script renames its finished list into place, so the list is
        // never read half written.
        QCOMPARE(QString::fromUtf8(readFile(box.root.file(QStringLiteral("SCRIPT_FILES")))),
                 QStringLiteral("./a b/é.txt\n./bin/tool\n./%1\n./vxUpdate.sh\n").arg(QFileInfo(local).fileName()));
    }
    QVERIFY(waitFor([&] { return reportCount(*server.http, report) == 1; }, 120000));
    // Quiet window: no second report.
    QTest::qWait(300);
    // Counts reports of any name, so a second one with another result would be noticed as well.
    QCOMPARE(reportNames(*server.http).size(), 1);

    if (result == 55) {
        // The script appends a line at each run, so a second run would show here. It does so
        // before it puts SCRIPT_FILES in place, hence no further wait.
        QCOMPARE(readFile(box.root.file(QStringLiteral("SCRIPT_RUNS"))), QByteArray("run\n"));
        QVERIFY(md5sumOf(box.root.file(QStringLiteral("DATA/BOX.tarvo"))) != boxStore);
        QCOMPARE(getParamCrypt(QStringLiteral("VERSION"), QStringLiteral("DATA/BOX.tarvo")), QStringLiteral("V2.00"));
        // The unpacked update stays for its script; the next research clears it.
        QVERIFY(QFileInfo::exists(updateFolder + QStringLiteral("vxUpdate.sh")));
        // The information file waits apart, whole.
        QCOMPARE(readFile(dataPath(QStringLiteral("PRAVIX/UPDATEINFO/notes.txt"))), QByteArray("notes"));
        QVERIFY(QDir(dataPath(QStringLiteral("PRAVIX/DOWNLOAD/"))).entryList(QDir::Files).isEmpty());
    } else {
        QVERIFY(!QFileInfo::exists(box.root.file(QStringLiteral("SCRIPT_RUNS"))));
        QVERIFY(!QFileInfo::exists(box.root.file(QStringLiteral("INSTALLER_RAN"))));
        QCOMPARE(md5sumOf(box.root.file(QStringLiteral("DATA/BOX.tarvo"))), boxStore);
    }
    // Compared after success too: apart from the skipped paths, an update that worked may not
    // touch the box's files either.
    QCOMPARE(treeDigests(box.root.path(), skip), before);
    // Nothing of the archive reached beyond its folder.
    QVERIFY(!QFileInfo::exists(box.root.file(QStringLiteral("evil"))));
    // PRAVIX is left out of the digests, so a member "../evil" unpacked from its UPDATE folder
    // would go unnoticed without this check.
    QVERIFY(!QFileInfo::exists(dataPath(QStringLiteral("PRAVIX/evil"))));
}

// RESEARCHSYST written into the mailbox of a running window: the machine
// reads it at its hub and installs the package once.
void TestHalvekResearch::mailboxWordInstallsOnce()
{
    Box box;
    Server server({});
    server.start();
    QVERIFY(writeArchive(server.path(kGood), {file("vxUpdate.sh", recordingScript(box.root.path()))}));
    QVERIFY(writeFile(server.path(QStringLiteral("info/notes.txt")), "notes"));
    server.writeManifest(withPort(entry(), server.http->port()));
    box.useServer(server.http->port());
    Halvek &halvek = box.halvek();
    // Here the machine's own timer drives it instead of stepUntil(), so the waits below only
    // watch; the interval keeps the test short.
    halvek.maintenanceTimer()->setInterval(100);
    halvek.startMaintenance();
    QVERIFY(waitFor([&] { return halvek.guideState() == Halvek::kStateHub; }, 10000));
    // Written only once the hub is reached, since that is where the machine reads its mailbox.
    QVERIFY(Mailbox::write(Mailbox::kServiceMailbox, Mailbox::kCommandKey, QStringLiteral("RESEARCHSYST")));
    QVERIFY(waitFor([&] { return QFileInfo::exists(box.root.file(QStringLiteral("SCRIPT_RUNS"))); }, 120000));
    QVERIFY(waitFor([&] { return reportCount(*server.http, QStringLiteral("MAJ_SYST_V2.00_OK")) == 1; }, 30000));
    // The machine starts again from 0 and back to its hub: nothing twice.
    QVERIFY(waitFor([&] { return halvek.guideState() == Halvek::kStateHub; }, 20000));
    // Quiet window: the machine, back at its hub, does not run it again.
    QTest::qWait(1500);
    QCOMPARE(readFile(box.root.file(QStringLiteral("SCRIPT_RUNS"))), QByteArray("run\n"));
    // The script's marker shows one run; this shows that the package was not fetched a second time
    // without being run.
    QCOMPARE(gets(*server.http).count(QStringLiteral("/pkg/good.tar")), 1);
    // The word has to be replaced by "0" once it is taken, or the next pass through the hub would
    // start the update again.
    QCOMPARE(Mailbox::read(Mailbox::kServiceMailbox, Mailbox::kCommandKey), QStringLiteral("0"));
}

// As the class has Q_OBJECT in a source file, the moc output included below is needed to link its
// slots.
QTEST_MAIN(TestHalvekResearch)
#include "tst_halvekresearch.moc"
