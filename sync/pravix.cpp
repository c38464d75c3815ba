#include "pravix.h"

#include "globalsettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

namespace {

// Boards whose synchronisation page offers the configuration button.
bool boardHasConfigButton(const QString &board)
{
    return board == QLatin1String("raspbian") || board == QLatin1String("raspberry3")
        || board == QLatin1String("raspberry4") || board == QLatin1String("raspberry5")
        || board == QLatin1String("macos");
}

// Ratio of the primary screen; 1 without a GUI application or a screen.
qreal primaryPixelRatio()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 1.0;
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

} // namespace

Pravix::Pravix(QObject *parent)
    : QObject(parent)
    , m_startTime(QDateTime::currentDateTime())
{
    qDebug().noquote() << "Pravix - Version QObject/QML";

    m_version = GlobalSettings::getVersion();
    m_backgroundImage = QStringLiteral("qrc:/images/NewBackground.jpg");
    m_logoImage = QStringLiteral("qrc") + GlobalSettings::getLogo();
    m_configButtonVisible = boardHasConfigButton(GlobalSettings::getSystemBoard());

    m_timerGuideUpdate = new QTimer(this);
    m_timerGuideUpdate->setInterval(1000);
}

Pravix::~Pravix() = default;

template <typename T>
void Pravix::assign(T &member, const T &value, void (Pravix::*changed)())
{
    if (member == value)
        return;
    member = value;
    emit(this->*changed)();
}

void Pravix::setLoadingVisible(bool value) { assign(m_loadingVisible, value, &Pravix::loadingVisibleChanged); }
void Pravix::setLoadingProgress(int value) { assign(m_loadingProgress, value, &Pravix::loadingProgressChanged); }
void Pravix::setMessage1(const QString &value) { assign(m_message1, value, &Pravix::message1Changed); }
void Pravix::setMessage2(const QString &value) { assign(m_message2, value, &Pravix::message2Changed); }
void Pravix::setDebugMessage(const QString &value) { assign(m_debugMessage, value, &Pravix::debugMessageChanged); }
void Pravix::setConfigButtonVisible(bool value) { assign(m_configButtonVisible, value, &Pravix::configButtonVisibleChanged); }
void Pravix::setQuitButtonVisible(bool value) { assign(m_quitButtonVisible, value, &Pravix::quitButtonVisibleChanged); }
void Pravix::setDiagnosticVisible(bool value) { assign(m_diagnosticVisible, value, &Pravix::diagnosticVisibleChanged); }
void Pravix::setMessageVisible(bool value) { assign(m_messageVisible, value, &Pravix::messageVisibleChanged); }
void Pravix::setAccountButtonText(const QString &value) { assign(m_accountButtonText, value, &Pravix::accountButtonTextChanged); }
void Pravix::setResolutionButtonText(const QString &value) { assign(m_resolutionButtonText, value, &Pravix::resolutionButtonTextChanged); }
void Pravix::setPowerButtonText(const QString &value) { assign(m_powerButtonText, value, &Pravix::powerButtonTextChanged); }
void Pravix::setIpButtonText(const QString &value) { assign(m_ipButtonText, value, &Pravix::ipButtonTextChanged); }
void Pravix::setWebButtonText(const QString &value) { assign(m_webButtonText, value, &Pravix::webButtonTextChanged); }
void Pravix::setSpeedButtonText(const QString &value) { assign(m_speedButtonText, value, &Pravix::speedButtonTextChanged); }
void Pravix::setCameraButtonText(const QString &value) { assign(m_cameraButtonText, value, &Pravix::cameraButtonTextChanged); }
void Pravix::setCecButtonText(const QString &value) { assign(m_cecButtonText, value, &Pravix::cecButtonTextChanged); }
void Pravix::setShortCodeViewVisible(bool value) { assign(m_shortCodeViewVisible, value, &Pravix::shortCodeViewVisibleChanged); }
void Pravix::setLargeurPage(int value) { assign(m_largeurPage, value, &Pravix::largeurPageChanged); }
void Pravix::setHauteurPage(int value) { assign(m_hauteurPage, value, &Pravix::hauteurPageChanged); }
void Pravix::setAnimSpeedText(bool value) { assign(m_animSpeedText, value, &Pravix::animSpeedTextChanged); }
void Pravix::setEcranNoirVisible(bool value) { assign(m_ecranNoirVisible, value, &Pravix::ecranNoirVisibleChanged); }

void Pravix::setWindowFocus(bool value)
{
    m_windowFocus = value;
    emit windowFocusChanged();
}

void Pravix::slotResize(int w, int h, int rotation)
{
    // A size above 8000 is a display reporting no real mode yet.
    if (w > 8000)
        w = 1920;
    if (h > 8000)
        h = 1080;
    setLargeurPage(w);
    setHauteurPage(h);
    qDebug().noquote() << "Pravix largeurPage:" << w << "hauteurPage:" << h;

    const qreal ratio = primaryPixelRatio();
    assign(m_resolution,
           QString::number(w * ratio, 'g', 6) + QLatin1Char('x') + QString::number(h * ratio, 'g', 6),
           &Pravix::resolutionChanged);

    emit signalResize(w, h, rotation);
}

void Pravix::slotFastPass(int fast)
{
    if (fast != 2)
        return;
    qDebug().noquote() << "Démarrage rapide!!!!!!!!!!!!";
    m_fastPass = true;
    // The supervision machine starts this timer; a fast start only shortens it.
    m_timerGuideUpdate->setInterval(10);
}

void Pravix::slotMousePosition(int x, int y)
{
    // Reached at every pointer move: nothing is logged here, or the daily
    // debug file would take a line per move.
    Q_UNUSED(x)
    Q_UNUSED(y)
}

void Pravix::slotPlayerStop()
{
    m_timerGuideUpdate->setInterval(5000);
}

void Pravix::slotPlayerRestart()
{
    m_timerGuideUpdate->setInterval(1000);
}

void Pravix::slotDefaultBluetoothAddress(QString BluetoothAddress)
{
    m_defaultBluetoothAddress = BluetoothAddress;
}

void Pravix::slotBarCode(QString numero, QString name)
{
    Q_UNUSED(numero)
    Q_UNUSED(name)
    qDebug().noquote() << "Pravix::slotBarCode: not available in this build";
}

void Pravix::slotForceReboot()
{
    qDebug().noquote() << "Pravix::slotForceReboot: not available in this build";
}

void Pravix::slotCameraConnexionOK()
{
    m_cameraConnected = true;
}

void Pravix::slotForcePlayerToUpdate()
{
    m_contentCheckRequest = true;
    qDebug().noquote() << "Problème de fichier NULL: slotForcePlayerToUpdate!!!!!!";
}

void Pravix::slotQuitButton()
{
    qDebug().noquote() << "Application fermée";
    QCoreApplication::quit();
}

void Pravix::slotConfigurationButton()
{
    emit signalButton(3);
    settingsPageOpen = true;
}

void Pravix::slotUsineButton()
{
    emit signalButton(4);
    settingsPageOpen = true;
}

void Pravix::slotConfigurationAnnuler()
{
    settingsPageOpen = false;
}

void Pravix::slotUsineAnnuler()
{
    slotConfigurationAnnuler();
}
