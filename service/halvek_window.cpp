/*
 * Builds the service window and sets up the objects the other procedures run on. The constructor
 * works in a fixed order: widgets first, then timers, command runners and the controller with
 * their connections, then the box's identity from its store and the global settings. The folder
 * names and the network manager follow, and the controller is told the result last. Most of these
 * objects are children of the window and go with it, while m_controller is held by a smart
 * pointer.
 */
#include "halvek.h"

#include "commandrunner.h"
#include "controller.h"
#include "datapath.h"
#include "globalsettings.h"
#include "seams.h"
#include "servicestyle.h"
#include "timerprocess.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QSysInfo>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

namespace {

// The board's model file is a short text.
constexpr qint64 kModelFileLimit = 4096;

// The timer is only set up here, not started; the parent deletes it.
QTimer *makeTimer(QObject *parent, int intervalMs, bool singleShot = false)
{
    auto *timer = new QTimer(parent);
    timer->setInterval(intervalMs);
    timer->setSingleShot(singleShot);
    return timer;
}

QToolButton *makeButton(QWidget *parent, const QString &text, const QString &icon)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(QIcon(icon));
    // Text under the icon on every button, the console toggle too: its check
    // mark is a text that comes and goes.
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    button->setEnabled(true);
    return button;
}

// The first user folder of "/home" that is not one of the box's data roots.
QString firstUser()
{
    // Names are sorted without regard to case, so the answer does not depend on the disk's order:
    // from KELVO1, pi and user it picks pi. The KELVO test itself does respect case. A missing or
    // empty folder gives an empty string.
    QDir home(Seams::systemPath(QStringLiteral("/home")));
    const QStringList names = home.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names) {
        if (!name.contains(QLatin1String("KELVO")))
            return name;
    }
    return QString();
}

} // namespace

Halvek::Halvek(QWidget *parent)
    : QWidget(parent)
{
    // Asked from the settings directly, because m_versionName is not filled until readIdentity
    // runs.
    setStyleSheet(serviceButtonStyle(GlobalSettings::getVersionName()));
    buildWidgets();
    createProcedures();
    // Has to come before logIdentity and m_boxFolder, which use the account and serial read here.
    readIdentity();
    logIdentity();

    m_uploadBase = GlobalSettings::getNomDeDomaine() + QStringLiteral("kelvo/");
    m_dirDownload = QStringLiteral("PRAVIX/DOWNLOAD/");
    m_dirBackup = QStringLiteral("PRAVIX/BACKUP/");
    m_dirData = dataPath(QString());
    m_separator = QStringLiteral("|");
    m_dirUpdate = QStringLiteral("PRAVIX/UPDATE/");
    m_dirUsb = Seams::systemPath(QStringLiteral("/mnt/TARVO/"));
    // Account 12 with serial A7 gives vx_12/A7.
    m_boxFolder = QStringLiteral("vx_") + m_account + QLatin1Char('/') + m_serial;
    // The TV requests go through this manager as well, so the stall limit set below covers them
    // too.
    m_network = new QNetworkAccessManager(this);
    // A delete request that stops answering is given up.
    m_network->setTransferTimeout(kTransferStallMs);

    // Sent last because it carries values set above, and after createProcedures because that
    // creates the controller and its connections.
    emit m_controller->signalInfo(m_uploadBase, m_dirDownload, m_marque, m_model, m_account, m_serial);
}

// Deleting what m_controller holds needs the full Controller type, which controller.h supplies in
// this place.
Halvek::~Halvek() = default;

// The window's grid holds one label, m_background, that fills it and acts as the container for the
// buttons and texts. Adding a widget to a grid makes it a child of the widget that owns the grid,
// so three buttons move from the background into m_buttonFrame and the two text labels move from
// the window into the background.
void Halvek::buildWidgets()
{
    m_background = new QLabel(this);
    m_background->setScaledContents(true);
    m_messageLabel = new QLabel(this);
    m_versionLabel = new QLabel(serviceVersionText(), this);

    m_dumaroButton = makeButton(m_background, tr("Dumaro"), QStringLiteral(":/images/Finish.png"));
    m_settingsButton = makeButton(m_background, tr("Réglages"), QStringLiteral(":/images/Settings.png"));
    m_quitButton = makeButton(m_background, tr("Quitter"), QStringLiteral(":/images/Quit2.png"));
    m_consoleButton = makeButton(m_background, QString(), QStringLiteral(":/images/Fusee.png"));
    // An explicit hide lasts when the window is shown, and a hidden button takes no room in the
    // grid.
    m_settingsButton->setVisible(GlobalSettings::getSystemBoard() == QLatin1String("android"));

    m_buttonFrame = new QFrame(m_background);
    m_buttonFrame->setFrameShape(QFrame::NoFrame);
    auto *frameGrid = new QGridLayout(m_buttonFrame);
    frameGrid->setContentsMargins(10, 10, 10, 10);
    frameGrid->setSpacing(20);
    frameGrid->addWidget(m_dumaroButton, 0, 0, Qt::AlignCenter);
    frameGrid->addWidget(m_settingsButton, 0, 1, Qt::AlignCenter);
    frameGrid->addWidget(m_quitButton, 0, 2, Qt::AlignCenter);

    auto *backgroundGrid = new QGridLayout(m_background);
    backgroundGrid->setContentsMargins(10, 10, 10, 10);
    backgroundGrid->setSpacing(20);
    backgroundGrid->addWidget(m_consoleButton, 0, 0, Qt::AlignTop | Qt::AlignLeft);
    // Spans all three columns, so the message is centred on the whole width and not on the first
    // column.
    backgroundGrid->addWidget(m_messageLabel, 1, 0, 1, 3, Qt::AlignCenter);
    backgroundGrid->addWidget(m_buttonFrame, 2, 1);
    backgroundGrid->addWidget(m_versionLabel, 2, 2, Qt::AlignBottom | Qt::AlignRight);
    // Spare height is shared 10 to 20 to 10, so the message row gets half of it.
    backgroundGrid->setRowStretch(0, 10);
    backgroundGrid->setRowStretch(1, 20);
    backgroundGrid->setRowStretch(2, 10);

    auto *windowGrid = new QGridLayout(this);
    windowGrid->setContentsMargins(0, 0, 0, 0);
    windowGrid->setSpacing(0);
    windowGrid->addWidget(m_background, 0, 0);

    // Outside the layouts: the console toggle places and fills it.
    m_console = new QTextEdit(this);
    m_console->setReadOnly(true);
    m_console->setStyleSheet(QStringLiteral(
        "QTextEdit {   background-color: rgba(0, 0, 0, 200);   color: #FFFFFF;   "
        "font-family: 'Courier New', monospace;   font-size: 10pt;   border: 2px solid #FFFFFF;   "
        "border-radius: 5px;}"));
    // Hidden until it is asked for; without this it would appear together with the window.
    m_console->hide();
}

void Halvek::createProcedures()
{
    // None of these timers runs yet. The connections further down are made before any of them can
    // tick.
    guideTimer = makeTimer(this, 1000);
    linkTimer = makeTimer(this, 1000);
    watchDogTimer = makeTimer(this, 10000);
    // Fires once per start, after ten minutes; the other timers here repeat.
    vpnTimer = makeTimer(this, 600000, true);
    teamViewerTimer = makeTimer(this, 1000);
    initTeamViewerTimer = makeTimer(this, 1000);
    restartTimer = makeTimer(this, 1000);
    majTimer = makeTimer(this, 1000);

    m_linkDelay = new TimerProcess(this);
    m_restartDelay = new TimerProcess(this);
    m_updateDelay = new TimerProcess(this);
    m_delayUpdateSyst = new TimerProcess(this);

    m_runner = new CommandRunner(this);
    // Kept apart from m_runner so that an urgent line does not wait behind ordinary ones.
    m_urgentRunner = new CommandRunner(this);
    // A kill or a reboot ends in moments; one that hangs must not hold the next.
    m_urgentRunner->setHoldLimitMs(kUrgentHoldMs);
    m_fileRunner = new CommandRunner(this);
    m_fileRunner->setHoldLimitMs(kCommandWaitMs);
    // Ended and released parts both go into m_endedCommands, so code that looks up a number there
    // sees the part as over in either case.
    connect(m_fileRunner, &CommandRunner::partEnded, this,
            [this](quint64 number) { m_endedCommands.insert(number); });
    connect(m_fileRunner, &CommandRunner::partReleased, this,
            [this](quint64 number) { m_endedCommands.insert(number); });
    // Must exist before wireTransfers, which connects to its signals.
    m_controller = std::make_unique<Controller>(kTransferStallMs, kTransferStartStallMs);
    wireLinkAndRestart();
    wireTransfers();
    connect(majTimer, &QTimer::timeout, this, &Halvek::GuideMAJDumaro);
    wireProcedures();
}

void Halvek::readIdentity()
{
    // Loads the box file first, because the getValue calls below read from what it brought in.
    m_boxStore.loadParamCrypt(QStringLiteral("DATA/BOX.tarvo"), {QStringLiteral("ALL")});
    m_marque = GlobalSettings::getMarque();
    m_versionName = GlobalSettings::getVersionName();
    m_model = GlobalSettings::getModel();
    m_account = m_boxStore.getValue(QStringLiteral("ACCOUNT"));
    m_serial = m_boxStore.getValue(QStringLiteral("NUMEROSERIE"));
    m_version = m_boxStore.getValue(QStringLiteral("VERSION"));
    m_user = firstUser();

    // A machine without a device tree lacks this file, and then nothing is logged about the board.
    // If it exists but cannot be opened, the log line still appears, with an empty board name.
    QFile model(Seams::systemPath(QStringLiteral("/proc/device-tree/model")));
    if (model.exists()) {
        QString board;
        if (model.open(QIODevice::ReadOnly | QIODevice::Text))
            board = QString::fromUtf8(model.read(kModelFileLimit));
        else
            qDebug().noquote() << QStringLiteral("qERROR: ") + model.fileName() + QStringLiteral(" read\n");
        qDebug().noquote() << "Board=" << board << "os=" << QSysInfo::productVersion();
    }
}

// Reads the members that readIdentity fills, so it is called after it. Each line is logged as an
// entry of its own.
void Halvek::logIdentity() const
{
    const QString rule = QStringLiteral("********************************************");
    const QStringList lines = {
        rule,
        QStringLiteral("              LOGICIEL=") + serviceVersionText(),
        QStringLiteral("                MARQUE=") + m_marque,
        QStringLiteral("          VERSION NAME=") + m_versionName,
        QStringLiteral("                   S/N=") + m_serial,
        QStringLiteral("                COMPTE=") + m_account,
        QStringLiteral("               VERSION=") + m_version,
        QStringLiteral("                  USER=") + m_user,
        QStringLiteral("NOM COMPTE ASSOCIATION=") + GlobalSettings::getNomCompteAssociation(),
        rule,
    };
    for (const QString &line : lines)
        qDebug().noquote() << line;
}
