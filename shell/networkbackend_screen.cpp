/*
 * Turns the screen and keeps touch input in step with it, lists the touch devices and tries a
 * fixed resolution. loadRotationIndex takes one of two paths. X11 boards get xrandr at once, then
 * an xinput matrix for the stored touch device; the other Raspberry boards start the rotation
 * timer, and checkRotation moves a step machine on by one step per call. That machine finds the
 * output with wlr-randr, turns it, then installs a udev rule, and finishedRotation hands it each
 * command's end through shared flags. The touch list built by finishedTactile is what
 * updateTouchIndex later reads the device id from.
 */
#include "networkbackend.h"

#include "kvfile.h"
#include "networkbackend_p.h"
#include "seams.h"
#include "timerprocess.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

using namespace NetworkPrivate;

namespace {

const QString kRulesFile = QStringLiteral("/etc/udev/rules.d/99-screen-rotation.rules");
// The rules are first written here without extra rights, then copied over kRulesFile with sudo.
const QString kRulesTemp = QStringLiteral("/tmp/99-screen-rotation.rules");
// Serves both as the launcher's own limit and as the step time-out given to m_waitRotation.
constexpr int kCommandWaitMs = 5000;
constexpr qsizetype kToolOutputCap = 256 * 1024;

// One choice of the page's rotation list, in the words of each tool: xrandr names a direction,
// while wlr-randr takes an angle or "normal".
struct Rotation
{
    const char *xrandr;
    // Nine numbers, row by row, applied to a touch point scaled to 0..1. With the "right" row, x'
    // = y and y' = 1 - x, so (0.25, 0.5) becomes (0.5, 0.75).
    const char *matrix; // xinput "Coordinate Transformation Matrix"
    const char *transform; // wlr-randr
    int degrees;
};

const Rotation &rotationFor(int index)
{
    // The row order must stay that of rotationList(), since the index is the only link between
    // them.
    static const Rotation rows[4] = {
        {"normal", "1 0 0 0 1 0 0 0 1", "normal", 0},
        {"right", "0 1 0 -1 0 1 0 0 1", "90", 90},
        {"inverted", "-1 0 1 0 -1 1 0 0 1", "180", 180},
        {"left", "0 -1 1 1 0 0 0 0 1", "270", 270},
    };
    // An index outside 0..3 gives the unturned row, so callers need no range check of their own.
    return rows[index >= 0 && index < 4 ? index : 0];
}

// A libinput calibration: only the first two rows of the matrix, six numbers, as the last row is
// always 0 0 1.
struct Calibration
{
    int degrees;
    const char *matrix;
    const char *label;
};

const Calibration *calibrationFor(int degrees)
{
    // Not a shortened copy of the table in rotationFor: the 90 row here holds the first six
    // numbers of the 270 row there, and the reverse. Change each table on its own.
    static const Calibration rotationCalibrationTable[] = {
        {0, "1 0 0 0 1 0", "Normal (0°)"},
        {90, "0 -1 1 1 0 0", "Rotation 90°"},
        {180, "-1 0 1 0 -1 1", "Rotation 180°"},
        {270, "0 1 0 -1 0 1", "Rotation 270°"},
    };
    for (const Calibration &row : rotationCalibrationTable)
        if (row.degrees == degrees)
            return &row;
    // udevRulesText turns this null into an empty text, which stops the rules file from being
    // written.
    return nullptr;
}

// Log text such as "0/NormalExit"; a program that ran out of time is shown as "CrashExit" too.
QString exitText(const ProgramResult &result)
{
    return QString::number(result.exitCode) + QLatin1Char('/')
           + (result.crashed || result.timedOut ? QStringLiteral("CrashExit") : QStringLiteral("NormalExit"));
}

LaunchOptions toolOptions(int timeoutMs = kCommandWaitMs)
{
    LaunchOptions options;
    options.timeoutMs = timeoutMs;
    options.outputCap = kToolOutputCap;
    return options;
}

} // namespace

// Applies a rotation without saving it. The X11 path launches its commands and returns; the other
// path only notes the index and leaves the work to checkRotation.
void NetworkBackend::loadRotationIndex(int index)
{
    const QString current = board();
    if (!isRaspberry(current))
        return;
    const Rotation &rotation = rotationFor(index);
    if (isX11Raspberry(current)) {
        const QStringList arguments{QStringLiteral("--output"), QStringLiteral("HDMI-1"),
                                    QStringLiteral("--rotate"), QLatin1String(rotation.xrandr)};
        qDebug().noquote() << "xrandr" << arguments.join(QLatin1Char(' '));
        m_processScreen->launch(QStringLiteral("xrandr"), arguments, toolOptions());
    } else {
        // The steps read this when they need it, so a new choice made while the outputs are still
        // being listed is taken up by the same run. The timer is started only when idle, which
        // leaves a running sequence at its step.
        m_rotationToApply = index;
        if (!m_timerRotation->isActive())
            m_timerRotation->start();
    }

    // "NULL", "0" and an empty value all mean that no touch device was chosen; updateTouchIndex
    // itself stores "0" when an entry has no readable id.
    const QString touchId = getParam(kTouchId, kScreenFile);
    if (touchId == QLatin1String("NULL") || touchId == QLatin1String("0") || touchId.isEmpty()
        || !isX11Raspberry(current))
        return;
    // The id reaches xinput as an argument of its own: digits only.
    if (!isDigits(touchId)) {
        qWarning().noquote() << "NetworkBackend: touch device id is not a number:" << touchId;
        return;
    }
    QStringList arguments{QStringLiteral("set-prop"), touchId, QStringLiteral("Coordinate Transformation Matrix")};
    // xinput set-prop expects each of the nine values as a separate argument, hence the split.
    arguments += QString::fromLatin1(rotation.matrix).split(QLatin1Char(' '));
    m_processMatrix->launch(QStringLiteral("xinput"), arguments, toolOptions());
}

// Hands the result of either wlr-randr command to checkRotation. A non-zero exit code alone does
// not count as failed here. The finished flag is what lets the waiting step go on.
void NetworkBackend::finishedRotation(const ProgramResult &result)
{
    m_rotationOutput = QString::fromLatin1(result.output);
    m_rotationFailed = !result.started || result.timedOut || result.crashed;
    m_rotationFinished = true;
    qDebug().noquote() << "m_processRotation->readyOut: " + m_rotationOutput;
    qDebug().noquote() << "finishedRotation: " + exitText(result);
}

// Steps 1 and 3 call this until it is true. Even after stop() it answers false, and only the
// reported end sets the flag that releases the step.
bool NetworkBackend::rotationCommandEnded()
{
    if (m_rotationFinished)
        return true;
    // Out of time: the command is killed, and the machine waits for its end
    // to be reported. Going idle with it still running would refuse the
    // next turn's command, or let this one's late end fail it.
    if (m_waitRotation->status() == 1 && m_processRotation->isRunning()) {
        m_rotationFailed = true;
        m_processRotation->stop();
    }
    return false;
}

// Steps: 0 asks for the outputs, 1 waits, 2 turns the screen, 3 waits, 4 writes the rule. Values 5
// (done) and 110 (failed) both land in the default branch, which stops the timer and goes back to
// 0 for the next choice.
void NetworkBackend::checkRotation()
{
    qDebug().noquote() << "indice_Rotation=" << indice_Rotation;
    switch (indice_Rotation) {
    case 0:
        qDebug().noquote() << "Envoi de la commande->wlr=randr";
        // Cleared before the launch, so that step 1 cannot take an earlier command's end for this
        // one's.
        m_rotationFinished = false;
        m_rotationFailed = false;
        m_rotationOutput.clear();
        m_waitRotation->start(kCommandWaitMs);
        // A refused launch will report no end, so both flags are set by hand; otherwise step 1
        // would wait for ever.
        if (!m_processRotation->launch(QStringLiteral("wlr-randr"), {}, toolOptions()))
            m_rotationFailed = m_rotationFinished = true;
        indice_Rotation = 1;
        break;
    case 1:
        if (!rotationCommandEnded())
            break;
        if (!m_rotationFailed) {
            // HDMI-A-2 wins whenever the listing mentions it, even beside HDMI-A-1; with neither
            // name present, HDMI-A-1 is used.
            m_rotationOutputName = m_rotationOutput.contains(QLatin1String("HDMI-A-2"))
                                       ? QStringLiteral("HDMI-A-2")
                                       : QStringLiteral("HDMI-A-1");
            indice_Rotation = 2;
        } else {
            qWarning().noquote() << "NetworkBackend: wlr-randr gave no output list, screen not turned";
            indice_Rotation = 110;
        }
        break;
    case 2: {
        // Index 1 on the first output gives "wlr-randr --output HDMI-A-1 --transform 90".
        const QStringList arguments{QStringLiteral("--output"), m_rotationOutputName, QStringLiteral("--transform"),
                                    QLatin1String(rotationFor(m_rotationToApply).transform)};
        qDebug().noquote() << "Envoi de la commande->wlr-randr " + arguments.join(QLatin1Char(' '));
        m_rotationFinished = false;
        m_rotationFailed = false;
        m_rotationOutput.clear();
        m_waitRotation->start(kCommandWaitMs);
        if (!m_processRotation->launch(QStringLiteral("wlr-randr"), arguments, toolOptions()))
            m_rotationFailed = m_rotationFinished = true;
        indice_Rotation = 3;
        break;
    }
    case 3:
        // A turn that never ends writes no rule.
        if (!rotationCommandEnded())
            break;
        if (!m_rotationFailed)
            indice_Rotation = 4;
        else {
            qWarning().noquote() << "NetworkBackend: wlr-randr did not turn the screen in time";
            indice_Rotation = 110;
        }
        break;
    case 4:
        // Runs only after the turn, with event0 as touchscreen and event2 and event4 as the two
        // HDMI pointers. The result is not looked at: the sequence ends either way.
        writeUdevRotationRules(rotationFor(m_rotationToApply).degrees, 0, 2, 4);
        indice_Rotation = 5;
        break;
    default:
        m_timerRotation->stop();
        m_rotationFinished = false;
        indice_Rotation = 0;
        break;
    }
}

// Builds the whole file, comments included. writeUdevRotationRules compares it byte for byte with
// the installed one, so any change of wording causes a new write. A negative secondPointerEvent
// leaves out the last rule.
QString NetworkBackend::udevRulesText(int degrees, int touchEvent, int pointerEvent, int secondPointerEvent)
{
    const Calibration *row = calibrationFor(degrees);
    if (!row)
        return QString();
    const QString label = QString::fromUtf8(row->label);
    // For 90 degrees and event 0 this gives KERNEL=="event0", SUBSYSTEM=="input",
    // ENV{LIBINPUT_CALIBRATION_MATRIX}="0 -1 1 1 0 0".
    const auto rule = [row](int event) {
        return QStringLiteral("KERNEL==\"event%1\", SUBSYSTEM==\"input\", ENV{LIBINPUT_CALIBRATION_MATRIX}=\"%2\"")
            .arg(event)
            .arg(QLatin1String(row->matrix));
    };
    QString text = QStringLiteral("# Règles de rotation écran - ") + label + QLatin1Char('\n');
    text += QStringLiteral("# Généré par Dumaro Qt Application\n\n");
    text += QStringLiteral("# Touchscreen - ") + label + QLatin1Char('\n');
    text += rule(touchEvent) + QStringLiteral("\n\n");
    text += QStringLiteral("# Pointeur vc4-hdmi-0 - ") + label + QLatin1Char('\n');
    text += rule(pointerEvent) + QStringLiteral("\n\n");
    if (secondPointerEvent >= 0) {
        text += QStringLiteral("# Pointeur vc4-hdmi-1 - ") + label + QLatin1Char('\n');
        text += rule(secondPointerEvent) + QLatin1Char('\n');
    }
    return text;
}

// Returns true when the rules file already holds the text or the copy succeeded. The sudo commands
// run one after the other and their results are needed here, so the caller is held until they end.
bool NetworkBackend::writeUdevRotationRules(int degrees, int touchEvent, int pointerEvent, int secondPointerEvent)
{
    const QString text = udevRulesText(degrees, touchEvent, pointerEvent, secondPointerEvent);
    if (text.isEmpty()) {
        qWarning().noquote() << "[udev] Rotation invalide :" << degrees;
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    const QString rulesPath = Seams::systemPath(kRulesFile);
    QFile current(rulesPath);
    // Asks for one byte more than expected: a longer file that merely begins with the same text
    // then differs and is replaced.
    if (current.open(QIODevice::ReadOnly) && current.read(bytes.size() + 1) == bytes) {
        qInfo().noquote() << "[udev] Fichier identique, aucune écriture nécessaire.";
        return true;
    }
    current.close();

    // Removed and created anew: a link planted under that name in /tmp is
    // never followed.
    const QString tempPath = Seams::systemPath(kRulesTemp);
    QFile::remove(tempPath);
    QFile temp(tempPath);
    // Unbuffered, so that a full disk shows in the write itself: a short
    // copy must never reach the rules file.
    if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)
        || temp.write(bytes) != bytes.size()) {
        temp.close();
        QFile::remove(tempPath);
        qWarning().noquote() << "[udev] Impossible d'écrire le fichier temporaire :" << tempPath;
        return false;
    }
    temp.close();

    LaunchOptions options = toolOptions();
    // Brings cp's error messages into the output, which the warning below prints.
    options.mergeChannels = true;
    const ProgramResult copy = ProgramLauncher::run(QStringLiteral("sudo"),
                                                    {QStringLiteral("cp"), tempPath, rulesPath}, options);
    if (!copy.ok()) {
        qWarning().noquote() << "[udev] Erreur sudo cp :" << QString::fromLocal8Bit(copy.output);
        return false;
    }
    // The order matters: udevd must load the new rules before trigger replays the device events,
    // or the present devices would be matched against the old ones. Neither result affects the
    // return value.
    ProgramLauncher::run(QStringLiteral("sudo"),
                         {QStringLiteral("udevadm"), QStringLiteral("control"), QStringLiteral("--reload-rules")},
                         options);
    ProgramLauncher::run(QStringLiteral("sudo"), {QStringLiteral("udevadm"), QStringLiteral("trigger")}, options);
    qInfo().noquote() << "[udev] Fichier mis à jour pour rotation" << QString::number(degrees) + QStringLiteral("°");
    return true;
}

void NetworkBackend::refreshTouchDevices()
{
    qDebug().noquote() << "refreshTouchDevices->" << "xinput list";
    m_processTactile->launch(QStringLiteral("xinput"), {QStringLiteral("list")}, toolOptions());
}

void NetworkBackend::finishedTactile(const ProgramResult &result)
{
    m_touchListing = QString::fromUtf8(result.output);
    qDebug().noquote() << "ClassNetwork tactile->readyOut: " + m_touchListing;
    qDebug().noquote() << "CmdLine->finishedTactile: " + exitText(result);
    // The placeholder holds index 0, so real devices start at 1, as updateTouchIndex expects. A
    // truncated listing leaves it as the only entry, since a cut line could carry a wrong id.
    m_touchInputList = {QStringLiteral("------")};
    if (!result.truncated) {
        for (const QString &entry : getSlavePointers(m_touchListing)) {
            qDebug().noquote() << "CmdLine->listXinput.at(i): " + entry;
            m_touchInputList << entry;
        }
    }
    emit touchInputListChanged();
}

// Turns "⎜   ↳ Touch Panel\tid=10\t[slave  pointer  (2)]" into "TouchPanel (id=10)". Master
// devices and slave keyboards fail the two word tests, and lines without an id are skipped.
QStringList NetworkBackend::getSlavePointers(const QString &listing)
{
    qDebug().noquote() << "getSlavePointers";
    QStringList entries;
    const QStringList lines = listing.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.contains(QLatin1String("slave")) || !line.contains(QLatin1String("pointer")))
            continue;
        qDebug().noquote() << line;
        const qsizetype h = line.indexOf(QLatin1String("\tid="));
        if (h < 0)
            continue;
        // Four characters: the tab and "id=". Without a later tab, the id runs to the end of the
        // line.
        const qsizetype idStart = h + 4;
        const qsizetype tab = line.indexOf(QLatin1Char('\t'), idStart);
        const QString id = line.mid(idStart, tab < 0 ? -1 : tab - idStart).trimmed();
        // The name without blanks, after the tree glyphs xinput draws
        // before it ("⎜   ↳ ").
        QString name = line.left(h);
        name.remove(QRegularExpression(QStringLiteral("\\s")));
        // The limit 0x2000 takes off the tree glyphs but keeps a name that starts with ASCII
        // punctuation.
        while (!name.isEmpty() && !name.at(0).isLetterOrNumber() && name.at(0).unicode() >= 0x2000)
            name.remove(0, 1);
        entries << name + QStringLiteral(" (id=") + id + QLatin1Char(')');
    }
    return entries;
}

// Stores the id of the chosen device for loadRotationIndex. The placeholder and indexes outside
// the list change the property but leave the stored id as it was.
void NetworkBackend::updateTouchIndex(int index)
{
    m_touchIndex = index;
    emit touchIndexChanged();
    if (index <= 0 || index >= m_touchInputList.size())
        return;
    static const QRegularExpression idPattern(QStringLiteral("id=(\\d+)"));
    const QRegularExpressionMatch match = idPattern.match(m_touchInputList.at(index));
    setParam(kTouchId, match.hasMatch() ? match.captured(1) : QStringLiteral("0"), kScreenFile);
}

// Tries the typed size on the running screen, for example "xrandr -s 1280x720", and saves nothing.
// Both fields must be digits, as they are joined into one argument.
void NetworkBackend::testResolution()
{
    qDebug().noquote() << "🖥️ Test de résolution:" << m_widthResolution + QLatin1Char('x') + m_heightResolution;
    if (!isRaspberry(board()))
        return;
    if (!isDigits(m_widthResolution) || !isDigits(m_heightResolution)) {
        qWarning().noquote() << "NetworkBackend: resolution is not two numbers, not tried";
        return;
    }
    m_processResolution->launch(QStringLiteral("xrandr"),
                                {QStringLiteral("-s"), m_widthResolution + QLatin1Char('x') + m_heightResolution},
                                toolOptions());
}
