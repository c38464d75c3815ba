#pragma once

#include <QObject>
#include <QString>

// TCP server that an Extron control unit joins to follow the event
// playlists: the "on" line when one starts, the "off" line when it ends.
// This build has the outside interface only; configuration and the server
// come later.
class classExtron : public QObject
{
    Q_OBJECT

public:
    explicit classExtron(QObject *parent = nullptr);
    ~classExtron() override;

public slots:
    // active 1: an event playlist starts; any other value: it is over.
    void slotPlaylistEvent(int active, QString playlistName, bool loop);
    void sendVideoOn();
    void sendVideoOff();

signals:
    void signalClientConnected(bool ok);
    void signalCommandSent(QString command);
    void signalError(QString reason);
};
