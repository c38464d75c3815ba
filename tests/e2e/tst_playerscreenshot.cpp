#include "playlistfixture.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// Runs the real program under an X server of its own, on a data tree holding
// a playlist of one image slide and one scrolling-text slide, and looks at
// the screen: the image must fill it, then the text must take its place.
namespace {

const QSize kScreen(1280, 720);
// Colours no other layer of the pages draws.
const QColor kImageColour(224, 32, 140);
const QColor kTextColour(32, 224, 96);
const QColor kTextBackground(16, 32, 112);

// Each wait ends when its picture shows (or the program ends); the bounds
// only stop a hung run. A loaded machine takes tens of seconds to start the
// program and go from the synchronisation page to the player page.
constexpr int kImageWaitMs = 180000;
constexpr int kTextWaitMs = 60000;
constexpr int kPollMs = 250;

QString artifactsDir()
{
    const QString base = TestSupport::binaryDir().isEmpty() ? QDir::currentPath() : TestSupport::binaryDir();
    return base + QStringLiteral("/artifacts");
}

QString artifact(const QString &what)
{
    return artifactsDir() + QStringLiteral("/tst_playerscreenshot-") + what + QStringLiteral(".png");
}

// Shares of a frame's pixels, sampled on a grid.
struct FrameStats
{
    QSize size;
    double image = 0;
    double text = 0;
    double textBackground = 0;
};

bool near(QRgb pixel, const QColor &colour)
{
    constexpr int tolerance = 8;
    return qAbs(qRed(pixel) - colour.red()) <= tolerance && qAbs(qGreen(pixel) - colour.green()) <= tolerance
           && qAbs(qBlue(pixel) - colour.blue()) <= tolerance;
}

FrameStats measure(const QImage &frame)
{
    FrameStats stats;
    stats.size = frame.size();
    const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
    qint64 samples = 0, image = 0, text = 0, background = 0;
    for (int y = 0; y < rgb.height(); y += 2) {
        const QRgb *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); x += 2) {
            ++samples;
            image += near(line[x], kImageColour);
            text += near(line[x], kTextColour);
            background += near(line[x], kTextBackground);
        }
    }
    if (samples > 0) {
        stats.image = double(image) / samples;
        stats.text = double(text) / samples;
        stats.textBackground = double(background) / samples;
    }
    return stats;
}

QString describe(const FrameStats &s)
{
    return QStringLiteral("%1x%2, image %3%, text %4%, text background %5%")
        .arg(s.size.width()).arg(s.size.height())
        .arg(s.image * 100, 0, 'f', 2).arg(s.text * 100, 0, 'f', 2).arg(s.textBackground * 100, 0, 'f', 2);
}

// Per-slide tags every slide carries, as the server writes them.
PlaylistContent::Slide slideTags(const PlaylistContent::Slide &own)
{
    PlaylistContent::Slide tags{
        {QStringLiteral("SLIDEENABLE"), QStringLiteral("ON")},
        {QStringLiteral("SLIDETYPE"), QString()},
        {QStringLiteral("SLIDEDELAY"), QStringLiteral("3")},
        {QStringLiteral("SLIDEOPACITY"), QStringLiteral("100")},
        {QStringLiteral("NUMEROECRAN"), QStringLiteral("1")},
        {QStringLiteral("SLIDENAMEIMAGE"), QString()},
        {QStringLiteral("SLIDENAMEVIDEO"), QString()},
        {QStringLiteral("SLIDENAMETXT"), QString()},
        {QStringLiteral("WIDGETTEXTDEFIL"), QString()},
        {QStringLiteral("WIDGETTEXTCOLOR"), QString()},
        {QStringLiteral("WIDGETTEXTBACKGROUNDCOLOR"), QString()},
    };
    for (const char *tag : {"DATEDEBUT", "DATEFIN", "HEUREDEBUT", "HEUREFIN", "DATEDEBUT1", "DATEFIN1",
                            "HEUREDEBUT1", "HEUREFIN1", "JOURSSEMAINE", "JOURSSEMAINE1"})
        tags.insert(QString::fromLatin1(tag), QStringLiteral("NULL"));
    tags.insert(own);
    return tags;
}

} // namespace

class TestPlayerScreenshot : public QObject
{
    Q_OBJECT

    QString m_program;
    QString m_display;
    QTemporaryDir m_shots;
    QImage m_last;

    // A picture of the whole display; a null image when none could be taken.
    QImage screenshot()
    {
        const QString file = m_shots.filePath(QStringLiteral("shot.png"));
        const TestSupport::ProcessResult r = TestSupport::run(
            QStringLiteral("import"),
            {QStringLiteral("-display"), m_display, QStringLiteral("-window"), QStringLiteral("root"),
             QStringLiteral("png:") + file},
            QByteArray(), 10000);
        QImage frame;
        if (r.exitCode == 0)
            frame.load(file, "PNG");
        QFile::remove(file);
        if (!frame.isNull())
            m_last = frame;
        return frame;
    }

    // Takes pictures until `accept` holds for one or `ms` have passed; the
    // accepted picture is kept as the artefact `name`.
    bool waitForFrame(const QString &name, int ms, const std::function<bool(const FrameStats &)> &accept,
                      QProcess &program, QString *seen)
    {
        bool accepted = false;
        TestSupport::waitFor([&] {
            if (program.state() != QProcess::Running) {
                *seen = QStringLiteral("the program ended, exit code %1").arg(program.exitCode());
                return true;
            }
            const QImage frame = screenshot();
            if (frame.isNull())
                return false;
            const FrameStats stats = measure(frame);
            *seen = describe(stats);
            if (!accept(stats))
                return false;
            frame.save(artifact(name), "PNG");
            accepted = true;
            return true;
        }, ms, kPollMs);
        return accepted;
    }

private slots:
    void initTestCase()
    {
        m_program = qEnvironmentVariable("KELVO_DUMARO");
        QVERIFY2(QFileInfo(m_program).isExecutable(), "KELVO_DUMARO names no program");
        for (const char *tool : {"import"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is not installed (scripts/setup)").arg(tool)));
        QVERIFY(m_shots.isValid());
        QVERIFY(QDir().mkpath(artifactsDir()));
        for (const char *old : {"image", "text", "last"})
            QFile::remove(artifact(QString::fromLatin1(old)));
    }

    // The player page comes up by itself on a tree with a playlist, shows the
    // image slide over the whole screen, then the scrolling text.
    void imageThenTextOnScreen()
    {
        TestSupport::DataRoot root(QStringLiteral("debian"));

        QImage picture(kScreen, QImage::Format_RGB32);
        picture.fill(kImageColour);
        QVERIFY(QDir().mkpath(root.file(QStringLiteral("ZELMAR/IMAGE"))));
        QVERIFY(picture.save(root.file(QStringLiteral("ZELMAR/IMAGE/e2e-colour.png")), "PNG"));

        PlaylistContent playlist;
        playlist.type(QStringLiteral("Normale")).name(QStringLiteral("e2e"));
        playlist.set(QStringLiteral("CONFIGECRAN"), QStringLiteral("0-0-100-100"));
        playlist.set(QStringLiteral("ROTATION2"), QStringLiteral("0"));
        playlist.slide(slideTags({{QStringLiteral("SLIDENAMEIMAGE"), QStringLiteral("IMAGE/e2e-colour.png")},
                                  {QStringLiteral("NOMAFFICHE"), QStringLiteral("colour")}}));
        playlist.slide(slideTags({{QStringLiteral("SLIDETYPE"), QStringLiteral("WIDGETTEXT")},
                                  {QStringLiteral("WIDGETTEXTDEFIL"), QStringLiteral("E2E TEXT")},
                                  {QStringLiteral("WIDGETTEXTCOLOR"), kTextColour.name()},
                                  {QStringLiteral("WIDGETTEXTBACKGROUNDCOLOR"), kTextBackground.name()},
                                  {QStringLiteral("NOMAFFICHE"), QStringLiteral("text")}}));
        QVERIFY(PlaylistTree(root.path()).writeMain(playlist));

        XvfbServer server({kScreen, 24, false}); // declared first: it outlives the program
        QString failure;
        QVERIFY2(server.start(&failure), qPrintable(failure));
        m_display = server.display();

        QProcess program;
        const QString output = root.file(QStringLiteral("program-output.txt"));
        QVERIFY2(server.startProgram(program, m_program, root.path(), output, &failure), qPrintable(failure));

        // Whatever fails below, the program goes before the server, and the
        // last picture and the program's words are left for a look.
        bool passed = false;
        const auto report = qScopeGuard([&] {
            TestSupport::stopProcess(program);
            if (passed)
                return;
            if (!m_last.isNull())
                m_last.save(artifact(QStringLiteral("last")), "PNG");
            qWarning().noquote() << "program output (tail):\n"
                                 << QString::fromLocal8Bit(TestSupport::readFile(output).right(2000));
            qWarning().noquote() << "X server" << (server.isRunning() ? "running" : "gone") << "(log tail):\n"
                                 << server.logTail();
            const QStringList logs = QDir(root.path()).entryList({QStringLiteral("Qdebug-*.txt")}, QDir::Files);
            for (const QString &log : logs)
                qWarning().noquote() << log << "(tail):\n"
                                     << QString::fromUtf8(TestSupport::readFile(root.file(log)).right(4000));
        });

        QString seen = QStringLiteral("no picture taken");
        const bool imageShown = waitForFrame(QStringLiteral("image"), kImageWaitMs, [](const FrameStats &s) {
            return s.image >= 0.95;
        }, program, &seen);
        QVERIFY2(imageShown, qPrintable(QStringLiteral("the image never filled the screen; last: ") + seen));
        QCOMPARE(m_last.size(), kScreen);
        QCOMPARE(QColor(m_last.pixel(kScreen.width() / 2, kScreen.height() / 2)).name(), kImageColour.name());

        // The text slide follows the 3-second image slide: its background
        // fills the screen and the text runs in from the right.
        const bool textShown = waitForFrame(QStringLiteral("text"), kTextWaitMs, [](const FrameStats &s) {
            return s.image < 0.001 && s.textBackground >= 0.5 && s.text >= 0.005;
        }, program, &seen);
        QVERIFY2(textShown, qPrintable(QStringLiteral("the text slide never showed; last: ") + seen));
        passed = true;
    }
};

QTEST_GUILESS_MAIN(TestPlayerScreenshot)
#include "tst_playerscreenshot.moc"
