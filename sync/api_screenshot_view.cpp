/*
 * Takes a screenshot in steps driven by a 100 ms timer. startScreenShot resets the step, and each
 * tick of shotProcess runs one step: start the board's capture tool, wait for it, halve the image
 * into a JPEG on a worker thread, then announce the file or hand it to the controller for upload.
 * The process, the worker and the upload do not advance the steps themselves; they leave a flag or
 * a future that a later tick polls. An unlisted step number such as 110 stops the timer.
 */
#include "api_screenshot_view.h"

#include "controller.h"
#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "paramstore.h"
#include "pravix.h"
#include "programlauncher.h"
#include "seams.h"

#include <QBuffer>
#include <QDebug>
#include <QFileInfo>
#include <QImage>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The capture tool is given this long, then killed.
constexpr int kCaptureWaitMs = 10000;

QString sdcardCapture()
{
    return Seams::systemPath(QStringLiteral("/sdcard/Pictures/screen.jpg"));
}

} // namespace

// A monotonic clock, which a change of the system time does not move. The request time in
// shotProcess uses the wall clock instead, because it is compared with file times.
qint64 API_SCREENSHOT_VIEW::clockMs()
{
    return Pravix::monotonicMs();
}

// Wires the process, the timers and the controller together. The step timer is only prepared here;
// it starts with the first startScreenShot.
API_SCREENSHOT_VIEW::API_SCREENSHOT_VIEW(QObject *parent)
    : QObject(parent)
{
    m_process = new QProcess(this);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &API_SCREENSHOT_VIEW::readResultCommandOmx);
    connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &API_SCREENSHOT_VIEW::finished);
    m_ready = false;
    m_readyTimer = new QTimer(this);
    m_readyTimer->setSingleShot(true);
    m_readyTimer->setInterval(2000);
    connect(m_readyTimer, &QTimer::timeout, this, &API_SCREENSHOT_VIEW::readyProcess);
    // The tool check runs once, two seconds after construction.
    m_readyTimer->start();
    m_stepTimer = new QTimer(this);
    m_stepTimer->setObjectName(QStringLiteral("screenShotStepTimer"));
    m_stepTimer->setInterval(100);
    connect(m_stepTimer, &QTimer::timeout, this, &API_SCREENSHOT_VIEW::shotProcess);

    // Created without a parent, so the destructor has to delete it.
    m_controller = new Controller();
    connect(m_controller, &Controller::signalHTTPStatus, this, &API_SCREENSHOT_VIEW::slotSetHTTPStatus);

    // Read only: the supervision keeps the brand and model of the store.
    ParamStore store;
    store.loadParamCrypt(QStringLiteral("DATA/BOX.tarvo"), {QStringLiteral("ACCOUNT"), QStringLiteral("NUMEROSERIE")});
    // Data reaches the controller by emitting the controller's own signals from here; the upload
    // request in step 4 takes the same route.
    emit m_controller->signalInfo(GlobalSettings::getNomDeDomaine() + QStringLiteral("kelvo/"),
                                  QStringLiteral("PRAVIX/DOWNLOAD/"), GlobalSettings::getMarque(),
                                  GlobalSettings::getModel(), store.getValue(QStringLiteral("ACCOUNT")),
                                  store.getValue(QStringLiteral("NUMEROSERIE")));
}

API_SCREENSHOT_VIEW::~API_SCREENSHOT_VIEW()
{
    // The worker holds copies of the paths and no pointer to this object; the wait lets a JPEG
    // replacement in progress finish. It returns at once if no conversion was ever started.
    m_halving.waitForFinished();
    if (m_process->state() != QProcess::NotRunning) {
        // A QProcess should not be destroyed while its program runs, so the tool is killed and
        // given up to one second to end.
        m_process->kill();
        m_process->waitForFinished(1000);
    }
    delete m_controller;
}

void API_SCREENSHOT_VIEW::setScreenIndex(int width, int height)
{
    m_width = width;
    m_height = height;
}

// Mode 1 announces the finished file through signalFileImage; any other mode uploads it. A call
// during a running capture starts again from step 0, and the later steps allow for a tool or
// conversion that is still busy.
void API_SCREENSHOT_VIEW::startScreenShot(int mode)
{
    m_step = 0;
    m_mode = mode;
    m_stepTimer->start();
    qDebug().noquote() << "*****startScreenShot*****";
}

// Looks for scrot whatever the board is. The flag is for whoever listens to readyChanged;
// shotProcess does not test it.
void API_SCREENSHOT_VIEW::readyProcess()
{
    m_ready = QFileInfo::exists(Seams::systemPath(QStringLiteral("/usr/bin/scrot")));
    emit readyChanged();
}

// Picks the program and its arguments from the board name and starts it without waiting for the
// result: the finished slot sets m_captureDone, which step 2 polls.
void API_SCREENSHOT_VIEW::ScreenShotView()
{
    m_captureFile = m_filename;
    if (m_captureFile.isEmpty())
        return;
    const QString board = GlobalSettings::getSystemBoard();
    QString program;
    QStringList arguments;
    QString label;
    if (board == QLatin1String("raspbian") || board == QLatin1String("raspberry4")
        || board == QLatin1String("raspberry3")) {
        program = QStringLiteral("raspi2png");
        arguments = {QStringLiteral("--pngname"), m_captureFile, QStringLiteral("--compression"), QStringLiteral("2")};
        label = QStringLiteral("ScreenShotView: raspi2png ");
    } else if (board == QLatin1String("ubuntu-20.04") || board == QLatin1String("ubuntu")
               || board == QLatin1String("zadizuvuv-erur-uvur")) {
        program = QStringLiteral("scrot");
        arguments = {QStringLiteral("--overwrite"), m_captureFile};
        label = QStringLiteral("ScreenShotView: scrot ");
    } else if (board == QLatin1String("raspberry5")) {
        program = QStringLiteral("grim");
        arguments = {m_captureFile};
        label = QStringLiteral("ScreenShotView: grim ");
    } else if (board == QLatin1String("windows")) {
        program = executableFolder() + QStringLiteral("/nircmd.exe");
        arguments = {QStringLiteral("savescreenshot"), m_captureFile};
        label = QStringLiteral("ScreenShotView: nircmd.exe ");
    } else if (board == QLatin1String("android")) {
        return;
    } else {
        qDebug().noquote() << "ScreenShotView: Demande de screenshot à kelvo";
        emit signalScreenShot(m_captureFile);
        // No process runs on this path, so nothing else would set the flag; step 3 then judges by
        // the file itself whether a capture was made.
        m_captureDone = true;
        return;
    }
    // There is a single process object. A tool still running from an earlier request is left
    // alone, and its end then completes the current wait.
    if (m_process->state() != QProcess::NotRunning)
        return;
    qDebug().noquote() << label + arguments.join(QLatin1Char(' '));
    if (ProgramLauncher::start(m_process, program, arguments, false))
        m_process->waitForStarted(5000);
    m_outputSeen = false;
}

// Separates this request's capture from a file left by an earlier one. The second of margin covers
// rounding: for a request at 10:00:05.7, a file written at 10:00:05.9 may be dated 10:00:05.0, and
// the limit of 10:00:04.7 still accepts it.
bool API_SCREENSHOT_VIEW::freshCapture() const
{
    const QFileInfo info(m_filename);
    // File times have whole-second precision on some file systems.
    return info.exists() && info.lastModified() >= m_requestTime.addSecs(-1);
}

void API_SCREENSHOT_VIEW::shotProcess()
{
    // Waiting steps are run ten times a second, so the step is logged only when it changes.
    if (m_step != m_lastLoggedStep) {
        qDebug().noquote() << QStringLiteral("indiceScreenShot:%1").arg(m_step);
        m_lastLoggedStep = m_step;
    }
    switch (m_step) {
    case 0:
        m_filename = dataPath(QStringLiteral("Screen.png"));
        // Must be taken before the capture starts, since freshCapture compares the file's time
        // with it.
        m_requestTime = QDateTime::currentDateTime();
        m_step = 1;
        break;
    case 1:
        // Cleared before the tool starts: the finished signal may arrive while ScreenShotView is
        // still waiting for the start, and clearing it afterwards would lose that signal.
        m_captureDone = false;
        ScreenShotView();
        // Starting the tool can block for up to five seconds, so the ten seconds count from after
        // that.
        startWait(kCaptureWaitMs);
        m_step = 2;
        break;
    case 2:
        if (m_captureDone) {
            m_step = 3;
        } else if (waitOver()) {
            // A tool that hangs would block every later capture.
            if (m_process->state() != QProcess::NotRunning) {
                qDebug().noquote() << "ScreenShotView: capture tool still running, killed";
                // The kill also leads to a late finished signal; the flag it sets is cleared again
                // by the next request's step 1.
                m_process->kill();
            }
            m_step = 110;
        }
        break;
    case 3:
        // The image of an earlier request is still being made: it writes the same file.
        if (m_halving.isRunning())
            break;
        if (freshCapture()) {
            // Decoding and scaling a full-screen capture takes longer than a
            // frame: done off the GUI thread, polled by the next steps.
            m_halving = QtConcurrent::run([source = m_filename, target = dataPath(QStringLiteral("Screen.jpg"))] {
                // Works on copies of the paths, because a new request may set m_filename again
                // while this thread is reading.
                const QImage image(source);
                // A damaged or incomplete capture gives a null image. It is reported separately
                // because step 30 gives up on it, whereas a failed write is retried.
                if (image.isNull())
                    return HalfNotAnImage;
                // Integer division drops an odd pixel: 1920 x 1080 becomes 960 x 540, and a width
                // of 1367 becomes 683.
                const QImage half = image.scaled(image.width() / 2, image.height() / 2, Qt::IgnoreAspectRatio,
                                                 Qt::FastTransformation);
                // Encoded in memory first: the file is then replaced whole or not at all.
                QByteArray jpeg;
                QBuffer buffer(&jpeg);
                const bool encoded = buffer.open(QIODevice::WriteOnly) && half.save(&buffer, "jpg");
                return encoded && replaceFileAtomically(target, jpeg) ? HalfWritten : HalfNotWritten;
            });
            m_step = 30;
        } else if (QFileInfo::exists(sdcardCapture())) {
            startWait(2000);
            m_step = 4;
        } else if (QFileInfo::exists(dataPath(QStringLiteral("screen.jpg")))) {
            startWait(1000);
            m_step = 4;
        } else {
            // There is no image to deliver, so only the closing pause remains.
            m_step = 6;
        }
        break;
    case 30:
        // Asking an unfinished future for its result would block this thread, so each tick only
        // checks and leaves.
        if (!m_halving.isFinished())
            break;
        switch (m_halving.result()) {
        case HalfWritten:
            startWait(1000);
            m_step = 4;
            break;
        case HalfNotAnImage:
            m_step = 6;
            break;
        default:
            // Tried again until the capture wait is over.
            if (waitOver()) {
                qDebug().noquote() << "ScreenShotView: Screen.jpg not written";
                m_step = 110;
            } else {
                // Goes back to convert the same capture again. Neither step 3 on this path nor
                // step 30 restarts the wait, so the limit is still the ten seconds set in step 1.
                m_step = 3;
            }
            break;
        }
        break;
    case 4:
        if (!waitOver())
            break;
        // Mode 1 is finished once the path is announced and goes to the closing pause; an upload
        // has to wait in step 5 for the controller's status.
        if (m_mode == 1) {
            emit signalFileImage(QFileInfo::exists(sdcardCapture()) ? sdcardCapture()
                                                                     : dataPath(QStringLiteral("Screen.jpg")));
            m_step = 6;
        } else {
            emit m_controller->signalurltoUpload(QStringLiteral("Screen.jpg"), QStringLiteral("Screen.jpg"),
                                                 QString(), 1, 0);
            m_sentFlag = 1;
            m_step = 5;
        }
        break;
    case 5:
        qDebug().noquote() << "m_FLAG_FichierEnvoye=" << m_sentFlag;
        // Status 2 ends through the two-second pause and status 3 ends directly; with any other
        // value the step is repeated on the next tick.
        if (m_sentFlag == 2)
            m_step = 6;
        else if (m_sentFlag == 3)
            m_step = 110;
        break;
    case 6:
        // The pause keeps the timer running for about two more seconds before the sequence ends.
        startWait(2000);
        m_step = 7;
        break;
    case 7:
        if (waitOver())
            m_step = 110;
        break;
    default:
        // Step 110 has no case of its own and lands here. The timer then rests until
        // startScreenShot sets the step back to 0.
        m_stepTimer->stop();
        break;
    }
}

void API_SCREENSHOT_VIEW::readResultCommandOmx()
{
    // All pending output is taken from the process, but only the first 4096 bytes are kept and
    // logged.
    const QByteArray bytes = m_process->readAllStandardOutput().left(4096);
    m_lastOutput = QString::fromLatin1(bytes);
    m_outputSeen = true;
    qDebug().noquote() << "ScreenShotView->readyOut: " + m_lastOutput;
}

// Marks the capture as over whatever the exit code: a tool that failed is recognised in step 3 by
// the absence of a fresh file.
void API_SCREENSHOT_VIEW::finished(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitStatus);
    qDebug().noquote() << "ScreenShotView->Finished : " << exitCode;
    m_captureDone = true;
}

void API_SCREENSHOT_VIEW::slotSetHTTPStatus(QString str, int status)
{
    qDebug().noquote() << QStringLiteral("API_SCREENSHOT_VIEW::slotSetHTTPStatus:%1").arg(str);
    qDebug().noquote() << "API_SCREENSHOT_VIEW::Status:" << status;
    // Statuses arrive under a name; only this one drives step 5, and the others are just logged.
    if (str == QLatin1String("m_FLAG_FichierEnvoye"))
        m_sentFlag = status;
}
