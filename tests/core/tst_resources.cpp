// Every picture and sound the sources name by a resource path ("qrc:/...",
// ":/..." or a path relative to a page) must be compiled into the program
// that names it; otherwise a screen or a button stays empty and only a log
// line tells. The test sweeps the source tree, reads the program's resource
// files as the build does, and checks that the listed media decode.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QDebug>
#include <QXmlStreamReader>

namespace {

enum Program { MainProgram = 1, ServiceProgram = 2 };

// Which program links the code of a top-level folder (see the CMake files:
// core and control go into both programs).
const QHash<QString, int> kOwners = {
    {QStringLiteral("core"), MainProgram | ServiceProgram},
    {QStringLiteral("control"), MainProgram | ServiceProgram},
    {QStringLiteral("shell"), MainProgram},
    {QStringLiteral("player"), MainProgram},
    {QStringLiteral("media"), MainProgram},
    {QStringLiteral("sync"), MainProgram},
    {QStringLiteral("qml6"), MainProgram},
    {QStringLiteral("service"), ServiceProgram},
};

// Folders that are not compiled into a program.
const QSet<QString> kSkipped = {QStringLiteral("tests"), QStringLiteral("build"), QStringLiteral("scripts"),
                                QStringLiteral("demo"), QStringLiteral("translations")};

const QString kMediaSuffix = QStringLiteral("png|jpe?g|svg|gif|bmp|webp|ico|mp3|wav|ogg");

struct Entry
{
    QString resource; // "/images/NewBackground.jpg"
    QString file;     // absolute path of the file on disk
};

struct Use
{
    QString resource;
    QString where; // "qml6/EcranPrincipal.qml:575"
    int programs = 0;
};

QString sourceDir()
{
    return qEnvironmentVariable("KELVO_SOURCE_DIR");
}

QString normalised(const QString &resource)
{
    return QDir::cleanPath(QLatin1Char('/') + resource);
}

// The entries of one .qrc file, as rcc names them.
QList<Entry> readQrc(const QString &path, QString *error)
{
    QList<Entry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error += QStringLiteral("cannot open ") + path + QLatin1Char('\n');
        return entries;
    }
    const QDir base = QFileInfo(path).absoluteDir();
    QXmlStreamReader xml(&file);
    QString prefix;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("qresource")) {
            prefix = xml.attributes().value(QLatin1String("prefix")).toString();
        } else if (xml.name() == QLatin1String("file")) {
            const QString alias = xml.attributes().value(QLatin1String("alias")).toString();
            const QString name = xml.readElementText().trimmed();
            entries.append({normalised(prefix + QLatin1Char('/') + (alias.isEmpty() ? name : alias)),
                            QDir::cleanPath(base.absoluteFilePath(name))});
        }
    }
    if (xml.hasError())
        *error += path + QStringLiteral(": ") + xml.errorString() + QLatin1Char('\n');
    return entries;
}

QStringList qrcList(const char *joined)
{
    return QString::fromUtf8(joined).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

QList<Entry> programEntries(int program, QString *error)
{
    QList<Entry> all;
    const QStringList files = program == MainProgram ? qrcList(KELVO_MAIN_QRC) : qrcList(KELVO_SERVICE_QRC);
    for (const QString &qrc : files)
        all += readQrc(QDir(sourceDir()).absoluteFilePath(qrc), error);
    return all;
}

// Resource path of each page, for the paths a page gives relative to itself.
QHash<QString, QString> pageResources(const QList<Entry> &entries)
{
    QHash<QString, QString> byFile;
    for (const Entry &e : entries)
        byFile.insert(e.file, e.resource);
    return byFile;
}

QList<Use> sweepSources(const QHash<QString, QString> &pages, QStringList *unowned)
{
    // "qrc:/x.png", "qrc:///x.png", ":/x.png" after a quote or "url(".
    static const QRegularExpression absolute(
        QStringLiteral("(?:qrc:/+|(?<=[\"'(]):/)([A-Za-z0-9_./ -]+?\\.(?:%1))(?![A-Za-z0-9])").arg(kMediaSuffix),
        QRegularExpression::CaseInsensitiveOption);
    // A whole literal in a page that names a file beside it: "icons/a.jpg".
    static const QRegularExpression relative(
        QStringLiteral("[\"']([A-Za-z0-9_.][A-Za-z0-9_./ -]*\\.(?:%1))[\"']").arg(kMediaSuffix),
        QRegularExpression::CaseInsensitiveOption);

    QList<Use> uses;
    const QDir root(sourceDir());
    QDirIterator it(sourceDir(), {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml"),
                                  QStringLiteral("*.js"), QStringLiteral("*.ui")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = root.relativeFilePath(path);
        const QString top = rel.section(QLatin1Char('/'), 0, 0);
        if (!rel.contains(QLatin1Char('/')) || top.startsWith(QLatin1Char('.')) || top.startsWith(QLatin1String("build"))
            || kSkipped.contains(top))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const bool page = path.endsWith(QLatin1String(".qml")) || path.endsWith(QLatin1String(".js"));
        const QString pageResource = pages.value(QDir::cleanPath(path));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (int n = 0; n < lines.size(); ++n) {
            const QString where = rel + QLatin1Char(':') + QString::number(n + 1);
            QStringList found;
            for (auto m = absolute.globalMatch(lines[n]); m.hasNext();)
                found << normalised(m.next().captured(1));
            if (page && !pageResource.isEmpty()) {
                for (auto m = relative.globalMatch(lines[n]); m.hasNext();) {
                    const QString name = m.next().captured(1);
                    found << normalised(pageResource.section(QLatin1Char('/'), 0, -2) + QLatin1Char('/') + name);
                }
            }
            if (found.isEmpty())
                continue;
            if (!kOwners.contains(top)) {
                *unowned << where;
                continue;
            }
            for (const QString &resource : std::as_const(found))
                uses.append({resource, where, kOwners.value(top)});
        }
    }
    return uses;
}

bool isSound(const QString &name)
{
    static const QRegularExpression sound(QStringLiteral("\\.(mp3|wav|ogg)$"), QRegularExpression::CaseInsensitiveOption);
    return sound.match(name).hasMatch();
}

bool isMedia(const QString &name)
{
    static const QRegularExpression media(QStringLiteral("\\.(%1)$").arg(kMediaSuffix),
                                          QRegularExpression::CaseInsensitiveOption);
    return media.match(name).hasMatch();
}

// An MP3 starts with an ID3 tag or an MPEG audio frame header.
bool looksLikeMp3(const QByteArray &data)
{
    if (data.startsWith("ID3"))
        return data.size() > 10 + 4;
    return data.size() > 4 && uchar(data[0]) == 0xFF && (uchar(data[1]) & 0xE0) == 0xE0;
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(sourceDir() + QStringLiteral("/qml6")).isDir(), "KELVO_SOURCE_DIR is not the source tree");
    }

    void namedMediaAreCompiledIn()
    {
        QString error;
        QHash<int, QSet<QString>> listed;
        QList<Entry> mainEntries;
        for (int program : {MainProgram, ServiceProgram}) {
            const QList<Entry> entries = programEntries(program, &error);
            for (const Entry &e : entries)
                listed[program].insert(e.resource);
            if (program == MainProgram)
                mainEntries = entries;
        }

        QStringList unowned;
        const QList<Use> uses = sweepSources(pageResources(mainEntries), &unowned);
        QVERIFY2(unowned.isEmpty(),
                 qPrintable(QStringLiteral("resource paths in a folder of no known program: ") + unowned.join(u' ')));
        // The sweep itself must see what it is meant to see.
        QVERIFY(uses.size() > 20);

        QStringList missing;
        if (!error.isEmpty())
            missing << error.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const Use &use : uses) {
            for (int program : {MainProgram, ServiceProgram}) {
                if ((use.programs & program) && !listed[program].contains(use.resource))
                    missing << QStringLiteral("%1 (%2, %3)")
                                   .arg(use.resource, use.where,
                                        program == MainProgram ? QStringLiteral("main program")
                                                               : QStringLiteral("service program"));
            }
        }
        // One line each: a long failure message would be cut short.
        for (const QString &line : std::as_const(missing))
            qWarning().noquote() << "not in the resources:" << line;
        QVERIFY2(missing.isEmpty(), qPrintable(QString::number(missing.size()) + QStringLiteral(" problems, listed above")));
    }

    void listedMediaDecode()
    {
        QString error;
        QStringList bad;
        for (int program : {MainProgram, ServiceProgram}) {
            const QList<Entry> entries = programEntries(program, &error);
            QVERIFY2(error.isEmpty(), qPrintable(error));
            for (const Entry &e : entries) {
                if (!isMedia(e.resource))
                    continue;
                QFile file(e.file);
                if (!file.open(QIODevice::ReadOnly)) {
                    bad << e.resource + QStringLiteral(": no file ") + e.file;
                } else if (isSound(e.resource)) {
                    if (!looksLikeMp3(file.read(64)))
                        bad << e.resource + QStringLiteral(": not an MP3 sound");
                } else {
                    QImageReader reader(&file);
                    const QImage image = reader.read();
                    if (image.isNull())
                        bad << e.resource + QStringLiteral(": ") + reader.errorString();
                    else if (image.width() > 1920 || image.height() > 1080)
                        bad << e.resource + QStringLiteral(": larger than a full-HD screen");
                }
            }
        }
        for (const QString &line : std::as_const(bad))
            qWarning().noquote() << line;
        QVERIFY2(bad.isEmpty(), qPrintable(QString::number(bad.size()) + QStringLiteral(" problems, listed above")));
    }

    // The pictures compiled into this test through the media resource files
    // of both programs load by the paths the code uses (the service program's
    // file names pictures of another folder under aliases).
    void compiledPicturesLoad_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("no display") << QStringLiteral(":/images/NoDislpay.jpg") << QSize(1920, 1080);
        QTest::newRow("background") << QStringLiteral(":/images/NewBackground.jpg") << QSize(1920, 1080);
        QTest::newRow("status icon") << QStringLiteral(":/img/Finish.png") << QSize();
        QTest::newRow("brand logo") << QStringLiteral(":/img/MarqueLogo/LogoORVEL.png") << QSize();
        QTest::newRow("service button") << QStringLiteral(":/images/Settings.png") << QSize();
        QTest::newRow("style-sheet background") << QStringLiteral(":/images/Newbackground.jpg") << QSize(1920, 1080);
    }

    void compiledPicturesLoad()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        const QImage image(path);
        QVERIFY2(!image.isNull(), qPrintable(path));
        if (size.isValid())
            QCOMPARE(image.size(), size);
        // Not a blank square: a picture that draws something.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height() && colours.size() < 3; y += 7)
            for (int x = 0; x < image.width() && colours.size() < 3; x += 7)
                colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() >= 3, qPrintable(path + QStringLiteral(" is a single colour")));
    }
};

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
