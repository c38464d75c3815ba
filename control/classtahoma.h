#pragma once

#include <QObject>
#include <QString>

// Motorised shutters behind a TaHoma gateway: closed while an event playlist
// plays, opened again after it. This build has the outside interface only;
// configuration, discovery and the gateway requests come later.
class classTahoma : public QObject
{
    Q_OBJECT

public:
    explicit classTahoma(QObject *parent = nullptr);
    ~classTahoma() override;

public slots:
    // active 1: an event playlist starts; any other value: it is over.
    void slotPlaylistEvent(int active, QString playlistName, bool loop);
    void closeShutters();
    void openShutters();

signals:
    void signalConnected(bool ok);
    void signalDevicesUpdated(int count);
    void signalCommandSent(QString label, QString command);
    void signalError(QString reason);
};
