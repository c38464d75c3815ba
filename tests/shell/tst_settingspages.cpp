// The network and factory pages in a real window on the test's own X
// server, built by the real Kelvo from the program's resources, driven by
// taps and by keys through the X server (the on-screen keyboards walked with
// the arrow keys, as a remote control does); screenshots of each state go to
// the build folder for review.

#include "globalsettings.h"
#include "kelvo.h"
#include "kelvoenv.h"
#include "kvfile.h"
#include "networkbackend.h"
#include "paramstore.h"
#include "standins.h"
#include "testsupport.h"
#include "usinebackend.h"
#include "xvfbserver.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

XvfbServer *display = nullptr;

// The first item named `name` in the visual tree below `root`, visible ones
// first (popups live in the window's overlay, beside the pages).
QQuickItem *findItem(QQuickItem *root, const QString &name, bool visibleOnly)
{
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == name && (!visibleOnly || child->isVisible()))
            return child;
        if (QQuickItem *found = findItem(child, name, visibleOnly))
            return found;
    }
    return nullptr;
}

QQuickItem *find(QQuickWindow *window, const QString &name)
{
    QQuickItem *root = window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                           : window->contentItem();
    if (QQuickItem *item = findItem(root, name, true))
        return item;
    return findItem(root, name, false);
}

QQuickItem *findAnywhere(QQuickWindow *window, const QString &name)
{
    QQuickItem *root = window->contentItem()->parentItem() ? window->contentItem()->parentItem()
                                                           : window->contentItem();
    return findItem(root, name, true);
}

// Any visible item showing exactly `text`.
QQuickItem *findText(QQuickItem *root, const QString &text)
{
    for (QQuickItem *child : root->childItems()) {
        if (child->isVisible() && child->property("text").toString() == text)
            return child;
        if (QQuickItem *found = findText(child, text))
            return found;
    }
    return nullptr;
}

void click(QQuickWindow *window, QQuickItem *item)
{
    QVERIFY2(item, "nothing to click");
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

// Presses keys through the X server, to the window that has the X focus.
bool keys(const QStringList &names)
{
    return TestSupport::run(QStringLiteral("xdotool"),
                            QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("15")} + names)
               .exitCode
           == 0;
}

// The arrow keys and Returns that type `text` on the open on-screen
// keyboard `dialog` and validate it, as a remote control does: the caption
// of each key is found in the layouts the dialog draws.
QStringList keyboardKeys(QObject *dialog, const QString &text)
{
    const bool numeric = dialog->property("keyboardMode").toInt() == 1;
    const bool qwerty = dialog->property("useQwertyLayout").toBool();
    const int cols = numeric ? 3 : 10;
    const int count = numeric ? 12 : 40;
    const QString numericKeys = QStringLiteral("123456789.0");
    const QStringList letters = qwerty ? QStringList{"1234567890", "qwertyuiop", "asdfghjklm", "zxcvbn.@_"}
                                       : QStringList{"1234567890", "azertyuiop", "qsdfghjklm", "wxcvbn.@_"};
    const QString symbols = QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
    QStringList out;
    int at = 0; // the selection when the keyboard opens
    bool symbolMode = false;
    bool shift = false;
    auto moveTo = [&](int target) {
        const int dr = target / cols - at / cols;
        const int dc = target % cols - at % cols;
        for (int i = 0; i < qAbs(dr); ++i)
            out << QLatin1String(dr > 0 ? "Down" : "Up");
        for (int i = 0; i < qAbs(dc); ++i)
            out << QLatin1String(dc > 0 ? "Right" : "Left");
        at = target;
    };
    // Down from any key reaches the control row; Up from it the last row.
    auto toControls = [&] {
        const int lastRow = (count - 1) / cols;
        for (int r = at / cols; r <= lastRow; ++r)
            out << QStringLiteral("Down");
    };
    auto toggle = [&](bool symbolsButton) {
        toControls();
        // The lower control is the symbols button in symbol mode, else shift.
        if (symbolsButton && !symbolMode)
            out << QStringLiteral("Left");
        if (!symbolsButton && symbolMode)
            return; // shift is hidden in symbol mode: never asked there
        out << QStringLiteral("Return") << QStringLiteral("Up");
        at = ((count - 1) / cols) * cols;
        if (symbolsButton)
            symbolMode = !symbolMode;
        else
            shift = !shift;
    };
    for (const QChar c : text) {
        int index = -1;
        bool wantSymbols = false;
        bool wantShift = false;
        if (numeric) {
            index = numericKeys.indexOf(c);
        } else {
            for (int r = 0; r < 4 && index < 0; ++r) {
                const int col = letters.at(r).indexOf(c.toLower());
                if (col >= 0) {
                    index = r * 10 + col;
                    wantShift = c.isUpper();
                }
            }
            if (index < 0 && symbols.indexOf(c) >= 0) {
                index = int(symbols.indexOf(c));
                wantSymbols = true;
            }
        }
        if (index < 0)
            return {}; // not on this keyboard
        if (wantSymbols != symbolMode)
            toggle(true);
        if (!wantSymbols && wantShift != shift)
            toggle(false);
        moveTo(index);
        out << QStringLiteral("Return");
    }
    toControls();
    const int lower = numeric ? 1000 : (symbolMode ? 998 : 999);
    for (int i = lower; i < 1001; ++i)
        out << QStringLiteral("Right");
    out << QStringLiteral("Return");
    return out;
}

void shot(QQuickWindow *window, const QString &name)
{
    const QString folder = TestSupport::binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    window->grabWindow().save(folder + QStringLiteral("/pages-") + name + QStringLiteral(".png"));
}

} // namespace

class TestSettingsPages : public QObject
{
    Q_OBJECT

    std::unique_ptr<KelvoEnv> env;
    QTemporaryDir sysroot;
    std::unique_ptr<StandIns> standins;
    std::unique_ptr<Kelvo> kelvo;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow *window = nullptr;

    // The keyboard `name` while it is open, else null.
    QObject *keyboard(const char *name)
    {
        for (QObject *o : window->findChildren<QObject *>(QLatin1String(name)))
            if (o->property("opened").toBool())
                return o;
        return nullptr;
    }

    // Nothing on the pages still moves, so taps and keys land where a
    // person's would: the factory panel has grown in, every popup has ended
    // its opening or closing, no keyboard has its resize pending (they take
    // their size half a second after their page has), and the keys have gone
    // back to their page once what held them closed.
    bool settled()
    {
        if (QQuickItem *panel = find(window, QStringLiteral("usinePanel")); panel && panel->isVisible()
            && (panel->scale() != 1.0 || panel->opacity() != 1.0))
            return false;
        for (QObject *o : window->findChildren<QObject *>()) {
            if (o->inherits("QQuickPopup") && o->property("visible").toBool() != o->property("opened").toBool())
                return false;
            if (o->property("targetWidth").isValid() && o->property("scaleFactor").isValid()) {
                // Its resize timer sits in the popup's content.
                for (QObject *timer : o->findChildren<QObject *>())
                    if (qstrcmp(timer->metaObject()->className(), "QQmlTimer") == 0 && timer->property("running").toBool())
                        return false;
            }
        }
        QQuickItem *holder = window->activeFocusItem();
        QVariant home;
        QMetaObject::invokeMethod(window, "keyHome", Q_RETURN_ARG(QVariant, home));
        const bool nobody = !holder || holder == window->contentItem() || holder->inherits("QQuickLoader")
                            || holder->objectName() == QLatin1String("keyReceiver");
        return !nobody || holder == home.value<QQuickItem *>();
    }
    // Settled on both sides of a frame drawn anew: the layouts are polished
    // (the keys where they are drawn) and nothing started meanwhile.
    void waitSettled()
    {
        for (int round = 0; round < 20; ++round) {
            QVERIFY2(TestSupport::waitFor([&] { return settled(); }, 10000), "the pages never settled");
            QSignalSpy frames(window, &QQuickWindow::frameSwapped);
            window->requestUpdate();
            QVERIFY2(frames.wait(10000), "no frame drawn");
            if (settled())
                return;
        }
        QFAIL("the pages kept moving");
    }

    // Types `text` on the open keyboard `name` with the arrow keys and
    // Return, as a remote control does, and validates it.
    void typeAndValidate(const char *name, const QString &text)
    {
        QObject *dialog = nullptr;
        QVERIFY(TestSupport::waitFor([&] { return (dialog = keyboard(name)) != nullptr; }));
        const QString start = dialog->property("inputText").toString();
        QStringList presses;
        // What the field holds already is erased first with its ← key.
        if (!start.isEmpty()) {
            const bool numeric = dialog->property("keyboardMode").toInt() == 1;
            const int erase = numeric ? 11 : 39;
            const int cols = numeric ? 3 : 10;
            for (int i = 0; i < erase / cols; ++i)
                presses << QStringLiteral("Down");
            for (int i = 0; i < erase % cols; ++i)
                presses << QStringLiteral("Right");
            for (int i = 0; i < start.size(); ++i)
                presses << QStringLiteral("Return");
            for (int i = 0; i < erase / cols; ++i)
                presses << QStringLiteral("Up");
            for (int i = 0; i < erase % cols; ++i)
                presses << QStringLiteral("Left");
        }
        const QStringList typing = keyboardKeys(dialog, text);
        QVERIFY2(!typing.isEmpty(), qPrintable(text + QStringLiteral(" cannot be typed")));
        QVERIFY(keys(presses + typing));
        QVERIFY2(TestSupport::waitFor([&] { return !dialog->property("opened").toBool(); }, 10000),
                 qPrintable(QStringLiteral("the keyboard stayed open with '%1'")
                                .arg(dialog->property("inputText").toString())));
    }

private slots:
    void initTestCase()
    {
        env = std::make_unique<KelvoEnv>(QStringLiteral("ubuntu"));
        env->seams.set("KELVO_SYSROOT", sysroot.path());
        QDir().mkpath(sysroot.path() + QStringLiteral("/etc/wpa_supplicant"));
        standins = std::make_unique<StandIns>();
        standins->provide({QStringLiteral("nmcli"), QStringLiteral("xrandr"), QStringLiteral("rpcc")});
        QVERIFY(writeParamsCrypt({QStringLiteral("ACCOUNT"), QStringLiteral("NUMEROSERIE")},
                                 {QStringLiteral("acme"), QStringLiteral("1234")}, QStringLiteral("DATA/BOX.tarvo")));
        QVERIFY(writeParamsCrypt({QStringLiteral("NOMDEDOMAINE"), QStringLiteral("WEBSOCKET"), QStringLiteral("LANGUAGE")},
                                 {QStringLiteral("http://srv.test/"), QStringLiteral("wss://ws.test/"),
                                  QStringLiteral("FRA")},
                                 QStringLiteral("MAKER.tarvo")));
        kelvo = std::make_unique<Kelvo>();
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->load(QUrl(QStringLiteral("qrc:/qml6/Main.qml")));
        QCOMPARE(engine->rootObjects().size(), 1);
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
        QVERIFY(window);
        window->setProperty("kelvo", QVariant::fromValue<QObject *>(kelvo.get()));
        window->setGeometry(0, 0, 1280, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The keys of the X server go to this window.
        QString failure;
        QVERIFY2(!display->focusWindow(QStringLiteral("^Kelvo$"), 30000, &failure).isEmpty(), qPrintable(failure));
        QVERIFY(QTest::qWaitForWindowActive(window));
    }

    void cleanupTestCase()
    {
        engine.reset();
        kelvo.reset();
        standins.reset();
        env.reset();
    }

    void networkPage()
    {
        kelvo->slotButtons(3);
        QVERIFY(TestSupport::waitFor([&] { return find(window, QStringLiteral("ipAutoCheck")) != nullptr; }));
        auto *backend = qobject_cast<NetworkBackend *>(kelvo->networkInstance());
        waitSettled();
        shot(window, QStringLiteral("network-open"));

        // The control-panel button shows its icon: light strokes that stand
        // out from the button under them.
        {
            QQuickItem *button = find(window, QStringLiteral("panelButton"));
            QVERIFY(button && button->isVisible());
            const QImage picture = window->grabWindow().copy(
                button->mapRectToScene(QRectF(0, 0, button->width(), button->height())).toAlignedRect());
            const int under = QColor(picture.pixel(2, picture.height() / 2)).lightness();
            int strokes = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    strokes += QColor(picture.pixel(x, y)).lightness() - under > 100;
            QVERIFY2(strokes > 50, qPrintable(QStringLiteral("%1 icon pixels over lightness %2").arg(strokes).arg(under)));
        }

        // "IP Automatique" toggles the address rows.
        QQuickItem *ip = find(window, QStringLiteral("ipButton"));
        QVERIFY(ip && !ip->isVisible());
        click(window, find(window, QStringLiteral("ipAutoCheck")));
        QVERIFY(!backend->ipAuto());
        QVERIFY(TestSupport::waitFor([&] { return ip->isVisible(); }, 10000));
        shot(window, QStringLiteral("network-fixed"));

        // The keyboard sets the network name: two taps on its keys, validate.
        click(window, find(window, QStringLiteral("ssidButton")));
        QVERIFY(TestSupport::waitFor([&] { return keyboard("keyboard") != nullptr; }));
        QCOMPARE(keyboard("keyboard")->property("inputText").toString(), QString());
        // The keyboard takes its size half a second after its page has: taps
        // before that may land beside the keys.
        waitSettled();
        click(window, findAnywhere(window, QStringLiteral("key10"))); // QWERTY: q
        click(window, findAnywhere(window, QStringLiteral("key11"))); // w
        shot(window, QStringLiteral("network-keyboard"));
        click(window, findAnywhere(window, QStringLiteral("keyValidate")));
        QCOMPARE(backend->ssidName(), QStringLiteral("qw"));
        QCOMPARE(find(window, QStringLiteral("ssidButton"))->property("text").toString(), QStringLiteral("qw"));

        // A bad mask shows the warning over the panel.
        click(window, find(window, QStringLiteral("maskButton")));
        typeAndValidate("keyboard", QStringLiteral("255.255.0.1"));
        QQuickItem *overlay = find(window, QStringLiteral("messageOverlay"));
        QVERIFY(TestSupport::waitFor([&] { return overlay->isVisible(); }, 10000));
        QCOMPARE(find(window, QStringLiteral("messageText"))->property("text").toString(),
                 QStringLiteral("Format de masque invalide"));
        QCOMPARE(find(window, QStringLiteral("messageIcon"))->property("source").toUrl(),
                 QUrl(QStringLiteral("qrc:/img/warning.png")));
        shot(window, QStringLiteral("network-bad-mask"));

        for (const auto &[button, value] : {std::pair{"ipButton", "192.168.4.20"}, {"maskButton", "255.255.255.0"},
                                            {"gatewayButton", "192.168.4.1"}, {"dnsButton", "192.168.4.1"}}) {
            click(window, find(window, QLatin1String(button)));
            typeAndValidate("keyboard", QLatin1String(value));
        }
        QCOMPARE(backend->maskAddress(), QStringLiteral("255.255.255.0"));
        // The valid mask took the warning away.
        QVERIFY(TestSupport::waitFor([&] { return !overlay->isVisible(); }, 5000));

        // Validate saves and, once the check is over, closes the page.
        click(window, find(window, QStringLiteral("validateButton")));
        QCOMPARE(getParam(QStringLiteral("#011#"), QStringLiteral("DATA/NETWORK.txt")), QStringLiteral("qw"));
        QCOMPARE(getParam(QStringLiteral("ADRESS_IP"), QStringLiteral("DATA/NETWORK.txt")), QStringLiteral("192.168.4.20"));
        QVERIFY(TestSupport::readFile(sysroot.path() + QStringLiteral("/etc/dhcpcd.conf"))
                    .contains("static ip_address=192.168.4.20/24\n"));
        QVERIFY(TestSupport::waitFor([&] { return !kelvo->networkVisible(); }, 8000));
        shot(window, QStringLiteral("network-closed"));
    }

    // A value the stores lack ("NULL") shows empty on the factory page.
    void missingValuesShowEmpty()
    {
        auto *usine = qobject_cast<UsineBackend *>(kelvo->usineInstance());
        kelvo->slotButtons(4);
        QVERIFY(TestSupport::waitFor([&] { return find(window, QStringLiteral("accountButton")) != nullptr; }));
        QQuickItem *account = find(window, QStringLiteral("accountButton"));
        usine->updateAccountValue(QStringLiteral("NULL"));
        QCOMPARE(account->property("text").toString(), QString());
        usine->updateAccountValue(QStringLiteral("acme"));
        QCOMPARE(account->property("text").toString(), QStringLiteral("acme"));
        usine->onCancelButtonClicked();
        QVERIFY(TestSupport::waitFor([&] { return !kelvo->usineVisible(); }, 5000));
        waitSettled();
    }

    // A remote control's arrow keys walk the network page: the address
    // switch, an address typed on the keyboard, a list opened and chosen
    // from, and Escape to leave.
    void networkPageByKeys()
    {
        kelvo->slotButtons(3);
        QVERIFY(TestSupport::waitFor([&] { return find(window, QStringLiteral("ipAutoCheck")) != nullptr; }));
        auto *backend = qobject_cast<NetworkBackend *>(kelvo->networkInstance());
        waitSettled();
        // The page before saved a fixed address: back to automatic.
        backend->updateIpAuto(true);
        QVERIFY(TestSupport::waitFor([&] { return !find(window, QStringLiteral("ipButton"))->isVisible(); }, 5000));
        // From the network list, seven steps on: the automatic address.
        QVERIFY(keys(QStringList(7, QStringLiteral("Down")) << QStringLiteral("Return")));
        QVERIFY(TestSupport::waitFor([&] { return !backend->ipAuto(); }, 5000));
        QQuickItem *ip = find(window, QStringLiteral("ipButton"));
        QVERIFY(TestSupport::waitFor([&] { return ip->isVisible(); }, 5000));
        QVERIFY(keys({QStringLiteral("Down"), QStringLiteral("Return")}));
        typeAndValidate("keyboard", QStringLiteral("10.0.0.9"));
        QCOMPARE(backend->ipAddress(), QStringLiteral("10.0.0.9"));
        shot(window, QStringLiteral("network-by-keys"));
        // Back up to the rotation list; open it, one down, choose.
        waitSettled();
        const int rotation = backend->rotationIndex();
        QVERIFY(keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")}));
        QQuickItem *combo = find(window, QStringLiteral("rotationCombo"));
        QObject *list = combo->property("popup").value<QObject *>();
        QVERIFY(TestSupport::waitFor([&] { return list->property("visible").toBool(); }, 5000));
        QVERIFY(keys({QStringLiteral("Down"), QStringLiteral("Return")}));
        QVERIFY(TestSupport::waitFor([&] { return !list->property("visible").toBool(); }, 5000));
        QCOMPARE(backend->rotationIndex(), rotation + 1);
        // Nine on, the restart button: the reboot goes through sudo (whose
        // stand-in records it), nothing named reboot runs by itself.
        const qsizetype sudoBefore = standins->calls(QStringLiteral("sudo")).size();
        QVERIFY(keys(QStringList(9, QStringLiteral("Down")) << QStringLiteral("Return")));
        QVERIFY(TestSupport::waitFor([&] { return standins->calls(QStringLiteral("sudo")).size() > sudoBefore; }, 10000));
        QCOMPARE(standins->calls(QStringLiteral("sudo")).last(), (QStringList{QStringLiteral("sudo"), QStringLiteral("reboot")}));
        QVERIFY(standins->calls(QStringLiteral("reboot")).isEmpty());
        // Escape leaves the page without saving.
        QVERIFY(keys({QStringLiteral("Escape")}));
        QVERIFY(TestSupport::waitFor([&] { return !kelvo->networkVisible(); }, 5000));
        QVERIFY(!QFile::exists(env->root.file(QStringLiteral("DATA/NETWORK.txt")))
                || getParam(QStringLiteral("ADRESS_IP"), QStringLiteral("DATA/NETWORK.txt")) != QLatin1String("10.0.0.9"));
        backend->updateIpAuto(true);
        backend->updateRotationIndex(rotation);
    }

    void factoryPage()
    {
        kelvo->slotButtons(4);
        QVERIFY(TestSupport::waitFor([&] { return find(window, QStringLiteral("accountButton")) != nullptr; }));
        auto *usine = qobject_cast<UsineBackend *>(kelvo->usineInstance());
        waitSettled();
        shot(window, QStringLiteral("factory-open"));

        // A wrong code opens nothing.
        click(window, find(window, QStringLiteral("accountButton")));
        typeAndValidate("passwordKeyboard", QStringLiteral("000000"));
        waitSettled();
        QVERIFY(!keyboard("valueKeyboard"));

        // The right code opens the account keyboard with the account in it.
        click(window, find(window, QStringLiteral("accountButton")));
        typeAndValidate("passwordKeyboard", QStringLiteral("531970"));
        QVERIFY(TestSupport::waitFor([&] { return keyboard("valueKeyboard") != nullptr; }));
        QCOMPARE(keyboard("valueKeyboard")->property("inputText").toString(), QStringLiteral("acme"));
        shot(window, QStringLiteral("factory-keyboard"));
        typeAndValidate("valueKeyboard", QStringLiteral("newacct"));
        QCOMPARE(usine->accountValue(), QStringLiteral("newacct"));

        // The server gets a trailing "/".
        click(window, find(window, QStringLiteral("serveurButton")));
        typeAndValidate("passwordKeyboard", QStringLiteral("9381"));
        typeAndValidate("valueKeyboard", QStringLiteral("http://srv2.test"));
        click(window, find(window, QStringLiteral("validateButton")));
        QCOMPARE(getParamCrypt(QStringLiteral("ACCOUNT"), QStringLiteral("DATA/BOX.tarvo")), QStringLiteral("newacct"));
        QCOMPARE(getParamCrypt(QStringLiteral("NOMDEDOMAINE"), QStringLiteral("MAKER.tarvo")),
                 QStringLiteral("http://srv2.test/"));
        QVERIFY(TestSupport::waitFor([&] { return !kelvo->usineVisible(); }, 10000));

        // Shown again: the reset deletes the identity store after the
        // account is written.
        kelvo->slotButtons(4);
        QVERIFY(TestSupport::waitFor([&] { return find(window, QStringLiteral("resetButton")) != nullptr; }));
        click(window, find(window, QStringLiteral("accountButton")));
        typeAndValidate("passwordKeyboard", QStringLiteral("531970"));
        typeAndValidate("valueKeyboard", QStringLiteral("last"));
        click(window, find(window, QStringLiteral("resetButton")));
        typeAndValidate("passwordKeyboard", QStringLiteral("40391857"));
        QCOMPARE(usine->resetButtonText(), QStringLiteral("RESET ACTIVE"));
        QVERIFY(findText(window->contentItem(), QStringLiteral("RESET ACTIVE")));
        shot(window, QStringLiteral("factory-reset-armed"));
        click(window, find(window, QStringLiteral("validateButton")));
        QVERIFY(!QFile::exists(env->root.file(QStringLiteral("DATA/BOX.tarvo"))));
        QVERIFY(TestSupport::waitFor([&] { return !kelvo->usineVisible(); }, 10000));
        QVERIFY(TestSupport::waitFor([&] { return !standins->calls(QStringLiteral("sudo")).isEmpty(); }, 5000));
        QCOMPARE(standins->calls(QStringLiteral("sudo")).first(), (QStringList{QStringLiteral("sudo"), QStringLiteral("reboot")}));
    }

    // The language list, opened and walked with the keys, relabels the
    // pages; while it is open no key moves the ring behind it.
    void languageListByKeys()
    {
        // The page switches to the stored language half a second after it
        // opens, however long the page takes to build: listen before.
        auto *usine = qobject_cast<UsineBackend *>(kelvo->usineInstance());
        QSignalSpy changed(usine, &UsineBackend::currentLanguageChanged);
        kelvo->slotButtons(4);
        QVERIFY(TestSupport::waitFor([&] { return find(window, QStringLiteral("languageCombo")) != nullptr; }));
        QVERIFY(findText(window->contentItem(), QStringLiteral("Compte:")));
        QQuickItem *combo = find(window, QStringLiteral("languageCombo"));
        QObject *page = combo;
        while (page && !page->property("usineBackend").isValid())
            page = page->parent();
        QVERIFY(page);
        QVERIFY(TestSupport::waitFor([&] { return changed.count() == 1; }, 10000)); // the start-up switch
        QCOMPARE(combo->property("currentIndex").toInt(), 3);
        QObject *list = combo->property("popup").value<QObject *>();
        QVERIFY(list);
        waitSettled();

        // S walks the ring to the list, Space opens it; in the list S and Down
        // move, Escape closes it: nothing chosen, the ring where it was.
        QVERIFY(keys(QStringList(7, QStringLiteral("s")) << QStringLiteral("space")));
        QVERIFY(TestSupport::waitFor([&] { return list->property("visible").toBool(); }, 5000));
        QCOMPARE(page->property("currentItem").toInt(), 7);
        QVERIFY(keys({QStringLiteral("s"), QStringLiteral("Down"), QStringLiteral("w")}));
        QVERIFY(TestSupport::waitFor([&] { return combo->property("highlightedIndex").toInt() == 4; }, 5000));
        QCOMPARE(page->property("currentItem").toInt(), 7);
        QVERIFY(keys({QStringLiteral("Escape")}));
        QVERIFY(TestSupport::waitFor([&] { return !list->property("visible").toBool(); }, 5000));
        QCOMPARE(page->property("currentItem").toInt(), 7);
        QCOMPARE(usine->currentLanguage(), QStringLiteral("fr"));
        QCOMPARE(changed.count(), 1);

        // Return opens it again; three down from Français is English.
        QVERIFY(keys({QStringLiteral("Return"), QStringLiteral("Down"), QStringLiteral("s"), QStringLiteral("Down"),
                      QStringLiteral("Return")}));
        QVERIFY(TestSupport::waitFor([&] { return usine->currentLanguage() == QLatin1String("en"); }, 5000));
        QVERIFY(!list->property("visible").toBool());
        QCOMPARE(page->property("currentItem").toInt(), 7);
        QCOMPARE(getParamCrypt(QStringLiteral("LANGUAGE"), QStringLiteral("MAKER.tarvo")), QStringLiteral("US"));
        QVERIFY(TestSupport::waitFor([&] { return findText(window->contentItem(), QStringLiteral("Account:")); }, 10000));
        QCOMPARE(combo->property("currentIndex").toInt(), 6);
        shot(window, QStringLiteral("factory-english"));

        // One more down is cancel: the page closes and the network page,
        // built anew, speaks English too.
        QVERIFY(keys({QStringLiteral("Down"), QStringLiteral("Return")}));
        QVERIFY(TestSupport::waitFor([&] { return !kelvo->usineVisible(); }, 5000));
        kelvo->slotButtons(3);
        QVERIFY(TestSupport::waitFor([&] { return findText(window->contentItem(), QStringLiteral("Sound output:")); }));
        QVERIFY(findText(window->contentItem(), QStringLiteral("Automatic IP")));
        shot(window, QStringLiteral("network-english"));
        // Escape leaves the network page.
        waitSettled();
        QVERIFY(keys({QStringLiteral("Escape")}));
        QVERIFY(TestSupport::waitFor([&] { return !kelvo->networkVisible(); }, 5000));
        usine->setCurrentLanguage(QStringLiteral("fr"));
    }

    // Every page and dialog, opened and walked by keys, fits small,
    // wide and portrait screens: the panel stays inside the window and
    // the selection always shows (scrolled into view where the panel
    // scrolls).
    void pagesFitEveryScreen_data()
    {
        QTest::addColumn<QSize>("size");
        for (const QSize size : {QSize(800, 480), QSize(1280, 720), QSize(1920, 1080), QSize(1080, 1920)})
            QTest::newRow(qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()))) << size;
    }
    void pagesFitEveryScreen()
    {
        QFETCH(QSize, size);
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        window->setVisibility(QWindow::Windowed);
        window->setGeometry(QRect(QPoint(0, 0), size));
        QVERIFY2(TestSupport::waitFor([&] { return window->size() == size; }, 5000),
                 qPrintable(QStringLiteral("window %1x%2").arg(window->width()).arg(window->height())));
        waitSettled();
        const QRectF screen(QPointF(0, 0), QSizeF(size));
        const auto sceneRect = [](QQuickItem *item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        // `inner` lies inside `outer`, give or take a pixel of rounding.
        const auto inside = [](const QRectF &inner, const QRectF &outer) {
            return outer.adjusted(-1, -1, 1, 1).contains(inner);
        };
        const auto describe = [](const QRectF &r) {
            return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        const auto checkInView = [&](QQuickItem *item, QQuickItem *scroller, const QString &what) {
            QVERIFY2(item, qPrintable(what));
            const QRectF rect = sceneRect(item);
            QVERIFY2(inside(rect, screen), qPrintable(tag + QLatin1Char(' ') + what + describe(rect)));
            if (scroller && scroller->isAncestorOf(item))
                QVERIFY2(inside(rect, sceneRect(scroller)),
                         qPrintable(tag + QLatin1Char(' ') + what + QStringLiteral(" hidden by the scrolling: ")
                                    + describe(rect) + QStringLiteral(" in ") + describe(sceneRect(scroller))));
        };

        // The factory page: its ring, all the way round.
        kelvo->slotButtons(4);
        QVERIFY(TestSupport::waitFor([&] { return find(window, QStringLiteral("languageCombo")) != nullptr; }));
        waitSettled();
        QQuickItem *usinePanel = find(window, QStringLiteral("usinePanel"));
        QQuickItem *usine = usinePanel->parentItem();
        QQuickItem *usineScroller = find(window, QStringLiteral("usineScroller"));
        checkInView(usinePanel, nullptr, QStringLiteral("factory panel"));
        for (const char *name : {"cancelButton", "validateButton"})
            checkInView(find(window, QLatin1String(name)), nullptr, QLatin1String(name));
        // The ring's items in the scrolled part (the camera's is hidden;
        // cancel and validate were checked above).
        const QStringList ringNames{QStringLiteral("accountButton"), QStringLiteral("serialButton"),
                                    QStringLiteral("synchButton"),   QStringLiteral("serveurButton"),
                                    QStringLiteral("webSocketButton"), QString(),
                                    QStringLiteral("resetButton"),   QStringLiteral("languageCombo"),
                                    QString(),                       QString()};
        for (int step = 0; step < 10; ++step) {
            const int index = usine->property("currentItem").toInt();
            if (!ringNames.at(index).isEmpty())
                checkInView(find(window, ringNames.at(index)), usineScroller, QStringLiteral("factory item ") + ringNames.at(index));
            if (index == 6)
                shot(window, QStringLiteral("fit-") + tag + QStringLiteral("-factory-reset"));
            QVERIFY(keys({QStringLiteral("Down")}));
            QVERIFY(TestSupport::waitFor([&] { return usine->property("currentItem").toInt() == (index + 1) % 10; }, 5000));
        }
        // Its password keyboard (the account's), then the language list.
        QVERIFY(keys({QStringLiteral("Return")}));
        QObject *dialog = nullptr;
        QVERIFY(TestSupport::waitFor([&] { return (dialog = keyboard("passwordKeyboard")) != nullptr; }));
        waitSettled();
        QQuickItem *content = qobject_cast<QQuickItem *>(dialog->property("contentItem").value<QObject *>());
        QVERIFY(content);
        QQuickItem *box = content->parentItem();
        checkInView(box, nullptr, QStringLiteral("password keyboard"));
        for (const char *name : {"keySymbols", "keyShift", "keyCancel", "keyValidate"}) {
            QQuickItem *key = findAnywhere(window, QLatin1String(name));
            QVERIFY2(key, name);
            QVERIFY2(inside(sceneRect(key), sceneRect(box)), qPrintable(tag + QLatin1Char(' ') + QLatin1String(name)
                                                                          + describe(sceneRect(key))
                                                                          + QStringLiteral(" out of ")
                                                                          + describe(sceneRect(box))));
        }
        shot(window, QStringLiteral("fit-") + tag + QStringLiteral("-keyboard"));
        QVERIFY(keys({QStringLiteral("Escape")}));
        QVERIFY(TestSupport::waitFor([&] { return keyboard("passwordKeyboard") == nullptr; }, 5000));
        waitSettled();
        QVERIFY(keys(QStringList(7, QStringLiteral("Down")) << QStringLiteral("Return")));
        QQuickItem *combo = find(window, QStringLiteral("languageCombo"));
        QObject *list = combo->property("popup").value<QObject *>();
        QVERIFY(TestSupport::waitFor([&] { return list->property("visible").toBool(); }, 5000));
        checkInView(combo, usineScroller, QStringLiteral("language list"));
        waitSettled();
        shot(window, QStringLiteral("fit-") + tag + QStringLiteral("-factory-languages"));
        QVERIFY(keys({QStringLiteral("Escape"), QStringLiteral("Down"), QStringLiteral("Return")}));
        QVERIFY(TestSupport::waitFor([&] { return !kelvo->usineVisible(); }, 5000));
        waitSettled();

        // The network page, with its address rows shown: the whole ring.
        auto *backend = qobject_cast<NetworkBackend *>(kelvo->networkInstance());
        kelvo->slotButtons(3);
        QVERIFY(TestSupport::waitFor([&] { return find(window, QStringLiteral("networkPanel")) != nullptr; }));
        backend->updateIpAuto(false);
        waitSettled();
        QQuickItem *networkPanel = find(window, QStringLiteral("networkPanel"));
        QQuickItem *network = networkPanel->parentItem();
        QQuickItem *networkScroller = find(window, QStringLiteral("networkScroller"));
        checkInView(networkPanel, nullptr, QStringLiteral("network panel"));
        QSet<QObject *> seen;
        for (int step = 0; step < 20; ++step) {
            auto *selected = qobject_cast<QQuickItem *>(network->property("selected").value<QObject *>());
            QVERIFY(selected);
            seen.insert(selected);
            checkInView(selected, networkScroller, QStringLiteral("network item ") + selected->objectName());
            if (selected->objectName() == QLatin1String("rebootButton"))
                shot(window, QStringLiteral("fit-") + tag + QStringLiteral("-network-reboot"));
            QVERIFY(keys({QStringLiteral("Down")}));
            QVERIFY(TestSupport::waitFor([&] { return network->property("selected").value<QObject *>() != selected; }, 5000));
        }
        QCOMPARE(seen.size(), 17);
        QVERIFY(keys({QStringLiteral("Escape")}));
        QVERIFY(TestSupport::waitFor([&] { return !kelvo->networkVisible(); }, 5000));
        backend->updateIpAuto(true);
        waitSettled();

        // The synchronisation page's quit question.
        QVERIFY(keys({QStringLiteral("Escape")}));
        QQuickItem *yes = nullptr;
        QVERIFY(TestSupport::waitFor([&] { return (yes = findAnywhere(window, QStringLiteral("quitYes"))) && yes->isVisible(); }, 5000));
        waitSettled();
        checkInView(yes, nullptr, QStringLiteral("quit question"));
        checkInView(findAnywhere(window, QStringLiteral("quitNo")), nullptr, QStringLiteral("quit question"));
        shot(window, QStringLiteral("fit-") + tag + QStringLiteral("-quit"));
        QVERIFY(keys({QStringLiteral("Escape")}));
        QVERIFY(TestSupport::waitFor([&] { return !yes->isVisible(); }, 5000));
        waitSettled();
        window->setGeometry(0, 0, 1280, 800);
        QVERIFY(TestSupport::waitFor([&] { return window->size() == QSize(1280, 800); }, 5000));
    }

    // A fresh box (no language stored) on a system that speaks English:
    // the pages, the synchronisation page and its quit question included,
    // speak each language chosen by keys, English as much as German.
    void freshBoxLanguagesRelabelEveryPage()
    {
        QVERIFY(writeParamsCrypt({QStringLiteral("NOMDEDOMAINE"), QStringLiteral("WEBSOCKET")},
                                 {QStringLiteral("http://srv.test/"), QStringLiteral("wss://ws.test/")},
                                 QStringLiteral("MAKER.tarvo")));
        engine->setUiLanguage(QStringLiteral("en"));
        auto *usine = qobject_cast<UsineBackend *>(kelvo->usineInstance());
        struct Language
        {
            QStringList walk; // from the list's entry in force to this one
            QString account, question, yes, no;
        };
        const QList<Language> languages{
            {{QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down")}, QStringLiteral("Account:"),
             QStringLiteral("Do you want to quit?"), QStringLiteral("Yes"), QStringLiteral("No")},
            {QStringList(6, QStringLiteral("Up")), QStringLiteral("Konto:"), QStringLiteral("Möchten Sie beenden?"),
             QStringLiteral("Ja"), QStringLiteral("Nein")}};
        for (const Language &language : languages) {
            kelvo->slotButtons(4);
            QVERIFY(TestSupport::waitFor([&] { return find(window, QStringLiteral("languageCombo")) != nullptr; }));
            waitSettled();
            QVERIFY(keys(QStringList(7, QStringLiteral("s")) << QStringLiteral("space")));
            QObject *list = find(window, QStringLiteral("languageCombo"))->property("popup").value<QObject *>();
            QVERIFY(TestSupport::waitFor([&] { return list->property("visible").toBool(); }, 5000));
            QVERIFY(keys(language.walk + QStringList{QStringLiteral("Return")}));
            QVERIFY2(TestSupport::waitFor([&] { return findText(window->contentItem(), language.account); }, 10000),
                     qPrintable(language.account + QStringLiteral(" not shown, language ") + usine->currentLanguage()));
            // Cancel, one down from the list.
            QVERIFY(keys({QStringLiteral("Down"), QStringLiteral("Return")}));
            QVERIFY(TestSupport::waitFor([&] { return !kelvo->usineVisible(); }, 5000));
            waitSettled();
            // The synchronisation page's quit question, opened by Escape.
            QVERIFY(keys({QStringLiteral("Escape")}));
            QVERIFY2(TestSupport::waitFor([&] { return findText(window->contentItem(), language.question); }, 5000),
                     qPrintable(language.question));
            QVERIFY(findText(window->contentItem(), language.yes));
            QVERIFY(findText(window->contentItem(), language.no));
            QVERIFY(!findText(window->contentItem(), QStringLiteral("Voulez-vous quitter?")));
            waitSettled();
            shot(window, QStringLiteral("quit-") + usine->currentLanguage());
            QVERIFY(keys({QStringLiteral("Escape")}));
            QVERIFY(TestSupport::waitFor([&] { return !findText(window->contentItem(), language.question); }, 5000));
            waitSettled();
        }
        usine->setCurrentLanguage(QStringLiteral("fr"));
    }
};

int main(int argc, char **argv)
{
    // A real X window: the test's own Xvfb, started before the application.
    XvfbServer xvfb(XvfbServer::Options{{1280, 800}, 24, true});
    QString failure;
    if (!xvfb.start(&failure)) {
        qWarning("Xvfb did not start: %s", qPrintable(failure));
        return 1;
    }
    xvfb.exportDisplay();
    qputenv("QT_QPA_PLATFORM", "xcb");
    display = &xvfb;
    // A widgets application: with the widgets library linked, Qt Test's
    // mouse functions take the application for one.
    QApplication app(argc, argv);
    TestSettingsPages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingspages.moc"
