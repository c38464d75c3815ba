// What the external video item says to its players besides their command
// lines: mpv's JSON sockets (commands and answers), the step sequences of the
// mpv pair, and the alpha scripts of the omxplayer layers.
#include "api_omxplayer.h"

#include "datapath.h"
#include "externalplayerargs.h"
#include "programlauncher.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocalSocket>
#include <QProcess>
#include <QTimer>

using namespace ExternalPlayer;

namespace {

// mpv's answers are read in lines of at most this many bytes.
constexpr qint64 kMpvLineBytes = 2048;
// What is logged of a script's output.
constexpr qsizetype kLoggedOutput = 4096;
// An alpha sequence tries this long for its player's D-Bus service, and
// waits this long for one script to end, before it gives up.
constexpr qint64 kAlphaGiveUpMs = 10000;
constexpr qint64 kAlphaScriptMs = 5000;
// The request of a file's exact length on player A's socket (B's: one more),
// and how long its answer is awaited before the status line's length stands.
constexpr int kLengthRequest = 900;
constexpr qint64 kLengthAnswerMs = 1000;
// A length beyond this (in seconds) is no file's.
constexpr double kLongestLengthS = 1e7;
// The question whether a player's output holds a frame, on player A's socket
// (B's: one more); asked again this often while it has none, and for this
// long before the status line stands alone.
constexpr int kFrameRequest = 910;
constexpr int kFrameAskAgainMs = 20;
constexpr int kFrameAnswerMs = 2000;

const QByteArray kServiceUnknown = QByteArrayLiteral("Error org.freedesktop.DBus.Error.ServiceUnknown");

} // namespace

// ---- JSON sockets ---------------------------------------------------------------

bool API_OMXPLAYER::sendLine(int which, const QByteArray &line)
{
    const QString tag = QStringLiteral("Json command%1:-screen%2").arg(which == 0 ? "" : "2").arg(m_screen);
    QLocalSocket *socket = which == 0 ? _mpvSocket : _mpvSocket2;
    if (!socket) {
        qDebug().noquote() << tag << "not sent: no mpv on this platform";
        return false;
    }
    // One connection per player, kept so that its answers are read; a new
    // socket name (another screen) or a player gone takes a new one.
    const QString name = socketName(which);
    if (socket->state() != QLocalSocket::ConnectedState || socket->serverName() != name) {
        socket->abort();
        socket->connectToServer(name, QIODevice::ReadWrite);
        if (!socket->waitForConnected(500)) {
            qDebug().noquote() << tag << "not sent:" << socket->errorString();
            socket->abort();
            return false;
        }
    }
    qDebug().noquote() << tag << line.trimmed();
    socket->write(line);
    // Out before the caller goes on (a quit is followed by the wait for the
    // player's end); a player that reads nothing does not hold the screen.
    if (!socket->flush() && socket->bytesToWrite() > 0)
        socket->waitForBytesWritten(500);
    return true;
}

void API_OMXPLAYER::readFromMpv() { readMpvAnswers(0); }
void API_OMXPLAYER::readFromMpv2() { readMpvAnswers(1); }

void API_OMXPLAYER::readMpvAnswers(int which)
{
    QLocalSocket *socket = which == 0 ? _mpvSocket : _mpvSocket2;
    if (!socket)
        return;
    const char *const heading = which == 0 ? "Read Json from ipc server:" : "Read Json from ipc server2:";
    // Whole lines only: the rest of a line comes with the next read. A
    // line longer than the limit is taken in pieces (and is no JSON).
    while (socket->canReadLine() || socket->bytesAvailable() >= kMpvLineBytes) {
        const QByteArray line = socket->readLine(kMpvLineBytes + 1);
        if (line.isEmpty())
            break;
        qDebug().noquote() << heading << line.trimmed();
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument answer = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError)
            qDebug().noquote() << QStringLiteral("Parsing error: ") + error.errorString();
        else if (answer.isObject()) {
            takeExactLength(which, answer.object());
            takeFrameAnswer(which, answer.object());
        }
    }
}

// ---- a file's exact length ----------------------------------------------------------

bool API_OMXPLAYER::takeStatusLength(int which)
{
    switch (m_lengthAsk[which]) {
    case 0:
        m_lengthAsk[which] = 1;
        m_lengthAskedAt[which].start();
        if (sendLine(which, QByteArrayLiteral("{\"command\":[\"get_property\",\"duration\"],\"request_id\":")
                                + QByteArray::number(kLengthRequest + which) + "}\n"))
            return false;
        m_lengthAsk[which] = 3;
        return true;
    case 1:
        // A player that does not answer in time: its status line times the slide.
        if (m_lengthAskedAt[which].elapsed() <= kLengthAnswerMs)
            return false;
        m_lengthAsk[which] = 3;
        return true;
    case 2:
        return false;
    default:
        return true;
    }
}

void API_OMXPLAYER::takeExactLength(int which, const QJsonObject &answer)
{
    if (m_lengthAsk[which] != 1 || answer.value(QStringLiteral("request_id")).toInteger(-1) != kLengthRequest + which)
        return;
    const double seconds = answer.value(QStringLiteral("data")).toDouble(-1);
    if (answer.value(QStringLiteral("error")).toString() != QLatin1String("success") || !(seconds > 0)
        || seconds > kLongestLengthS) {
        m_lengthAsk[which] = 3;
        return;
    }
    m_lengthAsk[which] = 2;
    const qint64 ms = qRound64(seconds * 1000);
    m_lengthOf[which] = ms;
    // Only the player of the slide's file gives the slide its length.
    if ((which == 0 ? m_source_play : m_source_play2) == m_source && m_duration != QString::number(ms)) {
        m_duration = QString::number(ms);
        emit durationChanged();
    }
}

// ---- the first frame on a player's output -------------------------------------------

bool API_OMXPLAYER::frameOnOutput(int which)
{
    if (m_frameAsk[which] >= 2)
        return true;
    if (m_frameAsk[which] == 1)
        return false;
    if (!askFrame(which)) {
        m_frameAsk[which] = 3;
        return true;
    }
    // A player that never answers: its status line stands after a while.
    QTimer::singleShot(kFrameAnswerMs, this, [this, which, run = m_playerRun[which]] {
        if (run != m_playerRun[which] || m_frameAsk[which] != 1)
            return;
        qDebug().noquote() << QStringLiteral("Json command%1: no frame on the output told in %2 ms, "
                                             "the status line stands")
                                  .arg(which == 0 ? "" : "2")
                                  .arg(kFrameAnswerMs);
        m_frameAsk[which] = 3;
        firstFrameReached(which);
    });
    return false;
}

bool API_OMXPLAYER::askFrame(int which)
{
    if (!sendLine(which, QByteArrayLiteral("{\"command\":[\"get_property\",\"video-frame-info\"],\"request_id\":")
                             + QByteArray::number(kFrameRequest + which) + "}\n"))
        return false;
    m_frameAsk[which] = 1;
    return true;
}

void API_OMXPLAYER::takeFrameAnswer(int which, const QJsonObject &answer)
{
    if (m_frameAsk[which] != 1 || answer.value(QStringLiteral("request_id")).toInteger(-1) != kFrameRequest + which)
        return;
    if (answer.value(QStringLiteral("error")).toString() == QLatin1String("success")) {
        m_frameAsk[which] = 2;
        firstFrameReached(which);
        return;
    }
    // Not yet: asked again shortly, until the time-out above.
    QTimer::singleShot(kFrameAskAgainMs, this, [this, which, run = m_playerRun[which]] {
        if (run != m_playerRun[which] || m_frameAsk[which] != 1 || !isRunning(which))
            return;
        if (!askFrame(which)) {
            m_frameAsk[which] = 3;
            firstFrameReached(which);
        }
    });
}

// ---- step sequences of the mpv pair -----------------------------------------------

void API_OMXPLAYER::shotProcess() { stepProcess(0); }
void API_OMXPLAYER::shotProcess12() { stepProcess(1); }
void API_OMXPLAYER::shotProcess2() { stepProcess(2); }
void API_OMXPLAYER::shotProcess22() { stepProcess(3); }

int &API_OMXPLAYER::processCounter(int seq)
{
    switch (seq) {
    case 0: return indiceProcess;
    case 1: return indiceProcess12;
    case 2: return indiceProcess2;
    default: return indiceProcess22;
    }
}

void API_OMXPLAYER::stepProcess(int seq)
{
    static const char *const logs[4] = {"<--API_OMXPLAYER-->indiceProcess:%1", "<--API_OMXPLAYER-->indiceProcess12:%1",
                                        "<--API_OMXPLAYER-2->indiceProcess2:%1",
                                        "<--API_OMXPLAYER-2->indiceProcess22:%1"};
    int &step = processCounter(seq);
    qDebug().noquote() << QString::fromLatin1(logs[seq]).arg(step);
    switch (step) {
    case 0:
        seq == 0 ? mpvpause(false) : seq == 1 ? mpvpause(true) : seq == 2 ? mpvpause2(false) : mpvpause2(true);
        ++step;
        return;
    case 1:
        if (seq == 0) {
            mpvontop(true);
        } else if (seq == 1) {
            mpvontop2(true);
            mpvontop(false);
        } else if (seq == 2) {
            mpvontop2(true);
        } else {
            mpvontop(true);
            mpvontop2(false);
        }
        ++step;
        return;
    default:
        step = 0;
        m_processTimer[seq]->stop();
        return;
    }
}

// ---- alpha scripts of the omxplayer layers ------------------------------------------

void API_OMXPLAYER::shotDBus() { stepDBus(0); }
void API_OMXPLAYER::shotDBus2() { stepDBus(1); }

void API_OMXPLAYER::stepDBus(int which)
{
    int &step = which == 0 ? indiceDBus : indiceDBus2;
    QByteArray &output = which == 0 ? m_dbusOutput : m_dbusOutput2;
    bool &finished = which == 0 ? m_dbusFinished : m_dbusFinished2;
    QProcess *script = which == 0 ? _dbus : _dbus2;
    qDebug().noquote() << (which == 0 ? QStringLiteral("<--API_OMXPLAYER-->indiceDBus:%1")
                                      : QStringLiteral("<--API_OMXPLAYER-2->indiceDBus2:%1"))
                              .arg(step);
    // A player whose service never comes, or a script that never ends,
    // must not keep the sequence (and a script start per tick) going.
    const bool scriptStuck = (step == 2 || step == 12) && !finished && m_dbusScriptClock[which].isValid()
                          && m_dbusScriptClock[which].elapsed() > kAlphaScriptMs;
    if (scriptStuck || (m_dbusSince[which].isValid() && m_dbusSince[which].elapsed() > kAlphaGiveUpMs)) {
        qDebug().noquote() << QString::fromLatin1(which == 0 ? "<--API_OMXPLAYER-->" : "<--API_OMXPLAYER-2->")
                                  + QStringLiteral("alpha: no answer from the player, given up");
        if (script->state() != QProcess::NotRunning) {
            script->blockSignals(true);
            script->kill();
            script->waitForFinished(1000);
            script->blockSignals(false);
        }
        step = 100;
    }
    switch (step) {
    case 0:
    case 10:
        if (!m_dbusSince[which].isValid())
            m_dbusSince[which].start();
        output.clear();
        finished = false;
        ++step;
        return;
    case 1:
    case 11: {
        // Player A's script lies in the data folder, player B's beside it.
        const QString program = dataPath(which == 0 ? QStringLiteral("DATA/dbuscontrol.sh")
                                                    : QStringLiteral("dbuscontrol2.sh"));
        const QString alpha = step == 1 ? QStringLiteral("255") : QStringLiteral("0");
        m_dbusScriptClock[which].start();
        if (!ProgramLauncher::start(script, program, {QStringLiteral("setalpha"), alpha}))
            finished = true; // nothing to wait for: the next step decides
        ++step;
        return;
    }
    case 2:
    case 12:
        if (!finished)
            return;
        step = output.contains(kServiceUnknown) ? step - 2 : 100;
        return;
    default:
        step = 0;
        m_dbusSince[which].invalidate();
        m_dbusTimer[which]->stop();
        return;
    }
}

void API_OMXPLAYER::readResultCommandDBus() { readDBusOutput(0); }
void API_OMXPLAYER::readResultCommandDBus2() { readDBusOutput(1); }

void API_OMXPLAYER::readDBusOutput(int which)
{
    QProcess *script = which == 0 ? _dbus : _dbus2;
    QByteArray &output = which == 0 ? m_dbusOutput : m_dbusOutput2;
    // A script says a line or two; what it says beyond is not kept.
    output = script->readAll().left(kLoggedOutput);
    qDebug().noquote() << (which == 0 ? QStringLiteral("<--API_OMXPLAYER-->(readResultCommandDbus)(%1):")
                                      : QStringLiteral("<--API_OMXPLAYER-2->(readResultCommandDBus2)(%1):"))
                              .arg(m_screen)
                       << output;
}

void API_OMXPLAYER::finishedDBus(int exitCode) { finishedDBusScript(0, exitCode); }
void API_OMXPLAYER::finished2DBus(int exitCode) { finishedDBusScript(1, exitCode); }

void API_OMXPLAYER::finishedDBusScript(int which, int exitCode)
{
    QProcess *script = which == 0 ? _dbus : _dbus2;
    // Output still unread when the end is told.
    if (script->bytesAvailable() > 0)
        readDBusOutput(which);
    qDebug().noquote() << (which == 0 ? QStringLiteral("<--API_OMXPLAYER-->FinishedDBus: (%1)")
                                      : QStringLiteral("<--API_OMXPLAYER-2->Finished2DBus: (%1)"))
                              .arg(m_screen)
                       << exitCode;
    (which == 0 ? m_dbusFinished : m_dbusFinished2) = true;
    script->close();
}
