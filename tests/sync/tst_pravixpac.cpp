// The PAC file of the Windows Internet settings and the downloaded scripts,
// through the engine's real transfer service and a loopback python3 server;
// waits stepped by a test clock.

#include "controller.h"
#include "datapath.h"
#include "globalsettings.h"
#include "pravix.h"
#include "pravixprobe.h"
#include "pythonserver.h"
#include "quietengine.h"
#include "testsupport.h"

#include <QDir>
#include <QSettings>
#include <QtTest>

using TestSupport::waitFor;

namespace {

// RC4 with the store key, written here from the cipher's definition: the
// hexadecimal text of the enciphered bytes, as the server sends a script.
QString serverScriptHex(const QByteArray &script)
{
    // The script reads the plain bytes from standard input, so line ends and non-ASCII letters
    // reach it unchanged, and it writes two uppercase hexadecimal digits for each byte. As it
    // shares no code with the engine's own deciphering, an error there cannot cancel itself out in
    // scripts().
    static const char code[] = R"(
import sys
key = bytes.fromhex("A4E1907C3B")
data = sys.stdin.buffer.read()
S = list(range(256)); j = 0
for i in range(256):
    j = (j + S[i] + key[i % len(key)]) % 256
    S[i], S[j] = S[j], S[i]
i = j = 0; out = bytearray()
for b in data:
    i = (i + 1) % 256; j = (j + S[i]) % 256
    S[i], S[j] = S[j], S[i]
    out.append(b ^ S[(S[i] + S[j]) % 256])
sys.stdout.write(out.hex().upper())
)";
    const auto result = TestSupport::run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(code)},
                                         script);
    return QString::fromLatin1(result.out);
}

// The PAC file put in place before each Windows row. Rows that expect this same text check that a
// failed download leaves the existing file alone.
const char kOldPac[] = "function FindProxyForURL(url, host) { return \"DIRECT\"; }";

} // namespace

// pacFix() checks the text correction alone, pacOnWindows() the whole way from the registry
// address to the written file, and scripts() the queue of script downloads.
class tst_PravixPac : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void pacFix_data();
    void pacFix();
    void pacElsewhereTouchesNothing();
    void pacOnWindows_data();
    void pacOnWindows();
    void scripts();
};

void tst_PravixPac::init()
{
    // The settings are static and outlive a test. Qt Test calls init() before every test function
    // and every data row, so a board set by one row does not reach the next.
    GlobalSettings::reset();
}

void tst_PravixPac::pacFix_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("fixed");

    QTest::newRow("declared") << QByteArray("var proxy = \"PROXY p:3128\";\nfunction FindProxyForURL(u, h) { return proxy; }")
                              << QByteArray("var proxy = \"PROXY p:3128\";\nfunction FindProxyForURL(u, h) { return proxy; }");
    // With two spaces the text does not contain "var proxy" literally, yet it counts as declared.
    // The later assignment must not gain a second "var" either.
    QTest::newRow("declared, two spaces") << QByteArray("var  proxy = 1; proxy = 2;") << QByteArray("var  proxy = 1; proxy = 2;");
    QTest::newRow("spaces") << QByteArray("proxy = \"PROXY p\";") << QByteArray("var proxy = \"PROXY p\";");
    QTest::newRow("no spaces") << QByteArray("proxy=\"PROXY p\";") << QByteArray("var proxy=\"PROXY p\";");
    // JavaScript names are case-sensitive, so Proxy is another variable and the text stays as it
    // is.
    QTest::newRow("case matters") << QByteArray("Proxy = 1;") << QByteArray("Proxy = 1;");
    QTest::newRow("CR LF kept") << QByteArray("proxy = 1;\r\n") << QByteArray("var proxy = 1;\r\n");
}

void tst_PravixPac::pacFix()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, fixed);
    QCOMPARE(Pravix::fixedPacText(text), fixed);
}

void tst_PravixPac::pacElsewhereTouchesNothing()
{
    TestSupport::DataRoot root(QStringLiteral("raspbian"));
    GlobalSettings::systemBoard = QStringLiteral("raspbian");
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("DATA"))));
    QVERIFY(TestSupport::writeFile(root.file(QStringLiteral("DATA/proxy-qvrn.pac")), "old"));
    Pravix pravix;
    stopEngineTimers(pravix);
    // The engine calls for one step at a time and true means finished. Away from Windows this
    // takes two calls, and the file that is already there is neither removed nor rewritten.
    QVERIFY(!pravix.checkProxyPac());
    QVERIFY(pravix.checkProxyPac());
    QCOMPARE(TestSupport::readFile(root.file(QStringLiteral("DATA/proxy-qvrn.pac"))), QByteArray("old"));
}

void tst_PravixPac::pacOnWindows_data()
{
    QTest::addColumn<QString>("url");          // "%1": the server's base
    QTest::addColumn<QByteArray>("served");    // at /pac/served.pac
    QTest::addColumn<QByteArray>("expected");  // the old file, "<none>" or the new file

    const QByteArray old(kOldPac);
    QTest::newRow("undeclared variable") << "%1/pac/served.pac" << QByteArray("proxy = \"PROXY p:3128\";")
                                         << QByteArray("var proxy = \"PROXY p:3128\";");
    QTest::newRow("already declared") << "%1/pac/served.pac" << QByteArray("var proxy=\"DIRECT\";")
                                      << QByteArray("var proxy=\"DIRECT\";");
    // With no address configured, the PAC file left from earlier is removed. An address of the
    // wrong kind, in the next row, has the same result.
    QTest::newRow("no address: no PAC file") << "" << QByteArray() << QByteArray("<none>");
    QTest::newRow("not an http address") << "file:///etc/shadow" << QByteArray() << QByteArray("<none>");
    // A valid script is served here, so only the refusal of the address itself can explain that no
    // PAC file is left.
    QTest::newRow("CR LF in the address") << "%1/pac/served.pac\r\nX-Evil: 1" << QByteArray("proxy=1;")
                                          << QByteArray("<none>");
    QTest::newRow("404: the old file stays") << "%1/pac/missing.pac" << QByteArray() << old;
    // 1024 * 1024 + 1 is 1,048,577 bytes, a single byte over the limit.
    QTest::newRow("over 1 MiB: the old file stays") << "%1/pac/served.pac" << QByteArray(1024 * 1024 + 1, 'x') << old;
    QTest::newRow("silent server: given up, the old file stays") << "%1/silent/p.pac" << QByteArray() << old;
    QTest::newRow("encoded separators stay in DATA") << "%1/pac/..%2F..%2Fserved.pac" << QByteArray("proxy=1;") << old;
}

void tst_PravixPac::pacOnWindows()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, served);
    QFETCH(QByteArray, expected);

    QTemporaryDir folder;
    QTemporaryDir sysroot;
    QVERIFY(QDir().mkpath(folder.filePath(QStringLiteral("pac"))));
    // A null array means that nothing is served, as in the rows for a missing or refused address.
    // An empty but non-null array would still create the file.
    if (!served.isNull())
        QVERIFY(TestSupport::writeFile(folder.filePath(QStringLiteral("pac/served.pac")), served));
    PythonServer server(QStringLiteral("script_server.py"), {QStringLiteral("0"), folder.path()});
    QVERIFY(server.port());
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());

    TestSupport::DataRoot root(QStringLiteral("windows"));
    TestSupport::EnvScope env({{"KELVO_SYSROOT", sysroot.path()}});
    GlobalSettings::systemBoard = QStringLiteral("windows");
    {
        // The block ends the life of the QSettings object, whose destructor writes the ini file.
        // The engine must find the value on disk when it first looks.
        QSettings registry(sysroot.path() + QStringLiteral("/registry/HKEY_CURRENT_USER.ini"), QSettings::IniFormat);
        // arg() replaces only the lowest-numbered marker. In "%1/pac/..%2F..%2Fserved.pac" it
        // fills in %1 and leaves both "%2F" sequences as they are.
        registry.setValue(QStringLiteral("Software/Microsoft/Windows/CurrentVersion/Internet Settings/AutoConfigURL"),
                          url.contains(QLatin1String("%1")) ? url.arg(base) : url);
    }
    const QString pac = dataPath(QStringLiteral("DATA/proxy-qvrn.pac"));
    QVERIFY(QDir().mkpath(QFileInfo(pac).absolutePath()));
    // Starting with an old file lets the end of the test tell three outcomes apart: removed,
    // replaced or untouched.
    QVERIFY(TestSupport::writeFile(pac, kOldPac));

    TestClock clock(QDateTime(QDate(2024, 6, 3), QTime(12, 0)));
    Pravix pravix;
    stopEngineTimers(pravix);
    int calls = 0;
    bool done = false;
    // One step a tick. The test clock runs for the silent server only: the
    // other downloads end however slow the machine is.
    const bool silent = url.contains(QLatin1String("/silent/"));
    // The limit of 2000 calls ends a download that never finishes. qWait() runs the event loop
    // between steps, without which no network answer would be delivered.
    while (!done && calls < 2000) {
        done = pravix.checkProxyPac();
        ++calls;
        if (silent)
            clock.advanceMs(1000);
        QTest::qWait(5);
    }
    QVERIFY(done);
    // Rows that download nothing finish in exactly three steps. A higher count would mean that the
    // engine had waited for something.
    if (url.isEmpty() || expected == "<none>")
        QCOMPARE(calls, 3);

    if (expected == "<none>")
        QVERIFY(!QFile::exists(pac));
    else
        QCOMPARE(TestSupport::readFile(pac), expected);
    // Nothing was written beside the data folder.
    const QString dataFolder = QFileInfo(pac).absolutePath();
    QVERIFY(!QFile::exists(QFileInfo(dataFolder).absolutePath() + QStringLiteral("/served.pac")));
    // A second run starts over from the registry.
    QVERIFY(!pravix.checkProxyPac());
}

void tst_PravixPac::scripts()
{
    // The mixed line ends and the non-ASCII letter make any text conversion visible, since the
    // written file is compared byte for byte.
    const QByteArray script1("import sys\nprint('flamme é')\r\n");
    const QByteArray script2("print(2)\n");
    QTemporaryDir folder;
    const QString answers = folder.filePath(QStringLiteral("answers.json"));
    // Each key is a script identifier and each value the server's answer to it. "ABC" is one and a
    // half bytes, and the 3,145,728 digits of "huge" would decode to 1.5 MiB.
    const QJsonObject map{
        {"good1", QJsonObject{{"python", serverScriptHex(script1)}}},
        {"error-1", "Erreur: script inconnu"},
        {"junk", QJsonObject{{"python", "zz not hex"}}},
        {"odd-length", QJsonObject{{"python", "ABC"}}},
        {"huge", QJsonObject{{"python", QString(3 * 1024 * 1024, QLatin1Char('A'))}}},
        {"silent-1", "silent"},
        {"good2", QJsonObject{{"python", serverScriptHex(script2)}}},
    };
    QVERIFY(TestSupport::writeFile(answers, QJsonDocument(map).toJson()));
    PythonServer server(QStringLiteral("script_server.py"), {QStringLiteral("0"), folder.path(), answers});
    QVERIFY(server.port());

    TestSupport::DataRoot root;
    QVERIFY(QDir().mkpath(root.file(QStringLiteral("ZELMAR"))));
    TestClock clock(QDateTime(QDate(2024, 6, 3), QTime(12, 0)));
    Pravix pravix;
    stopEngineTimers(pravix);
    Worker::ServiceAddresses addresses;
    addresses.management = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    emit pravix.transferService()->signalServiceAddresses(addresses);

    // The good scripts stand among bad entries, so good2 is written only if the queue moves on
    // after every refusal and failure before it. The silent entry is last because the test clock
    // has to run for it alone.
    pravix.m_pythonToDownload = {"../../etc/evil", "good1", "error-1", "", "a b", QString(65, QLatin1Char('x')),
                                 "junk", "odd-length", "huge", "x\r\ny", "good2", "silent-1"};
    pravix.m_timerPython->start();
    // The test clock runs only while the silent answer is awaited: the
    // others arrive however slow the machine is.
    QTimer advance;
    // value(0) gives an empty string once the queue is empty, so the comparison needs no check of
    // its own. The timer is declared after the clock and the engine and is therefore destroyed
    // before them.
    connect(&advance, &QTimer::timeout, [&clock, &pravix] {
        if (pravix.m_pythonToDownload.value(0) == QLatin1String("silent-1"))
            clock.advanceMs(1000);
    });
    advance.start(50);
    QVERIFY(waitFor([&] { return !pravix.m_timerPython->isActive(); }, 60000));
    QVERIFY(pravix.m_pythonToDownload.isEmpty());
    QCOMPARE(pravix.indice_telechargementPython, 0);

    QCOMPARE(TestSupport::readFile(root.file(QStringLiteral("ZELMAR/good1.py"))), script1);
    QCOMPARE(TestSupport::readFile(root.file(QStringLiteral("ZELMAR/good2.py"))), script2);
    // Hidden files are listed too, so a leftover whose name begins with a dot would also make the
    // comparison fail.
    QStringList written = QDir(root.file(QStringLiteral("ZELMAR"))).entryList(QDir::Files | QDir::Hidden);
    written.sort();
    QCOMPARE(written, (QStringList{"good1.py", "good2.py"}));

    // Only well-formed identifiers were asked for, each once, in order.
    QStringList asked;
    for (const QJsonObject &r : server.records())
        asked << r.value("body").toObject().value("uuid").toString();
    // Of the twelve queued entries, five are dropped without a request: the path, the empty name,
    // the name with a space, the 65-character name and the one with a line end. The other seven
    // are asked for once, even those whose answer is unusable.
    QCOMPARE(asked, (QStringList{"good1", "error-1", "junk", "odd-length", "huge", "good2", "silent-1"}));
}

QTEST_GUILESS_MAIN(tst_PravixPac)
#include "tst_pravixpac.moc"
