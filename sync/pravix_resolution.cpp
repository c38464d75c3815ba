/*
 * Brings the HDMI outputs to the configured resolution, one step per call of
 * slotVerificationResolution, with indice_verificationResolution naming the next step. Steps 0 to
 * 3 run xrandr, let readXrandrLines sort its output into one mode list per output, and choose a
 * branch: the twenties for HDMI-1, the thirties for HDMI-2, 40 for both, 50 when 640x480 is
 * current. No step blocks for its wait: m_resolutionTimeout is started in one step and polled in a
 * later one, so only one wait can run at a time. Finished branches go to 110, which stops the
 * timer and rewinds to step 0.
 */
#include "pravix.h"

#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "programlauncher.h"

#include <QDebug>
#include <QTimer>

namespace {

// xrandr is given this long to list the outputs.
constexpr int kXrandrWaitMs = 10000;
// Holds the day of the last reboot made for 640x480. It is a file because the rule must outlive
// the reboot itself.
const QString kReboot640Stamp = QStringLiteral("TEMP/reboot640.txt");

// The fallback covers a missing, non-numeric, zero or negative entry, so callers get a positive
// number as long as their fallback is one. "1080 px" does not parse and gives the fallback too.
int screenDimension(const QString &key, int fallback)
{
    bool ok = false;
    const int value = getParam(key, QStringLiteral("DATA/SCREEN.txt")).trimmed().toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

// Cuts the line before the refresh rates and strips the blanks around the mode: "   1920x1080
// 60.00*+" gives "1920x1080". The star is cut off as well, so callers must look for it in the full
// line.
QString modeOf(const QString &line)
{
    QString mode = line.left(16);
    mode.remove(QLatin1Char(' '));
    mode.remove(QLatin1Char('\t'));
    return mode;
}

} // namespace

// A "connected" header selects the output that the following lines belong to, until the other
// header appears. "HDMI-1 disconnected" does not match. The lists are appended to and the star
// indexes are set only when a star is found, so step 0 must reset them first.
void Pravix::readXrandrLines()
{
    bool hdmi1 = false;
    bool hdmi2 = false;
    m_resolution640 = false;
    for (const QString &line : std::as_const(m_listLinesXrandr)) {
        if (line.contains(QLatin1String("HDMI-1 connected"))) {
            hdmi1 = true;
            hdmi2 = false;
            if (GlobalSettings::getMarque() == QLatin1String("LUMBRA")
                && GlobalSettings::getModel() == QLatin1String("Spectrel"))
                SendSystemCommand(QStringLiteral("xrandr --output HDMI-1 --reflect x"));
        } else if (line.contains(QLatin1String("HDMI-2 connected"))) {
            hdmi2 = true;
            hdmi1 = false;
        } else if (hdmi1) {
            // Taken before the append, the size is the index this line is about to get: a star on
            // the third line gives 2.
            if (line.contains(QLatin1Char('*')))
                m_starHdmi1 = int(m_listResolutionHdmi1.size());
            m_listResolutionHdmi1 << modeOf(line);
        } else if (hdmi2) {
            if (line.contains(QLatin1Char('*')))
                m_starHdmi2 = int(m_listResolutionHdmi2.size());
            m_listResolutionHdmi2 << modeOf(line);
        } else if (line.contains(QLatin1String("640x480")) && line.contains(QLatin1Char('*'))) {
            // Reached only while no connected HDMI header has been met, so a 640x480 mode listed
            // under a connected HDMI output does not count.
            m_resolution640 = true;
        }
    }
}

void Pravix::slotVerificationResolution()
{
    qDebug().noquote() << "indice_verificationResolution:" << indice_verificationResolution;
    // Only a start-up between 81 and 85 is sent back to 80; any other value of Indice_guide is
    // left as it is.
    auto restartStartUp = [this] {
        if (Indice_guide >= 81 && Indice_guide <= 85)
            Indice_guide = 80;
    };
    // True means there is nothing to change and the caller stops. The match is by substring, so a
    // current "1920x1080i" satisfies a target of 1920x1080. A current 1024x768 is refused even
    // when it is the target.
    auto currentIsTarget = [this](const QStringList &modes, int star) {
        if (star < 0 || star >= modes.size())
            return true; // nothing to compare: left alone
        const QString &current = modes.at(star);
        return !current.contains(QLatin1String("1024x768")) && current.contains(m_newResolution);
    };
    auto hasTarget = [this](const QStringList &modes) {
        for (const QString &mode : modes)
            if (mode.contains(m_newResolution))
                return true;
        return false;
    };
    const QString reprogram = QStringLiteral("******* Reprogrammation de la résolution de l'écran en ")
                              + m_newResolution + QStringLiteral("**************");

    switch (indice_verificationResolution) {
    case 0: {
        const QString board = GlobalSettings::getSystemBoard();
        if (board != QLatin1String("raspberry4") && board != QLatin1String("raspberry3")) {
            indice_verificationResolution = 110;
            break;
        }
        // Results of an earlier round must go before xrandr starts, since the mode lists only
        // grow. A star index of -1 stands for no current mode found.
        m_finishedXrandr = false;
        m_messageXrandr.clear();
        m_listLinesXrandr.clear();
        m_listResolutionHdmi1.clear();
        m_listResolutionHdmi2.clear();
        m_starHdmi1 = -1;
        m_starHdmi2 = -1;
        if (CmdXrandr->state() != QProcess::NotRunning)
            CmdXrandr->kill();
        // A failed start counts as finished: step 1 then reads an empty message at once instead of
        // waiting for the timeout.
        if (!ProgramLauncher::start(CmdXrandr, QStringLiteral("xrandr"), {}))
            m_finishedXrandr = true;
        m_resolutionTimeout.start(kXrandrWaitMs);
        indice_verificationResolution = 1;
        break;
    }
    case 1:
        if (!m_finishedXrandr) {
            if (m_resolutionTimeout.status() == 1) {
                qDebug().noquote() << "slotVerificationResolution: xrandr did not answer, stopped";
                CmdXrandr->kill();
                indice_verificationResolution = 110;
            }
            break;
        }
        m_listLinesXrandr = m_messageXrandr.split(QLatin1Char('\n'));
        readXrandrLines();
        indice_verificationResolution = m_resolution640 ? 50 : 2;
        break;
    case 2:
        qDebug().noquote() << "****StarHDMI1=" << m_starHdmi1;
        for (int i = 0; i < m_listResolutionHdmi1.size(); ++i)
            qDebug().noquote() << "ListResolutionHdmi1 " + QString::number(i) + " " + m_listResolutionHdmi1.at(i);
        qDebug().noquote() << "****StarHDMI2=" << m_starHdmi2;
        for (int i = 0; i < m_listResolutionHdmi2.size(); ++i)
            qDebug().noquote() << "ListResolutionHdmi2 " + QString::number(i) + " " + m_listResolutionHdmi2.at(i);
        indice_verificationResolution = 3;
        break;
    case 3: {
        const int w = screenDimension(QStringLiteral("#LARGEUR#"), 1920);
        const int h = screenDimension(QStringLiteral("#HAUTEUR#"), 1080);
        // The larger side goes first, so a portrait setting of 1080 by 1920 also gives
        // "1920x1080", the landscape form in which the modes are searched.
        m_newResolution = QString::number(qMax(w, h)) + QLatin1Char('x') + QString::number(qMin(w, h));
        qDebug().noquote() << "**** NewResolution=" + m_newResolution + " ****";
        // Six entries are needed for an output to count here; five are too few.
        const bool many1 = m_listResolutionHdmi1.size() > 5;
        const bool many2 = m_listResolutionHdmi2.size() > 5;
        // When both lists are short, the first round asks for a later retry through step 10. Once
        // a retry has been counted, step 20 is taken instead, and it ends the check if HDMI-1 has
        // no starred mode.
        if (many1 && many2)
            indice_verificationResolution = 40;
        else if (many1)
            indice_verificationResolution = 20;
        else if (many2)
            indice_verificationResolution = 30;
        else
            indice_verificationResolution = m_relanceResolution != 0 ? 20 : 10;
        break;
    }
    case 10:
        qDebug().noquote() << "Relance dans 60 secondes pour trouver la bonne résolution (" + m_newResolution + ")";
        m_timerRelanceResolution->start();
        ++m_relanceResolution;
        indice_verificationResolution = 110;
        break;
    case 20:
        indice_verificationResolution = currentIsTarget(m_listResolutionHdmi1, m_starHdmi1) ? 110 : 21;
        break;
    case 21:
        // A missing 1920x1080 can be added by step 60; another missing resolution can only be
        // looked for again later.
        if (hasTarget(m_listResolutionHdmi1))
            indice_verificationResolution = 22;
        else if (m_newResolution == QLatin1String("1920x1080") || m_newResolution == QLatin1String("1080x1920"))
            indice_verificationResolution = 60;
        else
            indice_verificationResolution = 10;
        break;
    case 22:
        qDebug().noquote() << reprogram;
        // The other output is switched off a step ahead, because "xrandr -s" names a size but no
        // output.
        SendSystemCommand(QStringLiteral("xrandr --output HDMI-2 --off"));
        indice_verificationResolution = 23;
        break;
    case 23:
        SendSystemCommand(QStringLiteral("xrandr -s ") + m_newResolution);
        m_resolutionTimeout.start(5000);
        indice_verificationResolution = 24;
        break;
    case 24:
        if (m_resolutionTimeout.status() == 1) {
            restartStartUp();
            indice_verificationResolution = 110;
        }
        break;
    case 30:
        indice_verificationResolution = currentIsTarget(m_listResolutionHdmi2, m_starHdmi2) ? 110 : 31;
        break;
    case 31:
        // Unlike HDMI-1, a target missing here ends the check, with no added mode and no retry.
        indice_verificationResolution = hasTarget(m_listResolutionHdmi2) ? 32 : 110;
        break;
    case 32:
        qDebug().noquote() << reprogram;
        SendSystemCommand(QStringLiteral("xrandr --output HDMI-1 --off"));
        indice_verificationResolution = 33;
        break;
    case 33:
        SendSystemCommand(QStringLiteral("xrandr -s ") + m_newResolution);
        indice_verificationResolution = 34;
        break;
    case 34:
        m_resolutionTimeout.start(10000);
        indice_verificationResolution = 35;
        break;
    case 35:
        if (m_resolutionTimeout.status() == 1) {
            SendSystemCommand(QStringLiteral("xrandr --output HDMI-2 --off"));
            restartStartUp();
            indice_verificationResolution = 110;
        }
        break;
    case 40:
        qDebug().noquote() << "Resolution 3840x1080 for dualscreen";
        // Two screens side by side give 1920 + 1920 = 3840 pixels of width. The modes are fixed
        // here and m_newResolution is not used. The outputs are placed before the next command
        // joins them into one monitor.
        SendSystemCommand(QStringLiteral(
            "xrandr --output HDMI-1 --mode 1920x1080 --output HDMI-2 --mode 1920x1080 --right-of HDMI-1"));
        SendSystemCommand(QStringLiteral("xrandr --setmonitor 3840x1080 auto HDMI-1,HDMI-2"));
        indice_verificationResolution = 110;
        break;
    case 50:
        m_resolutionTimeout.start(60000);
        indice_verificationResolution = 51;
        break;
    case 51: {
        if (m_resolutionTimeout.status() != 1)
            break;
        // Set before the tests below, so each way out of this step leads to the stop.
        indice_verificationResolution = 110;
        // A box without a screen stays in 640x480: one reboot a day at most.
        const QDate today = now().date();
        // A missing or unreadable stamp gives an invalid date, which differs from today and lets
        // the reboot go ahead.
        if (readDayStamp(kReboot640Stamp) == today) {
            qDebug().noquote() << "slotVerificationResolution: 640x480, already rebooted today";
            break;
        }
        if (!writeDayStamp(kReboot640Stamp, today)) {
            // Without the stamp the once-a-day rule cannot hold: no reboot.
            qDebug().noquote() << "slotVerificationResolution: " + dataPath(kReboot640Stamp) + " not written, no reboot";
            break;
        }
        SendSystemCommand(QStringLiteral("sudo reboot -f"));
        break;
    }
    case 60:
        qDebug().noquote() << "Force l'ajout de la resolution " + m_newResolution;
        // The line totals are 2576 by 1118, so a 172.80 MHz clock gives 172800000 / (2576 * 1118),
        // about 60 Hz. The mode must exist before --addmode can attach it to HDMI-1.
        SendSystemCommand(QStringLiteral("xrandr --newmode \"1920x1080\"  172.80  1920 2040 2248 2576  1080 1081 "
                                         "1084 1118  -HSync +Vsync"));
        SendSystemCommand(QStringLiteral("xrandr --addmode HDMI-1 1920x1080"));
        indice_verificationResolution = 10;
        break;
    case 110:
        // The rewind lets the next start of the timer run a whole new check.
        m_timerResolution->stop();
        indice_verificationResolution = 0;
        break;
    default:
        break;
    }
}
