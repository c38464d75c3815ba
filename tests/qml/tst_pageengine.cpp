// The player page as the program carries it, driven by the real engine on a
// data tree of the test's own: the engine chooses, lays out and fills the
// screens in its own order, the page plays the slides and reports back.

#include "buildconfig.h"
#include "engineenv.h"
#include "mediatypes.h"
#include "recorders.h"
#include "zelmar.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QtTest>

namespace {

// An image slide of screen 1 shown `seconds`, its picture of one colour.
PlaylistContent::Slide slide(const EngineEnv &env, const QString &name, QRgb colour, int seconds = 1)
{
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(colour);
    const QString file = QStringLiteral("IMAGE/") + name + QStringLiteral(".png");
    QDir().mkpath(QFileInfo(env.file(QStringLiteral("ZELMAR/") + file)).absolutePath());
    picture.save(env.file(QStringLiteral("ZELMAR/") + file));
    PlaylistContent::Slide tags = imageSlide(name);
    tags[QStringLiteral("SLIDEDELAY")] = QString::number(seconds);
    tags[QStringLiteral("SLIDENAMEIMAGE")] = file;
    return tags;
}

PlaylistContent playlistOf(const QString &type, const QList<PlaylistContent::Slide> &slides,
                           const QString &name = QString())
{
    PlaylistContent content;
    content.type(type);
    if (!name.isEmpty())
        content.name(name);
    for (const PlaylistContent::Slide &s : slides)
        content.slide(s);
    return content;
}

// The page on a window of its own, its engine, and what screen 1 showed.
class Rig
{
public:
    EngineEnv env;
    std::unique_ptr<Zelmar> engine;
    QQmlEngine qml;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> page;

    bool start(QString *failure)
    {
        engine = std::make_unique<Zelmar>();
        QQmlComponent component(&qml, QUrl(QStringLiteral("qrc:/qml6/EcranPrincipal.qml")));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{QStringLiteral("playerBackend"), QVariant::fromValue(static_cast<QObject *>(engine.get()))}}));
        page.reset(qobject_cast<QQuickItem *>(object.get()));
        if (!page) {
            *failure = component.errorString();
            return false;
        }
        object.release();
        window.resize(480, 270);
        page->setParentItem(window.contentItem());
        window.show();
        engine->updateZelmar();
        return true;
    }

    // The colour at the middle of screen 1, as drawn.
    QRgb middle()
    {
        const QImage frame = window.grabWindow();
        return frame.isNull() ? 0 : frame.pixel(frame.width() / 2, frame.height() / 2) | 0xff000000;
    }

    QObject *screen(int n) const { return page->findChild<QObject *>(QStringLiteral("ecran%1").arg(n)); }

    // The slides screen 1 started, in order, as the page reported them.
    static QStringList shown()
    {
        static const QRegularExpression report(QStringLiteral("^slotNomAffiche= \"(.*)\"$"));
        QStringList names;
        for (const QString &line : MessageLog::all()) {
            const QRegularExpressionMatch match = report.match(line);
            if (match.hasMatch() && !match.captured(1).isEmpty())
                names << match.captured(1);
        }
        return names;
    }

    // The names shown from the first `name` on.
    static QStringList shownFrom(const QString &name)
    {
        const QStringList names = shown();
        const qsizetype at = names.indexOf(name);
        return at < 0 ? QStringList() : names.mid(at);
    }
};

} // namespace

class TestPageEngine : public QObject
{
    Q_OBJECT

    std::unique_ptr<MessageLog> m_log;

private slots:
    void initTestCase()
    {
        registerMediaTypes();
        m_log = std::make_unique<MessageLog>();
    }
    void init() { MessageLog::clear(); }

    void interruptedPlaylistResumes();
    void singlePlaylistReportsNoLoopEnd();
    void eventStartedDuringJumpIsShown();
    void jumpStartsAtTheSlideAskedFor();
    void secondEventDuringJumpIsShown();
    void streamPlaysOnAfterEvent();
    void unreadablePicturesNeverBlack();
    void tarpaulinCyclesAllPictures();
};

// A "Haute" playlist interrupts the cycle while its third slide shows: once
// it has played, the interrupted playlist goes on from that slide.
void TestPageEngine::interruptedPlaylistResumes()
{
    Rig rig;
    QVERIFY(rig.env.tree.writeFolder(
        "B_PLAYLIST", playlistOf("Normale", {slide(rig.env, "a", qRgb(200, 0, 0)), slide(rig.env, "b", qRgb(0, 200, 0)),
                                             slide(rig.env, "c", qRgb(0, 0, 200)), slide(rig.env, "d", qRgb(200, 200, 0))})));
    QVERIFY(rig.env.tree.writeFolder("A_PLAYLIST", playlistOf("Haute", {slide(rig.env, "h", qRgb(200, 200, 200))})));
    QString failure;
    QVERIFY2(rig.start(&failure), qPrintable(failure));

    QTRY_VERIFY_WITH_TIMEOUT(Rig::shown().contains("c"), 20000);
    rig.engine->gotToPlaylistHaute();
    QTRY_VERIFY_WITH_TIMEOUT(Rig::shownFrom("h").size() >= 3, 20000);
    QCOMPARE(Rig::shownFrom("h").mid(0, 3), (QStringList{"h", "c", "d"}));
}

// With one playlist the screens loop on their own: no loop end is reported
// to the engine, loop after loop.
void TestPageEngine::singlePlaylistReportsNoLoopEnd()
{
    Rig rig;
    QVERIFY(rig.env.tree.writeFolder(
        "A_PLAYLIST", playlistOf("Normale", {slide(rig.env, "s1", qRgb(200, 0, 0)), slide(rig.env, "s2", qRgb(0, 200, 0))})));
    QString failure;
    QVERIFY2(rig.start(&failure), qPrintable(failure));

    // Three loops.
    QTRY_VERIFY_WITH_TIMEOUT(Rig::shown().count("s1") >= 3, 30000);
    QCOMPARE(MessageLog::count("setBoucleUnique"), 1);
    QCOMPARE(MessageLog::count("qmlSignalTimeBoucle"), 0);
    QCOMPARE(MessageLog::count("Nous passons au player suivant"), 0);
}

// An event asked for while the last slide of the running playlist ends: the
// end of that old list, during the jump, does not end the event.
void TestPageEngine::eventStartedDuringJumpIsShown()
{
    Rig rig;
    QVERIFY(rig.env.tree.writeFolder(
        "D_PLAYLIST", playlistOf("Normale", {slide(rig.env, "n1", qRgb(200, 0, 0)), slide(rig.env, "n2", qRgb(0, 200, 0))})));
    QVERIFY(rig.env.tree.writeFolder("C_PLAYLIST",
                                     playlistOf("Evenement", {slide(rig.env, "ev", qRgb(0, 0, 200), 3)}, "EV")));
    QString failure;
    QVERIFY2(rig.start(&failure), qPrintable(failure));
    // The engine lets the very first jump after its start pass.
    rig.engine->slotPlaylistSlide(1, 0, 0);

    QTRY_VERIFY_WITH_TIMEOUT(Rig::shown().contains("n2"), 20000);
    rig.engine->slotAffichePlaylistEvent(1, QString(), false);
    // The old list reaches its end now, well inside the jump.
    QMetaObject::invokeMethod(rig.screen(1), "slideEnd");
    QTRY_VERIFY_WITH_TIMEOUT(Rig::shown().contains("ev"), 5000);
    QVERIFY(rig.engine->afficheEvenementActive());
}

// A jump to another playlist mid-loop shows the slide asked for first,
// never the slide of the old playlist's position in the new one.
void TestPageEngine::jumpStartsAtTheSlideAskedFor()
{
    Rig rig;
    // Loaded in reverse name order: B (0), then A (1).
    QVERIFY(rig.env.tree.writeFolder(
        "B_PLAYLIST", playlistOf("Normale", {slide(rig.env, "n1", qRgb(200, 0, 0)), slide(rig.env, "n2", qRgb(0, 200, 0)),
                                             slide(rig.env, "n3", qRgb(0, 0, 200))})));
    QVERIFY(rig.env.tree.writeFolder(
        "A_PLAYLIST", playlistOf("Normale", {slide(rig.env, "m1", qRgb(200, 200, 0)), slide(rig.env, "m2", qRgb(0, 200, 200)),
                                             slide(rig.env, "m3", qRgb(200, 0, 200))})));
    QString failure;
    QVERIFY2(rig.start(&failure), qPrintable(failure));
    // The engine lets the very first jump after its start pass.
    rig.engine->slotPlaylistSlide(1, 0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(Rig::shown().contains("n2"), 20000);

    rig.engine->slotPlaylistSlide(1, 1, 0);
    QTRY_VERIFY_WITH_TIMEOUT(Rig::shownFrom("m1").size() >= 2, 20000);
    QStringList jumped;
    for (const QString &name : Rig::shownFrom("n2"))
        if (name.startsWith('m'))
            jumped << name;
    QCOMPARE(jumped.mid(0, 2), (QStringList{"m1", "m2"}));
}

// A second event asked for while the first, which does not loop, still
// plays: the first event's list reaching its end during the jump ends
// neither event mode nor the second event.
void TestPageEngine::secondEventDuringJumpIsShown()
{
    Rig rig;
    QVERIFY(rig.env.tree.writeFolder(
        "D_PLAYLIST", playlistOf("Normale", {slide(rig.env, "n1", qRgb(200, 0, 0)), slide(rig.env, "n2", qRgb(0, 200, 0))})));
    QVERIFY(rig.env.tree.writeFolder(
        "C_PLAYLIST", playlistOf("Evenement", {slide(rig.env, "first", qRgb(0, 0, 200), 30)}, "FIRST")));
    QVERIFY(rig.env.tree.writeFolder(
        "B_PLAYLIST", playlistOf("Evenement", {slide(rig.env, "second", qRgb(200, 200, 0), 3)}, "SECOND")));
    QString failure;
    QVERIFY2(rig.start(&failure), qPrintable(failure));
    // The engine lets the very first jump after its start pass.
    rig.engine->slotPlaylistSlide(1, 0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(Rig::shown().contains("n1"), 20000);

    rig.engine->slotAffichePlaylistEvent(1, QStringLiteral("FIRST"), false);
    QTRY_VERIFY_WITH_TIMEOUT(Rig::shown().contains("first"), 5000);
    rig.engine->slotAffichePlaylistEvent(1, QStringLiteral("SECOND"), false);
    // The first event's list reaches its end now, well inside the jump.
    QMetaObject::invokeMethod(rig.screen(1), "slideEnd");
    QTRY_VERIFY_WITH_TIMEOUT(Rig::shown().contains("second"), 5000);
    QVERIFY(rig.engine->afficheEvenementActive());
}

// A live stream alone in its playlist plays on. A non-looping event that
// has come and gone leaves the engine's loop flag false: the stream's slide
// end must not take that for the end of an event and jump again and again.
void TestPageEngine::streamPlaysOnAfterEvent()
{
    Rig rig;
    PlaylistContent::Slide live = imageSlide(QStringLiteral("live"));
    live[QStringLiteral("SLIDENAMEIMAGE")] = QString();
    live[QStringLiteral("SLIDETYPE")] = QStringLiteral("WIDGETSITEWEB");
    live[QStringLiteral("SLIDEDELAY")] = QStringLiteral("1");
    live[QStringLiteral("SLIDERWEBADRESSE")] = QStringLiteral("https://") + BuildConfig::makerHost
        + QStringLiteral("/WebManager/?page=streaming&link=http://127.0.0.1:9/live");
    QVERIFY(rig.env.tree.writeFolder("B_PLAYLIST", playlistOf("Normale", {live})));
    QVERIFY(rig.env.tree.writeFolder("A_PLAYLIST",
                                     playlistOf("Evenement", {slide(rig.env, "ev", qRgb(0, 0, 200), 1)}, "EV")));
    QString failure;
    QVERIFY2(rig.start(&failure), qPrintable(failure));
    // The engine lets the very first jump after its start pass.
    rig.engine->slotPlaylistSlide(1, 0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(Rig::shown().contains("live"), 20000);

    rig.engine->slotAffichePlaylistEvent(1, QStringLiteral("EV"), false);
    // The event plays its slide once and ends; the stream comes back.
    QTRY_VERIFY_WITH_TIMEOUT(Rig::shownFrom("ev").contains("live"), 20000);
    QVERIFY(!rig.engine->afficheEvenementActive());
    const qsizetype ends = MessageLog::count("slotAffichePlaylistEvent:");
    // The stream's slide time runs out.
    QMetaObject::invokeMethod(rig.screen(1), "slideEnd");
    QTest::qWait(1500);
    QCOMPARE(MessageLog::count("slotAffichePlaylistEvent:"), ends);
}

// A missing, an empty and an undecodable picture before the first good
// one: each slide keeps its time, names its file in the log, and the screen
// never shows black while they play, first loop included.
void TestPageEngine::unreadablePicturesNeverBlack()
{
    Rig rig;
    QList<PlaylistContent::Slide> slides{slide(rig.env, "missing", 0), slide(rig.env, "empty", 0),
                                         slide(rig.env, "corrupt", 0), slide(rig.env, "good", qRgb(0, 200, 0))};
    QVERIFY(QFile::remove(rig.env.file("ZELMAR/IMAGE/missing.png")));
    QVERIFY(PlaylistFixture::writeBytes(rig.env.file("ZELMAR/IMAGE/empty.png"), QByteArray()));
    QVERIFY(PlaylistFixture::writeBytes(rig.env.file("ZELMAR/IMAGE/corrupt.png"), QByteArray("\x89PNG\r\n\x1a\nnot a picture")));
    // Loaded in reverse name order: B (0), the first shown, then A (1).
    QVERIFY(rig.env.tree.writeFolder("B_PLAYLIST", playlistOf("Normale", slides)));
    QVERIFY(rig.env.tree.writeFolder("A_PLAYLIST", playlistOf("Normale", {slide(rig.env, "other", qRgb(200, 0, 0))})));
    QString failure;
    QVERIFY2(rig.start(&failure), qPrintable(failure));

    QTRY_VERIFY_WITH_TIMEOUT(Rig::shown().contains("missing"), 20000);
    QElapsedTimer clock;
    clock.start();
    // The first slide of all has nothing before it to keep: the backdrop
    // comes with its load error, which a loaded machine delivers late.
    const auto isDark = [](QRgb c) { return qMax(qRed(c), qMax(qGreen(c), qBlue(c))) < 24; };
    QVERIFY2(QTest::qWaitFor([&] { return !isDark(rig.middle()); }, 5000), "the backdrop never came");
    QStringList dark;
    while (!Rig::shown().contains("good") && clock.elapsed() < 30000) {
        if (isDark(rig.middle()))
            dark << QStringLiteral("%1 ms (%2)").arg(clock.elapsed()).arg(Rig::shown().constLast());
        QTest::qWait(50);
    }
    QVERIFY2(Rig::shown().contains("good"), "the good picture never came");
    // Each of the three kept its time (1 s and the 800 ms of an image slide).
    QVERIFY2(clock.elapsed() >= 3 * 1800 - 600, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(dark.isEmpty(), qPrintable(QStringLiteral("black at ") + dark.mid(0, 8).join(", ")));
    for (const char *name : {"missing.png", "empty.png", "corrupt.png"})
        QVERIFY2(MessageLog::of(QtWarningMsg).filter(QLatin1String(name)).size() >= 1, name);
    QTRY_COMPARE_WITH_TIMEOUT(rig.middle(), qRgb(0, 200, 0), 5000);
}

// A "Deroulante" playlist of five pictures: the tarpaulin shows them in
// turn, keeps its pictures (no rebuild at each slide) and holds at most
// three of them decoded, at the size of the screen.
void TestPageEngine::tarpaulinCyclesAllPictures()
{
    Rig rig;
    const QList<QRgb> colours{qRgb(200, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 200), qRgb(200, 200, 200),
                              qRgb(200, 0, 200)};
    QList<PlaylistContent::Slide> slides;
    for (int i = 0; i < colours.size(); ++i)
        slides << slide(rig.env, QStringLiteral("p%1").arg(i), colours[i]);
    QVERIFY(rig.env.tree.writeFolder("A_PLAYLIST", playlistOf("Deroulante", slides)));
    QString failure;
    QVERIFY2(rig.start(&failure), qPrintable(failure));
    // Screen 1's tarpaulin: the item with the image and delay lists.
    QQuickItem *bache = nullptr;
    for (QQuickItem *item : rig.screen(1)->findChildren<QQuickItem *>())
        if (item->metaObject()->indexOfProperty("delays") >= 0 && item->metaObject()->indexOfProperty("images") >= 0)
            bache = item;
    QVERIFY(bache);
    QTRY_COMPARE_WITH_TIMEOUT(bache->property("opacity").toReal(), 1.0, 20000);
    // Its pictures, the delegates of the column it scrolls.
    const auto pictures = [bache] {
        QList<QQuickItem *> items;
        for (QQuickItem *column : bache->childItems())
            for (QQuickItem *item : column->childItems())
                if (item->metaObject()->indexOfProperty("sourceSize") >= 0)
                    items << item;
        return items;
    };
    QTRY_COMPARE_WITH_TIMEOUT(pictures().size(), colours.size(), 5000);
    const QList<QQuickItem *> delegates = pictures();

    // The first four in order: after 1 s, then 6 s a picture.
    QList<QRgb> seen;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000 && seen.size() < 4) {
        const QRgb c = rig.middle();
        if (colours.contains(c) && (seen.isEmpty() || seen.constLast() != c))
            seen << c;
        QTest::qWait(100);
    }
    QCOMPARE(seen, colours.mid(0, 4));
    QCOMPARE(pictures(), delegates);
    int held = 0;
    for (QQuickItem *picture : delegates) {
        if (!picture->property("source").toUrl().isEmpty())
            ++held;
        QCOMPARE(picture->property("sourceSize").toSize(), picture->size().toSize());
    }
    QVERIFY2(held <= 3, qPrintable(QString::number(held)));
}

int main(int argc, char **argv)
{
    // Frames are read back from the window: drawn by the software renderer.
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication app(argc, argv);
    TestPageEngine test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pageengine.moc"
