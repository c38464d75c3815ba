/*
 * Lets a test drive a Pravix engine by hand: it stops the timers, sets a starting state through
 * the probe, calls tick() and reads the outcome from the same members. The probe's fields are
 * references into the engine, so writing state changes Indice_guide at once, and the engine must
 * outlive the probe. TestClock supplies the time the engine reads, one moment shared by the whole
 * process, which stands still until a test moves it. Ticks and time are separate: tick() does not
 * advance the clock, and moving the clock runs no tick.
 */
#pragma once

// The engine's members as the supervision tests step and read them, and a
// clock the tests move by hand.

#include "globalsettings.h"
#include "pravix.h"

#include <QDateTime>
#include <QJsonObject>
#include <QTimer>

struct PravixProbe
{
    // Binds each reference once, for the life of the probe. A new one needs both a member below
    // and an entry here, since a reference left unbound does not compile.
    explicit PravixProbe(Pravix &engine)
        : p(engine)
        , state(engine.Indice_guide)
        , timerGeneral(engine.m_TimerGeneral)
        , timerMAJCheck(engine.m_TimerMAJCheck)
        , checkThreshold(engine.m_checkThreshold)
        , periodeStatus(engine.m_periodeStatus)
        , indicCommand(engine.INDIC_COMMAND)
        , boxPowerState(engine.m_boxPowerState)
        , playlistChecked(engine.m_PlaylistChecked)
        , contentCheckRequest(engine.m_contentCheckRequest)
        , webSocketConnected(engine.m_webSocketConnected)
        , screenOffByCommand(engine.m_screenOffByCommand)
        , indicConnect(engine.m_indic_Connect_ok)
        , statusDownload(engine.m_statusFichierTelecharge)
        , statusUpload(engine.m_statusFichierEnvoye)
        , statusCopy(engine.m_statusCopy)
        , speed(engine.m_vitesseFichier)
        , timerDownload(engine.m_TimerDownload)
        , verifStep(engine.indice_verifConnexion)
        , configStep(engine.indice_EnvoiConfig)
        , verifRetries(engine.m_verifRetries)
        , fastPass(engine.m_fastPass)
        , mode640(engine.m_mode640)
        , ipAddress(engine.m_ipAddress)
        , serial(engine.m_serial)
        , macAddress(engine.m_MacAdress)
        , startTime(engine.m_startTime)
        , rebootMoment(engine.m_dateTimeReboot)
        , indicDateTime(engine.m_indicDateTime)
        , nextSearchTime(engine.m_nextSearchTime)
        , playlistNames(engine.m_CurrentNamePlayList2)
        , playlistChecksums(engine.m_md5CurrentParam2)
        , playerChecksum(engine.m_md5CurrentParam)
    {
    }

    // Stops every timer of the engine: the test steps it alone.
    void stopTimers()
    {
        // Timers that belong to the engine's child objects keep running, as the search stops at
        // direct children. An engine method called later may start a timer again, so a test may
        // have to repeat this.
        const auto timers = p.findChildren<QTimer *>(Qt::FindDirectChildrenOnly);
        for (QTimer *t : timers)
            t->stop();
    }
    QTimer *guideTimer() const { return p.m_timerGuideUpdate; }
    QTimer *remoteTimer() const { return p.m_timerCommandRemote; }
    QTimer *serialTimer() const { return p.m_timerProgSerial; }
    QTimer *infoPlayerTimer() const { return p.m_timerInfoPlayer; }
    QTimer *pairingTimer() const { return p.m_timerAppairage; }
    QTimer *configTimer() const { return p.m_timerConfig; }
    QTimer *reconnectTimer() const { return p.m_timerReconnect; }

    // Runs the calls back to back without an event loop between them here. A test that waits for
    // queued signals must process events itself.
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            p.GuideUpdate();
    }
    bool verif() { return p.GuideVerifConnexion(); }
    bool md5Step(const QString &path) { return p.startMd5sum(path); }
    QString checksumResult() const { return p.m_checksumMd5; }
    void config() { p.slotEnvoiFichierConfig(); }
    // Writers of the data tree and the system files, called alone.
    void writeInfoFile(const QStringList &lines) { p.writeInfoFile(lines); }
    void updateQrCode(const QString &code)
    {
        // updateQrCode() takes no argument, so the code has to be in the engine's field before the
        // call.
        p.m_shortCode = code;
        p.updateQrCode();
    }
    void writeSerialHostName() { p.writeSerialHostName(); }
    void handleServiceCommand(const QJsonObject &data) { p.handleServiceCommand(data); }

    Pravix &p;
    int &state;
    int &timerGeneral;
    int &timerMAJCheck;
    int &checkThreshold;
    int &periodeStatus;
    int &indicCommand;
    int &boxPowerState;
    int &playlistChecked;
    bool &contentCheckRequest;
    int &webSocketConnected;
    int &screenOffByCommand;
    int &indicConnect;
    int &statusDownload;
    int &statusUpload;
    int &statusCopy;
    int &speed;
    int &timerDownload;
    int &verifStep;
    int &configStep;
    int &verifRetries;
    bool &fastPass;
    bool &mode640;
    QString &ipAddress;
    QString &serial;
    QString &macAddress;
    QDateTime &startTime;
    QDateTime &rebootMoment;
    int &indicDateTime;
    QTime &nextSearchTime;
    QStringList &playlistNames;
    QStringList &playlistChecksums;
    QString &playerChecksum;
};

// The clock every engine of a test reads: set once, moved by hand.
class TestClock
{
public:
    explicit TestClock(const QDateTime &start)
    {
        // The moment is set before the clock is installed, so a first reading cannot get an unset
        // time. The function captures nothing and reads the shared moment, so later moves show at
        // once.
        current() = start;
        Pravix::setClock([] { return current(); });
    }
    // Takes the test's function out again, so engines of a later test do not go on reading this
    // moment.
    ~TestClock() { Pravix::setClock({}); }
    // A copy would clear the clock in its destructor while the first object was still in use.
    TestClock(const TestClock &) = delete;
    TestClock &operator=(const TestClock &) = delete;

    // Moves what the engine reads, not real time: a QTimer does not fire sooner for it. From
    // 02:59:00, advanceMs(60000) gives 03:00:00, and a negative value goes back.
    static void advanceMs(qint64 ms) { current() = current().addMSecs(ms); }
    static void set(const QDateTime &moment) { current() = moment; }
    static QDateTime now() { return current(); }

private:
    static QDateTime &current()
    {
        // A static local in an inline function is one object for the program, so the header needs
        // no definition in a source file.
        static QDateTime moment;
        return moment;
    }
};
