/*
 * Runs a connection check as a state machine, one state per call, with indice_verifConnexion
 * holding the position between calls. False asks the caller to call again, true says the check is
 * over. The normal path reads the address, times a download to get a speed, opens the web socket,
 * then looks at camera, CEC and screen size, filling in button texts on the way. A missing address
 * gets two restarts before GuideAccessPoint() takes over; a failed speed test goes there directly.
 * Waits are timers or tick counters polled on each call.
 */
#include "pravix.h"

#include "controller.h"
#include "datapath.h"
#include "globalsettings.h"
#include "programlauncher.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

namespace {

// However steadily the speed test progresses, it ends after this.
constexpr int kSpeedTestCapMs = 30 * 60 * 1000;

// The whole name must match, so a longer name that merely begins with "raspberry4" is refused.
// "windows" is not in the list, which lets state 11 reach its screen-size branch.
bool hasCec(const QString &board)
{
    for (const char *name : {"raspbian", "raspberry4", "raspberry3", "ubuntu-20.04", "ubuntu", "raspberry5"}) {
        if (board == QLatin1String(name))
            return true;
    }
    return false;
}

} // namespace

// One case runs per call, and a new state takes effect on the next call. States 12 and 111 have no
// case of their own: they land in default, so a finished check keeps returning true until
// indice_verifConnexion is set back.
bool Pravix::GuideVerifConnexion()
{
    qDebug().noquote() << "indice_verifConnexion:" << indice_verifConnexion;
    const QString board = GlobalSettings::getSystemBoard();

    switch (indice_verifConnexion) {
    case 0:
        // A retry from state 201 comes through here again, so messages of the previous attempt are
        // dropped first.
        m_listMessageBluetooth.clear();
        indice_accesspoint = 0;
        indice_verifConnexion = 1;
        return false;
    case 1:
        if (!verificationListSSID())
            return false;
        // The address can also be the text "NULL", which counts as no address just like an empty
        // one.
        if (!m_ipAddress.isEmpty() && m_ipAddress != QLatin1String("NULL")) {
            setIpButtonText(m_ipAddress);
            indice_verifConnexion = 2;
        } else {
            // In this function 1 goes with the fallback path: it is set when the address is
            // missing, when the download fails and when the access point step is done.
            m_indic_Connect_ok = 1;
            indice_verifConnexion = 200;
        }
        return false;
    case 2: {
        const QString path = dataPath(QStringLiteral("Test"));
        QFile file(path);
        // A failed write is only logged; the check moves on to state 3 either way.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            qDebug().noquote() << QStringLiteral("qERROR: ") + path + QStringLiteral(" write\n");
        file.close();
        QFile::remove(path);
        indice_verifConnexion = 3;
        return false;
    }
    case 3:
        setWebButtonText(GlobalSettings::getNomDeDomaine());
        setAnimSpeedText(true);
        indice_verifConnexion = 4;
        return false;
    case 4:
        filepath = QStringLiteral("PRAVIX/");
        urltodownload = GlobalSettings::getNomDeDomaine() + QStringLiteral("/kelvo/TESTVITESSE/OrvelPaysage-TestVitesse.png");
        // Status and tick counter are reset before the signal goes out, so a result reported while
        // the signal is being handled is not overwritten.
        m_statusFichierTelecharge = 1;
        m_TimerDownload = 0;
        m_timeoutSteps.start(kSpeedTestCapMs);
        emit m_controller->signalurltodownload(urltodownload, filepath, 0);
        indice_verifConnexion = 5;
        return false;
    case 5:
        ++m_TimerDownload;
        // Success is tested first, so a file that completes on the same pass as a limit still
        // counts.
        if (m_statusFichierTelecharge == 2) {
            // The server that served it answers again.
            if (m_serverUnreachableShown)
                serverAnswered(true);
            indice_verifConnexion = 6;
        } else if (m_statusFichierTelecharge == 3 || m_TimerDownload > 300 || m_timeoutSteps.status() == 1) {
            // Only a transfer still marked 1 is cancelled; at 3 it has already ended by itself.
            if (m_statusFichierTelecharge == 1)
                emit m_controller->signalCancelDownload(urltodownload);
            m_indic_Connect_ok = 1;
            indice_verifConnexion = 110;
        }
        return false;
    case 6:
        // A speed of zero is treated as a failed test, although the download itself completed.
        if (m_vitesseFichier == 0) {
            indice_verifConnexion = 110;
            return false;
        }
        setSpeedButtonText(QString::number(m_vitesseFichier / 1000) + QStringLiteral(" ko/s"));
        setAnimSpeedText(false);
        indice_verifConnexion = 7;
        return false;
    case 7:
        connectWebSocket();
        indice_verifConnexion = 8;
        return false;
    case 8:
        if (QFileInfo::exists(dataPath(QStringLiteral("DATA/ECAM.txt")))) {
            indice_verifConnexion = 9;
        } else {
            setCameraButtonText(QStringLiteral("OFF"));
            indice_verifConnexion = 10;
        }
        return false;
    case 9:
        if (m_cameraConnected)
            setCameraButtonText(QStringLiteral("ON"));
        indice_verifConnexion = 10;
        return false;
    case 10:
        if (hasCec(board)) {
            // The flag and the collected text are cleared before the launch, so state 11 cannot
            // judge this scan by the result of an earlier one.
            m_finishedCEC = false;
            m_messageCEC.clear();
            const QString line = QStringLiteral("echo 'scan' | cec-client -s -d 1");
            qDebug().noquote() << "CEC:" << line;
            // A failed launch is marked finished at once: state 11 then finds no text and shows
            // OFF without waiting out the 10 seconds.
            if (!ProgramLauncher::start(CmdCEC, QStringLiteral("bash"), {QStringLiteral("-c"), line}))
                m_finishedCEC = true;
            m_timeoutGeneral.start(10000);
        }
        indice_verifConnexion = 11;
        return false;
    case 11:
        if (hasCec(board)) {
            if (m_finishedCEC) {
                setCecButtonText(m_messageCEC.contains(QLatin1String("0.0.0.0")) ? QStringLiteral("ON") : QStringLiteral("OFF"));
            } else if (m_timeoutGeneral.status() == 1) {
                // A scan that never answers is not left running.
                if (CmdCEC->state() != QProcess::NotRunning)
                    CmdCEC->kill();
                setCecButtonText(QStringLiteral("OFF"));
            } else {
                return false;
            }
        } else if (board == QLatin1String("windows")) {
            const QString minusOne = QStringLiteral("-1");
            // A single "-1" among the four values skips the comparison. Only the height is then
            // compared: 1080 against a page height of 1080 goes on to state 12, 1080 against 720
            // goes to 300, which ends the application.
            if (GlobalSettings::getMoveX() != minusOne && GlobalSettings::getMoveY() != minusOne
                && GlobalSettings::getScreenW() != minusOne && GlobalSettings::getScreenH() != minusOne) {
                qDebug().noquote() << "classVersion::ScreenH()=" << GlobalSettings::getScreenH();
                qDebug().noquote() << "HauteurPage=" << m_hauteurPage;
                if (GlobalSettings::getScreenH().toInt() != m_hauteurPage) {
                    qDebug().noquote() << "Problèmes sur les dimensions détectés. L'application va s'arrêter ";
                    indice_verifConnexion = 300;
                    return false;
                }
            }
        }
        indice_verifConnexion = 12;
        return false;
    case 110:
        m_timerReconnect->start();
        if (!GuideAccessPoint())
            return false;
        setClockFromDateTimeFile();
        m_indic_Connect_ok = 1;
        indice_verifConnexion = 111;
        emit signalMessageBluetooth(m_listMessageBluetooth);
        return true;
    case 200:
        m_timeoutGeneral.start(GlobalSettings::getMarque() == QLatin1String("LUMBRA") ? 2000 : 10000);
        indice_verifConnexion = 201;
        return false;
    case 201:
        if (m_timeoutGeneral.status() != 1)
            return false;
        // Values 0 and 1 each lead to a restart from state 0; at 2 the access point takes over, so
        // three attempts without an address are made in all.
        if (m_verifRetries >= 2) {
            indice_verifConnexion = 110;
            return false;
        }
        ++m_verifRetries;
        indice_verifConnexion = 0;
        Indice_guide = 80;
        return false;
    case 300:
        m_timeoutGeneral.start(5000);
        indice_verifConnexion = 301;
        return false;
    case 301:
        if (m_timeoutGeneral.status() != 1)
            return false;
        ProgramLauncher::startDetached(QStringLiteral("taskkill"),
                                       {QStringLiteral("/f"), QStringLiteral("/im"), QStringLiteral("Halvek.exe")});
        indice_verifConnexion = 302;
        return false;
    // The state stays at 302, so calls made before the event loop ends simply ask to quit again.
    case 302:
        QCoreApplication::quit();
        return false;
    default:
        emit signalMessageBluetooth(m_listMessageBluetooth);
        return true;
    }
}
