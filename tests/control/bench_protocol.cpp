// Figures of the maintenance server against a bare line-echo server in the
// same binary: pipelined status requests per second, identity latency with
// and without idle connections, and the time to accept many connections.

#include "classtcpserver.h"
#include "globalsettings.h"
#include "tcpframe.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <functional>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The reference: echoes every line it receives.
class EchoServer : public QTcpServer
{
public:
    EchoServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    while (s->canReadLine())
                        s->write(s->readLine());
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
};

// Runs `work` on a thread of its own while this thread's event loop serves.
template <typename F>
void runClient(F work)
{
    QThread *thread = QThread::create([&] { work(); });
    thread->start();
    while (!thread->isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    thread->wait();
    delete thread;
}

// Milliseconds to send `count` requests at once and read `count` lines back.
double pipelined(quint16 port, const QByteArray &request, int count)
{
    double ms = -1;
    runClient([&] {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (!s.waitForConnected(3000))
            return;
        QByteArray burst;
        for (int i = 0; i < count; ++i)
            burst += request;
        QElapsedTimer clock;
        clock.start();
        s.write(burst);
        int lines = 0;
        while (lines < count && s.waitForReadyRead(5000)) {
            while (s.canReadLine()) {
                s.readLine();
                ++lines;
            }
        }
        if (lines == count)
            ms = clock.nsecsElapsed() / 1e6;
    });
    return ms;
}

struct Latency
{
    double median = -1;
    double p99 = -1;
};

// One request at a time, `count` times: median and 99th percentile in µs.
Latency latency(quint16 port, const QByteArray &request, int count)
{
    Latency result;
    runClient([&] {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (!s.waitForConnected(3000))
            return;
        std::vector<double> times;
        for (int i = 0; i < count; ++i) {
            QElapsedTimer clock;
            clock.start();
            s.write(request);
            while (!s.canReadLine() && s.waitForReadyRead(3000)) {
            }
            if (!s.canReadLine())
                return;
            s.readLine();
            times.push_back(clock.nsecsElapsed() / 1e3);
        }
        std::sort(times.begin(), times.end());
        result.median = times[times.size() / 2];
        result.p99 = times[size_t(times.size() * 0.99)];
    });
    return result;
}

// Plain blocking sockets outside any event loop, so that only the server's
// side of the idle connections weighs on its thread.
struct IdleConnections
{
    std::vector<int> fds;
    ~IdleConnections() { close(); }
    void close()
    {
        for (int fd : fds)
            ::close(fd);
        fds.clear();
    }
};

// Opens `count` connections one after the other, each once the server
// holds the one before (a burst would overflow the listen backlog and
// measure the system's retry timers instead). Milliseconds in all.
double openIdle(IdleConnections &idle, quint16 port, int count, const std::function<int()> &held)
{
    QElapsedTimer clock;
    clock.start();
    const int before = held();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count && clock.elapsed() < 20000; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            std::printf("connection %d failed\n", i);
            break;
        }
        idle.fds.push_back(fd);
        while (held() < before + i + 1 && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double ms = clock.nsecsElapsed() / 1e6;
    if (held() < before + count)
        std::printf("only %d of %d connections held\n", held() - before, count);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    TestSupport::DataRoot root;
    TestSupport::writeFile(root.file("DATA/BOX.tarvo"),
                           "NUMEROSERIE=\"SN1\"\r\nACCOUNT=\"ACC\"\r\nMARQUE=\"ORVEL\"\r\nEMPREINTE=");
    GlobalSettings::TELECOMMANDE = QStringLiteral("4");

    classTcpServer server;
    server.startServer(0);
    EchoServer echo;
    echo.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();

    std::printf("cores: %u\n", std::thread::hardware_concurrency());

    const int frames = 10000;
    const QByteArray d = TcpFrame::build('D', {});
    const QByteArray g = TcpFrame::build('G', {});
    // For profiling: the pipelined run alone, many times.
    if (argc > 1 && qstrcmp(argv[1], "--pipeline") == 0) {
        for (int i = 0; i < 50; ++i)
            pipelined(port, d, frames);
        return 0;
    }
    // One warm-up round each, then rounds taken in turn; the median of each
    // side counts (the machine is shared).
    pipelined(port, d, 1000);
    pipelined(echo.serverPort(), d, 1000);
    std::vector<double> serverRounds;
    std::vector<double> echoRounds;
    for (int round = 0; round < 7; ++round) {
        serverRounds.push_back(pipelined(port, d, frames));
        echoRounds.push_back(pipelined(echo.serverPort(), d, frames));
    }
    std::sort(serverRounds.begin(), serverRounds.end());
    std::sort(echoRounds.begin(), echoRounds.end());
    const double serverMs = serverRounds[3];
    const double echoMs = echoRounds[3];
    const double serverRate = frames / (serverMs / 1000.0);
    const double echoRate = frames / (echoMs / 1000.0);
    std::printf("D pipelined x%d (median of 7): server %.1f ms (%.0f frames/s), echo %.1f ms (%.0f lines/s), ratio %.2f (goal >= 0.5)\n",
                frames, serverMs, serverRate, echoMs, echoRate, serverRate / echoRate);

    const Latency quiet = latency(port, g, 1000);
    const Latency echoQuiet = latency(echo.serverPort(), g, 1000);
    IdleConnections echoIdle;
    const double acceptEchoMs = openIdle(echoIdle, echo.serverPort(), 250, [&] {
        return int(echo.findChildren<QTcpSocket *>().size());
    });
    const Latency echoBusy = latency(echo.serverPort(), g, 1000);
    echoIdle.close();
    std::printf("echo latency x1000: 0 idle median %.0f us p99 %.0f us; 250 idle median %.0f us p99 %.0f us; ratio median %.2f\n",
                echoQuiet.median, echoQuiet.p99, echoBusy.median, echoBusy.p99, echoBusy.median / echoQuiet.median);
    IdleConnections idle;
    const double acceptServerMs = openIdle(idle, port, 250, [&] { return server.clientCount(); });
    const Latency busy = latency(port, g, 1000);
    std::printf("G latency x1000, 0 idle: median %.0f us, p99 %.0f us\n", quiet.median, quiet.p99);
    std::printf("G latency x1000, 250 idle: median %.0f us, p99 %.0f us; ratio median %.2f, p99 %.2f (goal <= 1.5)\n",
                busy.median, busy.p99, busy.median / quiet.median, busy.p99 / quiet.p99);
    std::printf("accepting 250 one by one: server %.1f ms, echo %.1f ms, ratio %.2f\n", acceptServerMs, acceptEchoMs,
                acceptServerMs / acceptEchoMs);
    return serverMs > 0 && echoMs > 0 && quiet.median > 0 && busy.median > 0 ? 0 : 1;
}
