#include "datapath.h"
#include "numclavier.h"
#include "procedurebox.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTextEdit>
#include <QToolButton>

using namespace Procedures;

namespace {

// Types `text` on the keypad that opens next, then "OK" (or lets it close
// by itself when `wait` is set).
void answerKeypad(const QString &text, bool wait)
{
    QTimer::singleShot(50, [text, wait] {
        auto *keypad = qobject_cast<NumClavier *>(QApplication::activeModalWidget());
        QVERIFY(keypad);
        for (const QChar c : text)
            keypad->digitKey(c.digitValue())->click();
        if (wait)
            keypad->closeTimer()->start(100);
        else
            keypad->okKey()->click();
    });
}

QToolButton *button(Halvek &halvek, const QString &text)
{
    for (QToolButton *b : halvek.findChildren<QToolButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// WATCHDOG of the heartbeat file, read from its text.
QString heartbeat()
{
    static const QRegularExpression key(QStringLiteral("^WATCHDOG=\"([^\"]*)\""), QRegularExpression::MultilineOption);
    return key.match(QString::fromUtf8(readFile(dataPath(QStringLiteral("TEMP/WATCHDOG_HALVEK.tarvo"))))).captured(1);
}

} // namespace

class TestHalvekControls : public QObject
{
    Q_OBJECT

private slots:
    void accessCode_data();
    void accessCode();
    void enterKey();
    void layout_data();
    void layout();
    void consoleToggle();
    void heartbeat();
    void heartbeatOffOnAndroid();
    void vpnStopsOnce();
};

void TestHalvekControls::accessCode_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("wait"); // the keypad closes by itself
    QTest::addColumn<bool>("quits");
    QTest::newRow("code on Quitter") << "Quitter" << "71628" << false << true;
    QTest::newRow("other text") << "Quitter" << "12345" << false << false;
    QTest::newRow("empty") << "Quitter" << "" << false << false;
    QTest::newRow("code and more") << "Quitter" << "716280" << false << false;
    QTest::newRow("closes by itself on the code") << "Quitter" << "71628" << true << true;
    QTest::newRow("closes by itself on a part") << "Quitter" << "716" << true << false;
    QTest::newRow("code on Réglages") << "Réglages" << "71628" << false << false;
}

// Only the code on "Quitter" ends the program; otherwise the link with the
// main program resumes when the keypad closes.
void TestHalvekControls::accessCode()
{
    QFETCH(QString, button);
    QFETCH(QString, typed);
    QFETCH(bool, wait);
    QFETCH(bool, quits);
    Box box;
    Halvek &halvek = box.halvek();
    QObject::disconnect(&halvek, &Halvek::quitRequested, nullptr, nullptr);
    QSignalSpy quit(&halvek, &Halvek::quitRequested);
    halvek.startLink();
    answerKeypad(typed, wait);
    if (button == QLatin1String("Quitter"))
        halvek.slotQuitButton();
    else
        halvek.slotConfigurationButton();
    QCOMPARE(quit.size(), quits ? 1 : 0);
    QCOMPARE(halvek.linkRunning(), !quits);
    QCOMPARE(halvek.linkStep(), 0);
    QCOMPARE(MessageLog::count(QStringLiteral("71628")), 0);
}

// Enter of the keypad acts on the focused button; Return does nothing.
void TestHalvekControls::enterKey()
{
    Box box;
    Halvek &halvek = box.halvek();
    halvek.resize(800, 600);
    halvek.show();
    QVERIFY(QTest::qWaitForWindowActive(&halvek));
    QToolButton *dumaro = button(halvek, QStringLiteral("Dumaro"));
    dumaro->setFocus();
    QVERIFY(dumaro->hasFocus());
    QTest::keyClick(&halvek, Qt::Key_Return);
    QVERIFY(!halvek.restartRunning());
    QVERIFY(dumaro->isEnabled());
    QTest::keyClick(&halvek, Qt::Key_Enter);
    QVERIFY(halvek.restartRunning());
    QVERIFY(!dumaro->isEnabled());
    QVERIFY(halvek.linkRunning());

    QObject::disconnect(&halvek, &Halvek::quitRequested, nullptr, nullptr);
    QSignalSpy quit(&halvek, &Halvek::quitRequested);
    button(halvek, QStringLiteral("Quitter"))->setFocus();
    answerKeypad(QStringLiteral("71628"), false);
    QTest::keyClick(&halvek, Qt::Key_Enter);
    QCOMPARE(quit.size(), 1);
}

void TestHalvekControls::layout_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<QSize>("logo");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("toggle");
    QTest::addColumn<int>("font");
    QTest::addColumn<QRect>("console");
    QTest::newRow("landscape") << QSize(1920, 1080) << QSize(360, 360) << 135 << 45 << 21 << QRect(60, 0, 768, 756);
    QTest::newRow("portrait") << QSize(1080, 1920) << QSize(540, 540) << 135 << 45 << 21 << QRect(60, 0, 432, 1344);
}

void TestHalvekControls::layout()
{
    QFETCH(QSize, window);
    QFETCH(QSize, logo);
    QFETCH(int, icon);
    QFETCH(int, toggle);
    QFETCH(int, font);
    QFETCH(QRect, console);
    Box box;
    QImage square(800, 800, QImage::Format_RGB32);
    square.fill(Qt::red);
    const QString logoFile = box.root.file(QStringLiteral("logo.png"));
    QVERIFY(square.save(logoFile));
    GlobalSettings::LOGO = logoFile;
    Halvek &halvek = box.halvek();
    halvek.resize(window);
    halvek.updateScreens();
    QCOMPARE(QSize(halvek.screenWidth(), halvek.screenHeight()), window);
    bool logoShown = false;
    for (QLabel *label : halvek.findChildren<QLabel *>())
        logoShown = logoShown || label->pixmap().size() == logo;
    QVERIFY(logoShown);
    QCOMPARE(button(halvek, QStringLiteral("Dumaro"))->iconSize(), QSize(icon, icon));
    QCOMPARE(button(halvek, QStringLiteral("Quitter"))->iconSize(), QSize(icon, icon));
    QCOMPARE(button(halvek, QString())->iconSize(), QSize(toggle, toggle));
    QCOMPARE(halvek.findChild<QTextEdit *>()->geometry(), console);
    bool fontSet = false;
    for (QLabel *label : halvek.findChildren<QLabel *>())
        fontSet = fontSet || (label->text().startsWith(QLatin1Char('V')) && label->font().pointSize() == font);
    QVERIFY(fontSet);

    // KELVO_SCREENSHOT_DIR: the window and its keypad as an X server shows
    // them, to be looked at.
    const QString shots = qEnvironmentVariable("KELVO_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        halvek.show();
        QVERIFY(QTest::qWaitForWindowExposed(&halvek));
        QTimer::singleShot(300, [&] {
            QApplication::primaryScreen()->grabWindow(0).save(
                QStringLiteral("%1/halvek-%2x%3.png").arg(shots).arg(window.width()).arg(window.height()));
            if (auto *keypad = qobject_cast<NumClavier *>(QApplication::activeModalWidget()))
                keypad->close();
        });
        QObject::disconnect(&halvek, &Halvek::quitRequested, nullptr, nullptr);
        halvek.slotQuitButton();
    }

    NumClavier keypad(0, window.width(), window.height());
    QCOMPARE(keypad.minimumSize(), QSize(window.width() - 2 * (window.width() / 8),
                                         window.height() - 2 * (window.height() / 8)));
}

void TestHalvekControls::consoleToggle()
{
    Box box;
    Halvek &halvek = box.halvek();
    halvek.show();
    auto *console = halvek.findChild<QTextEdit *>();
    QToolButton *toggle = button(halvek, QString());
    toggle->click();
    QVERIFY(halvek.consoleVisible());
    QVERIFY(console->isVisible());
    QCOMPARE(toggle->text(), QStringLiteral("\u2705"));
    halvek.onDebugMessage(QStringLiteral("hello"));
    QVERIFY(console->toPlainText().endsWith(QStringLiteral("] hello")));
    toggle->click();
    QVERIFY(!halvek.consoleVisible());
    QVERIFY(!console->isVisible());
    QCOMPARE(toggle->text(), QString());
}

// The counter is written every 10 s from start-up: once per tick of its
// timer, 1 at the first, 2 at the second. The timer runs here on a short
// period so the ticks come at once; the file is judged against the ticks.
void TestHalvekControls::heartbeat()
{
    Box box;
    Halvek &halvek = box.halvek();
    QTimer *timer = halvek.heartbeatTimer();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 10000);
    QVERIFY(!timer->isSingleShot());
    QCOMPARE(::heartbeat(), QString());
    // Connected after the program's own slot: each tick is recorded once its
    // write is done; the second stops the timer.
    QStringList seen;
    connect(timer, &QTimer::timeout, this, [&] {
        seen << ::heartbeat();
        if (seen.size() == 2)
            timer->stop();
    });
    timer->start(100);
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, 10000);
    QCOMPARE(seen, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    QCOMPARE(::heartbeat(), QStringLiteral("2"));
    QCOMPARE(halvek.heartbeatCount(), 2);
}

void TestHalvekControls::heartbeatOffOnAndroid()
{
    Box box(QStringLiteral("android"), QStringLiteral("android"));
    Halvek &halvek = box.halvek();
    QVERIFY(!halvek.heartbeatTimer()->isActive());
    QVERIFY(!QFileInfo::exists(dataPath(QStringLiteral("TEMP/WATCHDOG_HALVEK.tarvo"))));
}

// A second VPN start restarts the one timer: the VPN stops once, its full
// time after the last start.
void TestHalvekControls::vpnStopsOnce()
{
    Box box;
    box.standIns.allowSudo({QStringLiteral("killall")});
    box.standIns.provide({QStringLiteral("killall")});
    StandIns::installAt(box.root.file(QStringLiteral("DATA/OpenVpnOrvel")));
    Halvek &halvek = box.halvek();
    halvek.vpnStopTimer()->setInterval(600);
    halvek.dispatchMailboxCommand(QStringLiteral("STARTVPN"));
    // Real time on the stop timer before it is restarted.
    QTest::qWait(400);
    const double second = QDateTime::currentMSecsSinceEpoch();
    halvek.dispatchMailboxCommand(QStringLiteral("STARTVPN"));
    QVERIFY(waitFor([&] { return !box.standIns.calls(QStringLiteral("killall")).isEmpty(); }, 5000));
    // No second stop: the timer is stopped (checked below), and one more of
    // its periods passes without one.
    QTest::qWait(700);
    QCOMPARE(box.standIns.calls(QStringLiteral("killall")), (QList<QStringList>{{"killall", "openvpn"}}));
    QVERIFY(box.standIns.callTimes(QStringLiteral("killall")).first() >= second + 550);
    QVERIFY(!halvek.vpnStopTimer()->isActive());
}

QTEST_MAIN(TestHalvekControls)
#include "tst_halvekcontrols.moc"
