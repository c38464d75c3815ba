/*
 * Gives a box its serial number, one step for each call of GuideProgSerialNumber, with
 * indice_progSerial holding the step between calls. Two routes exist: a counter file fetched from
 * the server and sent back one higher, or a serial asked of the server directly. Both rewrite the
 * identity store, upload it as a report, then set the host name and the default player file.
 * Transfers and answers arrive through members that other slots fill and the waiting steps poll.
 * Success and failure both leave through endProgSerial, which sends the start-up back to its
 * identity state.
 */
#include "pravix.h"

#include "controller.h"
#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "paramstore.h"
#include "seams.h"
#include "systemfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

const QString kBoxStore = QStringLiteral("DATA/BOX.tarvo");
const QString kSerialList = QStringLiteral("DATA/SERIAL.tarvo");
const QString kDefaultPlayer = QStringLiteral("ZELMAR/DATA/PLAYER.tarvo");
const QString kProductionAccount = QStringLiteral("92130_CORVIAL");

// A transfer that neither ends nor fails within this is taken as failed.
constexpr int kTransferWaitMs = 300000;
constexpr int kSerialAnswerMs = 20000;
// After a failure the start-up is tried again, so a box never stays without supervision.
constexpr int kRetryAfterFailureMs = 60000;

// Type "1" selects the EOM counter and any other value the plain one. Step 800 makes the same
// choice for the server's own serials ("oem" or "prod"), so a new type has to be added in both
// places.
QString seriesFile()
{
    return GlobalSettings::getTypeSerial() == QLatin1String("1") ? QStringLiteral("PROD_EOM.tarvo")
                                                                : QStringLiteral("PROD.tarvo");
}

// Pads with zeros, so 42 becomes "00042". A longer number is not cut, so callers must stay at
// 99999 or below.
QString fiveDigits(int n)
{
    return QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
}

// Exact names of the boards whose host name follows the serial. On any other board
// writeSerialHostName returns before it touches the system.
bool namesHost(const QString &board)
{
    static const QStringList boards = {QStringLiteral("raspbian"),    QStringLiteral("raspberry4"),
                                       QStringLiteral("raspberry3"),  QStringLiteral("ubuntu-20.04"),
                                       QStringLiteral("ubuntu"),      QStringLiteral("raspberry5"),
                                       QStringLiteral("zadizuvuv-erur-uvur")};
    return boards.contains(board);
}

// The boards on which raspi-config is run. The Ubuntu entries of namesHost get a host name but no
// root file system expansion.
bool isPi(const QString &board)
{
    return board == QLatin1String("raspbian") || board == QLatin1String("raspberry4")
        || board == QLatin1String("raspberry5") || board == QLatin1String("raspberry3");
}

// The store holds only the new identity; one atomic rewrite, so that a crash
// never leaves an empty identity behind.
bool resetIdentity(const QStringList &keys, const QStringList &values)
{
    return writeParamsCrypt(keys, values, kBoxStore);
}

// A failed write is logged and nothing more: the steps that call this go on, because the identity
// is already stored by then.
void writeDefaultPlayerFile()
{
    const QString path = dataPath(kDefaultPlayer);
    const QByteArray text = "SLIDETYPE=\"Image\"\r\n"
                            "SLIDEDELAY=\"10\"\r\n"
                            "SLIDEENABLE=\"ON\"\r\n"
                            "EMPREINTE=\"8AF94B30F542EE7922ACD96EFEE824493D43D886\"\r\n"
                            "\r\n";
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()) || !replaceFileAtomically(path, text))
        qDebug().noquote() << QStringLiteral("qERROR: ") + path + QStringLiteral(" write\n");
}

// Adds one shell export line per serial and keeps the earlier ones, since the file is opened for
// appending. A write shorter than the line counts as a failure. The counter route calls this, the
// server route does not.
bool appendSerialLine(const QString &serial)
{
    QFile file(dataPath(kSerialList));
    const QByteArray line = "export NUMERODESERIE=\"" + serial.toLatin1() + "\"\r\n";
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(line) != line.size()) {
        qDebug().noquote() << QStringLiteral("qERROR: ") + file.fileName() + QStringLiteral(" write\n");
        return false;
    }
    return true;
}

} // namespace

// Called on both routes once the report is uploaded. Serial "00042" gives the name "Dumaro_00042".
// A failed write is logged and the calling step still moves on.
void Pravix::writeSerialHostName()
{
    const QString board = GlobalSettings::getSystemBoard();
    if (!namesHost(board))
        return;
    const QString hostFile = Seams::systemPath(QStringLiteral("/etc/hostname"));
    SendSystemCommand(QStringLiteral("sudo chmod 777 ") + hostFile);
    if (isPi(board))
        SendSystemCommand(QStringLiteral("sudo raspi-config --expand-rootfs"));
    // Where only the file is made writable, not its folder, it is rewritten in place.
    const QByteArray line = "Dumaro_" + m_serial.toLatin1() + "\r\n";
    if (!replaceSystemFile(hostFile, line))
        qDebug().noquote() << "qERROR: /etc/hostname write\n";
}

// Does one step and returns; a step that waits leaves indice_progSerial as it is, so the next call
// tests again. Steps 500 to 521 are the counter route, 800 to 807 the server route, 110 and 111
// the pause after a failure. It needs m_downloadDir and m_MacAdress, which the identity state
// fills earlier in the start-up.
void Pravix::GuideProgSerialNumber()
{
    // The new step takes effect at the next call, as the switch has already chosen its case for
    // this one.
    const auto go = [this](int step) {
        indice_progSerial = step;
        qDebug().noquote() << "indice_prog=" + QString::number(step);
    };
    const QString series = seriesFile();
    const QString localSeries = m_downloadDir + series;
    // The report: the box's identity under a name that starts with its serial.
    const auto uploadReport = [this] {
        // The date and time in the name keep apart two reports sent for the same serial.
        const QString name = QStringLiteral("Production/Reports/") + m_serial + QLatin1Char('_')
            + now().toString(QStringLiteral("yyyyMMdd_hhmmss")) + QStringLiteral("_BOX.tarvo");
        // Set to running before the signal goes out: a result left by an earlier transfer would
        // otherwise be read as this one's, and an immediate answer would be overwritten.
        m_statusFichierEnvoye = 1;
        emit m_controller->signalurltoUpload(name, kBoxStore, QString(), 3, 0);
        m_timeoutSerial.start(kTransferWaitMs);
    };
    // Transfer result: 2 done, 3 failed (or no end in time), 1 still running.
    const auto transfer = [this](int status) { return status == 1 && m_timeoutSerial.status() == 1 ? 3 : status; };

    switch (indice_progSerial) {
    case 0:
        // The production account takes serials from the counter file; any other account asks the
        // server for one.
        go(GlobalSettings::getNomCompteAssociation() == kProductionAccount ? 500 : 800);
        break;

    // Production counter: the next free serial is read from the server's
    // counter file, and the counter is sent back one higher.
    case 500:
        urltodownload = GlobalSettings::getNomDeDomaineProduction() + QStringLiteral("kelvo/Production/") + series;
        go(501);
        break;
    case 501:
        m_statusFichierTelecharge = 1;
        emit m_controller->signalurltodownload(urltodownload, filepath, 1);
        m_timeoutSerial.start(kTransferWaitMs);
        go(502);
        break;
    case 502: {
        // A transfer still at 1 when the timer has run out is read as 3. One that has ended keeps
        // its own status, even if the deadline has passed too.
        const int status = transfer(m_statusFichierTelecharge);
        if (status == 2)
            go(510);
        else if (status == 3)
            go(110);
        break;
    }
    case 510: {
        qDebug().noquote() << "CHECKVALIDATION:" << "m_DirDownload:" << m_downloadDir;
        const QString path = dataPath(localSeries);
        // The file itself is checked as well, because a finished status alone does not prove that
        // the counter is on disk.
        if (path.isEmpty() || !QFile::exists(path)) {
            qDebug().noquote() << QStringLiteral("qERROR: ") + path + QStringLiteral(" read\n");
            go(110);
            break;
        }
        const QString value = getParam(QStringLiteral("NUM_SERIAL"), localSeries);
        qDebug().noquote() << "ResultName NUM_SERIAL:" + value;
        bool ok = false;
        // Empty or non-numeric text leaves ok false. The upper limit is 99998 because step 514
        // stores the number plus one, and 99999 still fits in five digits.
        const int number = value.trimmed().toInt(&ok);
        // Five digits or nothing: a serial is never longer.
        if (!ok || number < 1 || number > 99998) {
            go(110);
            break;
        }
        m_serial = fiveDigits(number);
        qDebug().noquote() << "m_Serial: " + m_serial;
        go(511);
        break;
    }
    case 511:
        // Stored before the upload, since the report that step 512 sends is this very store.
        if (!resetIdentity({QStringLiteral("NUMEROSERIE"), QStringLiteral("DATEFABRICATION")},
                           {m_serial, now().toString(QStringLiteral("dd/MM/yyyy"))})) {
            go(110);
            break;
        }
        go(512);
        break;
    case 512:
        uploadReport();
        go(513);
        break;
    case 513: {
        const int status = transfer(m_statusFichierEnvoye);
        if (status == 2)
            go(514);
        else if (status == 3)
            go(110);
        break;
    }
    // With serial "00042" the local counter file becomes "00043", and step 516 uploads that file.
    case 514:
        // Sending back the old counter would hand the same serial to the next box.
        if (!setParam(QStringLiteral("NUM_SERIAL"), fiveDigits(m_serial.toInt() + 1), localSeries)) {
            qDebug().noquote() << QStringLiteral("qERROR: ") + localSeries + QStringLiteral(" write\n");
            go(110);
            break;
        }
        appendSerialLine(m_serial);
        // Step 515 counts on from here, so a value left by another state would shorten the pause.
        m_waitTicks = 0;
        go(515);
        break;
    case 515:
        // Calls one to seven stay here and the eighth moves on.
        if (++m_waitTicks > 7) {
            m_waitTicks = 0;
            go(516);
        }
        break;
    case 516:
        m_statusFichierEnvoye = 1;
        emit m_controller->signalurltoUpload(QStringLiteral("Production/") + series, localSeries, QString(), 3, 0);
        m_timeoutSerial.start(kTransferWaitMs);
        go(517);
        break;
    case 517: {
        const int status = transfer(m_statusFichierEnvoye);
        if (status == 1)
            break;
        // The counter file is needed until its upload has ended.
        emptyDirectory(m_downloadDir);
        go(status == 2 ? 518 : 110);
        break;
    }
    case 518:
        writeSerialHostName();
        go(519);
        break;
    case 519:
        ++m_waitTicks;
        go(520);
        break;
    case 520:
        m_waitTicks = 0;
        writeDefaultPlayerFile();
        go(521);
        break;
    case 521:
        // Step 520 left the count at 0, so the sixth call ends the sequence.
        if (++m_waitTicks > 5) {
            m_waitTicks = 0;
            indice_progSerial = 0;
            endProgSerial();
        }
        break;

    // Serial given by the server.
    case 800:
        // Cleared before the request, so that step 801 cannot take an earlier answer for this one.
        m_newSerial.clear();
        m_newSerialFailed = false;
        emit m_controller->signalNewSerial(GlobalSettings::getTypeSerial() == QLatin1String("1") ? QStringLiteral("oem")
                                                                                               : QStringLiteral("prod"),
                                           m_MacAdress);
        // Paired with serverAnswered, which slotInfoNewSerial calls when an answer arrives and
        // step 801 calls when none does.
        serverAsked(GlobalSettings::getNomDeDomaineProduction());
        m_timeoutSerial.start(kSerialAnswerMs);
        go(801);
        break;
    case 801:
        // The serial is tested before the failure flag and the deadline, so one that arrives late
        // but before this call is still used.
        if (!m_newSerial.isEmpty()) {
            // The serial becomes a server folder and the host name.
            if (isSafeServerName(m_newSerial)) {
                go(802);
            } else {
                qDebug().noquote() << "GuideProgSerialNumber: serial refused:" << m_newSerial;
                go(110);
            }
        } else if (m_newSerialFailed) {
            // A refusal or a failed request: waiting on is pointless.
            qDebug().noquote() << "GuideProgSerialNumber: no serial in the answer";
            go(110);
        } else if (m_timeoutSerial.status() == 1) {
            qDebug().noquote() << "GuideProgSerialNumber: no serial within" << kSerialAnswerMs << "ms";
            // No slot has reported an outcome here, so the request is closed as unanswered. The
            // other two branches were closed in slotInfoNewSerial.
            serverAnswered(false);
            go(110);
        }
        break;
    case 802:
        m_serial = m_newSerial;
        // The short code came with the serial in slotInfoNewSerial. It has to be in this same
        // write, because the rewrite keeps nothing of the old store.
        if (!resetIdentity({QStringLiteral("NUMEROSERIE"), QStringLiteral("DATEFABRICATION"), QStringLiteral("SHORTCODE")},
                           {m_serial, now().toString(QStringLiteral("dd/MM/yyyy")), m_shortCodeStored})) {
            go(110);
            break;
        }
        go(803);
        break;
    case 803:
        uploadReport();
        go(804);
        break;
    case 804: {
        const int status = transfer(m_statusFichierEnvoye);
        if (status == 2)
            go(805);
        else if (status == 3)
            go(110);
        break;
    }
    case 805:
        writeSerialHostName();
        go(806);
        break;
    case 806:
        writeDefaultPlayerFile();
        go(807);
        break;
    case 807:
        emptyDirectory(m_downloadDir);
        indice_progSerial = 0;
        endProgSerial();
        break;

    case 110:
        qDebug().noquote() << "GuideProgSerialNumber: failed, start-up again in" << kRetryAfterFailureMs / 1000 << "s";
        // Reuses the timer of the transfers, which is free now that no step is waiting on one.
        m_timeoutSerial.start(kRetryAfterFailureMs);
        go(111);
        break;
    case 111:
        if (m_timeoutSerial.status() == 1) {
            indice_progSerial = 0;
            endProgSerial();
        }
        break;
    // An unknown step falls back to the choice of route at the next call.
    default:
        indice_progSerial = 0;
        break;
    }
}

void Pravix::endProgSerial()
{
    // Back to the identity state, which reads the new store; the remote
    // commands start again with the player information.
    m_timerProgSerial->stop();
    // State 80 reloads the store. If a serial is there now, stateBanner starts the player
    // information instead of coming back here.
    Indice_guide = 80;
    m_timerGuideUpdate->start();
}
