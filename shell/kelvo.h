#pragma once

#include <QObject>
#include <QString>

// Root back end of the main program: QML finds the page flags here, and
// start-up hands it the screen size and the fast pass. The components it
// will own (synchronisation engine, player, settings pages, local servers)
// join it as they are built.
class Kelvo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int largeurPage READ largeurPage NOTIFY largeurPageChanged)
    Q_PROPERTY(int hauteurPage READ hauteurPage NOTIFY hauteurPageChanged)
    Q_PROPERTY(bool synchVisible READ synchVisible NOTIFY synchVisibleChanged)
    Q_PROPERTY(bool playerVisible READ playerVisible NOTIFY playerVisibleChanged)
    Q_PROPERTY(bool usineVisible READ usineVisible NOTIFY usineVisibleChanged)
    Q_PROPERTY(bool networkVisible READ networkVisible NOTIFY networkVisibleChanged)
    // Brand shown by the synchronisation page.
    Q_PROPERTY(QString marque READ marque CONSTANT)

public:
    explicit Kelvo(QObject *parent = nullptr);
    ~Kelvo() override;

    int largeurPage() const { return m_largeurPage; }
    int hauteurPage() const { return m_hauteurPage; }
    bool synchVisible() const { return m_synchVisible; }
    bool playerVisible() const { return m_playerVisible; }
    bool usineVisible() const { return m_usineVisible; }
    bool networkVisible() const { return m_networkVisible; }
    QString marque() const;

    Q_INVOKABLE void setFastPass(int arg);
    Q_INVOKABLE void updateScreens(int width, int height, int rotation);
    Q_INVOKABLE void updateScreens(int width, int height);

public slots:
    // 0 synchronisation, 1 player, 3 network settings, 4 factory settings.
    void slotButtons(int button);
    void slotStatus(int status);
    void slotCloseEvent();
    // Asked for (queued) by the message handler when image memory runs out.
    void onStopServer();

signals:
    void largeurPageChanged();
    void hauteurPageChanged();
    void synchVisibleChanged();
    void playerVisibleChanged();
    void usineVisibleChanged();
    void networkVisibleChanged();

    void signalResize(int w, int h, int rotation);
    void signalFastPass(int fast);
    void signalActiveDebug();
    void signaldesActiveDebug();
    void signalActiveDebugLive();
    void signaldesActiveDebugLive();
    void signalForceReboot();
    void closeRequested();
    void showMaximizeRequested();

private:
    void setSynchVisible(bool visible);
    void setPlayerVisible(bool visible);

    int m_largeurPage = 1920;
    int m_hauteurPage = 1080;
    bool m_synchVisible = false;
    bool m_playerVisible = false;
    bool m_usineVisible = false;
    bool m_networkVisible = false;
};
