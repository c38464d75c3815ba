#pragma once

#include <QAbstractSocket>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpSocket;

// Client end of the local maintenance protocol: one connection to one box's
// server; sends framed requests and hands every received line on as it is.
// The main program (LAN peers) and the service program (its link with the
// main program) build the same class and choose their flavour here.
class tcpSocketClient : public QObject
{
    Q_OBJECT

public:
    enum class Flavour {
        MainProgram,    // logs every frame sent
        ServiceProgram, // no send log, translated error texts, network error logged
    };

    // The longest unfinished line kept; more is dropped with the connection.
    static constexpr qsizetype kMaxLine = 64 * 1024;
    // Lines handed on in one turn of the event loop; the rest waits for the
    // next turn, so that a peer that floods cannot hold the GUI thread.
    static constexpr int kLinesPerTurn = 32;

    explicit tcpSocketClient(QObject *parent = nullptr, Flavour flavour = Flavour::MainProgram);
    ~tcpSocketClient() override;

    // Opens the connection once; later calls do nothing, even after a failure.
    void connectToHost(const QHostAddress &address, quint16 port);
    // The address connected to (null before connectToHost).
    QHostAddress address() const { return m_address; }
    // Drops the connection at once, unread data with it.
    void abort();

signals:
    void messageReceived(QString sender, QString message);
    void connected(QString name);
    void disconnected();
    void socketErrorOccurred(QString errorString);

public slots:
    void sendMessage(char cmd, QString message);
    void readSocket();
    void connected();
    void onSocketErrorOccurred(QAbstractSocket::SocketError erreur);

private:
    void sendFrame(char cmd, const QByteArray &payload);
    QString explanation(const char *text) const;

    Flavour m_flavour;
    QTcpSocket *m_socket = nullptr;
    QHostAddress m_address;
    bool m_resumeQueued = false;
    bool m_aborted = false;
};
