/*
 * Switches the screen on and off, runs command lines for the box, starts and stops programs, and
 * posts JSON commands to a TV service on the loopback address. StartHdmi and StopHdmi pick the
 * tool by board: tvservice, xrandr lines, or vcgencmd followed by a CEC line. The xrandr and
 * vcgencmd lines pass through SendSystemCommand, which picks by product type how a line is run or
 * queued. CEC lines share the one process CmdCEC, so a new line first ends the run before it.
 */
#include "pravix.h"

#include "confinedpath.h"
#include "datapath.h"
#include "globalsettings.h"
#include "logs.h"
#include "mailbox.h"
#include "programlauncher.h"
#include "seams.h"

#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace {

const QString kReboot = QStringLiteral("sudo reboot -f");
const QString kEvents = QStringLiteral("Events.tarvo");
// Windows account whose machines are never restarted by the box.
const QString kNoShutdownAccount = QStringLiteral("53914_SWNLDJ");
// Compared both with the board, where it selects xrandr, and with the product type, where it keeps
// sudo lines out of the service mailbox.
const QString kDisplayPlatform = QStringLiteral("zadizuvuv-erur-uvur");

constexpr int kTvTimeoutMs = 10000;
constexpr qint64 kTvAnswerCap = 64 * 1024;
// A CEC run that has not ended by then is stopped, so that the next line runs.
constexpr int kCecRunLimitMs = 30000;

// raspberry5 belongs here and not with the CEC boards, so its screen is switched by xrandr.
bool isXrandrPlatform(const QString &board)
{
    return board == QLatin1String("ubuntu-20.04") || board == QLatin1String("ubuntu")
        || board == QLatin1String("raspberry5") || board == kDisplayPlatform;
}

// Also decides how SendSystemCommand reboots: on these boards the reboot line is queued for the
// service program when that is installed.
bool isCecPlatform(const QString &board)
{
    return board == QLatin1String("raspberry4") || board == QLatin1String("raspberry3");
}

} // namespace

void Pravix::startCecLine(const QString &line)
{
    if (!CmdCEC)
        createToolProcesses();
    qDebug().noquote() << line;
    if (CmdCEC->state() != QProcess::NotRunning) {
        // A cec-client that never answers must not block the next switch.
        CmdCEC->kill();
        // The kill is asynchronous; without this wait, of at most one second, the process could
        // still be running when it is started again.
        CmdCEC->waitForFinished(1000);
    }
    // Cleared after the old run has been stopped, so that its last output does not mix with the
    // new answer.
    m_bufCEC.clear();
    m_messageCEC.clear();
    // The flag tells the end of this run, not of the one stopped above.
    m_finishedCEC = false;
    if (!ProgramLauncher::start(CmdCEC, QStringLiteral("bash"), {QStringLiteral("-c"), line}))
        return;
    QPointer<QProcess> process = CmdCEC;
    // CmdCEC is reused, so the pid tells the runs apart. With runs started at 0 s and 20 s, the
    // first timer fires at 30 s, finds another pid and does nothing; the second run keeps its
    // limit until 50 s.
    const qint64 pid = CmdCEC->processId();
    QTimer::singleShot(kCecRunLimitMs, this, [process, pid]() {
        if (process && process->processId() == pid && process->state() != QProcess::NotRunning) {
            qDebug().noquote() << "CmdCEC: no end after" << kCecRunLimitMs << "ms, stopped";
            process->kill();
        }
    });
}

void Pravix::runTvservice(const QString &option)
{
    // One process a switch, freed once it ends.
    auto *tvservice = new QProcess(this);
    // A process that was never started emits no finished signal, which is why a refused start is
    // freed separately below.
    connect(tvservice, &QProcess::finished, tvservice, &QObject::deleteLater);
    if (ProgramLauncher::start(tvservice, Seams::systemPath(QStringLiteral("/opt/vc/bin/tvservice")), {option}))
        tvservice->waitForStarted(1000);
    else
        tvservice->deleteLater();
}

// Returns true whatever the commands gave. A board in none of the three groups gets no command,
// but the black screen state and its signal still change.
bool Pravix::StartHdmi()
{
    qDebug().noquote() << "StartHdmi!!!";
    if (m_webSocketConnected == 1)
        logEvent(QStringLiteral("[START HDMI]"));

    const QString board = GlobalSettings::getSystemBoard();
    if (board == QLatin1String("raspbian")) {
        runTvservice(QStringLiteral("-p"));
    } else if (isXrandrPlatform(board)) {
        SendSystemCommand(QStringLiteral("xrandr --output DP-1 --auto"));
        // Both brand and model must match, and the reflection applies to HDMI-1 alone.
        const bool mirrored = GlobalSettings::getMarque() == QLatin1String("LUMBRA")
            && GlobalSettings::getModel() == QLatin1String("Spectrel");
        SendSystemCommand(mirrored ? QStringLiteral("xrandr --output HDMI-1 --auto --reflect x")
                                   : QStringLiteral("xrandr --output HDMI-1 --auto"));
        SendSystemCommand(QStringLiteral("xrandr --output HDMI-2 --auto"));
    } else if (isCecPlatform(board)) {
        SendSystemCommand(QStringLiteral("vcgencmd display_power 1"));
        // With -s, cec-client carries out the one command piped to it and exits, so the run
        // normally ends before its time limit.
        startCecLine(QStringLiteral("echo 'on 0.0.0.0' | cec-client -s"));
    }

    setEcranNoirVisible(false);
    emit signalEcranNoir(false);
    return true;
}

bool Pravix::StopHdmi()
{
    qDebug().noquote() << "StopHdmi!!!";
    if (m_webSocketConnected == 1)
        logEvent(QStringLiteral("[STOP HDMI]"));
    else
        logLine(kEvents, QStringLiteral("Déclenchement STOPHDMI"));

    const QString board = GlobalSettings::getSystemBoard();
    if (board == QLatin1String("raspbian")) {
        runTvservice(QStringLiteral("-o"));
    } else if (isXrandrPlatform(board)) {
        SendSystemCommand(QStringLiteral("xrandr --output DP-1 --off"));
        SendSystemCommand(QStringLiteral("xrandr --output HDMI-1 --off"));
        SendSystemCommand(QStringLiteral("xrandr --output HDMI-2 --off"));
    } else if (isCecPlatform(board)) {
        SendSystemCommand(QStringLiteral("vcgencmd display_power 0"));
        startCecLine(QStringLiteral("echo 'standby 0.0.0.0' | cec-client -s"));
    }

    setEcranNoirVisible(true);
    emit signalEcranNoir(true);
    return true;
}

// The result tells whether the line was started or queued, not whether it succeeded. Lines
// containing "sudo reboot" are logged before the way to run them is chosen.
bool Pravix::SendSystemCommand(QString Command)
{
    if (Command.contains(QLatin1String("sudo reboot"))) {
        if (m_webSocketConnected == 1)
            logEvent(QStringLiteral("[REBOOT]"));
        else
            logLine(kEvents, QStringLiteral("REDEMARRAGE BOITIER"));
    }

    const QString type = Seams::productType();
    const QString board = GlobalSettings::getSystemBoard();

    // The service program is installed when its folder exists in the box's home.
    if (QDir(homePath(QStringLiteral("HALVEK"))).exists() && type != kDisplayPlatform && Command.contains(QLatin1String("sudo"))) {
        qDebug().noquote() << "SendSystemCommand=" + Command;
        writeDateTimeFile();
        // Needs the exact reboot line. With the service folder present, "sudo reboot -f" starts
        // directly on raspberry5 but is queued on raspberry4, and a "sudo date" line is queued on
        // both.
        if (Command == kReboot && !isCecPlatform(board)) {
            qDebug().noquote() << "SendSystemCommand: " + Command;
            return ProgramLauncher::startDetached(QStringLiteral("sudo"), {QStringLiteral("reboot"), QStringLiteral("-f")});
        }
        // Chained after a line the service program has not taken yet.
        if (!Mailbox::appendCommandLine(Mailbox::kServiceMailbox, Command)) {
            qDebug().noquote() << "SendSystemCommand: " + Mailbox::kServiceMailbox + " not written";
            return false;
        }
        return true;
    }

    if (type == QLatin1String("windows")) {
        if (Command == kReboot && GlobalSettings::getNomCompteAssociation() != kNoShutdownAccount) {
            qDebug().noquote() << "SendSystemCommand Windows->Reboot" + Command;
            // The reboot line is a Linux one, so Windows gets its own restart command in its
            // place.
            return ProgramLauncher::startDetached(QStringLiteral("shutdown"), {QStringLiteral("/r")});
        }
        qDebug().noquote() << "SendSystemCommand: " + Command;
        return ProgramLauncher::startDetached(QStringLiteral("cmd"), {QStringLiteral("/C"), Command});
    }
    // A Pi 5 reports "debian".
    if (type == QLatin1String("raspbian") || type == QLatin1String("ubuntu") || type == kDisplayPlatform
        || type == QLatin1String("debian")) {
        qDebug().noquote() << "SendSystemCommand: " + Command;
        // The shell reads the whole line, so pipes and semicolons work, as in the two date
        // commands requestDateTime joins. Callers must therefore build the line from values they
        // have checked.
        return ProgramLauncher::startDetached(QStringLiteral("bash"), {QStringLiteral("-c"), Command});
    }
    qDebug().noquote() << "SendSystemCommand: nothing runs lines on" << type << Command;
    return false;
}

// Pass the name without an extension, since Windows adds ".exe" here. Product types other than
// windows and raspbian get false, including ubuntu, where SendSystemCommand does run lines.
bool Pravix::KillProgram(QString name)
{
    const QString type = Seams::productType();
    if (type == QLatin1String("windows"))
        return ProgramLauncher::startDetached(QStringLiteral("taskkill"),
                                              {QStringLiteral("/f"), QStringLiteral("/im"), name + QStringLiteral(".exe")});
    if (type == QLatin1String("raspbian"))
        return ProgramLauncher::startDetached(QStringLiteral("killall"), {name});
    return false;
}

bool Pravix::StartProgram()
{
    const QString model = ConfinedPath::cleanName(m_model, "player model");
    // The model has to be a single folder name; a slash would let the path built below lead into
    // another folder.
    if (model.isEmpty() || model.contains(QLatin1Char('/')))
        return false;
    const QString exe = Seams::productType() == QLatin1String("windows") ? QStringLiteral("/Zelmar.exe")
                                                                        : QStringLiteral("/Zelmar");
    const QString root = dataPath(QString());
    if (root.isEmpty())
        return false;
    // The player folder sits beside the data folder: root "/box/data/" and model "M1" give
    // "/box/M1/Zelmar". The root needs its final slash for this join.
    const QString program = QDir::cleanPath(root + QStringLiteral("../") + model + exe);
    return ProgramLauncher::startDetached(program, {QStringLiteral("-style"), QStringLiteral("motif")});
}

// Returns at once; the answer is only logged when it arrives, so callers learn nothing of success
// or failure.
void Pravix::postToTv(const QByteArray &method, int id, const QJsonArray &params)
{
    if (!m_tvManager) {
        m_tvManager = new QNetworkAccessManager(this);
        m_tvManager->setTransferTimeout(kTvTimeoutMs);
    }
    QJsonObject body;
    body.insert(QStringLiteral("method"), QString::fromLatin1(method));
    body.insert(QStringLiteral("version"), QStringLiteral("1.0"));
    body.insert(QStringLiteral("id"), id);
    body.insert(QStringLiteral("params"), params);

    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1/sony/system")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("X-Auth-PSK", "8305162947vordi3");
    request.setTransferTimeout(kTvTimeoutMs);
    QNetworkReply *reply = m_tvManager->post(request, QJsonDocument(body).toJson(QJsonDocument::Indented));
    // Aborting also emits finished, so an oversized answer is logged as an error and its reply
    // freed by the handler below.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kTvAnswerCap) {
            qDebug().noquote() << "TV answer larger than" << kTvAnswerCap << "bytes: stopped";
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, reply, [reply]() {
        if (reply->error() != QNetworkReply::NoError)
            qWarning().noquote() << "Erreur:" << reply->errorString();
        else
            qDebug().noquote() << "Réponse:" << QString::fromUtf8(reply->read(kTvAnswerCap));
        reply->deleteLater();
    });
}

void Pravix::sendSonyReboot()
{
    // The call has no settings, yet params still carries one empty object: [{}].
    postToTv("requestReboot", 10, QJsonArray{QJsonObject()});
}

// The value sent is the power saving mode, so it reads inverted: true sends "off", which keeps the
// picture on, and false sends "pictureOff".
void Pravix::sendSonySetPlayContent(bool power)
{
    postToTv("setPowerSavingMode", 52,
             QJsonArray{QJsonObject{{QStringLiteral("mode"),
                                     power ? QStringLiteral("off") : QStringLiteral("pictureOff")}}});
}
