// The network and factory pages in a real window on the test's own X
// server, built by the real Kelvo from the program's resources, driven by
// clicks; screenshots of each state go to the build folder for review.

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

#include <QGuiApplication>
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

    // Types `text` into the open keyboard `name` and validates it.
    void typeAndValidate(const char *name, const QString &text)
    {
        QObject *dialog = nullptr;
        QVERIFY(TestSupport::waitFor([&] { return (dialog = keyboard(name)) != nullptr; }));
        dialog->setProperty("inputText", text);
        QVERIFY(QMetaObject::invokeMethod(dialog, "validate"));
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
        QTest::qWait(700); // the panel settles
        shot(window, QStringLiteral("network-open"));

        // "IP Automatique" toggles the address rows.
        QQuickItem *ip = find(window, QStringLiteral("ipButton"));
        QVERIFY(ip && !ip->isVisible());
        click(window, find(window, QStringLiteral("ipAutoCheck")));
        QVERIFY(!backend->ipAuto());
        QVERIFY(TestSupport::waitFor([&] { return ip->isVisible(); }, 2000));
        shot(window, QStringLiteral("network-fixed"));

        // The keyboard sets the network name: two taps on its keys, validate.
        click(window, find(window, QStringLiteral("ssidButton")));
        QVERIFY(TestSupport::waitFor([&] { return keyboard("keyboard") != nullptr; }));
        QObject *kb = keyboard("keyboard");
        kb->setProperty("inputText", QString());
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
        QVERIFY(TestSupport::waitFor([&] { return overlay->isVisible(); }, 2000));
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

        // Validate saves and, once the check is over, closes the page.
        click(window, find(window, QStringLiteral("validateButton")));
        QCOMPARE(getParam(QStringLiteral("#011#"), QStringLiteral("DATA/NETWORK.txt")), QStringLiteral("qw"));
        QCOMPARE(getParam(QStringLiteral("ADRESS_IP"), QStringLiteral("DATA/NETWORK.txt")), QStringLiteral("192.168.4.20"));
        QVERIFY(TestSupport::readFile(sysroot.path() + QStringLiteral("/etc/dhcpcd.conf"))
                    .contains("static ip_address=192.168.4.20/24\n"));
        QVERIFY(TestSupport::waitFor([&] { return !kelvo->networkVisible(); }, 8000));
        shot(window, QStringLiteral("network-closed"));
    }

    void factoryPage()
    {
        kelvo->slotButtons(4);
        QVERIFY(TestSupport::waitFor([&] { return find(window, QStringLiteral("accountButton")) != nullptr; }));
        auto *usine = qobject_cast<UsineBackend *>(kelvo->usineInstance());
        QTest::qWait(700);
        shot(window, QStringLiteral("factory-open"));

        // A wrong code opens nothing.
        click(window, find(window, QStringLiteral("accountButton")));
        typeAndValidate("passwordKeyboard", QStringLiteral("000000"));
        QTest::qWait(200);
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
        QVERIFY(TestSupport::waitFor([&] { return !kelvo->usineVisible(); }, 2000));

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
        QVERIFY(TestSupport::waitFor([&] { return !kelvo->usineVisible(); }, 2000));
        QVERIFY(TestSupport::waitFor([&] { return !standins->calls(QStringLiteral("sudo")).isEmpty(); }, 5000));
        QCOMPARE(standins->calls(QStringLiteral("sudo")).first(), (QStringList{QStringLiteral("sudo"), QStringLiteral("reboot")}));
    }

    // Choosing English on the factory page relabels the pages.
    void languageRelabels()
    {
        kelvo->slotButtons(4);
        QVERIFY(TestSupport::waitFor([&] { return find(window, QStringLiteral("languageCombo")) != nullptr; }));
        QVERIFY(findText(window->contentItem(), QStringLiteral("Compte:")));
        auto *usine = qobject_cast<UsineBackend *>(kelvo->usineInstance());
        QSignalSpy changed(usine, &UsineBackend::currentLanguageChanged);
        QQuickItem *combo = find(window, QStringLiteral("languageCombo"));
        QVERIFY(changed.wait(2000)); // the start-up switch
        QCOMPARE(combo->property("currentIndex").toInt(), 3);
        QVERIFY(QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, 6)));
        QCOMPARE(usine->currentLanguage(), QStringLiteral("en"));
        QCOMPARE(getParamCrypt(QStringLiteral("LANGUAGE"), QStringLiteral("MAKER.tarvo")), QStringLiteral("US"));
        QVERIFY(TestSupport::waitFor([&] { return findText(window->contentItem(), QStringLiteral("Account:")); }, 2000));
        QCOMPARE(combo->property("currentIndex").toInt(), 6);
        shot(window, QStringLiteral("factory-english"));
        usine->onCancelButtonClicked();

        kelvo->slotButtons(3);
        QVERIFY(TestSupport::waitFor([&] { return findText(window->contentItem(), QStringLiteral("Sound output:")); }));
        QVERIFY(findText(window->contentItem(), QStringLiteral("Automatic IP")));
        shot(window, QStringLiteral("network-english"));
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
    QGuiApplication app(argc, argv);
    TestSettingsPages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingspages.moc"
