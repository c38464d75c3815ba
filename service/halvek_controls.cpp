#include "halvek.h"

#include "globalsettings.h"
#include "numclavier.h"

#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTextEdit>
#include <QTime>
#include <QTimer>
#include <QToolButton>

// The window's controls: the "Dumaro" button that restarts the main
// program, the access keypad in front of "Quitter" and "Réglages", the Enter
// key, the console toggle and the layout that follows the window's size.

void Halvek::slotDumaro()
{
    qDebug().noquote() << "slotDumaro()";
    startRestart();
    startLink();
}

bool Halvek::accessPrompt(const char *what)
{
    qDebug().noquote() << what;
    // The link pauses while the keypad is up.
    m_linkStep = 0;
    linkTimer->stop();

    NumClavier keypad(0, m_screenWidth, m_screenHeight);
    keypad.setPrompt(tr("Mot De Passe:"), QString(), QString());
    keypad.setWindowFlags(keypad.windowFlags() | Qt::FramelessWindowHint);
    keypad.exec();
    const bool granted = keypad.text() == QLatin1String(kAccessCode);
    if (!granted) {
        // Whatever was typed, the main program is watched again.
        startLink();
    }
    return granted;
}

void Halvek::slotQuitButton()
{
    const bool granted = accessPrompt("slotQuitButton()");
    qDebug().noquote() << "num_clavier->text()=" << (granted ? "access code" : "other text");
    if (granted)
        emit quitRequested();
}

void Halvek::slotConfigurationButton()
{
    // A correct code opens nothing: the link resumes either way.
    if (accessPrompt("slotConfigurationButton()"))
        startLink();
}

void Halvek::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    qDebug().noquote() << "Touch enter!!!!!!!!!!!!!!!!!!!!";
    if (m_quitButton->hasFocus())
        slotQuitButton();
    else if (m_settingsButton->hasFocus())
        slotConfigurationButton();
    else if (m_dumaroButton->hasFocus())
        slotDumaro();
}

void Halvek::slotToggleDebugLog()
{
    m_consoleVisible = !m_consoleVisible;
    if (m_consoleVisible) {
        m_console->show();
        m_console->raise();
        m_consoleButton->setText(QStringLiteral("\u2705"));
    } else {
        m_console->hide();
        m_consoleButton->setText(QString());
    }
}

void Halvek::onDebugMessage(QString message)
{
    if (m_console) {
        m_console->append(QStringLiteral("[%1] %2")
                              .arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")), message));
        m_console->moveCursor(QTextCursor::End);
    }
    if (m_linkConnected)
        emit sendMessage('M', message);
}

void Halvek::showOnItsScreen()
{
    // The window covers its screen. Nothing else gives it a size: without a
    // window manager a widget shown as it is comes up a few pixels wide, and
    // the layout and the keypad are computed from that size.
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen)
        setGeometry(screen->availableGeometry());
    showNormal();
}

void Halvek::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateScreens();
}

void Halvek::updateScreens()
{
    m_screenHeight = height();
    m_screenWidth = width();
    qDebug().noquote() << "Largeur de l'écran!" << m_screenWidth;
    qDebug().noquote() << "Hauteur de l'écran!" << m_screenHeight;

    QSize logoBox;
    int s = 0;
    if (m_screenWidth >= m_screenHeight) {
        logoBox = QSize(m_screenWidth / 3, m_screenHeight / 3);
        s = m_screenHeight;
    } else {
        logoBox = QSize(m_screenWidth / 2, m_screenHeight / 2);
        s = m_screenWidth;
    }
    const QPixmap logo(GlobalSettings::getLogo());
    m_messageLabel->setPixmap(logo.isNull() ? QPixmap()
                                            : logo.scaled(logoBox, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    const QPixmap background(GlobalSettings::BACKGROUND);
    m_background->setPixmap(background.isNull() ? QPixmap()
                                                : background.scaled(m_screenWidth, m_screenHeight, Qt::IgnoreAspectRatio,
                                                                    Qt::SmoothTransformation));

    for (QToolButton *button : {m_dumaroButton, m_settingsButton, m_quitButton})
        button->setIconSize(QSize(s / 8, s / 8));
    m_consoleButton->setIconSize(QSize(s / 24, s / 24));

    QFont font(QStringLiteral("Arial"));
    font.setPointSize(qMax(1, int(s * 0.02)));
    font.setWeight(QFont::Normal);
    m_versionLabel->setFont(font);

    m_console->setGeometry(60, 0, int(m_screenWidth * 0.4), int(m_screenHeight * 0.7));
}
