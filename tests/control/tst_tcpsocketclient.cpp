// The protocol client against a bare loopback peer; frames checked with the
// independent python3 codec.

#include "frameoracle.h"

#include "messagelog.h"
#include "tcpsocketclient.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using TestSupport::MessageLog;
using Flavour = tcpSocketClient::Flavour;

namespace {

// A loopback peer that takes one connection.
struct Peer
{
    // Owns the accepted socket too: Qt makes a pending connection a child of the server, so it
    // goes when the peer does.
    QTcpServer server;
    // Null until accept() succeeds; received() and send() use it unchecked, so accept() must come
    // first.
    QTcpSocket *socket = nullptr;

    // Port 0 lets the system pick a free port; tests read it back with serverPort().
    Peer() { server.listen(QHostAddress::LocalHost, 0); }
    bool accept()
    {
        // The wait runs the event loop, which the client in this same thread needs to get its
        // connect through.
        if (!QTest::qWaitFor([this] { return server.hasPendingConnections(); }, 3000))
            return false;
        socket = server.nextPendingConnection();
        return socket != nullptr;
    }
    // A timeout is not reported: whatever has arrived is returned, possibly more than atLeast, and
    // the caller's comparison then shows the difference.
    QByteArray received(qsizetype atLeast, int ms = 3000)
    {
        (void)QTest::qWaitFor([&] { return socket->bytesAvailable() >= atLeast; }, ms);
        return socket->readAll();
    }
    void send(const QByteArray &bytes)
    {
        socket->write(bytes);
        socket->flush();
    }
};

// Listening once yields a port number that was just available. The number is read before the
// probe's destructor closes the listener, so a later connect finds nobody there.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // free again once the probe goes
}

} // namespace

// Qt Test runs the private slots in declared order and calls a _data slot ahead of its test. Each
// test builds its own peer and client; only the oracle is shared.
class tst_TcpSocketClient : public QObject
{
    Q_OBJECT

    FrameOracle *m_oracle = nullptr;

private slots:
    void initTestCase() { m_oracle = new FrameOracle; }
    void cleanupTestCase() { delete m_oracle; }

    void sending_data();
    void sending();
    void receiving();
    void refusedPort_data();
    void refusedPort();
    void secondConnectIgnored();
    void peerClosing();
    void endlessLine();
};

void tst_TcpSocketClient::sending_data()
{
    // The flavour travels as an int, which needs no metatype registration, and is cast back in the
    // test.
    QTest::addColumn<int>("flavour");
    QTest::newRow("main program") << int(Flavour::MainProgram);
    QTest::newRow("service program") << int(Flavour::ServiceProgram);
}

void tst_TcpSocketClient::sending()
{
    QFETCH(int, flavour);
    Peer peer;
    tcpSocketClient client(nullptr, Flavour(flavour));
    MessageLog log;
    // Nothing is written before a connection exists.
    client.sendMessage('G', QString());
    // The spy must exist before connectToHost() so that it cannot miss the signal.
    QSignalSpy connected(&client, qOverload<QString>(&tcpSocketClient::connected));
    client.connectToHost(QHostAddress::LocalHost, peer.server.serverPort());
    QVERIFY(peer.accept());
    QTRY_COMPARE(connected.count(), 1);
    QCOMPARE(connected.at(0).at(0).toString(), QStringLiteral("127.0.0.1"));

    client.sendMessage('G', QString());
    // With an empty text the frame is 8 bytes: 0x02, the letter, four digits, 0x03 and the line
    // feed. The escape ends at G because G is no hex digit; a B there would be read as part of it.
    // An exact match also shows that the early send was not queued.
    QCOMPARE(peer.received(8), QByteArray("\x02G0057\x03\n"));
    // The accents and the emoji make the lengths differ: 12 UTF-16 units but 16 UTF-8 bytes, so a
    // client counting characters would fail here.
    const QString text = QString::fromUtf8("Salle été 🔧");
    client.sendMessage('M', text);
    QCOMPARE(peer.received(m_oracle->encode('M', text.toUtf8()).size()), m_oracle->encode('M', text.toUtf8()));
    // Over 255 bytes: dropped without a word; 255 go out.
    client.sendMessage('M', QString(256, QLatin1Char('x')));
    // A different letter and filler from the dropped message, so any byte of that one would show
    // up in the comparison. 255 bytes of text plus 8 of framing give the 263 awaited below.
    client.sendMessage('B', QString(255, QLatin1Char('y')));
    QCOMPARE(peer.received(263), m_oracle->encode('B', QByteArray(255, 'y')));

    QStringList sendLines;
    for (const QString &line : log.all()) {
        if (line.startsWith(QStringLiteral("MessageEnvoyé:")))
            sendLines << line;
    }
    // Only the main program logs what it sends. The three lines are G, the accented M and B: the
    // log was open from the start, so the early G and the 256-byte M left no line. The logged
    // frame lacks the final line feed.
    if (Flavour(flavour) == Flavour::MainProgram) {
        QCOMPARE(sendLines.size(), 3);
        QCOMPARE(sendLines.first(), QStringLiteral("MessageEnvoyé:\x02G0057\x03"));
    } else {
        QCOMPARE(sendLines.size(), 0);
    }
    QVERIFY(log.all().contains(QStringLiteral("Connected")));
}

void tst_TcpSocketClient::receiving()
{
    Peer peer;
    tcpSocketClient client;
    QSignalSpy received(&client, &tcpSocketClient::messageReceived);
    client.connectToHost(QHostAddress::LocalHost, peer.server.serverPort());
    QVERIFY(peer.accept());

    // Two replies in one segment: two signals in order, line feeds kept.
    const QByteArray g = m_oracle->encode('G', "A1");
    const QByteArray d = m_oracle->encode('D', "0");
    peer.send(g + d);
    QTRY_COMPARE(received.count(), 2);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(received.at(0).at(1).toString(), QString::fromLatin1(g));
    QCOMPARE(received.at(1).at(1).toString(), QString::fromLatin1(d));

    // A line split over two segments: one signal once it is whole.
    peer.send(g.left(4));
    // Quiet window: half a line signals nothing.
    QTest::qWait(100);
    QCOMPARE(received.count(), 2);
    // Completes the split frame and adds a bare line with no framing, which is still signalled,
    // decoded as UTF-8. Hence two more signals, four in all.
    peer.send(g.mid(4) + "ÉTAT\n");
    QTRY_COMPARE(received.count(), 4);
    QCOMPARE(received.at(2).at(1).toString(), QString::fromLatin1(g));
    QCOMPARE(received.at(3).at(1).toString(), QString::fromUtf8("ÉTAT\n"));
}

void tst_TcpSocketClient::refusedPort_data()
{
    QTest::addColumn<int>("flavour");
    QTest::newRow("main program") << int(Flavour::MainProgram);
    QTest::newRow("service program") << int(Flavour::ServiceProgram);
}

void tst_TcpSocketClient::refusedPort()
{
    QFETCH(int, flavour);
    tcpSocketClient client(nullptr, Flavour(flavour));
    QSignalSpy errors(&client, &tcpSocketClient::socketErrorOccurred);
    MessageLog log;
    client.connectToHost(QHostAddress::LocalHost, closedPort());
    QTRY_COMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Connection refused"));
    QCOMPARE(log.all().count(QString::fromUtf8(
                 "<em><font color=\"red\">ERR003: le serveur a refusé la connexion. (Vérifiez l'IP et le port).</em>")),
             1);
}

// The first socket stays, even after a failure: the creator makes a new client.
void tst_TcpSocketClient::secondConnectIgnored()
{
    Peer peer;
    tcpSocketClient client;
    QSignalSpy errors(&client, &tcpSocketClient::socketErrorOccurred);
    QSignalSpy connected(&client, qOverload<QString>(&tcpSocketClient::connected));
    client.connectToHost(QHostAddress::LocalHost, closedPort());
    // The failure must have arrived before the second connect, so that the client is tried with a
    // used socket.
    QTRY_COMPARE(errors.count(), 1);
    // This port does listen, so a connect that went through would show up as pending on the
    // server.
    client.connectToHost(QHostAddress::LocalHost, peer.server.serverPort());
    // Quiet window: the second connect never reaches the peer.
    QTest::qWait(300);
    QVERIFY(!peer.server.hasPendingConnections());
    QCOMPARE(connected.count(), 0);
}

void tst_TcpSocketClient::peerClosing()
{
    Peer peer;
    tcpSocketClient client;
    QSignalSpy disconnected(&client, &tcpSocketClient::disconnected);
    QSignalSpy errors(&client, &tcpSocketClient::socketErrorOccurred);
    MessageLog log;
    client.connectToHost(QHostAddress::LocalHost, peer.server.serverPort());
    QVERIFY(peer.accept());
    peer.socket->close();
    QTRY_COMPARE(disconnected.count(), 1);
    // No wait is needed: Qt reports the remote close as an error before it emits disconnected.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(log.all().count(QStringLiteral("<em><font color=\"red\">ERR004: le serveur a coupé la connexion.</em>")), 1);
}

// A peer that never ends its line is cut off at 64 KiB.
void tst_TcpSocketClient::endlessLine()
{
    Peer peer;
    tcpSocketClient client;
    QSignalSpy received(&client, &tcpSocketClient::messageReceived);
    QSignalSpy disconnected(&client, &tcpSocketClient::disconnected);
    MessageLog log;
    client.connectToHost(QHostAddress::LocalHost, peer.server.serverPort());
    QVERIFY(peer.accept());
    peer.send(m_oracle->encode('D', "1"));
    // 1 MiB without a line feed, 16 times the limit, so a single chunk is already enough to
    // trigger the cut.
    const QByteArray chunk(1 << 20, 'x');
    // Stops as soon as the peer sees the connection go, and after 10 MiB at the latest.
    for (int i = 0; i < 10 && peer.socket->state() == QAbstractSocket::ConnectedState; ++i) {
        peer.send(chunk);
        // Paces the flood so the client can cut it off between chunks.
        QTest::qWait(20);
    }
    QTRY_COMPARE(disconnected.count(), 1);
    // Only the complete line sent first was signalled; no part of the flood came out as a message.
    QCOMPARE(received.count(), 1);
    int cut = 0;
    for (const QString &line : log.all())
        cut += line.contains(QLatin1String("ligne de plus de 65536 octets")) ? 1 : 0;
    QCOMPARE(cut, 1);
}

// Sockets need an event loop but no display, so a QCoreApplication suffices.
QTEST_GUILESS_MAIN(tst_TcpSocketClient)
#include "tst_tcpsocketclient.moc"
