/*
 * Runs two state machines: one closes, starts and then polls the kiosk browser, the other follows
 * the mouse pointer. slotApps steps m_indiceApps and slotMouse steps m_indiceMouse, one state per
 * timer tick; where an answer is awaited, its signal handler sets the next state.
 * slotStartExecuteMouse closes the browser and starts the watch, while slotStopExecuteMouse builds
 * the browser command and restarts the first machine. Addresses from the browser and from the
 * player meet in printMarkers, which passes tickets and images to the printer. Pointer movement
 * leaves as position, click and player stop or restart signals.
 */
#include "kelvo.h"

#include "devtoolspoller.h"
#include "globalsettings.h"
#include "programlauncher.h"
#include "seams.h"
#include "ticketprinter.h"
#include "timerprocess.h"

#include <QCursor>
#include <QDebug>
#include <QFile>
#include <QTimer>

#include <limits>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// The kiosk browser and the mouse watch take turns on the screen with the
// player. Both machines are stepped by timers on the GUI thread and never
// wait there: the endpoint, the browser, the pointer tool and the printer all
// report through signals.

namespace {

// Must be the same number as in kDebugPortOption: the browser listens on the one, the poller
// connects to the other.
constexpr quint16 kDevToolsPort = 9222;
// Also serves as a mark: slotApps looks for this text in m_urlApps to decide whether there is an
// endpoint to poll.
const QString kDebugPortOption = QStringLiteral("--remote-debugging-port=9222");
// Ticks of the mouse timer (500 ms) a pointer reading may take before the
// tool is stopped.
constexpr int kMouseReadingTicks = 10;
// Bytes kept while waiting for a line end; what comes beyond them is read and dropped.
constexpr qsizetype kMouseOutputCap = 4096;

// Decides both whether state 0 also kills chromium and, through browserPlatform, whether an ended
// program is left closed. The boards "raspberry3" and "raspbian" have control servers but are not
// in this list.
bool isLinuxBrowserBoard(const QString &board)
{
    return board == QLatin1String("ubuntu-20.04") || board == QLatin1String("ubuntu")
           || board == QLatin1String("raspberry5") || board == QLatin1String("raspberry4");
}

// Chrome's place on Windows; the drive follows the data root in tests.
QString chromePath()
{
    const QString drive = Seams::dataRoot().isEmpty() ? QStringLiteral("C:") : Seams::dataRoot();
    return drive + QStringLiteral("/Program Files/Google/Chrome/Application/chrome.exe");
}

// Asks the disk at every call, so a Chrome installed or removed while the program runs counts from
// the next check.
bool chromeInstalled()
{
    return QFile::exists(chromePath());
}

// The debugging option is part of every result, so a browser started with it is also polled. The
// caller appends the address as the last argument.
QStringList browserOptions(bool incognito)
{
    QStringList options{QStringLiteral("--kiosk"), QStringLiteral("--kiosk-printing")};
    if (incognito)
        options << QStringLiteral("--incognito");
    options << QStringLiteral("--disable-pinch") << QStringLiteral("--overscroll-history-navigation=0")
            << QStringLiteral("--auto-open-devtools-for-tabs") << QStringLiteral("--enable-features=OverlayScrollbar")
            << kDebugPortOption;
    return options;
}

// The value of a "key:value" field of the pointer tool's line, up to its
// blank; 0 when the field is missing or not a number.
int fieldValue(const QStringList &fields, QLatin1String key)
{
    // The first field with the prefix decides. From "x:512 y:300 screen:0 window:77" the key "x:"
    // gives 512. The colon belongs to the key, which keeps it from matching a longer name that
    // starts with the same letter.
    for (const QString &field : fields) {
        if (!field.startsWith(key))
            continue;
        bool ok = false;
        const int value = field.mid(key.size()).toInt(&ok);
        return ok ? value : 0;
    }
    return 0;
}

// The restart delay of the Windows watch in milliseconds; 0 when the
// setting switches the watch off or is not a positive number of seconds.
int trayDelayMs()
{
    bool ok = false;
    const qint64 seconds = GlobalSettings::getSystemTrayTime().trimmed().toLongLong(&ok);
    if (!ok || seconds <= 0)
        return 0;
    // QTimer takes an int, so long delays are held at its maximum: 2147484 seconds would be
    // 2147484000 ms and become 2147483647.
    return int(qMin<qint64>(seconds * 1000, std::numeric_limits<int>::max()));
}

QPoint cursorPosition()
{
#ifdef Q_OS_WIN
    POINT point;
    if (GetCursorPos(&point))
        return QPoint(point.x, point.y);
    return QPoint();
#else
    return QCursor::pos();
#endif
}

} // namespace

bool Kelvo::startExecute(const QString &program, const QStringList &arguments)
{
    // Nobody reads the browser's diagnostics; a full pipe would stall it.
    m_execute->setStandardErrorFile(QProcess::nullDevice());
    return ProgramLauncher::start(m_execute, program, arguments);
}

bool Kelvo::startExecuteMouse(const QString &program, const QStringList &arguments)
{
    // Has to stand before the start, because QProcess applies the redirection when it launches the
    // program. Only standard output carries the reading.
    m_executeMouse->setStandardErrorFile(QProcess::nullDevice());
    return ProgramLauncher::start(m_executeMouse, program, arguments);
}

// ---- kiosk browser -------------------------------------------------------------

DevToolsPoller *Kelvo::devTools()
{
    // Created at first use and connected just once, so an answer is not handled twice. Other
    // methods test the pointer for null because the poller may not exist yet.
    if (!m_devToolsSocket) {
        m_devToolsSocket = new DevToolsPoller(QStringLiteral("localhost"), kDevToolsPort, {}, this);
        connect(m_devToolsSocket, &DevToolsPoller::connectFinished, this, &Kelvo::onConnectFinished);
        connect(m_devToolsSocket, &DevToolsPoller::pollFinished, this,
                [this](DevToolsPoller::Outcome outcome, const QString &url) { onPollFinished(outcome, url); });
    }
    return m_devToolsSocket;
}

TicketPrinter *Kelvo::ticketPrinter()
{
    if (!m_printer)
        m_printer = new TicketPrinter(this);
    return m_printer;
}

bool Kelvo::browserPlatform() const
{
    const QString board = GlobalSettings::getSystemBoard();
    return isLinuxBrowserBoard(board) || (board == QLatin1String("windows") && chromeInstalled());
}

// From state 0, dropping whatever the endpoint was asked.
void Kelvo::restartApps()
{
    // Aborted before the state is reset: a late answer would otherwise set m_indiceApps in the
    // middle of the new run.
    if (m_devToolsSocket)
        m_devToolsSocket->abort();
    m_appsBusy = false;
    m_indiceApps = 0;
    timerApps->start();
}

// An application command of the web-app setting: the box's own server
// sent it, so it runs as the shell command line it is.
void Kelvo::startApplicationCommand()
{
    m_appsProgram = QStringLiteral("bash");
    m_appsArguments = QStringList{QStringLiteral("-c"), m_urlApps};
    restartApps();
}

// One state per 50 ms tick. State 0 closes the old program, 1 and 2 wait and start the new one, 3
// and 4 wait and connect to the endpoint, 5 and 6 poll in a loop. States 4 and 6 leave the choice
// of the next state to onConnectFinished and onPollFinished.
void Kelvo::slotApps()
{
    if (m_appsBusy)
        return; // the endpoint answers through a signal
    switch (m_indiceApps) {
    case 0:
        qDebug().noquote() << "Fermeture du Qprocess";
        // Only asks the program to end and returns at once; the wait in states 1 and 2 gives it
        // time to go.
        m_execute->terminate();
        // terminate() reaches just the process that m_execute started; killall also ends chromium
        // processes outside it.
        if (isLinuxBrowserBoard(GlobalSettings::getSystemBoard())) {
            qDebug().noquote() << "sudo killall chromium";
            if (!m_killBrowser)
                m_killBrowser = new ProgramLauncher(this);
            LaunchOptions options;
            options.timeoutMs = 10000;
            m_killBrowser->launch(QStringLiteral("sudo"), {QStringLiteral("killall"), QStringLiteral("chromium")},
                                  options);
        }
        m_indiceApps = 1;
        break;
    case 1:
        // The wait is started in a state of its own because state 2 runs at every tick and would
        // begin it again each time.
        m_waitApps->start(5000);
        m_indiceApps = 2;
        break;
    case 2:
        if (m_waitApps->status() != 1)
            break;
        qDebug().noquote() << "Lancement de la page à exécuter:" << m_urlApps;
        startExecute(m_appsProgram, m_appsArguments);
        memExecute = m_urlApps;
        // Without the debugging option there is nothing to poll: 100 falls to the default branch,
        // which stops the timer at the next tick.
        m_indiceApps = m_urlApps.contains(kDebugPortOption) ? 3 : 100;
        break;
    case 3:
        m_waitApps->start(5000);
        m_indiceApps = 4;
        break;
    case 4:
        if (m_waitApps->status() != 1)
            break;
        // Set before the call: if the answer came at once, setting it afterwards would overwrite
        // the handler's false and block every later tick.
        m_appsBusy = true;
        devTools()->connectToEndpoint();
        break;
    case 5:
        // Leaves one idle tick between an answer and the next poll.
        m_indiceApps = 6;
        break;
    case 6:
        fetchActiveUrl();
        break;
    default:
        // Back to 0, so that the next start of the timer goes through closing, waiting and
        // launching again.
        m_indiceApps = 0;
        timerApps->stop();
        break;
    }
}

void Kelvo::onConnectFinished(bool connected)
{
    m_appsBusy = false;
    if (connected) {
        m_indiceApps = 5;
        return;
    }
    qDebug().noquote() << "Erreur: Impossible de se connecter au débogueur à distance.";
    // Goes to state 2, not 4: a browser that has ended is started again, one that still runs makes
    // startExecute refuse with a log line, and either way a new wait comes before the next
    // attempt.
    m_indiceApps = 2;
}

void Kelvo::fetchActiveUrl()
{
    // devTools() also creates the poller if needed, which the direct use of m_devToolsSocket below
    // relies on.
    if (!devTools()->isConnected()) {
        m_indiceApps = 4; // connect again
        return;
    }
    m_appsBusy = true;
    m_devToolsSocket->poll();
}

// The outcome arrives as an int because the header only forward-declares DevToolsPoller and cannot
// name its enum. NoPage goes to state 5 and polls again; the other failures go to state 4 and
// connect anew.
void Kelvo::onPollFinished(int outcome, const QString &url)
{
    m_appsBusy = false;
    switch (outcome) {
    case DevToolsPoller::Url:
        break;
    case DevToolsPoller::NoPage:
        qDebug().noquote() << "Aucune page trouvée dans la réponse JSON.";
        m_indiceApps = 5;
        return;
    case DevToolsPoller::NoData:
        qDebug().noquote() << "Erreur: Aucun contenu prêt à être lu.";
        m_indiceApps = 4;
        return;
    case DevToolsPoller::NoHeaderEnd:
        qDebug().noquote() << "Erreur: Impossible de trouver la partie JSON de la réponse.";
        m_indiceApps = 4;
        return;
    case DevToolsPoller::TooLarge:
        qDebug().noquote() << "Erreur: réponse du débogueur trop longue, connexion fermée.";
        m_indiceApps = 4;
        return;
    default:
        qDebug().noquote() << "Erreur: réponse du débogueur incomplète, connexion fermée.";
        m_indiceApps = 4;
        return;
    }

    // The same address comes back at every poll while a page stays open. Without this test a page
    // with "ticket=" in its address would print again several times a second.
    if (url == m_lastActiveUrl) {
        m_indiceApps = 5;
        return;
    }
    qDebug().noquote() << "Active chromium URL:" << url.left(2000);
    m_lastActiveUrl = url;
    if (url.contains(QLatin1String("exitTablette"))) {
        m_execute->terminate();
        timerApps->stop();
        // State 0 plus the step: a later start begins from state 0 again.
        m_indiceApps = 1;
        // Emitted once the machine is at rest: a receiver may start the watch or the browser again
        // at once, and changes made after the signal would undo that.
        emit signalExitTablette();
        return;
    }
    printMarkers(url);
    m_indiceApps = 5;
}

void Kelvo::printMarkers(const QString &url)
{
    static const QString ticket = QStringLiteral("ticket=");
    static const QString image = QStringLiteral("image=");
    qsizetype at = url.indexOf(ticket);
    if (at >= 0) {
        // Everything after "ticket=" is handed over, not cut at "&". In "ticket=A&image=B" the
        // parser gets "A&image=B", and the image is not looked at even when no ticket comes out.
        const QStringList parts = jsonTicket(url.mid(at + ticket.size()));
        // The three parts are number, waiting and name, in that order; any other count prints
        // nothing.
        if (parts.size() == 3)
            printTicket(parts.at(0), parts.at(1), parts.at(2));
        return;
    }
    at = url.indexOf(image);
    if (at >= 0) {
        const QString value = url.mid(at + image.size());
        // The value runs to the end of the address and can be long, so the log shows only its
        // first 200 characters.
        qDebug().noquote() << "image=" << value.left(200);
        printTicketImage(value);
    }
}

QStringList Kelvo::jsonTicket(const QString &text)
{
    // A static call, so an address without a valid ticket does not create the printer.
    return TicketPrinter::jsonTicket(text);
}

void Kelvo::printTicket(const QString &number, const QString &waiting, const QString &name)
{
    ticketPrinter()->printTicket(number, waiting, name);
}

void Kelvo::printTicketImage(const QString &text)
{
    ticketPrinter()->printTicketImage(text);
}

void Kelvo::readResultCommandExecute()
{
    // Reads all that is waiting, even though the log shows only the text before the first zero
    // byte and at most 4000 characters of it.
    const QByteArray output = m_execute->readAllStandardOutput();
    const qsizetype zero = output.indexOf('\0');
    qDebug().noquote() << "Execute=" << QString::fromLatin1(zero < 0 ? output : output.left(zero)).left(4000);
}

void Kelvo::finishedExecute(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitCode)
    Q_UNUSED(exitStatus)
    qDebug().noquote() << "Execute->Finished";
    // Where a browser is managed here, its end can be intended: state 0 and slotStartExecuteMouse
    // both terminate it, and a restart from this handler would undo that.
    if (browserPlatform()) {
        qDebug().noquote() << "Ne pas redémarrer l'Apps";
        return;
    }
    qDebug().noquote() << "Redémarrer l'Apps";
    timerApps->start();
}

void Kelvo::slotUrlTactile(QString url)
{
    qDebug().noquote() << "Kelvo::slotUrlTactile=" << url.left(2000);
    // Unlike the polled address, this one is not compared with the last: the same address reported
    // twice prints twice.
    printMarkers(url);
}

void Kelvo::slotStopExecuteMouse()
{
    qDebug().noquote() << "slotStopExecuteMouse-->m_urlAppsOrigine=" << m_urlAppsOrigine;
    const QString board = GlobalSettings::getSystemBoard();
    QString program;
    QStringList options;
    // A web-app value marked "#RADIO#" leaves program empty, so no browser is opened for it.
    if (!m_urlAppsOrigine.contains(QLatin1String("#RADIO#"))) {
        if (board == QLatin1String("ubuntu-20.04") || board == QLatin1String("ubuntu")) {
            program = QStringLiteral("chromium");
            options = browserOptions(false);
        } else if (board == QLatin1String("raspberry4")) {
            program = QStringLiteral("chromium");
            options = browserOptions(true);
        } else if (board == QLatin1String("windows") && chromeInstalled()) {
            program = chromePath();
            options = browserOptions(false);
        }
    }
    if (program.isEmpty()) {
        // Does not stop the timer itself; slotMouse sees the flag in state 100 and stops there,
        // after the current reading.
        m_mouseWatchOn = false;
        return;
    }
    // Taken out of the member itself, before both forms of the command are built, so the address
    // given to the hardware server's page list loses the mark as well.
    m_urlAppsOrigine.remove(QStringLiteral("#SITEWEBAPP#"));
    // The address is one argument of its own: "&", quotes or "$()" in it
    // reach the browser as they are.
    const QString shownProgram = program == QLatin1String("chromium")
                                     ? program
                                     : QLatin1Char('"') + program + QLatin1Char('"');
    // The readable form, for the log and for the search in state 2; the process itself gets the
    // two members set below. It must be joined first, because the << that follows appends the
    // address to options and would make it appear twice here.
    m_urlApps = shownProgram + QLatin1Char(' ') + options.join(QLatin1Char(' ')) + QLatin1Char(' ') + m_urlAppsOrigine;
    m_appsProgram = program;
    m_appsArguments = options << m_urlAppsOrigine;
    qDebug().noquote() << "slotStopExecuteMouse-->m_urlApps=" << m_urlApps;
    restartApps();
}

void Kelvo::slotStartExecuteMouse()
{
    qDebug().noquote() << "Kelvo::slotStartExecuteMouse";
    if (browserPlatform()) {
        // The same reset as in restartApps, but with the timer stopped, so that the browser stays
        // closed while the watch runs.
        if (m_devToolsSocket)
            m_devToolsSocket->abort();
        m_appsBusy = false;
        m_indiceApps = 0;
        timerApps->stop();
        // Set before the timer runs: with the flag off, state 100 would end the watch after one
        // reading.
        m_mouseWatchOn = true;
        m_timerMouse->start();
        m_execute->terminate();
        return;
    }
    m_mouseWatchOn = true;
    m_timerMouse->start();
}

// ---- mouse watch -----------------------------------------------------------------

void Kelvo::slotMouse()
{
    // Windows alternates between states 0 and 1 and so reads the pointer once a second. Elsewhere
    // each reading is one run of xdotool: 1 starts it, 2 waits for its end, 100 decides whether
    // another follows.
    const bool windows = GlobalSettings::getSystemBoard() == QLatin1String("windows");
    switch (m_indiceMouse) {
    case 0:
        if (windows)
            readCursor();
        else if (m_executeMouse->state() != QProcess::NotRunning)
            m_executeMouse->terminate();
        m_indiceMouse = 1;
        break;
    case 1:
        if (windows) {
            m_indiceMouse = 0;
            break;
        }
        m_mouseOutput.clear();
        m_mouseWaitTicks = 0;
        // A tool that cannot start counts as a finished reading, so the
        // watch goes on and can still be stopped.
        m_indiceMouse = startExecuteMouse(QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")}) ? 2 : 100;
        break;
    case 2:
        // Ticks 1 to 10 pass and the eleventh kills the tool, about 5.5 seconds after its start.
        // The state stays 2 until the process has really ended.
        if (++m_mouseWaitTicks > kMouseReadingTicks) {
            qWarning().noquote() << "xdotool ne répond pas, arrêté";
            m_executeMouse->kill(); // its finished signal ends the reading
        }
        break;
    case 100:
        if (m_mouseWatchOn) {
            m_indiceMouse = 1;
        } else {
            m_indiceMouse = 0;
            m_timerMouse->stop();
        }
        break;
    default:
        m_indiceMouse = 0;
        m_timerMouse->stop();
        break;
    }
}

void Kelvo::readCursor()
{
    const QPoint position = cursorPosition();
    // The stored position starts at -1, -1, so the first reading normally counts as a movement.
    if (position.x() == m_cursorLastX && position.y() == m_cursorLastY)
        return;
    m_cursorLastX = position.x();
    m_cursorLastY = position.y();
    qDebug().noquote() << "SystemTray x:" + QString::number(m_cursorLastX) + " y:" + QString::number(m_cursorLastY);
    emit signalMousePosition(m_cursorLastX, m_cursorLastY);
    const int delayMs = trayDelayMs();
    if (delayMs == 0)
        return;
    // Each movement starts the delay afresh. With 30 seconds set, movements at 0 and 20 seconds
    // bring the restart at 50.
    m_timerShowMaximize->start(delayMs);
    // Once the count has reached 2, further movements only put off the restart and send no more
    // stops.
    if (m_playerStopCount < 2) {
        ++m_playerStopCount;
        qDebug().noquote() << "slotMouse->showMinimized()";
        emit signalPlayerStop();
    }
}

void Kelvo::readResultCommandExecuteMouse()
{
    const QByteArray chunk = m_executeMouse->readAllStandardOutput();
    // With 4000 bytes held, at most 96 more are taken. The chunk has been read from the process in
    // full either way, so the pipe does not fill up.
    m_mouseOutput += chunk.left(qMax<qsizetype>(0, kMouseOutputCap - m_mouseOutput.size()));
    // One reading is one line: a line cut between two chunks is read whole.
    const qsizetype end = m_mouseOutput.indexOf('\n');
    if (end < 0)
        return;
    QByteArray line = m_mouseOutput.left(end);
    m_mouseOutput.clear();
    const qsizetype zero = line.indexOf('\0');
    if (zero >= 0)
        line.truncate(zero);
    parseMouseReading(QString::fromLatin1(line));
}

void Kelvo::parseMouseReading(const QString &line)
{
    const QStringList fields = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const int x = fieldValue(fields, QLatin1String("x:"));
    const int y = fieldValue(fields, QLatin1String("y:"));
    const int window = fieldValue(fields, QLatin1String("window:"));
    // The first reading only sets the starting point: -1, -1 means there is none yet, and no
    // signal is sent.
    if (m_mouseLastX == -1 && m_mouseLastY == -1) {
        m_mouseLastX = x;
        m_mouseLastY = y;
        m_mouseMoveCount = 0;
        return;
    }
    if (x == m_mouseLastX && y == m_mouseLastY)
        return;
    qDebug().noquote() << "ExecuteMouse->x:" + QString::number(x) + " y:" + QString::number(y)
                              + " window:" + QString::number(window);
    emit signalMousePosition(x, y);
    m_mouseLastX = x;
    m_mouseLastY = y;
    // Every second change counts as a click. After a start at 10,10 the reading 12,10 makes the
    // count 1, and 15,10 makes it 2, which sends the click and begins again at 0. Unchanged
    // readings in between do not reset the count.
    if (++m_mouseMoveCount > 1) {
        m_mouseMoveCount = 0;
        emit signalMouseClick();
        qDebug().noquote() << " emit signalMouseClick()";
    }
}

void Kelvo::finishedExecuteMouse(int exitCode, QProcess::ExitStatus exitStatus)
{
    Q_UNUSED(exitCode)
    Q_UNUSED(exitStatus)
    // A last line without its line end still counts.
    if (!m_mouseOutput.isEmpty()) {
        // Copied and cleared before parsing, so the rest of this run cannot be joined to the next
        // reading.
        const QByteArray rest = m_mouseOutput;
        m_mouseOutput.clear();
        parseMouseReading(QString::fromLatin1(rest).trimmed());
    }
    // Every kind of end leads here, a normal exit as well as the kill() from state 2, so the exit
    // code is not needed.
    m_indiceMouse = 100;
}

// Reached when the pointer has rested for the whole delay that readCursor set; the player and the
// engine both receive the signal.
void Kelvo::slotShowMaximize()
{
    emit signalPlayerRestart();
}
