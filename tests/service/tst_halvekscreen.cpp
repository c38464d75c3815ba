// The service window on a real X server without a window manager, as on a
// box: a successful backup shows it over its whole screen, and presses that
// go through the X server (xdotool) reach its buttons and its keypad.

#include "numclavier.h"
#include "procedurebox.h"
#include "xvfbserver.h"

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>

using namespace Procedures;

namespace {

const QSize kScreen(1280, 720);

// A left click at the centre of `widget`, through the X server.
bool click(const QWidget *widget)
{
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    return run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                           QStringLiteral("click"), QStringLiteral("1")})
               .exitCode
           == 0;
}

// The pointer to the screen's far corner, over no button.
bool pointerAway()
{
    return run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(kScreen.width() - 1),
                                           QString::number(kScreen.height() - 1)})
               .exitCode
           == 0;
}

// What the X server shows in `area` (screen coordinates).
QImage onScreen(const QRect &area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// `area` once it stays the same for a moment (hover and focus drawn).
QImage settled(const QRect &area)
{
    QImage last = onScreen(area);
    for (int i = 0; i < 50; ++i) {
        QTest::qWait(200);
        const QImage now = onScreen(area);
        if (now == last)
            return now;
        last = now;
    }
    return last;
}

// The share of pixels of two images of one size whose colours differ by
// more than a few steps in a channel.
double differing(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 1.0;
    qint64 count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *la = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (qAbs(qRed(la[x]) - qRed(lb[x])) > 8 || qAbs(qGreen(la[x]) - qGreen(lb[x])) > 8
                || qAbs(qBlue(la[x]) - qBlue(lb[x])) > 8)
                ++count;
        }
    }
    return double(count) / (qint64(a.width()) * a.height());
}

// The window's geometry as the X server has it ("WIDTH", "HEIGHT", "X", "Y").
QMap<QString, int> serverGeometry(const QWidget &window)
{
    const ProcessResult result = run(QStringLiteral("xdotool"),
                                     {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                      QString::number(window.winId())});
    QMap<QString, int> values;
    for (const QByteArray &line : result.out.split('\n')) {
        const qsizetype at = line.indexOf('=');
        if (at > 0)
            values.insert(QString::fromLatin1(line.left(at)), line.mid(at + 1).toInt());
    }
    return values;
}

QToolButton *toolButton(const Halvek &window, const QString &text)
{
    for (QToolButton *button : window.findChildren<QToolButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

class TestHalvekScreen : public QObject
{
    Q_OBJECT

private slots:
    void backupShowsAUsableWindow();
};

void TestHalvekScreen::backupShowsAUsableWindow()
{
    Box box;
    QVERIFY(writeFile(box.root.file(QStringLiteral("PRAVIX/BACKUP/DATA/restored.txt")), "restored"));
    Halvek &window = box.halvek();
    // The access code must not end the test program: the request is counted.
    QObject::disconnect(&window, &Halvek::quitRequested, qApp, nullptr);
    QSignalSpy quit(&window, &Halvek::quitRequested);
    QToolButton *console = toolButton(window, QString());
    QToolButton *dumaro = toolButton(window, QStringLiteral("Dumaro"));
    QToolButton *leave = toolButton(window, QStringLiteral("Quitter"));
    QVERIFY(console && dumaro && leave);

    window.setGuideState(70);
    QCOMPARE(box.stepUntil([](int state) { return state == 100; }).last(), 100);
    QVERIFY(window.isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The X server has it over the whole screen, and the layout follows.
    QTRY_COMPARE_WITH_TIMEOUT(QSize(serverGeometry(window).value("WIDTH"), serverGeometry(window).value("HEIGHT")),
                              kScreen, 5000);
    QCOMPARE(QPoint(serverGeometry(window).value("X"), serverGeometry(window).value("Y")), QPoint(0, 0));
    QCOMPARE(QSize(window.screenWidth(), window.screenHeight()), kScreen);
    QVERIFY(!box.log.all().filter(QStringLiteral("Largeur de l'écran! 1280")).isEmpty());

    // The screen shows the window as it draws itself.
    QTRY_VERIFY_WITH_TIMEOUT(differing(onScreen(QRect(QPoint(), kScreen)),
                                       window.grab().toImage().convertToFormat(QImage::Format_RGB32))
                                 < 0.01,
                             5000);

    // The console toggle shows its check mark while the console is open:
    // the toggle looks different open and closed, the pointer away and the
    // focus on it both times.
    const QRect toggle(console->mapToGlobal(QPoint()), console->size());
    // The console opens at x 60: what lies left of it belongs to the toggle.
    const QRect mark = toggle.intersected(QRect(0, 0, 60, kScreen.height()));
    QVERIFY(click(console));
    QTRY_VERIFY_WITH_TIMEOUT(window.consoleVisible(), 5000);
    QCOMPARE(console->text(), QStringLiteral("\u2705"));
    QVERIFY(pointerAway());
    const QImage open = settled(mark);
    QVERIFY(click(console));
    QTRY_VERIFY_WITH_TIMEOUT(!window.consoleVisible(), 5000);
    QVERIFY(pointerAway());
    const QImage closed = settled(mark);
    std::fprintf(stderr, "toggle %dx%d: %.1f %% of its pixels change with the console\n", mark.width(), mark.height(),
                 100 * differing(open, closed));
    // The mark (a box where no font has it) is a small glyph: a few dozen pixels.
    QVERIFY(differing(open, closed) * open.width() * open.height() >= 10);

    // "Dumaro" restarts the main program.
    QVERIFY(click(dumaro));
    QTRY_VERIFY_WITH_TIMEOUT(window.restartRunning(), 5000);
    QVERIFY(!box.log.all().filter(QStringLiteral("slotDumaro()")).isEmpty());

    // "Quitter" opens the keypad, sized from the window; the access code
    // typed on its keys is taken.
    QSize keypadSize;
    QTimer typist;
    typist.setInterval(100);
    connect(&typist, &QTimer::timeout, this, [&] {
        auto *keypad = qobject_cast<NumClavier *>(QApplication::activeModalWidget());
        if (!keypad || !keypad->isVisible())
            return;
        typist.stop();
        // Its own layout pass first, so its keys are where they are drawn.
        QTest::qWait(300);
        keypadSize = keypad->minimumSize();
        for (const char digit : QByteArray(Halvek::kAccessCode))
            QVERIFY(click(keypad->digitKey(digit - '0')));
        QVERIFY(click(keypad->okKey()));
    });
    typist.start();
    QVERIFY(click(leave));
    QTRY_COMPARE_WITH_TIMEOUT(quit.count(), 1, 20000);
    QCOMPARE(keypadSize, QSize(kScreen.width() - 2 * (kScreen.width() / 8),
                               kScreen.height() - 2 * (kScreen.height() / 8)));
}

int main(int argc, char **argv)
{
    // A real X server of the test's own, with no window manager on it.
    XvfbServer xvfb(XvfbServer::Options{kScreen, 24, true});
    QString failure;
    if (!xvfb.start(&failure)) {
        qWarning("Xvfb did not start: %s", qPrintable(failure));
        return 1;
    }
    xvfb.exportDisplay();
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestHalvekScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_halvekscreen.moc"
