/*
 * Turns a pending remote command into an upload request and, when none is taken, sends a periodic
 * status. Each call of slotGetHttpCommandRemote advances the counters, so waits are measured in
 * calls. The slot gets names and paths from uploadForCode and hands them to the controller by
 * signal. While m_statusFichierEnvoye is 1, neither a command nor a status upload starts.
 */
#include "pravix.h"

#include "api_sensor.h"
#include "controller.h"
#include "globalsettings.h"
#include "logs.h"

#include <QDebug>
#include <QSysInfo>

namespace {

// A record value stays on its key line.
QString recordValue(QString value)
{
    value.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QLatin1Char('"'));
    return value;
}

} // namespace

// Gives the upload name first, then the source path. Any other code, including 0 for no command,
// gives two empty strings.
std::pair<QString, QString> Pravix::uploadForCode(int code, const QDate &date, const QString &argument)
{
    const QString day = date.toString(QStringLiteral("yy-MM-dd"));
    switch (code) {
    case 1:
        return {QStringLiteral("EVENTS.tarvo"), QStringLiteral("DATA/LOG/Events.tarvo")};
    case 3:
        // On 5 March 2024 the name is "Pravix24-03-05.txt" and the path ends in
        // "Pravix-24-03-05.txt".
        return {QStringLiteral("Pravix") + day + QStringLiteral(".txt"),
                QStringLiteral("DATA/LOG/Pravix-") + day + QStringLiteral(".txt")};
    case 4:
        return {QStringLiteral("VxplayingLive.txt"), QStringLiteral("DATA/LOG/PlayingLive.txt")};
    case 5:
        // "DATA/a.txt" gives "24-03-05a.txt" on that day. Splitting an empty argument still yields
        // one empty part, so last() is valid.
        return {day + argument.split(QLatin1Char('/')).last(), argument};
    case 7:
        return {QStringLiteral("Qdebug-") + day + QStringLiteral(".txt"),
                QStringLiteral("Qdebug-") + day + QStringLiteral(".txt")};
    }
    return {};
}

void Pravix::slotGetHttpCommandRemote()
{
    ++m_TimerStatus;
    if (m_webSocketConnected == 1) {
        m_TimerStatus = 0;
        sendState();
    }
    if (indice_Command == 5) {
        // After a reset to 0, the sixth call ends the pause and the seventh can take a command.
        if (++m_TimerCommand > 5)
            indice_Command = 0;
        return;
    }
    if (indice_Command != 0)
        return;
    // INDIC_COMMAND is left as it is, so a command held back here is taken by a later call.
    if ((Indice_guide != 91 && Indice_guide != 22) || m_statusFichierEnvoye == 1 || m_statusFichierTelecharge == 1)
        return;

    const int code = INDIC_COMMAND;
    const auto [name, path] = uploadForCode(code, now().date(), m_command_Upload_Argu);
    switch (code) {
    case 1:
        emit m_controller->signalurltoUpload(name, path, QString(), 1, 0);
        m_statusFichierEnvoye = 1;
        INDIC_COMMAND = 0;
        indice_Command = 5;
        m_TimerCommand = 0;
        break;
    case 5:
        qDebug().noquote() << "INDIC_COMMAND UPLOADFILE m_command_Upload_Argu:" + m_command_Upload_Argu;
        qDebug().noquote() << "INDIC_COMMAND UPLOADFILE tmpName:" + name;
        emit m_controller->signalurltoUpload(name, path, QString(), 1, 1);
        // This code does not set m_statusFichierEnvoye; the pause alone delays the next command.
        INDIC_COMMAND = 0;
        indice_Command = 5;
        m_TimerCommand = 0;
        return;
    case 3:
    case 4:
    case 7:
        INDIC_COMMAND = 0;
        emit m_controller->signalurltoUpload(name, path, QString(), 1, 0);
        m_statusFichierEnvoye = 1;
        return;
    default:
        break;
    }
    // The comparison is strict: a period of 10 sends on the eleventh call after a reset.
    if (m_TimerStatus > m_periodeStatus) {
        m_TimerStatus = 0;
        sendStatus();
    }
}

// The order is fixed, and a missing sensor gives empty strings so that later values keep their
// positions.
QStringList Pravix::statusValues() const
{
    auto res = [this](int size) { return QString::number(size * m_pixelRatio, 'g', 6); };
    const QStringList values{
        QString::number(m_boxState),
        m_playerDigest,
        m_playlistNames,
        QString::number(m_boxPowerState),
        m_sensor ? m_sensor->temp() : QString(),
        m_sensor ? m_sensor->disk() : QString(),
        res(m_largeurPage) + QLatin1Char('x') + res(m_hauteurPage),
        GlobalSettings::getSystemBoard(),
        QSysInfo::productVersion(),
        m_version,
        m_sensor ? m_sensor->usb() : QString(),
        QString::number(m_vitesseFichier / 1000),
        m_sensor ? m_sensor->ram() : QString(),
        m_ipAddress,
        m_MacAdress,
    };
    QStringList clean;
    for (const QString &value : values)
        clean << recordValue(value);
    return clean;
}

void Pravix::sendStatus()
{
    qDebug().noquote() << "---------------------------- sendStatus ----------------------------";
    if (m_statusFichierEnvoye == 1)
        return;
    const QStringList values = statusValues();
    const QString board = GlobalSettings::getSystemBoard();
    const bool pi = board == QLatin1String("raspbian") || board == QLatin1String("raspberry4")
        || board == QLatin1String("raspberry5") || board == QLatin1String("raspberry3");
    // Text that is not a number converts to 0 and causes no restart.
    if (m_sensor && m_sensor->lsof().toInt() > 150000 && pi) {
        indice_FastRestart = 0;
        slotFastRestartDumaro();
    }
    // Written even when the serial or account is still "NULL"; only the upload depends on them.
    writeFtpStatus(values);
    if (m_serial != QLatin1String("NULL") && !m_account.contains(QLatin1String("NULL"))) {
        emit m_controller->signalurltoUpload(QStringLiteral("STATUS.tarvo"), QStringLiteral("DATA/LOG/ftp-status.tarvo"),
                                             QString(), 1, 0);
        m_statusFichierEnvoye = 1;
    }
}
