#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

class TimerProcess;

// Audience-measurement camera on the local network: connects to it over TCP,
// asks its identity, starts its sampling, then receives its detections (one
// gender letter and a two-character age per person in front of the screen).
class API_ECAM : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString ip READ ip WRITE setIp NOTIFY ipChanged)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(QStringList gender READ gender WRITE setGender NOTIFY genderChanged)
    Q_PROPERTY(QStringList age READ age WRITE setAge NOTIFY ageChanged)

public:
    // Bytes kept while waiting for the end of a frame (a frame holds at
    // most 262).
    static constexpr qsizetype MaxBufferBytes = 4096;
    static constexpr int DefaultWaitMs = 5000;

    explicit API_ECAM(QObject *parent = nullptr);
    ~API_ECAM() override;

    bool ready() const { return m_ready; }
    QString ip() const { return m_ip; }
    QString port() const { return m_port; }
    QStringList gender() const { return m_gender; }
    QStringList age() const { return m_age; }

    void setIp(const QString &value);
    // A usable port ("" and "NULL" are not) starts the connection sequence.
    void setPort(const QString &value);
    void setGender(const QStringList &value);
    void setAge(const QStringList &value);

    // The wait for a connection or an answer (tests shorten it).
    void setWaitMs(int ms) { m_waitMs = ms; }
    int step() const { return m_step; }
    bool sequenceRunning() const { return m_stepTimer.isActive(); }

    // 0x02, command, payload length and checksum as two upper-case hex
    // digits each, 0x03; empty when the payload is over 255 bytes.
    static QByteArray frame(char command, const QByteArray &payload);

public slots:
    void start();
    void Connexion(const QString &HostAddress, ushort port);
    void communication(char Commande, QByteArray *Data);
    void Envoyer(QByteArray *EnvoiTab);
    void donneesRecues();
    void connecte();
    void deconnecte();
    void erreurSocket(QAbstractSocket::SocketError erreur);
    void SequencesConnexion();

signals:
    void readyChanged();
    void ipChanged();
    void portChanged();
    void genderChanged();
    void ageChanged();

private:
    void handleFrame(const QByteArray &frame);

    bool m_ready = false;
    QString m_ip;
    QString m_port;
    QStringList m_gender;
    QStringList m_age;
    QTcpSocket *m_socket;
    QTimer m_stepTimer;
    TimerProcess *m_wait;
    int m_step = 0;
    int m_retries = 0;
    bool m_connected = false;
    bool m_abandoned = false;
    bool m_socketWired = false;
    int m_waitMs = DefaultWaitMs;
    QByteArray m_buffer;
};
