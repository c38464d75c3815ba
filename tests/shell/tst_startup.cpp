/*
 * Runs the built program as a separate process on a temporary data tree and judges it by what it
 * leaves there: log lines, the enciphered store and its plain copy. Most tests go through start(),
 * which launches the program, polls the daily log for a given text, measures time and memory, and
 * stops the process. Stores are written and read back with the openssl and sha1sum command-line
 * tools, so the program's own cipher and digest code is checked against independent ones.
 * m_program is the one piece of state the tests share; initTestCase fills it first.
 */
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// Starts the real program on an empty data tree, waits for its window and
// looks at what it left in the tree.
namespace {

// Ten hex digits, the five bytes that 40-bit RC4 takes. It must equal the key the program uses:
// with another one decipherStore yields noise in which no EMPREINTE trailer is found.
const QString kStoreKey = QStringLiteral("A4E1907C3B");

// The order counts as well as the names: firstStartsOnEmptyTree compares this list with the keys
// in the order the store holds them, so a new key goes at the place where the program writes it.
const QStringList kEditionKeys = {
    "MARQUE", "MODEL", "VERSIONNAME", "NOMCOMPTEASSOCIATION", "NOMDEDOMAINE",
    "NOMDEDOMAINEDATETIME", "NOMDEDOMAINEPRODUCTION", "BACKGROUND", "LOGO", "SYSTEMTRAYTIME",
    "MOVEX", "MOVEY", "SCREENW", "SCREENH", "TELECOMMANDE", "WEBSOCKET"};

QString today(const QString &format) { return QDate::currentDate().toString(format); }

// Decoded as UTF-8 because the tests search for accented letters and box-drawing characters. A
// Latin-1 reading would split these and no such search would match.
QString dailyLog(const QString &root)
{
    return QString::fromUtf8(TestSupport::readDailyLogs(root));
}

// Both directions share the arguments except -d, so a store written by writeStore is readable by
// decipherStore.
QStringList rc4Args(bool decrypt)
{
    QStringList args{QStringLiteral("enc")};
    if (decrypt)
        args << QStringLiteral("-d");
    // OpenSSL 3 keeps RC4 in its legacy provider. Naming a provider stops the default one from
    // being loaded by itself, so both are named. The raw key is given with -K, so no password
    // derivation takes place.
    args << QStringLiteral("-rc4-40") << QStringLiteral("-K") << kStoreKey << QStringLiteral("-nosalt")
         << QStringLiteral("-provider") << QStringLiteral("legacy") << QStringLiteral("-provider")
         << QStringLiteral("default");
    return args;
}

// The plaintext of an enciphered store, deciphered by openssl.
QByteArray decipherStore(const QString &path)
{
    const QByteArray cipher = QByteArray::fromHex(TestSupport::readFile(path).trimmed());
    const TestSupport::ProcessResult r = TestSupport::run(QStringLiteral("openssl"), rc4Args(true), cipher);
    // A failing openssl gives empty bytes, which the caller notices because the trailer is then
    // not found.
    return r.exitCode == 0 ? r.out : QByteArray();
}

// sha1sum prints 40 hex digits, then blanks and a file name; the cut keeps the digits alone. They
// are put in upper case, the form the store's trailer uses.
QByteArray sha1Upper(const QByteArray &bytes)
{
    const TestSupport::ProcessResult r = TestSupport::run(QStringLiteral("sha1sum"), {}, bytes);
    return r.out.left(40).toUpper();
}

// A store as the server writes one: key lines, digest trailer, RC4, hex.
bool writeStore(const QString &path, const QList<QPair<QByteArray, QByteArray>> &pairs)
{
    QByteArray plain;
    for (const auto &p : pairs)
        plain += p.first + "=\"" + p.second + "\"\r\n";
    plain += "EMPREINTE=";
    // The right side is worked out before += appends, so the digest covers the text up to and
    // including the label. For the pair MARQUE, FALMIRA that is MARQUE="FALMIRA", CR LF,
    // EMPREINTE= and nothing after it.
    plain += "\"" + sha1Upper(plain) + "\"";
    const TestSupport::ProcessResult r = TestSupport::run(QStringLiteral("openssl"), rc4Args(false), plain);
    // The exit code is tested first, so a failed encryption leaves the file as it was. The cipher
    // bytes are stored as upper-case hex text.
    return r.exitCode == 0 && TestSupport::writeFile(path, r.out.toHex().toUpper());
}

// key -> value of a plain key/value text, in file order.
QList<QPair<QString, QString>> keyLines(const QString &text)
{
    QList<QPair<QString, QString>> lines;
    // The value runs to the last quote of its line, so quotes inside it are kept, and the CR
    // before the line feed is left out. Lines of another shape are skipped without notice. A
    // quoted EMPREINTE line would match too, so the caller cuts the trailer off beforehand.
    static const QRegularExpression line(QStringLiteral("^([^=\\r\\n]+)=\"(.*)\"\\r?$"),
                                         QRegularExpression::MultilineOption);
    auto it = line.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        lines.append({m.captured(1), m.captured(2)});
    }
    return lines;
}

// A box of Debian on its own data tree, drawn by the given Qt platform plugin.
QProcessEnvironment programEnvironment(const QString &dataRoot, const QString &platform)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVO_DATA_ROOT"), dataRoot);
    env.insert(QStringLiteral("KELVO_PRODUCT_TYPE"), QStringLiteral("debian"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // A platform forced in the tester's own shell would win over the product type set above and
    // change which system the program reports.
    env.remove(QStringLiteral("KELVO_PLATFORM"));
    return env;
}

// The -1 values mean "not measured": readyMs is set only when the awaited text appeared, rssKb
// only when the process status held a VmRSS line as well. failure is empty exactly when ready is
// true.
struct StartResult
{
    bool ready = false;
    qint64 readyMs = -1;
    qint64 rssKb = -1;
    QString failure;
};

} // namespace

// Each test makes its own temporary root, so no test depends on files left by another.
class TestStartup : public QObject
{
    Q_OBJECT

    QString m_program;

    // Runs Dumaro with `args` until `readyText` shows in the daily log of
    // `logRoot`, then ends it.
    StartResult start(const QString &dataRoot, const QStringList &args, const QString &logRoot,
                      const QString &readyText, const QString &platform = QStringLiteral("offscreen"))
    {
        StartResult result;
        QProcess process;
        process.setProcessEnvironment(programEnvironment(dataRoot, platform));
        // Standard error is folded into standard output so that the single readAll() in the
        // failure text shows both.
        process.setProcessChannelMode(QProcess::MergedChannels);

        // Lines of earlier starts in the same log do not count.
        const qsizetype before = dailyLog(logRoot).count(readyText);
        QElapsedTimer clock;
        clock.start();
        process.start(m_program, args);
        if (!process.waitForStarted(5000)) {
            result.failure = QStringLiteral("cannot start ") + m_program;
            return result;
        }
        // Ends as soon as the count rises above the earlier one, or when the process has stopped,
        // so that a program that dies at once does not use up the whole wait. The log is read
        // before the state is looked at, so a text written just before the exit still counts.
        TestSupport::waitFor([&] {
            result.ready = dailyLog(logRoot).count(readyText) > before;
            return result.ready || process.state() == QProcess::NotRunning;
        }, 20000, 25);
        if (result.ready)
            result.readyMs = clock.elapsed();
        // Read while the process still runs, since its /proc entry goes away once it has ended.
        if (result.ready) {
            const QByteArray status = TestSupport::readFile(
                QStringLiteral("/proc/%1/status").arg(process.processId()));
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+) kB")).match(QString::fromLatin1(status));
            if (m.hasMatch())
                result.rssKb = m.captured(1).toLongLong();
        }
        // Comes before the failure text is built, because the exit code has a meaning only after
        // the process has ended.
        TestSupport::stopProcess(process);
        if (!result.ready)
            result.failure = QStringLiteral("no \"%1\" in the log; exit code %2; output:\n%3")
                                 .arg(readyText).arg(process.exitCode())
                                 .arg(QString::fromLocal8Bit(process.readAll().right(3000)));
        return result;
    }

private slots:
    void initTestCase()
    {
        m_program = qEnvironmentVariable("KELVO_DUMARO");
        // An unset variable gives an empty path, which is not executable, so it fails here too.
        // QtTest then runs none of the tests, rather than letting each fail on a missing program.
        QVERIFY2(QFileInfo(m_program).isExecutable(), "KELVO_DUMARO names no program");
    }

    // First start on an empty tree, then a second start with another brand's store.
    void firstStartsOnEmptyTree()
    {
        QTemporaryDir root;
        const StartResult first = start(root.path(), {}, root.path(), QStringLiteral(">> setScreen:"));
        QVERIFY2(first.ready, qPrintable(first.failure));
        qInfo("window up after %lld ms, VmRSS %lld kB", first.readyMs, first.rssKb);

        // The edition store holds the sixteen keys of the default row, with a true digest.
        const QByteArray plain = decipherStore(root.filePath(QStringLiteral("MAKER.tarvo")));
        const qsizetype trailer = plain.lastIndexOf("EMPREINTE=");
        // -1 means no trailer, as with a store that could not be deciphered; 0 would mean a
        // trailer with no keys before it.
        QVERIFY2(trailer > 0, plain.constData());
        // EMPREINTE= is ten characters long. The digest is taken over the label too, as in
        // writeStore, and what follows must be the quoted digest with nothing behind it.
        const QByteArray signedPart = plain.left(trailer + 10);
        QCOMPARE(plain.mid(trailer + 10), "\"" + sha1Upper(signedPart) + "\"");
        const auto pairs = keyLines(QString::fromLatin1(plain.left(trailer)));
        QStringList keys;
        QMap<QString, QString> values;
        for (const auto &p : pairs) {
            keys << p.first;
            values.insert(p.first, p.second);
        }
        // Taken from the list and not from the map, which sorts its keys and would hide a change
        // of order or a key written twice.
        QCOMPARE(keys, kEditionKeys);
        QCOMPARE(values.value("MARQUE"), QStringLiteral("ORVEL"));
        QCOMPARE(values.value("MODEL"), QStringLiteral("Dumaro"));
        QCOMPARE(values.value("VERSIONNAME"), QStringLiteral("ORVEL"));
        QCOMPARE(values.value("BACKGROUND"), QStringLiteral(":/images/NewBackground.jpg"));
        QCOMPARE(values.value("SYSTEMTRAYTIME"), QStringLiteral("0"));
        QCOMPARE(values.value("MOVEX"), QStringLiteral("-1"));
        QCOMPARE(values.value("TELECOMMANDE"), QStringLiteral("0")); // not Raspberry Pi OS
        QVERIFY(values.value("WEBSOCKET").startsWith(QStringLiteral("wss://")));
        // The first start must leave no plain copy; the second start below is the one expected to
        // write it.
        QVERIFY(!QFile::exists(root.filePath(QStringLiteral("MAKER.txt"))));

        // The debug switch was created with today's date, so the day's log exists.
        QCOMPARE(TestSupport::readFile(root.filePath(QStringLiteral("DebugActif.txt"))),
                 today(QStringLiteral("dd/MM/yyyy")).toLatin1());
        QString log = dailyLog(root.path());
        for (const char *expected : {"# START DUMARO QML VERSION", "Debug: System: raspberry5",
                                        "Debug: System: debian", "Debug: ║  Nombre d'écrans détectés: 1",
                                        "Debug: >> Écran cible (auto): ECRAN1", "Debug: Font Ratio: ",
                                        "Debug: ✅ Traduction chargée: :/translations/FRA.qm",
                                        "Debug: Kelvo - Version QObject/QML",
                                        "Debug: === Pravix Loader onLoaded ==="})
            QVERIFY2(log.contains(QString::fromUtf8(expected)), expected);

        // Second start: the store of another brand now decides, and the plain copy is written.
        QVERIFY(writeStore(root.filePath(QStringLiteral("MAKER.tarvo")), {{"MARQUE", "FALMIRA"}}));
        const StartResult second = start(root.path(), {}, root.path(),
                                         QStringLiteral("** Debug: >> setScreen:"));
        QVERIFY2(second.ready, qPrintable(second.failure));
        const auto copy = keyLines(QString::fromLatin1(TestSupport::readFile(root.filePath("MAKER.txt"))));
        // The store written above holds MARQUE alone, so the other three pairs are values the
        // program filled in itself.
        QCOMPARE(copy, (QList<QPair<QString, QString>>{
                           {"MARQUE", "FALMIRA"}, {"MODEL", "Dumaro"}, {"SYSTEMTRAYTIME", "0"}, {"TELECOMMANDE", "0"}}));
        // The switch of the first start still holds: the second start logs too.
        log = dailyLog(root.path());
        // One banner for each start, both in the same day's log, which the second start must
        // extend and not replace.
        QCOMPARE(log.count(QStringLiteral("# START DUMARO QML VERSION")), 2);
    }

    // "Dumaro 0 0 0 1024 768 ECRAN2": screen 2 and its own data root.
    void commandLineScreenUsesItsDataRoot()
    {
        QTemporaryDir root;
        // A sibling of the temporary folder and not a child of it, so QTemporaryDir does not
        // delete it.
        const QString root2 = root.path() + QStringLiteral("2");
        QVERIFY(QDir().mkdir(root2));
        const StartResult run = start(root.path(), {"0", "0", "0", "1024", "768", "ECRAN2"}, root2,
                                      QStringLiteral(">> setGeometry: (0,0) 1024x768"));
        // Both logs are read and the second root is removed before the first check, because a
        // failing QVERIFY leaves the function at once and would leave the folder behind.
        const QString log2 = dailyLog(root2);
        const QString log1 = dailyLog(root.path());
        QDir(root2).removeRecursively();
        QVERIFY2(run.ready, qPrintable(run.failure));

        // The banner is written before the screen is chosen, so it lands in the first root. The
        // choice itself is logged after the switch to the second root and must not show up here.
        QVERIFY(log1.contains(QStringLiteral("# START DUMARO QML VERSION")));
        QVERIFY(!log1.contains(QStringLiteral(">> Écran cible")));
        // The screen number and Qt's index are separate: ECRAN2 was asked for, yet the position
        // (0,0) is that of Qt's screen 0.
        QVERIFY(log2.contains(QStringLiteral("Debug: >> Écran cible (args): ECRAN2 index Qt=0 pos=(0,0) taille=1024x768")));
        QVERIFY(log2.contains(QStringLiteral("Debug: >> setScreen:")));
        QVERIFY(QFile::exists(root.filePath(QStringLiteral("MAKER.tarvo")))); // read before the choice
    }

    // "SCREENINDEX" of the store picks the second of two screens.
    void screenIndexPicksSecondScreen()
    {
        QTemporaryDir root;
        const QString root2 = root.path() + QStringLiteral("2");
        QVERIFY(QDir().mkdir(root2));
        // SCREENINDEX counts from 1, so "2" means the second entry of the screen list, HDMI-2.
        QVERIFY(writeStore(root.filePath(QStringLiteral("MAKER.tarvo")), {{"SCREENINDEX", "2"}}));
        QVERIFY(TestSupport::writeFile(root.filePath(QStringLiteral("screens.json")), R"({"screens": [
            {"name": "HDMI-1", "x": 0, "y": 0, "width": 1280, "height": 720, "logicalDpi": 96},
            {"name": "HDMI-2", "x": 1280, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96}]})"));
        const StartResult run = start(root.path(), {}, root2, QStringLiteral(">> setScreen: HDMI-2"),
                                      QStringLiteral("offscreen:configfile=") + root.filePath("screens.json"));
        const QString log2 = dailyLog(root2);
        QDir(root2).removeRecursively();
        QVERIFY2(run.ready, qPrintable(run.failure));
        QVERIFY2(log2.contains(QStringLiteral("Debug: >> Écran cible (auto): ECRAN2 'HDMI-2' pos=(1280,0) taille=1920x1080")),
                 qPrintable(log2));
        // The list of screens is logged before the choice, hence in the first root, while the line
        // with the chosen screen is in the second.
        QVERIFY(dailyLog(root.path()).contains(QStringLiteral("Debug: ║  Écran 2: HDMI-2  |  1920x1080  @  (1280,0)")));
    }

    // Without any screen the program stops with its failure code instead of crashing.
    void noScreenStopsCleanly()
    {
        // start() is not used here, since the program is expected to end by itself and not to be
        // stopped.
        QTemporaryDir root;
        QVERIFY(TestSupport::writeFile(root.filePath(QStringLiteral("screens.json")), R"({"screens": []})"));
        QProcess process;
        process.setProcessEnvironment(programEnvironment(
            root.path(), QStringLiteral("offscreen:configfile=") + root.filePath("screens.json")));
        process.start(m_program, {});
        QVERIFY(process.waitForFinished(15000));
        // A crash would give CrashExit, and its exit code would mean nothing, so this is checked
        // before the code.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        // Unix keeps the low eight bits of an exit code, so -1 arrives as 255.
        QCOMPARE(process.exitCode(), 255);
        QVERIFY(dailyLog(root.path()).contains(QStringLiteral("Critical: Aucun écran détecté")));
    }
};

// The test needs no window system of its own; the windows belong to the process it starts.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
