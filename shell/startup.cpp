/*
 * Starts the main program: prepares Qt, picks the screen, loads the translation, creates the Kelvo
 * object, loads the main QML page and runs the event loop. The screen choice works on plain copies
 * of names and geometries; its result is stored in globals for other code and later used to place
 * the window. runDumaro() fixes the order, because several settings count only before the
 * application object, the first window or the page exists.
 */
#include "startup.h"

#include "api_omxplayer.h"

#include "edition.h"
#include "globalsettings.h"
#include "kelvo.h"
#include "messagehandler.h"
#include "mpvobject.h"
#include "paramstore.h"
#include "seams.h"

#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkProxyFactory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QScreen>
#include <QTranslator>
#include <QtWebView/QtWebView>


// Stays 0 until runDumaro() stores the chosen screen, and on Android, where the choice leaves it
// unset.
int targetScreenX = 0;

namespace {

const QString kMainPage = QStringLiteral("qrc:/qml6/Main.qml");

// Kept for the life of the process once created.
QTranslator *translator()
{
    // The first call has to come after the application object is built, since that object becomes
    // the parent.
    static QTranslator *instance = new QTranslator(QCoreApplication::instance());
    return instance;
}

// Has to run before the QML page is loaded, so that its texts are translated when first evaluated.
// If the resource cannot be loaded, nothing is installed and the source texts are shown.
void loadTranslation(QGuiApplication &app)
{
    const QString language = getParamCrypt(QStringLiteral("LANGUAGE"), QStringLiteral("MAKER.tarvo"));
    QTranslator *tr = translator();
    if (!isSetValue(language))
        qDebug().noquote() << "📖 Aucune langue sauvegardée, utilisation du français";
    else
        qDebug().noquote() << "📖 Langue chargée depuis config:" << language;

    const QString file = translationFileFor(language);
    if (tr->load(file)) {
        app.installTranslator(tr);
        qDebug().noquote() << "✅ Traduction chargée:" << file;
    } else {
        qWarning().noquote() << "❌ Échec du chargement de la traduction:" << file;
    }
}

QList<ScreenInfo> currentScreens()
{
    QList<ScreenInfo> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append({screen->name(), screen->geometry()});
    return screens;
}

} // namespace

bool commandLineNamesScreen(const QStringList &args, bool isAndroid)
{
    // The program's own name is entry 0, so seven entries mean six arguments. This is also what
    // makes reading entries 2 to 6 in chooseTargetScreen() valid.
    return args.size() >= 7 && !isAndroid;
}

TargetScreen chooseTargetScreen(const QStringList &args, const QList<ScreenInfo> &screens,
                                const QString &screenIndexValue, bool isAndroid)
{
    TargetScreen target;

    // With "1 1920 0 1280 720 ECRAN2" after the program name, the window goes to (1920,0) at
    // 1280x720 and numeroEcran becomes 2. Text that is no number reads as 0.
    if (commandLineNamesScreen(args, isAndroid)) {
        target.x = args.at(2).toInt();
        target.y = args.at(3).toInt();
        target.width = args.at(4).toInt();
        target.height = args.at(5).toInt();
        target.targetScreenX = target.x;
        QString number = args.at(6);
        number.remove(QLatin1String("ECRAN"));
        target.numeroEcran = number.toInt();
        // Qt's order need not follow the ECRAN numbers, so the screen is found by its top-left
        // corner. Without a match the index stays 0, while position and size still come from the
        // command line.
        for (qsizetype i = 0; i < screens.size(); ++i) {
            const QRect &g = screens.at(i).geometry;
            if (g.x() == target.x && g.y() == target.y) {
                target.index = int(i);
                break;
            }
        }
        target.logLine = QStringLiteral(">> Écran cible (args): ECRAN%1 index Qt=%2 pos=(%3,%4) taille=%5x%6")
                             .arg(*target.numeroEcran).arg(target.index).arg(target.x).arg(target.y)
                             .arg(target.width).arg(target.height);
        return target;
    }

    // Leaves both optional values unset and the size at 0, so nothing stored changes and the
    // window is not resized.
    if (isAndroid)
        return target;

    // 64 bits: "SCREENINDEX" may hold the smallest int, and n - 1 must not overflow.
    const qint64 n = !isSetValue(screenIndexValue)
                         ? 1
                         : screenIndexValue.toInt();
    // Becomes -1 when there is no screen; the outer qMax then still gives index 0, and the size
    // test below keeps it from being used.
    const qint64 last = qint64(screens.size()) - 1;
    // Clamped to the existing screens: "3" with two screens gives min(2, 1), so index 1, while "0"
    // or unreadable text gives -1 and ends at 0.
    target.index = int(qMax<qint64>(0, qMin(n - 1, last)));
    QString name;
    if (target.index < screens.size()) {
        const ScreenInfo &screen = screens.at(target.index);
        name = screen.name;
        target.x = screen.geometry.x();
        target.y = screen.geometry.y();
        target.width = screen.geometry.width();
        target.height = screen.geometry.height();
    }
    target.targetScreenX = target.x;
    target.numeroEcran = target.index + 1;
    target.logLine = QStringLiteral(">> Écran cible (auto): ECRAN%1 '%2' pos=(%3,%4) taille=%5x%6")
                         .arg(*target.numeroEcran).arg(name).arg(target.x).arg(target.y)
                         .arg(target.width).arg(target.height);
    return target;
}

QStringList screenListLines(const QList<ScreenInfo> &screens)
{
    QStringList lines;
    lines << QStringLiteral("╔══ Détection écrans ══════════════════════════════════");
    lines << QStringLiteral("║  Nombre d'écrans détectés: %1").arg(screens.size());
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const ScreenInfo &s = screens.at(i);
        lines << QStringLiteral("║  Écran %1: %2  |  %3x%4  @  (%5,%6)")
                     .arg(i + 1).arg(s.name).arg(s.geometry.width()).arg(s.geometry.height())
                     .arg(s.geometry.x()).arg(s.geometry.y());
    }
    lines << QStringLiteral("╚══════════════════════════════════════════════════════");
    return lines;
}

double fontRatioForDpi(double logicalDpi)
{
    // The fraction is dropped before comparing, so 72.9 still counts as 72 and gives 1.7. An
    // ordinary 96 gives 1.0, and so does anything above 144.
    const qint64 dpi = qint64(logicalDpi);
    if (dpi <= 72)
        return 1.7;
    if (dpi <= 108)
        return 1.0;
    if (dpi <= 120)
        return 1.1;
    if (dpi <= 144)
        return 1.2;
    return 1.0;
}

// The value is used as the file name, so "ENG" gives ":/translations/ENG.qm"; an unset one falls
// back to "FRA".
QString translationFileFor(const QString &languageValue)
{
    const QString code = !isSetValue(languageValue)
                             ? QStringLiteral("FRA")
                             : languageValue;
    return QStringLiteral(":/translations/%1.qm").arg(code);
}

void onRootObjectCreated(QObject *object, const QUrl &url, const QUrl &mainUrl, Kelvo *kelvo,
                         const TargetScreen &target)
{
    // A null object means that creation failed. Only the main page ends the program then; any
    // other page is ignored.
    if (!object) {
        if (url == mainUrl)
            QCoreApplication::exit(-1);
        return;
    }

    object->setProperty("kelvo", QVariant::fromValue<QObject *>(kelvo));

    auto *window = qobject_cast<QQuickWindow *>(object);
    if (!window)
        return;
    const QList<QScreen *> screens = QGuiApplication::screens();
    // Checked again against the current list, because a screen may have been unplugged since the
    // choice was made.
    if (target.index >= 0 && target.index < screens.size()) {
        QScreen *screen = screens.at(target.index);
        window->setScreen(screen);
        qDebug().noquote() << ">> setScreen:" << screen->name();
    }
    // The position is in desktop coordinates and already includes the screen's offset. It comes
    // after setScreen() so that the window gets its final place last.
    if (target.width > 0 && target.height > 0) {
        window->setGeometry(target.x, target.y, target.width, target.height);
        qDebug().noquote() << QStringLiteral(">> setGeometry: (%1,%2) %3x%4")
                                  .arg(target.x).arg(target.y).arg(target.width).arg(target.height);
    }
    // Passes the window's actual size, which also holds when the target gave none.
    if (kelvo)
        kelvo->updateScreens(window->width(), window->height(), 0);
}

int runDumaro(int argc, char **argv)
{
    // Before any thread exists, or the arena limit does not take.
    MpvObject::settleAllocator();
    // QtWebView requires this call before the application object is created.
    QtWebView::initialize();
    // Has to be in the environment before the scene graph starts. The basic loop renders on the
    // GUI thread.
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    // Takes effect only if set before the first Qt Quick window exists.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);

    GlobalSettings::systemBoard = detectPlatformName();
    detectEdition();
    QNetworkProxyFactory::setUseSystemConfiguration(false);
    // Messages logged before this point still go through Qt's default handler.
    qInstallMessageHandler(messageHandler);
    if (checkDebugActif())
        debugEnabled = true;

    qDebug().noquote() << "\n# START DUMARO QML VERSION";
    qDebug().noquote() << "System:" << GlobalSettings::getSystemBoard();

    const QStringList args = app.arguments();
    const QList<ScreenInfo> screens = currentScreens();
    for (const QString &line : screenListLines(screens))
        qDebug().noquote() << line;

    const bool android = Seams::productType() == QLatin1String("android");
    QString screenIndex;
    // The stored setting is read only when it will be used; otherwise the empty text is passed on
    // and ignored.
    if (!commandLineNamesScreen(args, android) && !android)
        screenIndex = getParamCrypt(QStringLiteral("SCREENINDEX"), QStringLiteral("MAKER.tarvo"));
    const TargetScreen target = chooseTargetScreen(args, screens, screenIndex, android);
    if (target.numeroEcran)
        GlobalSettings::numeroEcran = *target.numeroEcran;
    if (target.targetScreenX)
        targetScreenX = *target.targetScreenX;
    API_OMXPLAYER::setDecalageX(targetScreenX);
    if (!target.logLine.isEmpty())
        qDebug().noquote() << target.logLine;

    // Without any screen there is nowhere to show the pages: stop cleanly and
    // let the service program decide, rather than fail inside the scene graph.
    if (screens.isEmpty() || !QGuiApplication::primaryScreen()) {
        qCritical().noquote() << "Aucun écran détecté: arrêt de DUMARO";
        return -1;
    }

    loadTranslation(app);
    qDebug().noquote() << "Font Ratio:"
                       << fontRatioForDpi(QGuiApplication::primaryScreen()->logicalDotsPerInch());
    qDebug().noquote() << "System:" << Seams::productType();

    // Owned by the application. The engine below is a later local, so it is destroyed first and
    // the pages do not outlive the object they refer to.
    auto *kelvo = new Kelvo(&app);
    kelvoInstance = kelvo;
    // Direct connections run the handler inside the emit, so the debug state has changed by the
    // time it returns.
    QObject::connect(kelvo, &Kelvo::signalActiveDebug, kelvo, &onActiveDebug, Qt::DirectConnection);
    QObject::connect(kelvo, &Kelvo::signaldesActiveDebug, kelvo, &onDesActiveDebug, Qt::DirectConnection);
    QObject::connect(kelvo, &Kelvo::signalActiveDebugLive, kelvo, &onActiveDebugLive, Qt::DirectConnection);
    QObject::connect(kelvo, &Kelvo::signaldesActiveDebugLive, kelvo, &onDesActiveDebugLive,
                     Qt::DirectConnection);

    QQmlApplicationEngine engine;
    qmlRegisterType<Kelvo>("com.orvel.kelvo", 1, 0, "Kelvo");
    // Set before load(), or bindings in the page would find the name undefined on their first
    // evaluation.
    engine.rootContext()->setContextProperty(QStringLiteral("kelvoBackend"), kelvo);

    const QUrl mainUrl(kMainPage);
    // Connected before load(), which is when the signal is emitted. Being queued, the handler runs
    // only once exec() processes events, hence after setFastPass() below.
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreated, &app,
        [mainUrl, kelvo, target](QObject *object, const QUrl &url) {
            onRootObjectCreated(object, url, mainUrl, kelvo, target);
        },
        Qt::QueuedConnection);
    engine.load(mainUrl);

    // Catches a page that failed during load(), before the event loop starts.
    if (engine.rootObjects().isEmpty())
        return -1;
    if (args.size() > 1 && args.at(1) == QLatin1String("2"))
        kelvo->setFastPass(2);
    return app.exec();
}
