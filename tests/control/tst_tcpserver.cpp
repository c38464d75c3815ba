// The maintenance server over real loopback sockets; requests are built and
// replies read by the independent python3 codec.

#include "frameoracle.h"
#include "standins.h"

#include "classtcpserver.h"
#include "globalsettings.h"
#include "messagelog.h"
#include "seams.h"
#include "smalldisk.h"
#include "testsupport.h"
#include "threadcpu.h"

#include <QDir>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using TestSupport::MessageLog;

namespace {

// Padded on the right to `width` characters, never cut.
QString pad(const QString &text, int width)
{
    // Width counts UTF-16 units, so it equals the width in bytes only for ASCII text. The expected
    // payloads with wider characters are therefore padded with sp() instead.
    QString out = text;
    while (out.size() < width)
        out += QLatin1Char(' ');
    return out;
}

// A plain store as the readers accept it: key lines and the bare trailer.
QByteArray plainStore(const QList<QPair<QByteArray, QByteArray>> &pairs)
{
    // The pairs keep their order, which boxDump() relies on when it compares the dumped lines.
    // Values go in as they are, without escaping, and the trailer ends the text without a line
    // feed.
    QByteArray text;
    for (const auto &p : pairs)
        text += p.first + "=\"" + p.second + "\"\r\n";
    return text + "EMPREINTE=";
}

// The plaintext of an enciphered store, deciphered by openssl.
QByteArray decipherStore(const QString &path)
{
    // The enciphered store is hexadecimal text on disk, so it is turned back into bytes before
    // openssl sees it.
    const QByteArray cipher = QByteArray::fromHex(TestSupport::readFile(path).trimmed());
    // RC4 sits in openssl's legacy provider. Naming a provider explicitly stops the default one
    // from loading by itself, so both are listed. The key is given raw with -K, hence no salt and
    // no password derivation.
    const TestSupport::ProcessResult r = TestSupport::run(
        QStringLiteral("openssl"),
        {"enc", "-d", "-rc4-40", "-K", "A4E1907C3B", "-nosalt", "-provider", "legacy", "-provider", "default"},
        cipher);
    // A failed run becomes an empty text, from which keyValues() makes an empty map, so a caller
    // expecting a stored value sees it missing.
    return r.exitCode == 0 ? r.out : QByteArray();
}

// key -> value of the lines KEY="value" of a key/value text; every line
// must have that shape (a stray line is returned under the key "!").
QMultiMap<QString, QString> keyValues(const QByteArray &text)
{
    // A multimap keeps a key that was written twice, so size() and keys() in the tests show
    // duplicates. Its keys come out sorted, which is why the expected key lists are alphabetical.
    QMultiMap<QString, QString> result;
    for (QByteArray line : text.split('\n')) {
        // Lines end with CR LF and the split only removes the line feed. One CR is cut; a CR
        // elsewhere in the line stays in the value and would show in a comparison.
        if (line.endsWith('\r'))
            line.chop(1);
        // The split leaves an empty piece after a final line feed, and the trailer carries no
        // quoted value, so neither counts as a stray line.
        if (line.isEmpty() || line.startsWith("EMPREINTE="))
            continue;
        // The first =" ends the key, so quotes and equal signs inside the value belong to the
        // value. For IP_MODE="DHCP" (14 bytes) eq is 7, and mid(9, 14 - 7 - 3) takes the 4 bytes
        // DHCP. An empty key (eq 0) is a stray line.
        const qsizetype eq = line.indexOf("=\"");
        if (eq <= 0 || !line.endsWith('"'))
            result.insert(QStringLiteral("!"), QString::fromUtf8(line));
        else
            result.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 2, line.size() - eq - 3)));
    }
    return result;
}

// Number of logged lines containing the text; a line counts once even if the text occurs in it
// twice. The callers create their MessageLog before the step whose messages they count.
int logged(const QString &text)
{
    int n = 0;
    for (const QString &line : MessageLog::all())
        n += line.contains(text) ? 1 : 0;
    return n;
}

// One client connection of the tests.
class Peer
{
public:
    // The wait blocks without turning the event loop. It still succeeds because the kernel
    // completes the handshake for a listening port. The server object, which lives in this same
    // thread, accepts the connection only later, so tests that depend on it wait for clientCount()
    // first.
    explicit Peer(quint16 port, const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
    {
        m_socket.connectToHost(address, port);
        m_connected = m_socket.waitForConnected(3000);
    }
    bool isConnected() const { return m_connected && m_socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray &bytes)
    {
        // flush() hands over at once what the kernel will take, so two send() calls with a wait
        // between them leave as separate pieces. What does not fit goes out when the event loop
        // turns, as with the large chunks of oversizedLine().
        m_socket.write(bytes);
        m_socket.flush();
    }
    // The next line received, with its line feed; empty when none came.
    QByteArray line(int ms = 3000)
    {
        (void)QTest::qWaitFor([this] { return m_socket.canReadLine(); }, ms);
        // The wait above turns the event loop, which the server needs in order to accept, read and
        // answer in this same thread; a blocking wait on the socket would hold it up. An
        // unfinished line stays in the buffer and gives an empty result.
        return m_socket.canReadLine() ? m_socket.readLine() : QByteArray();
    }
    // A quiet window: nothing arrives in it.
    bool silentFor(int ms)
    {
        // The whole window is always waited out. Bytes that arrived earlier and were not read
        // count as noise too, so callers read the replies they expect before asking for silence.
        QTest::qWait(ms);
        return m_socket.bytesAvailable() == 0;
    }
    bool waitClosed(int ms = 3000)
    {
        // Returns as soon as the socket is unconnected, which is also the state after a failed
        // connect; callers that need the difference check isConnected() beforehand.
        return QTest::qWaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    // For what the helpers above do not cover: socket options and the local address.
    QTcpSocket &socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    bool m_connected = false;
};

// A veth pair of this sandbox's own namespace, up, with one IPv4 address.
bool addVeth(const QString &address)
{
    // An interface left by an earlier call is taken as it is, since adding a link of the same name
    // again would fail.
    if (QNetworkInterface::interfaceFromName(QStringLiteral("kvt0")).isValid())
        return true;
    // Both ends are brought up because a veth end has a carrier only while its peer is up too.
    // Without kvt1 the wait below for a running kvt0 would time out.
    const QList<QStringList> steps = {
        {"link", "add", "kvt0", "type", "veth", "peer", "name", "kvt1"},
        {"addr", "add", address + "/24", "dev", "kvt0"},
        {"link", "set", "kvt1", "up"},
        {"link", "set", "kvt0", "up"},
    };
    // The steps build on each other, so the first one that fails ends the setup and the caller
    // reports it.
    for (const QStringList &args : steps) {
        if (TestSupport::run(QStringLiteral("ip"), args).exitCode != 0)
            return false;
    }
    // The address is usable once the link is running.
    return QTest::qWaitFor([] {
        // A QNetworkInterface is a snapshot, so it is looked up again on each poll; a copy taken
        // once would keep its old flags.
        const auto iface = QNetworkInterface::interfaceFromName(QStringLiteral("kvt0"));
        return iface.flags().testFlag(QNetworkInterface::IsRunning);
    }, 5000);
}

const QString kVethAddress = QStringLiteral("10.77.0.1");

} // namespace

// Drives one classTcpServer per test function and data row. Qt Test calls init() and cleanup()
// around each row, so data tree, settings and server are new every time, and a test may leave
// files or cursors in any state. Only the codec is shared by the whole run. Client and server
// share one thread, so the tests have to wait in ways that turn the event loop.
class tst_TcpServer : public QObject
{
    Q_OBJECT

    FrameOracle *m_oracle = nullptr;
    // Root of the data tree of the current row; file() resolves the relative paths of the tests in
    // it.
    std::unique_ptr<TestSupport::DataRoot> m_root;
    // Declared after the data root, so that it is destroyed first, in the order cleanup() also
    // uses. destructionClosesAll() empties it early, and cleanup() then finds nothing left to
    // reset.
    std::unique_ptr<classTcpServer> m_server;

    // Read anew on each call, since every row has another server. It is 0 when the server is not
    // listening, as portTaken() shows.
    quint16 port() const { return m_server->serverPort(); }

    void startServer()
    {
        // Port 0 lets the system choose a free port, so the tests do not collide with a running
        // server or with each other.
        m_server = std::make_unique<classTcpServer>();
        m_server->startServer(0);
        // A failing check only leaves this helper. As init() calls it last, Qt Test sees the
        // failure there and does not run the test function.
        QVERIFY(port() != 0);
    }

    // Sends one request and gives the reply's payload; a null array when no
    // reply came within `ms`, or when it was not one valid frame of the letter.
    QByteArray ask(Peer &peer, char letter, const QByteArray &payload = {}, int ms = 3000)
    {
        // One request and one reply at a time: the next line in the socket is taken as the answer,
        // whatever caused it. Replies to earlier send() calls must therefore be read first.
        // isNull() tells silence from an answer with an empty payload.
        peer.send(m_oracle->encode(letter, payload));
        const QByteArray line = peer.line(ms);
        if (line.isEmpty())
            return QByteArray();
        return m_oracle->payloadOf(line, letter);
    }

    // Relative to the data root, so DATA/BOX.tarvo lies one folder below MAKER.tarvo.
    QString file(const QString &relative) const { return m_root->file(relative); }

private slots:
    // Created once because every test needs it, and it holds nothing that belongs to a single row.
    void initTestCase() { m_oracle = new FrameOracle; }
    void cleanupTestCase() { delete m_oracle; }
    void init()
    {
        // The tree and the settings are in place before the server starts, so nothing of the
        // previous row can reach it.
        m_root = std::make_unique<TestSupport::DataRoot>();
        GlobalSettings::reset();
        // The "H" reply shows this value in its first 20 bytes, see loopbackOnly().
        GlobalSettings::systemBoard = QStringLiteral("ubuntu");
        // Opens the letters that gate() tests, so the other tests can use them. It is also the
        // last byte of the "G" reply.
        GlobalSettings::TELECOMMANDE = QStringLiteral("4");
        startServer();
    }
    void cleanup()
    {
        // The server goes first, while the settings and the files it works on still exist.
        m_server.reset();
        GlobalSettings::reset();
        m_root.reset();
    }

    void identity();
    void nonAsciiFields_data();
    void nonAsciiFields();
    void unsendableReplyIsLogged();
    void settingsQueries();
    void cursorLists();
    void statusReply_data();
    void statusReply();
    void updateFlagOnce();
    void fragranceStatus();
    void serviceRequests();
    void gate_data();
    void gate();
    void boxDump_data();
    void boxDump();
    void liveControl_data();
    void liveControl();
    void frameErrors();
    void repliesOnlyToAsker();
    void portTaken();
    void settingsFiles();
    void settingsAttack_data();
    void settingsAttack();
    void settingsNotWritten_data();
    void settingsNotWritten();
    void reboot_data();
    void reboot();
    void loopbackOnly();
    void streamHandling();
    void slowSegments_data();
    void slowSegments();
    void oversizedLine();
    void connectionCap();
    void unreadReplies();
    void idleClientsClosed();
    void destructionClosesAll();
    void resetWhileAnswered();
    void floodServedInSlices_data();
    void floodServedInSlices();
};

void tst_TcpServer::identity()
{
    QVERIFY(TestSupport::writeFile(file("DATA/BOX.tarvo"),
                                   plainStore({{"NUMEROSERIE", "A1234"}, {"ACCOUNT", "ACC-77"}, {"MARQUE", "ORVEL"},
                                               {"MODELE", "Dumaro"}, {"VERSION", "3.10"}, {"CODE AGENCE", "AG1"}})));
    GlobalSettings::NOMCOMPTEASSOCIATION = QStringLiteral("53914_X");
    GlobalSettings::NOMDEDOMAINE = QStringLiteral("https://kelvo.invalid/");
    // 39 characters is the longest name that stays whole in the 40 byte field; it gets one space.
    // The second half of the test takes the next length.
    const QString name39 = QString(39, QLatin1Char('n'));
    GlobalSettings::NOMPLAYER = name39;

    Peer peer(port());
    // Nine fields of 10 + 20 + 20 + 20 + 10 + 10 + 10 + 40 + 40 = 180 bytes. The seventh reads
    // NULL with this store. The name (40) and the remote control setting (1) follow, which makes
    // the 221 checked below.
    const QString head = pad("A1234", 10) + pad("ACC-77", 20) + pad("ORVEL", 20) + pad("Dumaro", 20) + pad("3.10", 10)
        + pad("AG1", 10) + pad("NULL", 10) + pad("53914_X", 40) + pad("https://kelvo.invalid/", 40);
    const QByteArray first = ask(peer, 'G');
    QCOMPARE(QString::fromUtf8(first), head + name39 + QLatin1Char(' ') + QStringLiteral("4"));
    QCOMPARE(first.size(), 221);

    // 40 characters and more: cut to 37 and "..."; an unreadable store repeats the last values.
    GlobalSettings::NOMPLAYER = QString(40, QLatin1Char('p'));
    QFile::remove(file("DATA/BOX.tarvo"));
    // The head is still that of the removed store, while the name is the new one: the settings are
    // read afresh for each reply. 37 + 3 characters fill the field, so no space comes before the
    // 4.
    QCOMPARE(QString::fromUtf8(ask(peer, 'G')), head + QString(37, QLatin1Char('p')) + QStringLiteral("...4"));
}

namespace {

// Spaces counted in bytes, for payloads where pad() would count characters.
QByteArray sp(int n)
{
    return QByteArray(n, ' ');
}

// Decodes the literals as UTF-8, so they can go into the QString settings and slot arguments.
QString u(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

} // namespace

// Stored values with characters of two, three and four bytes: every field of
// every reply keeps its width in bytes (cut at a character boundary, padded
// with spaces), so no value shifts a column or makes a reply unsendable. The
// expected payloads are written out by hand, byte for byte.
void tst_TcpServer::nonAsciiFields_data()
{
    // The source values are set up in nonAsciiFields(), the same for every row; a row only selects
    // the request and what must come back.
    QTest::addColumn<char>("letter");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("from");              // compared from this byte on
    QTest::addColumn<QByteArrayList>("replies"); // successive replies

    // The stored name has 18 characters but 54 bytes. Cut for a 40 byte field it may keep 37
    // bytes: 12 characters of 3 bytes make 36, a 13th would make 39. With the dots that is 39
    // bytes, so one space follows.
    const QByteArray player = "北海道札幌市中央区大通西" "...";
    // The account has 20 characters of 3 bytes for a field of 20 bytes: 6 of them make 18, and 2
    // spaces fill up. "Müller & Söhne" has 14 characters but 16 bytes, so it gets 4 spaces and not
    // 6.
    QTest::newRow("G") << 'G' << QByteArray() << 0
                       << QByteArrayList{"SN-77" + sp(5) + "アイウエオカ" + sp(2) + "Müller & Söhne" + sp(4)
                                         + "Écran—55" + sp(9) + "3.10" + sp(6) + "支店A" + sp(3) + "NULL" + sp(6)
                                         + "53914_X" + sp(33) + "https://kelvo.invalid/" + sp(18) + player + sp(1)
                                         + "4"};
    // The first name is 20 characters, 60 bytes; 16 of them (48 bytes) and 2 spaces fill the 50.
    // The second playlist has no priority, so its 10 bytes stay blank: 5 bytes of name and 55
    // spaces.
    QTest::newRow("B") << 'B' << QByteArray() << 0
                       << QByteArrayList{"春夏秋冬春夏秋冬春夏秋冬春夏秋冬" + sp(2) + "優先度" + sp(1),
                                         "Café" + sp(55), "END"};
    // A slide name has no fixed width and is limited by the payload itself. 100 characters of 3
    // bytes would need 300, and 85 of them make exactly 255.
    QTest::newRow("C") << 'C' << QByteArray("00") << 0
                       << QByteArrayList{"スライド①", QString(85, QChar(0x753B)).toUtf8(), "END"};
    // The first fields of "H" depend on the sandbox's interfaces.
    QTest::newRow("H") << 'H' << QByteArray() << 80
                       << QByteArrayList{"カメラ①" + sp(8) + "https://例え.テスト/x/ダウンロ" + sp(1)
                                         + "wss://ws.invalid/" + sp(23)};
    // Characters of 4 bytes: six are stored (24 bytes), five fill the 20 exactly. The last field
    // does the same with 2 byte characters, 10 of the 15 stored.
    QTest::newRow("I") << 'I' << QByteArray() << 0
                       << QByteArrayList{"DHCP" + sp(6) + "🙂🙂🙂🙂🙂" + "255.255.255.0" + sp(7) + "passerelle-é" + sp(7)
                                         + "ññññññññññ"};
    // The password field of 100 bytes takes 33 characters of 3 bytes and a space. The height is
    // stored with four full-width digits, 12 bytes, and loses the last one to fit into 10.
    QTest::newRow("J") << 'J' << QByteArray() << 0
                       << QByteArrayList{"1" + sp(4) + "カフェ・ゲスト" + sp(29) + QString(33, QChar(0x5BC6)).toUtf8()
                                         + sp(1) + "90" + sp(3) + "1920" + sp(6) + "１０８" + sp(1)};
    // Widths 20 + 20 + 40 + 4 + 4 = 88. The third value keeps 13 of its 20 characters (39 bytes),
    // and the euro sign alone takes 3 of its 4 bytes.
    QTest::newRow("L") << 'L' << QByteArray() << 0
                       << QByteArrayList{"CAP-α" + sp(14) + "FR2" + sp(17) + QString(13, QChar(0x9999)).toUtf8() + sp(1)
                                         + "12" + sp(2) + "€" + sp(1)};
}

void tst_TcpServer::nonAsciiFields()
{
    QFETCH(char, letter);
    QFETCH(QByteArray, request);
    QFETCH(int, from);
    QFETCH(QByteArrayList, replies);

    QVERIFY(TestSupport::writeFile(file("DATA/BOX.tarvo"),
                                   plainStore({{"NUMEROSERIE", "SN-77"},
                                               {"ACCOUNT", "アイウエオカキクケコサシスセソタチツテト"},
                                               {"MARQUE", "Müller & Söhne"},
                                               {"MODELE", "Écran—55"},
                                               {"VERSION", "3.10"},
                                               {"CODE AGENCE", "支店A"}})));
    // Feeds two replies: the address keys go to "I", while SSIDCACHE, #011# and #012# are the
    // first three fields of "J". The last three fields of "J" come from SCREEN.txt below.
    QVERIFY(TestSupport::writeFile(file("DATA/NETWORK.txt"),
                                   "IP_MODE=\"DHCP\"\r\nADRESS_IP=\"🙂🙂🙂🙂🙂🙂\"\r\nADRESS_MASK=\"255.255.255.0\"\r\n"
                                   "ADRESS_GATEWAY=\"passerelle-é\"\r\nADRESS_DNS=\"ñññññññññññññññ\"\r\nSSIDCACHE=\"1\"\r\n"
                                   "#011#=\"カフェ・ゲスト\"\r\n#012#=\""
                                   + QString(40, QChar(0x5BC6)).toUtf8() + "\"\r\nEMPREINTE="));
    QVERIFY(TestSupport::writeFile(file("DATA/SCREEN.txt"),
                                   "#300#=\"90\"\r\n#LARGEUR#=\"1920\"\r\n#HAUTEUR#=\"１０８０\"\r\nEMPREINTE="));
    QVERIFY(TestSupport::writeFile(file("DATA/ECAM.txt"), "IpCamera=\"カメラ①\"\r\nEMPREINTE="));
    GlobalSettings::NOMCOMPTEASSOCIATION = QStringLiteral("53914_X");
    GlobalSettings::NOMDEDOMAINE = QStringLiteral("https://kelvo.invalid/");
    GlobalSettings::NOMDEDOMAINEPRODUCTION = u("https://例え.テスト/x/ダウンロード/");
    GlobalSettings::WEBSOCKET = QStringLiteral("wss://ws.invalid/");
    const QString player = u("北海道札幌市中央区大通西四丁目店舗前");
    // Guards the point of the value: it is shorter than 40 characters, so only a cut that counts
    // bytes shortens it.
    QCOMPARE(player.size(), 18);
    GlobalSettings::NOMPLAYER = player;
    // The lists belong together by index. The second playlist has neither a priority nor a list of
    // slides.
    m_server->slotPlaylistName({u("春夏秋冬").repeated(5), u("Café")}, {u("優先度高")},
                               {{u("スライド①"), QString(100, QChar(0x753B))}});
    m_server->slotInfoStatusOlfactif({}, u("CAP-α"), u("FR2"), QString(20, QChar(0x9999)), u("12"), u("€"));

    Peer peer(port());
    // Asked on one connection, so the cursors of "B" and "C" move on from reply to reply until
    // END.
    for (const QByteArray &expected : replies) {
        const QByteArray reply = ask(peer, letter, request);
        QVERIFY2(!reply.isNull(), "no reply");
        QCOMPARE(reply.mid(from), expected);
        // Only the "H" row starts later. Its 80 skipped bytes still count here: 80 + 20 + 40 + 40
        // = 180, so a field of the wrong width among them is noticed.
        if (from > 0)
            QCOMPARE(reply.size(), 180);
    }
}

// A reply that no field rule can bring under 255 bytes (a service request
// whose address is too long) is not sent, and says so in the log.
void tst_TcpServer::unsendableReplyIsLogged()
{
    MessageLog log;
    QSignalSpy messages(m_server.get(), &classTcpServer::SignalMessage);
    // Marks the server channel as up, so that "F" has the code 0 to return to once the request is
    // dealt with.
    m_server->slotWebSocket(1);
    m_server->slotSavFromWebSocket(5, QStringLiteral("https://kelvo.invalid/") + QString(240, QLatin1Char('p')));
    Peer peer(port());
    // The payload would be a 2 byte code, the 22 characters of the address and 240 more: 264, the
    // size named in the log line.
    QVERIFY(ask(peer, 'F', {}, 400).isNull());
    QCOMPARE(logged("classTcpServer-->Réponse F non envoyée: 264 octets, 255 au plus"), 1);
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(),
             QStringLiteral("<em><font color=\"red\">ERREUR007: La taille du tableau à envoyer dépasse 255 valeurs</em>"));
    // The request that could not be sent is used up all the same. Otherwise each later "F" would
    // fail in the same way and the channel state would stay hidden.
    QCOMPARE(ask(peer, 'F'), QByteArray("0 "));
}

void tst_TcpServer::settingsQueries()
{
    // ADRESS_DNS is left out here and #HAUTEUR# in SCREEN.txt below. A missing key must give a
    // blank field of full width, so that the reply keeps its size.
    QVERIFY(TestSupport::writeFile(file("DATA/NETWORK.txt"),
                                   "IP_MODE=\"STATIC\"\r\nADRESS_IP=\"192.168.1.20\"\r\nADRESS_MASK=\"255.255.255.0\"\r\n"
                                   "ADRESS_GATEWAY=\"192.168.1.1\"\r\nSSIDCACHE=\"1\"\r\n#011#=\"Salle B\"\r\n"
                                   "#012#=\"s3cret\"\r\nEMPREINTE="));
    QVERIFY(TestSupport::writeFile(file("DATA/SCREEN.txt"), "#300#=\"90\"\r\n#LARGEUR#=\"1920\"\r\nEMPREINTE="));
    Peer peer(port());
    QCOMPARE(QString::fromUtf8(ask(peer, 'I')),
             pad("STATIC", 10) + pad("192.168.1.20", 20) + pad("255.255.255.0", 20) + pad("192.168.1.1", 20)
                 + pad("", 20));
    QCOMPARE(QString::fromUtf8(ask(peer, 'J')),
             pad("1", 5) + pad("Salle B", 50) + pad("s3cret", 100) + pad("90", 5) + pad("1920", 10) + pad("", 10));
}

void tst_TcpServer::cursorLists()
{
    m_server->slotMessageBluetooth({"bt one", "bt two"});
    // "Nuit" has neither a priority nor slides, hence its 60 byte entry with an empty second
    // field.
    m_server->slotPlaylistName({"Accueil", "Vitrine", "Nuit"}, {"1", "5"},
                               {{"s0", "s1"}, {"v0"}, {}});
    m_server->slotListSsid({"Wifi-A"});
    Peer peer(port());

    QByteArrayList a;
    for (int i = 0; i < 4; ++i)
        a << ask(peer, 'A');
    // END is a step of its own: two entries take three requests, and the fourth starts again at
    // the first entry.
    QCOMPARE(a, (QByteArrayList{"bt one", "bt two", "END", "bt one"}));

    QByteArrayList b;
    for (int i = 0; i < 5; ++i)
        b << ask(peer, 'B');
    QCOMPARE(b, (QByteArrayList{(pad("Accueil", 50) + pad("1", 10)).toUtf8(),
                                (pad("Vitrine", 50) + pad("5", 10)).toUtf8(), pad("Nuit", 60).toUtf8(), "END",
                                (pad("Accueil", 50) + pad("1", 10)).toUtf8()}));

    // "C" walks one playlist with a cursor of its own and puts "B" back to the start.
    QByteArrayList c;
    // The number is read leniently: " 1" and "1 " both mean playlist 1. The first gives its only
    // slide, the second finds the cursor behind it and gets END. -1 and 99 name no playlist and
    // get END, while "xx" counts as 0 and starts that playlist from its first slide.
    for (const char *n : {"00", "00", "00", " 1", "1 ", "-1", "99", "xx"})
        c << ask(peer, 'C', n);
    QCOMPARE(c, (QByteArrayList{"s0", "s1", "END", "v0", "END", "END", "END", "s0"}));
    // The fifth "B" above had already given "Accueil", so without the reset by "C" this would be
    // "Vitrine".
    QCOMPARE(ask(peer, 'B'), (pad("Accueil", 50) + pad("1", 10)).toUtf8());
    // ... and "B" puts the slide cursor back.
    QCOMPARE(ask(peer, 'C', "00"), QByteArray("s0"));
    // The line before moved the slide cursor to s1; "B" takes it back, so the next "C" gives s0
    // again.
    ask(peer, 'B');
    QCOMPARE(ask(peer, 'C', "00"), QByteArray("s0"));

    QCOMPARE(ask(peer, 'E'), QByteArray("Wifi-A"));
    QCOMPARE(ask(peer, 'E'), QByteArray("END"));
    // A new list replaces the old one. An empty list gives END at once.
    m_server->slotListSsid({});
    QCOMPARE(ask(peer, 'E'), QByteArray("END"));
}

void tst_TcpServer::statusReply_data()
{
    QTest::addColumn<QList<int>>("status"); // playlist, slide, elapsed, playpause, standby, fragrance, volume, intensity, brightness
    QTest::addColumn<QList<int>>("music");  // playlist, item, elapsed, playpause
    QTest::addColumn<QByteArray>("expected");

    // Empty lists mean that statusReply() calls neither slot, so this is the state of a server
    // nobody has reported to: play state 3, standby and fragrance 1, volume and brightness 100,
    // music play state 1.
    QTest::newRow("start values") << QList<int>{} << QList<int>{} << QByteArray("00000000000003111000001000000000000001");
    // Reads as 0 | 03 | 07 | 00004321 | 1 | 0 | 1 | 080 | 005 | 100 and for the music 02 | 11 |
    // 00059000 | 0. The first digit is the update flag, and the whole has 38 bytes.
    QTest::newRow("usual") << QList<int>{3, 7, 4321, 1, 0, 1, 80, 5, 100} << QList<int>{2, 11, 59000, 0}
                           << QByteArray("00307000043211010800051000211000590000");
    // Playlist 100 and music playlist -2 both come out as -1. The other widths are minimums and
    // not limits: slide 123, a nine digit time and volume 1000 are written in full, so this reply
    // has 41 bytes instead of 38.
    QTest::newRow("out of range") << QList<int>{100, 123, 123456789, 3, 1, 1, 1000, 0, 7} << QList<int>{-2, -1, 0, 1}
                                  << QByteArray("0-11231234567893111000000007-1-1000000001");
}

void tst_TcpServer::statusReply()
{
    QFETCH(QList<int>, status);
    QFETCH(QList<int>, music);
    QFETCH(QByteArray, expected);

    // A status asked before the change must not be what answers after it.
    Peer peer(port());
    QCOMPARE(ask(peer, 'D'), QByteArray("00000000000003111000001000000000000001"));
    // A row without values skips the slot, which also keeps the index accesses off an empty list.
    if (!status.isEmpty())
        m_server->slotStatus(false, status[0], status[1], status[2], status[3], status[4], status[5], status[6],
                             status[7], status[8]);
    if (!music.isEmpty())
        m_server->slotStatusMusic(music[0], music[1], music[2], music[3]);
    QCOMPARE(ask(peer, 'D'), expected);
}

void tst_TcpServer::updateFlagOnce()
{
    // Asking for the status has a side effect: the reply that carries the update flag also emits
    // this signal.
    QSignalSpy volume(m_server.get(), &classTcpServer::signalActionsMusicVolume);
    m_server->slotStatus(true, 1, 2, 3, 1, 1, 1, 50, 0, 100);
    m_server->slotStatus(false, 1, 2, 3, 1, 1, 1, 50, 0, 100); // false never clears it
    Peer peer(port());
    MessageLog log;
    // The first "D" reports the flag and clears it, so the second one starts with 0 and emits
    // nothing more.
    QVERIFY(ask(peer, 'D').startsWith("1"));
    QCOMPARE(volume.count(), 1);
    // The signal carries 100, not the 50 that was passed as volume.
    QCOMPARE(volume.at(0).at(0).toInt(), 100);
    QCOMPARE(logged("Demande d'une mise à jour au clients connectés!"), 1);
    QVERIFY(ask(peer, 'D').startsWith("0"));
    QCOMPARE(volume.count(), 1);
}

void tst_TcpServer::fragranceStatus()
{
    // Every "L" asks for new values through this signal but is answered at once with those last
    // received. The first reply is therefore blank: 20 + 20 + 40 + 4 + 4 = 88 spaces.
    QSignalSpy asked(m_server.get(), &classTcpServer::signalStatusOlfactif);
    Peer peer(port());
    QCOMPARE(ask(peer, 'L'), QByteArray(88, ' '));
    QCOMPARE(asked.count(), 1);
    // The first argument has no field in the reply; only the other five appear.
    m_server->slotInfoStatusOlfactif("err", "CAP1", "FR2", "Vanille", "12", "99");
    QCOMPARE(QString::fromUtf8(ask(peer, 'L')),
             pad("CAP1", 20) + pad("FR2", 20) + pad("Vanille", 40) + pad("12", 4) + pad("99", 4));
    QCOMPARE(asked.count(), 2);
}

// A request is reported once; afterwards the code tells the state of the
// server channel again, also while it is down.
void tst_TcpServer::serviceRequests()
{
    Peer peer(port());
    // The replies are collected and compared in one go at the end, because each depends on the
    // requests and slot calls before it.
    QByteArrayList seen;
    seen << ask(peer, 'F') << ask(peer, 'F');
    m_server->slotWebSocket(1);
    seen << ask(peer, 'F');
    m_server->slotSavFromWebSocket(7, QString());
    seen << ask(peer, 'F') << ask(peer, 'F');
    m_server->slotSavFromWebSocket(12, QStringLiteral("https://kelvo.invalid/pkg.tar"));
    seen << ask(peer, 'F') << ask(peer, 'F');
    m_server->slotWebSocket(0);
    seen << ask(peer, 'F');
    m_server->slotSavFromWebSocket(9, QString());
    seen << ask(peer, 'F') << ask(peer, 'F');
    m_server->slotWebSocket(5); // not a state: nothing changes
    seen << ask(peer, 'F');
    // -1 stands for the channel down and 0 for up, padded to two bytes like 7 and 9. Code 12 fills
    // both bytes, so its address follows directly. Request 9 arrives while the channel is down, is
    // still reported once, and then -1 returns.
    QCOMPARE(seen, (QByteArrayList{"-1", "-1", "0 ", "7 ", "0 ", "12https://kelvo.invalid/pkg.tar", "0 ", "-1",
                                   "9 ", "-1", "-1"}));
}

void tst_TcpServer::gate_data()
{
    QTest::addColumn<QString>("telecommande");
    QTest::addColumn<bool>("open");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("1") << "1" << false;
    // "10" is closed although it is the larger number, so the setting cannot be treated as a plain
    // "2 or more".
    QTest::newRow("10") << "10" << false;
    QTest::newRow("2") << "2" << true;
    QTest::newRow("4") << "4" << true;
    QTest::newRow("9") << "9" << true;
}

void tst_TcpServer::gate()
{
    QFETCH(QString, telecommande);
    QFETCH(bool, open);
    GlobalSettings::TELECOMMANDE = telecommande;
    QSignalSpy synchro(m_server.get(), &classTcpServer::signalVideoSynchro);
    QSignalSpy slide(m_server.get(), &classTcpServer::signalPlaylistSlide);
    Peer peer(port());

    for (const auto &[letter, payload] : QList<QPair<char, QByteArray>>{
             {'K', "0500"}, {'Y', "10105"}, {'R', "10105"}, {'Z', "11050000100"}, {'Q', "AB"}}) {
        // An open gate answers quickly, so the long limit costs nothing. A closed one is
        // recognised by silence, and that wait is always spent in full, for each of the five
        // letters.
        const QByteArray reply = ask(peer, letter, payload, open ? 3000 : 300);
        QCOMPARE(reply.isNull(), !open);
    }
    // Silence alone would not show that the command was ignored; the counts make sure it did not
    // take effect behind the closed gate either.
    QCOMPARE(synchro.count(), open ? 1 : 0);
    QCOMPARE(slide.count(), open ? 1 : 0);
    // The ungated letters still answer.
    QCOMPARE(ask(peer, 'O', "050"), QByteArray(""));
}

void tst_TcpServer::boxDump_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("dump");
    // The request is a bare word outside the frame format. Spaces, tabs and line ends around it do
    // not matter, but the rest must be exactly BOX in capitals.
    QTest::newRow("BOX") << QByteArray("BOX\n") << true;
    QTest::newRow("white space around") << QByteArray(" \t BOX \r\n") << true;
    QTest::newRow("no line feed") << QByteArray("BOX") << true;
    QTest::newRow("lower case") << QByteArray("box\n") << false;
    QTest::newRow("BOXX") << QByteArray("BOXX\n") << false;
    QTest::newRow("BOX and more") << QByteArray("BOX 1\n") << false;
}

void tst_TcpServer::boxDump()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, dump);
    QVERIFY(TestSupport::writeFile(file("DATA/BOX.tarvo"),
                                   plainStore({{"NUMEROSERIE", "A1234"}, {"ACCOUNT", "ACC-77"}, {"VERSION", "3.1"}})));
    Peer peer(port());
    peer.send(sent);
    if (!dump) {
        QVERIFY(peer.silentFor(400));
        return;
    }
    // All keys come first, then all values in the same order, one per line: three pairs make six
    // lines. The trailer of the store is not among them, and the quiet window afterwards would
    // show any extra line.
    QByteArrayList lines;
    for (int i = 0; i < 6; ++i)
        lines << peer.line();
    QCOMPARE(lines, (QByteArrayList{"NUMEROSERIE\n", "ACCOUNT\n", "VERSION\n", "A1234\n", "ACC-77\n", "3.1\n"}));
    QVERIFY(peer.silentFor(100));
}

void tst_TcpServer::liveControl_data()
{
    QTest::addColumn<char>("letter");
    QTest::addColumn<QByteArray>("payload");
    // Key into the spies of liveControl(); an empty text means that no signal may come.
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("K -1 and spaces") << 'K' << QByteArray("-1  ") << "synchro" << QStringList{};
    QTest::newRow("K 0500") << 'K' << QByteArray("0500") << "video" << QStringList{"500"};
    // Only a minimum of four bytes is needed: a fifth digit belongs to the number and is not cut
    // off.
    QTest::newRow("K five digits whole") << 'K' << QByteArray("12345") << "video" << QStringList{"12345"};
    QTest::newRow("K 3 bytes only replies") << 'K' << QByteArray("050") << "" << QStringList{};
    // Split as 1 | -3 | 05: one digit and two fields of two characters. A negative number is
    // raised to 0.
    QTest::newRow("Y negative raised") << 'Y' << QByteArray("1-305") << "slide" << QStringList{"1", "0", "5"};
    // Split as 3 | 01, with the last field missing; a missing field counts as 0.
    QTest::newRow("Y short") << 'Y' << QByteArray("301") << "slide" << QStringList{"3", "1", "0"};
    // The numbers are passed on as they came. No playlists are loaded in this test, so the limit
    // is left to the receiver of the signal.
    QTest::newRow("Y beyond the lists") << 'Y' << QByteArray("29999") << "slide" << QStringList{"2", "99", "99"};
    QTest::newRow("R") << 'R' << QByteArray("20207") << "music" << QStringList{"2", "2", "7"};
    // Split as 0 | 1 | 075 | 020 | 090. The next row ends after the first three fields, and the
    // other two become 0.
    QTest::newRow("Z full") << 'Z' << QByteArray("01075020090") << "actions" << QStringList{"0", "1", "75", "20", "90"};
    QTest::newRow("Z 5 bytes") << 'Z' << QByteArray("10042") << "actions" << QStringList{"1", "0", "42", "0", "0"};
    // All white space is removed, also between the groups. The second argument is not part of the
    // request.
    QTest::newRow("Q groups") << 'Q' << QByteArray(" 04 A1 B2  C3      ") << "nfc" << QStringList{"04A1B2C3", "2000"};
    QTest::newRow("O") << 'O' << QByteArray(" 35") << "volume" << QStringList{"35"};
    QTest::newRow("P") << 'P' << QByteArray("0000123456") << "position" << QStringList{"123456"};
    QTest::newRow("P not a number") << 'P' << QByteArray("12ab") << "position" << QStringList{"0"};
}

void tst_TcpServer::liveControl()
{
    QFETCH(char, letter);
    QFETCH(QByteArray, payload);
    QFETCH(QString, signal);
    QFETCH(QStringList, arguments);

    classTcpServer *s = m_server.get();
    // Every signal is watched and not only the expected one, so a letter that sets off a second
    // action is caught. The table holds pointers because a QSignalSpy cannot be copied.
    const QHash<QString, QSignalSpy *> spies = {
        {"synchro", new QSignalSpy(s, &classTcpServer::signalSynchro)},
        {"video", new QSignalSpy(s, &classTcpServer::signalVideoSynchro)},
        {"slide", new QSignalSpy(s, &classTcpServer::signalPlaylistSlide)},
        {"music", new QSignalSpy(s, &classTcpServer::signalPlaylistSlideMusic)},
        {"actions", new QSignalSpy(s, &classTcpServer::signalActions)},
        {"nfc", new QSignalSpy(s, &classTcpServer::signalNfcCode)},
        {"volume", new QSignalSpy(s, &classTcpServer::signalActionsMusicVolume)},
        {"position", new QSignalSpy(s, &classTcpServer::signalActionsMusicPosition)},
    };
    Peer peer(port());
    if (letter == 'Z') // a status asked before the actions
        QVERIFY(!ask(peer, 'D').isEmpty());
    QCOMPARE(ask(peer, letter, payload), QByteArray(""));
    for (auto it = spies.begin(); it != spies.end(); ++it) {
        QCOMPARE(it.value()->count(), it.key() == signal ? 1 : 0);
        if (it.key() == signal)
            QCOMPARE(TestSupport::argumentTexts(it.value()->at(0)), arguments);
    }
    qDeleteAll(spies);

    // The actions are what the next status reports.
    if (letter == 'Z') {
        // The three values start after 1 + 2 + 2 + 8 + 1 + 1 + 1 = 16 bytes and take three digits
        // each. For "Z full" that is 075020090, for the five byte request 042000000.
        const QByteArray status = ask(peer, 'D');
        QCOMPARE(status.mid(16, 9), (arguments[2].rightJustified(3, '0') + arguments[3].rightJustified(3, '0')
                                     + arguments[4].rightJustified(3, '0')).toUtf8());
    }
}

void tst_TcpServer::frameErrors()
{
    QSignalSpy messages(m_server.get(), &classTcpServer::SignalMessage);
    Peer peer(port());
    MessageLog log;

    // Two frames on one line: both answered, in order.
    peer.send(m_oracle->encode('G', {}).chopped(1) + m_oracle->encode('D', {}));
    // encode() ends a frame with a line feed. Without it the first frame runs straight into the
    // second, and both form one line.
    QVERIFY(!m_oracle->payloadOf(peer.line(), 'G').isNull());
    QVERIFY(!m_oracle->payloadOf(peer.line(), 'D').isNull());

    // Good, then a bad checksum: the first answered, then error 011 and nothing more.
    QByteArray bad = m_oracle->encode('A', {}).chopped(1);
    // Byte 4 is the first checksum digit, after STX, the letter and two length digits. The swap
    // guarantees a different digit whatever the codec computed, while the length stays right, so
    // the checksum check is what fails.
    bad[4] = bad[4] == '0' ? '1' : '0';
    peer.send(m_oracle->encode('E', {}).chopped(1) + bad + m_oracle->encode('D', {}));
    QCOMPARE(m_oracle->payloadOf(peer.line(), 'E'), QByteArray("END"));
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, 10000);
    // The "D" frame behind the bad one was valid, yet an error ends the handling of its whole
    // line.
    QVERIFY(peer.silentFor(300));
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(),
             QStringLiteral("<em><font color=\"red\">ERREUR011: le Checksum du message n'est pas correct.</em>"));
    QCOMPARE(logged("ERREUR011: le Checksum du message n'est pas correct."), 1);

    // A wrong length stops the good frame after it.
    peer.send(QByteArray("\x02K0400500") + "\x03" + m_oracle->encode('D', {}));
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 2, 10000);
    QVERIFY(peer.silentFor(300));
    QCOMPARE(messages.count(), 2);
    QCOMPARE(logged("TramesRecues="), 1);
    // The frame announces a length of 04 but carries the three bytes 500. The "D" on the same line
    // gets no answer here either.
    QCOMPARE(logged("ERREUR010: la taille du message n'est pas correct. Taille reçu=3 Taille calculé=4"), 1);

    // The literal is in two parts because a hexadecimal escape takes in every hex digit that
    // follows: in one piece, \x15 would swallow 00EB. The byte 0x15 stands where the letter
    // belongs.
    peer.send(QByteArray("\x02\x15" "00EB\x03\n"));
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 3, 10000);
    QVERIFY(peer.silentFor(200));
    QCOMPARE(messages.count(), 3);
    QCOMPARE(messages.at(2).at(0).toString(),
             QStringLiteral("<em><font color=\"red\">ERREUR009 la commande envoyée est non valide.</em>"));

    // A list entry longer than a frame is sent as far as it fits (error 007
    // is left to replies that cannot be cut, see unsendableReplyIsLogged).
    m_server->slotMessageBluetooth({QString(300, QLatin1Char('x')), "short"});
    QCOMPARE(ask(peer, 'A'), QByteArray(255, 'x'));
    QCOMPARE(messages.count(), 3);
    // The cut entry was consumed like any other, so the cursor stands on the next one.
    QCOMPARE(ask(peer, 'A'), QByteArray("short"));

    // Unknown letters, NUL and invalid UTF-8 in payloads get nothing or a sound reply.
    QVERIFY(ask(peer, 'N', {}, 300).isNull());
    // The size is given because the array would otherwise end at the NUL.
    QCOMPARE(ask(peer, 'M', QByteArray("a\0b\xff\xfe", 5)), QByteArray(""));
    // A service message reaches the log as one line without control characters.
    QCOMPARE(ask(peer, 'M', "ok\x1b[2J\rend"), QByteArray(""));
    // The escape and the carriage return each become one question mark; printable characters stay,
    // also those of the escape sequence.
    QCOMPARE(logged(QString::fromUtf8("🔧HALVEK🔧-->ok?[2J?end")), 1);
    QCOMPARE(ask(peer, 'C', QByteArray("\0\xff", 2)), QByteArray("END"));
}

void tst_TcpServer::repliesOnlyToAsker()
{
    Peer one(port());
    Peer two(port());
    // Both connections must be accepted before the first request, otherwise silence on the second
    // would prove nothing.
    QTRY_COMPARE(m_server->clientCount(), 2);
    QCOMPARE(ask(one, 'E'), QByteArray("END"));
    QVERIFY(two.silentFor(200));
    QCOMPARE(ask(two, 'D').size(), 38);
    QVERIFY(one.silentFor(200));
}

void tst_TcpServer::portTaken()
{
    MessageLog log;
    classTcpServer second;
    second.startServer(port());
    // Reaching this line shows that startServer() returns on failure and leaves ending the program
    // to others, although its warning speaks of ending the run.
    QCOMPARE(second.serverPort(), quint16(0));
    QCOMPARE(logged("Le serveur n'a pas pu être démarré. Raison :<br />The bound address is already in use"), 1);
    QCOMPARE(logged("ATTENTION: Une autre execution est déjà en cours-> Nous devons terminer cette execution!!!"), 1);
    // The first one answers on.
    Peer peer(port());
    QCOMPARE(ask(peer, 'E'), QByteArray("END"));
}

void tst_TcpServer::settingsFiles()
{
    // The stores start as plain text and are read back below through decipherStore(): the server
    // accepts both forms but writes the enciphered one.
    QVERIFY(TestSupport::writeFile(file("DATA/BOX.tarvo"), plainStore({{"NUMEROSERIE", "OLD"}, {"MARQUE", "ORVEL"}})));
    QVERIFY(TestSupport::writeFile(file("MAKER.tarvo"), plainStore({{"MARQUE", "ORVEL"}, {"WEBSOCKET", "wss://old"}})));
    QSignalSpy saved(m_server.get(), &classTcpServer::signalSaveNetworkConfig);
    // Stands in for the programs the server starts. It has to exist before the first "U", which
    // asks for a reboot.
    StandIns standIns;
    Peer peer(port());

    // 89 bytes: nothing written, the file made empty, the reply and the signal as usual.
    QCOMPARE(ask(peer, 'S', QByteArray(89, '1')), QByteArray(""));
    // A full "S" has 10 + 4 x 20 = 90 bytes, so this one is a single byte short.
    QCOMPARE(saved.count(), 1);
    QVERIFY(QFile::exists(file("DATA/NETWORK.txt")));
    QCOMPARE(keyValues(TestSupport::readFile(file("DATA/NETWORK.txt"))).size(), 0);

    const QByteArray s = (pad("STATIC", 10) + pad("  10.0.0.5", 20) + pad(" 255.255.0.0", 20) + pad("10.0.0.1", 20)
                          + pad("9.9.9.9   8.8.8.8", 20)).toUtf8();
    QCOMPARE(ask(peer, 'S', s), QByteArray(""));
    // 5 + 50 + 100 + 5 + 10 + 10 = 180 bytes, split over two files: the first three fields go to
    // NETWORK.txt, the rotation and the two sizes to SCREEN.txt.
    const QByteArray t = (pad("1", 5) + pad(" Salle  B ", 50) + pad("pass word", 100) + pad("180", 5) + pad("1080", 10)
                          + pad("1920", 10)).toUtf8();
    QCOMPARE(ask(peer, 'T', t), QByteArray(""));
    // The short "S", the full "S" and the "T".
    QCOMPARE(saved.count(), 3);
    // "S" and "T" share this file, so the keys of "S" must survive the later "T".
    const auto network = keyValues(TestSupport::readFile(file("DATA/NETWORK.txt")));
    QCOMPARE(network.value("IP_MODE"), QStringLiteral("STATIC"));
    QCOMPARE(network.value("ADRESS_IP"), QStringLiteral("10.0.0.5"));
    QCOMPARE(network.value("ADRESS_MASK"), QStringLiteral("255.255.0.0"));
    QCOMPARE(network.value("ADRESS_GATEWAY"), QStringLiteral("10.0.0.1"));
    QCOMPARE(network.value("ADRESS_DNS"), QStringLiteral("9.9.9.9 8.8.8.8"));
    QCOMPARE(network.value("#011#"), QStringLiteral("Salle B"));
    QCOMPARE(network.value("#012#"), QStringLiteral("pass word"));
    QCOMPARE(network.value("SSIDCACHE"), QStringLiteral("1"));
    const auto screen = keyValues(TestSupport::readFile(file("DATA/SCREEN.txt")));
    QCOMPARE(screen.value("#300#"), QStringLiteral("180"));
    QCOMPARE(screen.value("#LARGEUR#"), QStringLiteral("1080"));
    QCOMPARE(screen.value("#HAUTEUR#"), QStringLiteral("1920"));
    // What "I" and "J" read back is what was written.
    QCOMPARE(ask(peer, 'I').size(), 90);

    // 10 + 20 + 40 + 20 + 40 = 130 bytes: serial number, account, server address, camera and
    // WebSocket address. The camera is left blank here.
    const QByteArray u = (pad("SN42", 10) + pad("ACC9", 20) + pad("https://srv.invalid/", 40) + pad("", 20)
                          + pad("wss://ws.invalid/", 40)).toUtf8();
    QCOMPARE(ask(peer, 'U', u), QByteArray(""));
    const auto box = keyValues(decipherStore(file("DATA/BOX.tarvo")));
    QCOMPARE(box.value("NUMEROSERIE"), QStringLiteral("SN42"));
    QCOMPARE(box.value("ACCOUNT"), QStringLiteral("ACC9"));
    // A key the request does not carry keeps its value when the store is rewritten.
    QCOMPARE(box.value("MARQUE"), QStringLiteral("ORVEL"));
    auto maker = keyValues(decipherStore(file("MAKER.tarvo")));
    // The single server address of the request is stored under three keys.
    for (const char *key : {"NOMDEDOMAINE", "NOMDEDOMAINEDATETIME", "NOMDEDOMAINEPRODUCTION"})
        QCOMPARE(maker.value(key), QStringLiteral("https://srv.invalid/"));
    QCOMPARE(maker.value("WEBSOCKET"), QStringLiteral("wss://ws.invalid/"));
    // value() gives the same for a missing key as for an empty one, so the presence of the key is
    // checked separately.
    QVERIFY(keyValues(TestSupport::readFile(file("DATA/ECAM.txt"))).contains("IpCamera"));
    QCOMPARE(keyValues(TestSupport::readFile(file("DATA/ECAM.txt"))).value("IpCamera"), QString());

    // Exactly 90 bytes clears the WebSocket address.
    QCOMPARE(ask(peer, 'U', u.left(70) + pad("192.168.1.99", 20).toUtf8()), QByteArray(""));
    maker = keyValues(decipherStore(file("MAKER.tarvo")));
    QCOMPARE(maker.value("WEBSOCKET"), QString());
    QCOMPARE(keyValues(TestSupport::readFile(file("DATA/ECAM.txt"))).value("IpCamera"), QStringLiteral("192.168.1.99"));
    // One call for each of the two "U" requests; "S" and "T" start none.
    QTRY_COMPARE_WITH_TIMEOUT(standIns.calls("sudo").size(), 2, 20000);
}

void tst_TcpServer::settingsAttack_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("stored"); // null: the frame breaks, nothing is written
    // The carriage return becomes a space and the rest stays part of the value, so ZZ does not
    // turn into a key of its own. The last one is trimmed away.
    QTest::newRow("CR and a key") << QByteArray("a\rZZ=\"1\"\r") << "a ZZ=\"1\"";
    QTest::newRow("CR LF and a key") << QByteArray("a\r\nZZ=\"1\"") << QString();
    QTest::newRow("quotes and =") << QByteArray("\"=\"x\"=") << "\"=\"x\"=";
    QTest::newRow("dots") << QByteArray("../../etc") << "../../etc";
    // The size 9 keeps the bytes behind the NUL. NUL, escape and tab each become a space.
    QTest::newRow("NUL, escape, tab") << QByteArray("a\0b\x1b[2J\tc", 9) << "a b [2J c";
}

// Whatever a field holds, each key stays one line and no key is added.
void tst_TcpServer::settingsAttack()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, stored);
    QVERIFY(TestSupport::writeFile(file("DATA/BOX.tarvo"), plainStore({{"NUMEROSERIE", "OLD"}})));
    QVERIFY(TestSupport::writeFile(file("MAKER.tarvo"), plainStore({{"MARQUE", "ORVEL"}})));
    StandIns standIns;
    Peer peer(port());

    // Tests for null and not for empty: the row without a stored text is the one whose frame
    // breaks.
    if (stored.isNull()) {
        // A line feed inside a frame cuts it in two lines, neither a frame.
        for (const char letter : {'S', 'T', 'U'})
            QVERIFY(ask(peer, letter, value + QByteArray(180, ' '), 400).isNull());
        QVERIFY(!QFile::exists(file("DATA/NETWORK.txt")));
        QVERIFY(!QFile::exists(file("DATA/ECAM.txt")));
        // Read without deciphering: the file must still be the plain text written above, so even
        // rewriting the same values would show.
        QCOMPARE(keyValues(TestSupport::readFile(file("DATA/BOX.tarvo"))).keys(), QStringList{"NUMEROSERIE"});
        QCOMPARE(standIns.calls().size(), 0);
        return;
    }

    // The value padded to a field of `width` bytes.
    auto field = [&](int width) { return value + QByteArray(width - value.size(), ' '); };
    // 20 bytes is the narrowest field used below. A longer value would get no padding and shift
    // all fields after it.
    QVERIFY(value.size() <= 20);

    QCOMPARE(ask(peer, 'S', QByteArray("DHCP      ") + field(20) + QByteArray(60, ' ')), QByteArray(""));
    const auto network = keyValues(TestSupport::readFile(file("DATA/NETWORK.txt")));
    // The complete key list is compared, so an added or doubled key fails the test even if every
    // value is right.
    QCOMPARE(network.keys(), (QStringList{"ADRESS_DNS", "ADRESS_GATEWAY", "ADRESS_IP", "ADRESS_MASK", "IP_MODE"}));
    QCOMPARE(network.value("IP_MODE"), QStringLiteral("DHCP"));
    QCOMPARE(network.value("ADRESS_IP"), stored);
    QCOMPARE(network.value("ADRESS_DNS"), QString());

    QCOMPARE(ask(peer, 'T', QByteArray("1    ") + field(50) + QByteArray(125, ' ')), QByteArray(""));
    const auto withWifi = keyValues(TestSupport::readFile(file("DATA/NETWORK.txt")));
    // The five keys of "S" and the three that "T" adds: SSIDCACHE, #011# and #012#.
    QCOMPARE(withWifi.size(), 8);
    QCOMPARE(withWifi.value("#011#"), stored);
    QCOMPARE(withWifi.value("IP_MODE"), QStringLiteral("DHCP"));

    // 10 + 20 + 40 + 20 = 90 bytes, the form without a WebSocket address. The value is tried in
    // the account and in the camera field, which end up in two different files.
    QCOMPARE(ask(peer, 'U', QByteArray("SN1       ") + field(20) + QByteArray(40, ' ') + field(20)), QByteArray(""));
    const auto box = keyValues(decipherStore(file("DATA/BOX.tarvo")));
    QCOMPARE(box.keys(), (QStringList{"ACCOUNT", "NUMEROSERIE"}));
    QCOMPARE(box.value("ACCOUNT"), stored);
    const auto ecam = keyValues(TestSupport::readFile(file("DATA/ECAM.txt")));
    QCOMPARE(ecam.keys(), QStringList{"IpCamera"});
    QCOMPARE(ecam.value("IpCamera"), stored);
    const auto maker = keyValues(decipherStore(file("MAKER.tarvo")));
    // MARQUE was there before; the other four are written by "U" even though their values are
    // blank in this request.
    QCOMPARE(maker.keys(),
             (QStringList{"MARQUE", "NOMDEDOMAINE", "NOMDEDOMAINEDATETIME", "NOMDEDOMAINEPRODUCTION", "WEBSOCKET"}));
}

void tst_TcpServer::settingsNotWritten_data()
{
    QTest::addColumn<char>("letter");
    QTest::addColumn<bool>("readOnly"); // else full to the last byte
    for (const char letter : {'S', 'T', 'U'}) {
        // Two ways to fail for each letter: on a full disk a write can start and then run out of
        // room, on a read-only tree it cannot even begin.
        QTest::addRow("%c, full disk", letter) << letter << false;
        QTest::addRow("%c, read-only tree", letter) << letter << true;
    }
}

// A write that fails is not acknowledged: no reply, no signal, no reboot,
// and every file as it was (identity and server both, no empty camera file).
// With room again, the same command is written and answered.
void tst_TcpServer::settingsNotWritten()
{
    QFETCH(char, letter);
    QFETCH(bool, readOnly);
    // Mounting needs the rights of the sandbox, so elsewhere the test is skipped and not failed.
    if (qEnvironmentVariable("KELVO_IN_SANDBOX") != QLatin1String("1"))
        QSKIP("mounts a tmpfs: runs only inside scripts/sandbox (CTest runs it there)");
    // Mounted over the data root before the files are written; anything written there earlier
    // would be hidden under the mount.
    TestSupport::SmallDisk disk(m_root->path(), QStringLiteral("256k"));
    QVERIFY2(disk.mounted(), qPrintable(disk.error()));
    QVERIFY(TestSupport::writeFile(file("DATA/NETWORK.txt"), plainStore({{"IP_MODE", "DHCP"}, {"#011#", "Old"}})));
    QVERIFY(TestSupport::writeFile(file("DATA/SCREEN.txt"), plainStore({{"#300#", "0"}})));
    QVERIFY(TestSupport::writeFile(file("DATA/BOX.tarvo"), plainStore({{"NUMEROSERIE", "OLD"}, {"ACCOUNT", "OLDACC"}})));
    QVERIFY(TestSupport::writeFile(file("MAKER.tarvo"), plainStore({{"NOMDEDOMAINE", "https://old.invalid/"}})));
    // Taken with all stores in place and before the disk is made to fail. The names and contents
    // are compared with it afterwards.
    const QMap<QString, QByteArray> before = TestSupport::SmallDisk::files(m_root->path());

    QByteArray payload;
    // Each payload has its full length (90, 180 and 130 bytes), so a missing reply can only come
    // from the failed write and not from a short request.
    if (letter == 'S')
        payload = (pad("STATIC", 10) + pad("10.0.0.5", 20) + pad("255.255.0.0", 20) + pad("10.0.0.1", 20)
                   + pad("9.9.9.9", 20)).toUtf8();
    else if (letter == 'T')
        payload = (pad("1", 5) + pad("New", 50) + pad("secret", 100) + pad("90", 5) + pad("1080", 10) + pad("1920", 10))
                      .toUtf8();
    else
        payload = (pad("SN42", 10) + pad("ACC9", 20) + pad("https://new.invalid/", 40) + pad("10.0.0.9", 20)
                   + pad("wss://new.invalid/", 40)).toUtf8();

    if (readOnly) {
        QCOMPARE(TestSupport::run(QStringLiteral("mount"), {"-o", "remount,ro", m_root->path()}).exitCode, 0);
    } else {
        QVERIFY(disk.fill());
    }
    QSignalSpy saved(m_server.get(), &classTcpServer::signalSaveNetworkConfig);
    StandIns standIns;
    {
        Peer peer(port());
        QVERIFY(peer.isConnected());
        // Long enough for a late reply to show up: here silence is the expected result.
        QVERIFY(ask(peer, letter, payload, 1500).isNull());
    }
    QCOMPARE(saved.count(), 0);
    // Quiet window: nothing is started for the failed save.
    QTest::qWait(300);
    QCOMPARE(standIns.calls().size(), 0);
    const QMap<QString, QByteArray> after = TestSupport::SmallDisk::files(m_root->path());
    // Comparing the names first catches both a file that vanished and a new one left by the failed
    // attempt, such as an empty camera file.
    QCOMPARE(after.keys(), before.keys());
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(after.value(it.key()) == it.value(), qPrintable(QStringLiteral("changed: ") + it.key()));

    // Room again: written and answered as always.
    if (readOnly)
        QCOMPARE(TestSupport::run(QStringLiteral("mount"), {"-o", "remount,rw", m_root->path()}).exitCode, 0);
    else
        disk.release();
    Peer peer(port());
    QCOMPARE(ask(peer, letter, payload), QByteArray(""));
    if (letter == 'U') {
        QCOMPARE(keyValues(decipherStore(file("DATA/BOX.tarvo"))).value("NUMEROSERIE"), QStringLiteral("SN42"));
        QCOMPARE(keyValues(decipherStore(file("MAKER.tarvo"))).value("NOMDEDOMAINE"), QStringLiteral("https://new.invalid/"));
        QCOMPARE(keyValues(TestSupport::readFile(file("DATA/ECAM.txt"))).value("IpCamera"), QStringLiteral("10.0.0.9"));
        // Exactly one reboot in total, so the failed attempt cannot have started one late. "U"
        // reboots instead of emitting the signal counted in the other branch.
        QTRY_COMPARE_WITH_TIMEOUT(standIns.calls(QStringLiteral("sudo")), (QList<QStringList>{{"sudo", "reboot"}}), 20000);
    } else {
        // The spy has been watching since before the failed attempt, so 1 means that only the
        // successful save was signalled.
        QCOMPARE(saved.count(), 1);
        const auto network = keyValues(TestSupport::readFile(file("DATA/NETWORK.txt")));
        QCOMPARE(network.value(letter == 'S' ? "ADRESS_IP" : "#011#"),
                 letter == 'S' ? QStringLiteral("10.0.0.5") : QStringLiteral("New"));
        if (letter == 'T')
            QCOMPARE(keyValues(TestSupport::readFile(file("DATA/SCREEN.txt"))).value("#300#"), QStringLiteral("90"));
    }
    // QDir leaves out files whose names begin with a dot unless Hidden is set, so both kinds of
    // leftover are found.
    const QStringList left = QDir(file("DATA")).entryList({QStringLiteral("*.batch")}, QDir::Files | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
}

void tst_TcpServer::reboot_data()
{
    QTest::addColumn<char>("letter");
    QTest::addColumn<bool>("serviceFolder");
    for (const char letter : {'U', 'V', 'W', 'X'}) {
        QTest::addRow("%c with the service program", letter) << letter << true;
        QTest::addRow("%c without", letter) << letter << false;
    }
}

void tst_TcpServer::reboot()
{
    QFETCH(char, letter);
    QFETCH(bool, serviceFolder);
    QVERIFY(TestSupport::writeFile(file("DATA/BOX.tarvo"), plainStore({{"NUMEROSERIE", "OLD"}})));
    // Files that tell the letters apart: "V" removes the identity store, "W" removes this one, and
    // the checks at the end expect each to stay for the other letters.
    QVERIFY(TestSupport::writeFile(file("DebugActif.txt"), "01/01/2026"));
    if (serviceFolder)
        QVERIFY(QDir().mkpath(file("HALVEK")));
    StandIns standIns;
    Peer peer(port());

    QCOMPARE(ask(peer, letter, letter == 'U' ? QByteArray(10, ' ') : QByteArray()), QByteArray(""));
    const QByteArray mailbox = TestSupport::readFile(file("DATA/HALVEK.txt"));
    // With the folder present the reboot is only requested, as #200#="REBOOT" in the mailbox file,
    // and no process is started. Without it the server calls sudo itself and leaves the mailbox
    // alone.
    if (serviceFolder) {
        QCOMPARE(keyValues(mailbox).value("#200#"), QStringLiteral("REBOOT"));
        QCOMPARE(standIns.calls().size(), 0);
    } else {
        QVERIFY(mailbox.isEmpty());
        // The reboot runs in a process of its own: a loaded machine may
        // log it seconds later.
        QTRY_COMPARE_WITH_TIMEOUT(standIns.calls(QStringLiteral("sudo")), (QList<QStringList>{{"sudo", "reboot"}}), 20000);
        // The stand-in records the reboot it never runs.
        QTRY_COMPARE_WITH_TIMEOUT(standIns.refused(), (QList<QStringList>{{"sudo-refused", "reboot"}}), 20000);
    }
    QCOMPARE(QFile::exists(file("DATA/BOX.tarvo")), letter != 'V');
    QCOMPARE(QFile::exists(file("DebugActif.txt")), letter != 'W');
}

// Identity dumps, service requests, the Wi-Fi password and the server
// addresses only for the programs of the box; the rest for every peer.
void tst_TcpServer::loopbackOnly()
{
    // A connection to one of the machine's own addresses uses that same address as its source. The
    // server therefore sees a peer outside loopback without a second machine.
    QVERIFY2(addVeth(kVethAddress), "cannot make a veth pair in the sandbox");
    QVERIFY(TestSupport::writeFile(file("DATA/BOX.tarvo"), plainStore({{"NUMEROSERIE", "A1"}})));
    StandIns standIns;
    // 90 bytes is a length "U" accepts, so the refusal below depends on the sender and not on the
    // payload.
    const QByteArray u = QByteArray(90, ' ');

    // Both families count as local, so the server has to listen on IPv6 too and know its loopback
    // address.
    for (const QString &local : {QStringLiteral("127.0.0.1"), QStringLiteral("::1")}) {
        Peer peer(port(), QHostAddress(local));
        QVERIFY2(peer.isConnected(), qPrintable(local));
        QCOMPARE(ask(peer, 'F'), QByteArray("-1"));
        QCOMPARE(ask(peer, 'J').size(), 180);
        peer.send("BOX\n");
        QCOMPARE(peer.line(), QByteArray("NUMEROSERIE\n"));
        QCOMPARE(peer.line(), QByteArray("A1\n"));
    }

    MessageLog log;
    Peer remote(port(), QHostAddress(kVethAddress));
    QVERIFY(remote.isConnected());
    QCOMPARE(remote.socket().localAddress().toString(), kVethAddress);
    for (const char letter : {'F', 'J', 'U'})
        QVERIFY(ask(remote, letter, letter == 'U' ? u : QByteArray(), 300).isNull());
    remote.send("BOX\n");
    // "BOX" goes through send(), which does not wait for an answer, so the log line is awaited
    // before the silence is judged.
    QTRY_COMPARE_WITH_TIMEOUT(logged(QStringLiteral("classTcpServer-->Requête locale refusée: BOX de %1:").arg(kVethAddress)), 1,
                              10000);
    QVERIFY(remote.silentFor(300));
    for (const char *what : {"F", "J", "U", "BOX"})
        QCOMPARE(logged(QStringLiteral("classTcpServer-->Requête locale refusée: %1 de %2:").arg(what, kVethAddress)), 1);
    // The refused "U" must have no effect either: no reboot here and no camera file below.
    QCOMPARE(standIns.calls().size(), 0);
    QVERIFY(!QFile::exists(file("DATA/ECAM.txt")));

    // Everything else stays open; "H" reports the interface's address.
    QCOMPARE(ask(remote, 'G').left(10), QByteArray("A1        "));
    QCOMPARE(ask(remote, 'D').size(), 38);
    const QByteArray h = ask(remote, 'H');
    // The first 80 bytes are four fields of 20: board, IPv4 address, hardware address and mask.
    // The checks below take the mask before the hardware address.
    QCOMPARE(h.size(), 180);
    QCOMPARE(h.left(20), pad("ubuntu", 20).toUtf8());
    QCOMPARE(h.mid(20, 20), pad(kVethAddress, 20).toUtf8());
    QCOMPARE(h.mid(60, 20), pad("255.255.255.0", 20).toUtf8());
    const QString mac = QNetworkInterface::interfaceFromName(QStringLiteral("kvt0")).hardwareAddress();
    QCOMPARE(h.mid(40, 20), pad(mac, 20).toUtf8());
}

void tst_TcpServer::streamHandling()
{
    Peer peer(port());
    const QByteArray g = m_oracle->encode('G', {});

    // A frame split over two segments is answered once it is whole.
    peer.send(g.left(3));
    // The wait also turns the event loop, so the server really meets the three bytes alone and has
    // to keep them.
    QVERIFY(peer.silentFor(20));
    peer.send(g.mid(3));
    QVERIFY(!m_oracle->payloadOf(peer.line(), 'G').isNull());

    // A frame without line feed is answered when its ETX arrives.
    peer.send(m_oracle->encode('E', {}).chopped(1));
    // The line feed is not sent later either, so the ETX alone must be enough.
    QCOMPARE(m_oracle->payloadOf(peer.line(), 'E'), QByteArray("END"));

    // A silent client holding half a frame keeps nobody waiting.
    Peer silent(port());
    // Four bytes are STX, the letter and one and a half of the header fields behind it: valid so
    // far but without an end.
    silent.send(g.left(4));
    Peer other(port());
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(ask(other, 'E'), QByteArray("END"));
    qInfo("answered beside a silent client after %lld ms", clock.elapsed());
    QVERIFY(silent.silentFor(100));

    // Bytes sent together with the connection are read at once.
    QTcpSocket early;
    // write() comes before the connection stands. QTcpSocket keeps the bytes and sends them on
    // connecting, so they may already be waiting when the server accepts and a notice of new data
    // could be missed.
    early.connectToHost(QHostAddress::LocalHost, port());
    early.write(m_oracle->encode('E', {}));
    QVERIFY(QTest::qWaitFor([&] { return early.canReadLine(); }, 3000));
}

void tst_TcpServer::slowSegments_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<QByteArrayList>("letters"); // the replies, in order; "BOX": the dump
    QTest::addColumn<bool>("early");             // answered before the second segment

    FrameOracle oracle;
    const QByteArray g = oracle.encode('G', {});
    const QByteArray e = oracle.encode('E', {});
    QTest::newRow("cut in the header") << g.left(3) << g.mid(3) << QByteArrayList{"G"} << false;
    // The last two bytes of a frame are ETX and the line feed.
    QTest::newRow("cut before ETX") << g.left(g.size() - 2) << g.right(2) << QByteArrayList{"G"} << false;
    QTest::newRow("a frame and half the next") << e.chopped(1) + g.left(4) << g.mid(4) << QByteArrayList{"E", "G"}
                                               << false;
    QTest::newRow("BOX cut") << QByteArray("BO") << QByteArray("X\n") << QByteArrayList{"BOX"} << false;
    // The answer comes with the ETX. The line feed that follows half a second later must not bring
    // a second one, which the quiet window at the end of slowSegments() checks.
    QTest::newRow("whole frame, line feed later") << e.chopped(1) << QByteArray("\n") << QByteArrayList{"E"} << true;
    QTest::newRow("BOX, line feed later") << QByteArray("BOX") << QByteArray("\n") << QByteArrayList{"BOX"} << true;
}

// A request split over two segments 500 ms apart (a retransmission is
// enough for that) is answered once, when it is whole; a whole frame or a bare
// "BOX" is answered at once.
void tst_TcpServer::slowSegments()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    QFETCH(QByteArrayList, letters);
    QFETCH(bool, early);
    QVERIFY(TestSupport::writeFile(file("DATA/BOX.tarvo"), plainStore({{"NUMEROSERIE", "A1"}})));

    Peer peer(port());
    // Switches off the delay for small packets, so the halves leave when they are sent and are not
    // held back to be joined.
    peer.socket().setSocketOption(QAbstractSocket::LowDelayOption, 1);
    peer.send(first);
    // Early rows must have an answer waiting after the pause, the others none. The early answer
    // stays in the buffer and is read in the loop below.
    QCOMPARE(peer.silentFor(500), !early);
    peer.send(second);
    for (const QByteArray &letter : letters) {
        if (letter == "BOX") {
            QCOMPARE(peer.line(), QByteArray("NUMEROSERIE\n"));
            QCOMPARE(peer.line(), QByteArray("A1\n"));
        } else {
            QVERIFY2(!m_oracle->payloadOf(peer.line(), letter.at(0)).isNull(), letter.constData());
        }
    }
    QVERIFY(peer.silentFor(300));
}

void tst_TcpServer::oversizedLine()
{
    MessageLog log;
    Peer flood(port());
    // One MiB without a line feed. Ten of them are far beyond the 65536 bytes a line may have, so
    // the server must close the connection and not go on buffering.
    QByteArray chunk(1 << 20, 'A');
    for (int i = 0; i < 10; ++i)
        flood.send(chunk);
    QVERIFY(flood.waitClosed(10000));
    QTRY_COMPARE(m_server->clientCount(), 0);
    QCOMPARE(logged("ligne de plus de 65536 octets"), 1);
    Peer next(port());
    // The flood costs only its own connection; the server still serves a new one.
    QCOMPARE(ask(next, 'E'), QByteArray("END"));
}

void tst_TcpServer::connectionCap()
{
    // More than kMaxClients, so the earliest connections have to give way.
    const int total = 600;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < total; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port());
        QVERIFY2(socket->waitForConnected(3000), qPrintable(QString::number(i) + QLatin1Char(' ') + socket->errorString()));
        sockets.push_back(std::move(socket));
        // Lets the server accept after every connection, so that the queue of the listening port
        // does not fill up and stall the next connect.
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE(m_server->clientCount(), classTcpServer::kMaxClients);
    // The oldest made room; the newest are served.
    QVERIFY(QTest::qWaitFor([&] { return sockets.front()->state() == QAbstractSocket::UnconnectedState; }, 3000));
    // The oldest connection that must survive: exactly the first total - kMaxClients sockets are
    // closed, and this index is the next one.
    QCOMPARE(sockets[total - classTcpServer::kMaxClients]->state(), QAbstractSocket::ConnectedState);
    sockets.back()->write(m_oracle->encode('E', {}));
    QVERIFY(QTest::qWaitFor([&] { return sockets.back()->canReadLine(); }, 3000));
    QCOMPARE(m_oracle->payloadOf(sockets.back()->readLine(), 'E'), QByteArray("END"));
}

void tst_TcpServer::unreadReplies()
{
    MessageLog log;
    QTcpSocket lazy;
    lazy.connectToHost(QHostAddress::LocalHost, port());
    QVERIFY(lazy.waitForConnected(3000));
    // This client reads nothing: what it is sent piles up in the system's
    // buffers and then on the server.
    lazy.setReadBufferSize(1);
    // A small receive window makes the replies back up on the server side sooner.
    lazy.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    const QByteArray d = m_oracle->encode('D', {});
    QByteArray burst;
    for (int i = 0; i < 20000; ++i)
        burst += d;
    Peer other(port());
    bool closed = false;
    // How much the system's buffers hold differs between machines, so bursts are added until the
    // server reports the limit. Twenty rounds keep a failing run from going on without end.
    for (int round = 0; round < 20 && !closed; ++round) {
        lazy.write(burst);
        closed = QTest::qWaitFor([&] { return logged("octets de réponses non lues") > 0; }, 1000);
    }
    QVERIFY(closed);
    // Only the other peer is left, and it is still served.
    QTRY_COMPARE(m_server->clientCount(), 1);
    QCOMPARE(ask(other, 'E'), QByteArray("END"));
}

void tst_TcpServer::idleClientsClosed()
{
    m_server->setIdleTimeout(1000);
    Peer idle(port());
    Peer busy(port());
    QElapsedTimer clock;
    clock.start();
    // The window is two and a half times the time-out, so the busy peer would be closed too if its
    // requests did not restart the count.
    while (clock.elapsed() < 2500) {
        QCOMPARE(ask(busy, 'E'), QByteArray("END"));
        // Real time passes against the idle time-out; the busy peer keeps asking.
        QTest::qWait(50);
    }
    QVERIFY(idle.waitClosed(3000));
    QVERIFY(busy.isConnected());
}

void tst_TcpServer::destructionClosesAll()
{
    // Kept now, because port() needs the server that is destroyed below.
    const quint16 used = port();
    Peer peer(port());
    QTRY_COMPARE(m_server->clientCount(), 1);
    // Also while a burst of requests is half served.
    Peer busy(port());
    busy.send(m_oracle->encode('I', {}).repeated(20000));
    // The first reply shows that the burst is being served; most of its 20000 requests are still
    // open when the server goes.
    QVERIFY(!busy.line().isEmpty());
    m_server.reset();
    QVERIFY(peer.waitClosed());
    QVERIFY(busy.waitClosed());
    // Lets the event loop turn once before the port is taken again.
    QTest::qWait(50);
    QTcpServer again;
    // Listening on the same port succeeds only if the destroyed server has really let go of it.
    QVERIFY(again.listen(QHostAddress::Any, used));
}

// A peer that sends its requests and resets the connection at once: the
// replies fail to go out while the server is still handling its lines.
void tst_TcpServer::resetWhileAnswered()
{
    QByteArray requests;
    for (int i = 0; i < 50; ++i)
        requests += m_oracle->encode('D', {});
    requests += m_oracle->encode('E', {}).left(4); // an unfinished rest stays buffered
    for (int round = 0; round < 5; ++round) {
        // A plain system socket, so that the reset can follow the send without any turn of the
        // event loop in between.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port());
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to), 0);
        // The server must have accepted the connection first; otherwise the reset could remove it
        // before any request is looked at.
        QTRY_COMPARE(m_server->clientCount(), 1);
        QCOMPARE(::send(fd, requests.constData(), size_t(requests.size()), 0), ssize_t(requests.size()));
        // Linger switched on with a time of 0 makes close() reset the connection instead of ending
        // it in the normal way.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
        // Each round must leave no client behind, also with the unfinished frame still in its
        // buffer.
        QTRY_COMPARE(m_server->clientCount(), 0);
    }
    Peer next(port());
    QCOMPARE(ask(next, 'E'), QByteArray("END"));
}

void tst_TcpServer::floodServedInSlices_data()
{
    QTest::addColumn<bool>("oneLine");
    QTest::newRow("a line each") << false;
    QTest::newRow("all on one line") << true;
}

// A peer pipelining requests that read files (here "I") gets every answer, in
// order, while the event loop keeps turning: the screen and the other peers
// are not held up for the whole burst.
void tst_TcpServer::floodServedInSlices()
{
    QFETCH(bool, oneLine);
    QByteArray frame = m_oracle->encode('I', {});
    if (oneLine)
        frame.chop(1);
    // On one line the burst must stay below the 65536 bytes allowed, hence the smaller size. A
    // frame without payload has 8 bytes with its line feed: 250000 / 8 gives 31250 requests, and
    // 60000 / 7 gives 8571 on one line.
    const int count = (oneLine ? 60000 : 250000) / int(frame.size());
    QByteArray burst = frame.repeated(count);
    if (oneLine)
        burst += '\n';
    // There is no NETWORK.txt in this test, so all fields of "I" are blank and every reply is the
    // same 90 spaces.
    const QByteArray reply = m_oracle->encode('I', QByteArray(90, ' '));

    Peer peer(port());
    QElapsedTimer clock;
    clock.start();
    // Started before the burst is sent, so it covers the whole time in which the server works
    // through it.
    TestSupport::HeldEventLoop held(1);
    held.start();
    peer.send(burst);
    int answered = 0;
    while (answered < count) {
        const QByteArray line = peer.line(5000);
        // A wrong or missing line ends the loop at once, and the comparison below then tells how
        // many answers were right.
        if (line != reply)
            break;
        ++answered;
    }
    held.stop();
    QCOMPARE(answered, count);
    const qint64 longest = held.longestMs();
    qInfo("%d requests in %lld ms, longest stall %lld ms", count, clock.elapsed(), longest);
    // The limit applies to a single stall of the event loop and not to the time for the whole
    // burst.
    QVERIFY2(longest < 250, qPrintable(QString::number(longest)));
}

// Runs on a QCoreApplication: sockets need an event loop but no display.
QTEST_GUILESS_MAIN(tst_TcpServer)
#include "tst_tcpserver.moc"
