/*
 * Builds enciphered playlist files and the folder tree that holds them. A PlaylistContent gathers
 * playlist-wide values and slides; pairs() folds the slides into one joined value per tag, and
 * write() takes the result through plaintext(), rc4() and hex text to a file. PlaylistTree
 * supplies the paths for that, and its writePairedBox() lays out a box's settings through
 * writeParamsCrypt() and setParam() instead. The writing methods report failure by returning
 * false.
 */
#include "playlistfixture.h"

#include "kvfile.h"
#include "paramstore.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <utility>

namespace PlaylistFixture {

// Enciphering and deciphering are the same call, as the keystream is combined with the data by
// exclusive or. The key must not be empty: its size is the divisor that repeats it over the 256
// steps.
QByteArray rc4(const QByteArray &key, const QByteArray &data)
{
    std::array<quint8, 256> s;
    for (int i = 0; i < 256; ++i)
        s[i] = quint8(i);
    int j = 0;
    for (int i = 0; i < 256; ++i) {
        // The mask keeps j a valid index into s: key bytes 200 and 100 give j = 200, then 200 + 1
        // + 100 = 301, which wraps to 45.
        j = (j + s[i] + quint8(key.at(i % key.size()))) & 0xFF;
        std::swap(s[i], s[j]);
    }
    QByteArray out = data;
    int x = 0;
    int y = 0;
    for (char &byte : out) {
        x = (x + 1) & 0xFF;
        y = (y + s[x]) & 0xFF;
        std::swap(s[x], s[y]);
        byte = char(quint8(byte) ^ s[(s[x] + s[y]) & 0xFF]);
    }
    return out;
}

// Values go in as they are: a quote inside one is not escaped, and characters outside Latin-1 do
// not survive. The single pair ROTATION2, 0 takes 15 bytes and the trailer 10 + 42, so these 67
// bytes become 134 hex characters in storeFile().
QByteArray plaintext(const Pairs &pairs)
{
    QByteArray text;
    for (const auto &[key, value] : pairs)
        text += key.toLatin1() + "=\"" + value.toLatin1() + "\"\r\n";
    text += "EMPREINTE=";
    const QByteArray digest = QCryptographicHash::hash(text, QCryptographicHash::Sha1).toHex().toUpper();
    return text + '"' + digest + '"';
}

QByteArray storeFile(const Pairs &pairs)
{
    return rc4(QByteArray::fromHex("A4E1907C3B"), plaintext(pairs)).toHex().toUpper();
}

bool writeBytes(const QString &absolutePath, const QByteArray &bytes)
{
    // The result of mkpath() is not needed here: without the folder, open() fails and the function
    // returns false.
    QDir().mkpath(QFileInfo(absolutePath).absolutePath());
    QFile file(absolutePath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace PlaylistFixture

// A tag set again keeps its first position and takes the new value, so each tag occurs once in
// m_values.
PlaylistContent &PlaylistContent::set(const QString &tag, const QString &value)
{
    for (auto &pair : m_values) {
        if (pair.first == tag) {
            pair.second = value;
            return *this;
        }
    }
    m_values.append({tag, value});
    return *this;
}

PlaylistContent &PlaylistContent::slide(const Slide &tags)
{
    m_slides.append(tags);
    return *this;
}

// Turns slides into columns: a slide with SLIDEDELAY 10 and one with SLIDEDELAY 0 and NOMAFFICHE x
// give SLIDEDELAY 10|0, then NOMAFFICHE |x. Tags stand in the order they are first met, sorted
// within a slide by the map; tags known only from set() follow.
PlaylistFixture::Pairs PlaylistContent::pairs() const
{
    QStringList tags;
    for (const Slide &slide : m_slides)
        for (auto it = slide.cbegin(); it != slide.cend(); ++it)
            if (!tags.contains(it.key()))
                tags.append(it.key());

    PlaylistFixture::Pairs pairs;
    for (const QString &tag : std::as_const(tags)) {
        QStringList entries;
        // A slide without the tag yields an empty string, which holds its place, so that the same
        // position means the same slide in every joined value.
        for (const Slide &slide : m_slides)
            entries.append(slide.value(tag));
        pairs.append({tag, entries.join(QLatin1Char('|'))});
    }
    // Values set whole win over the slides' entries of the same tag.
    for (const auto &pair : m_values) {
        // A value from set() replaces the joined entries where they stand, so the tag is not
        // written twice; only a tag that no slide has goes to the end.
        bool replaced = false;
        for (auto &existing : pairs) {
            if (existing.first == pair.first) {
                existing.second = pair.second;
                replaced = true;
            }
        }
        if (!replaced)
            pairs.append(pair);
    }
    return pairs;
}

bool PlaylistContent::write(const QString &absolutePath) const
{
    return PlaylistFixture::writeBytes(absolutePath, PlaylistFixture::storeFile(pairs()));
}

// The index alone picks each slide's variant, so equal arguments give equal content. Slide 0 is a
// video with delay 0, slide 1 an image with a date window, slide 2 an image with week days, slide
// 5 an image typed WIDGETHEURE with a date window. The media files are only named, not created.
PlaylistContent PlaylistContent::generated(const QString &name, const QString &type, int slides)
{
    PlaylistContent content;
    content.type(type).name(name);
    content.set(QStringLiteral("CONFIGECRAN"), QStringLiteral("0-0-100-100"));
    content.set(QStringLiteral("ROTATION2"), QStringLiteral("0"));
    content.set(QStringLiteral("SLIDERSSREFRESH"), QStringLiteral("00:10:00"));
    for (int i = 0; i < slides; ++i) {
        const QString n = QString::number(i);
        const bool video = i % 3 == 0;
        content.slide({
            {QStringLiteral("SLIDEENABLE"), QStringLiteral("ON")},
            {QStringLiteral("SLIDETYPE"), i % 10 == 5 ? QStringLiteral("WIDGETHEURE") : QStringLiteral("")},
            {QStringLiteral("SLIDEDELAY"), video ? QStringLiteral("0") : QStringLiteral("10")},
            {QStringLiteral("SLIDEOPACITY"), QStringLiteral("100")},
            {QStringLiteral("DATEDEBUT"), i % 4 == 1 ? QStringLiteral("01/01/2020") : QStringLiteral("NULL")},
            {QStringLiteral("DATEFIN"), i % 4 == 1 ? QStringLiteral("31/12/2099") : QStringLiteral("NULL")},
            {QStringLiteral("DATEDEBUT1"), QStringLiteral("NULL")},
            {QStringLiteral("DATEFIN1"), QStringLiteral("NULL")},
            {QStringLiteral("HEUREDEBUT"), QStringLiteral("NULL")},
            {QStringLiteral("HEUREFIN"), QStringLiteral("NULL")},
            {QStringLiteral("HEUREDEBUT1"), QStringLiteral("NULL")},
            {QStringLiteral("HEUREFIN1"), QStringLiteral("NULL")},
            {QStringLiteral("JOURSSEMAINE"), i % 4 == 2 ? QStringLiteral("1234567") : QStringLiteral("NULL")},
            {QStringLiteral("JOURSSEMAINE1"), QStringLiteral("NULL")},
            {QStringLiteral("NUMEROECRAN"), QStringLiteral("1")},
            {QStringLiteral("SLIDERSSADRESSE"), QStringLiteral("")},
            {QStringLiteral("SLIDERSSDELAY"), QStringLiteral("")},
            {QStringLiteral("WIDGETMETEOCITY"), QStringLiteral("")},
            {QStringLiteral("WIDGETMETEOLANGUE"), QStringLiteral("")},
            {QStringLiteral("WIDGETMETEOZIP"), QStringLiteral("")},
            {QStringLiteral("SLIDENAMEIMAGE"), video ? QStringLiteral("") : QStringLiteral("IMAGE/") + name + n + QStringLiteral(".jpg")},
            {QStringLiteral("SLIDENAMEVIDEO"), video ? QStringLiteral("VIDEO/") + name + n + QStringLiteral(".mp4") : QStringLiteral("")},
            {QStringLiteral("SLIDENAMETXT"), QStringLiteral("")},
            {QStringLiteral("WIDGETTEXTDEFIL"), QStringLiteral("")},
            {QStringLiteral("WIDGETTEXTCOLOR"), QStringLiteral("#FFFFFF")},
            {QStringLiteral("WIDGETTEXTBACKGROUNDCOLOR"), QStringLiteral("#000000")},
            {QStringLiteral("WIDGETURLFLASHCODE"), QStringLiteral("")},
            {QStringLiteral("SLIDERWEBPELVARO"), QStringLiteral("")},
            {QStringLiteral("SLIDERURLTRANSPORTS"), QStringLiteral("")},
            {QStringLiteral("SLIDERIDAFFLUENCE"), QStringLiteral("")},
            {QStringLiteral("SLIDERWEBADRESSE"), QStringLiteral("")},
            {QStringLiteral("SLIDERWEBREFRESH"), QStringLiteral("")},
            {QStringLiteral("NOMAFFICHE"), name + QStringLiteral("-visuel-") + n},
        });
    }
    return content;
}

PlaylistTree::PlaylistTree(const QString &dataRoot)
    : m_root(dataRoot)
{
}

QString PlaylistTree::mainFile() const
{
    return m_root + QStringLiteral("/ZELMAR/DATA/PLAYER.tarvo");
}

QString PlaylistTree::folderFile(const QString &folder) const
{
    return m_root + QStringLiteral("/ZELMAR/DATA/") + folder + QStringLiteral("/PLAYER.tarvo");
}

bool PlaylistTree::writeMain(const PlaylistContent &content) const
{
    return content.write(mainFile());
}

bool PlaylistTree::writeFolder(const QString &folder, const PlaylistContent &content) const
{
    return content.write(folderFile(folder));
}

// Succeeds too when the folder already exists, and then leaves a PLAYER.tarvo inside it alone.
bool PlaylistTree::makeEmptyFolder(const QString &folder) const
{
    return QDir().mkpath(m_root + QStringLiteral("/ZELMAR/DATA/") + folder);
}

PlaylistContent PlaylistContent::singleImage(const QString &image)
{
    return singleSlide(image, {{"SLIDENAMEIMAGE", "IMAGE/" + image}, {"NOMAFFICHE", image}});
}

PlaylistContent PlaylistContent::singleSlide(const QString &name, const Slide &tags)
{
    Slide slide{{"SLIDEENABLE", "ON"},   {"SLIDETYPE", ""},    {"SLIDEDELAY", "30"},
                {"SLIDEOPACITY", "100"}, {"NUMEROECRAN", "1"}, {"SLIDENAMEIMAGE", ""},
                {"SLIDENAMEVIDEO", ""},  {"SLIDENAMETXT", ""}, {"NOMAFFICHE", name}};
    for (const char *tag : {"DATEDEBUT", "DATEFIN", "HEUREDEBUT", "HEUREFIN", "DATEDEBUT1", "DATEFIN1",
                            "HEUREDEBUT1", "HEUREFIN1", "JOURSSEMAINE", "JOURSSEMAINE1"})
        slide.insert(QString::fromLatin1(tag), QStringLiteral("NULL"));
    // Inserted last so that the caller's tags replace the defaults: SLIDEDELAY 5 takes the place
    // of 30 and the other defaults stay. A tag the defaults lack is added.
    slide.insert(tags);
    PlaylistContent content;
    content.type(QStringLiteral("Normale")).name(name);
    content.set(QStringLiteral("CONFIGECRAN"), QStringLiteral("0-0-100-100"));
    content.set(QStringLiteral("ROTATION2"), QStringLiteral("0"));
    content.slide(slide);
    return content;
}

// The chain stops at the first step that fails, and files already written stay. The calls to
// writeParamsCrypt() and setParam() get relative paths, while the other files go under m_root and
// sysroot as passed. The date in DebugActif.txt is that of the call, so a test running past
// midnight is left with the day before.
bool PlaylistTree::writePairedBox(quint16 port, const QString &sysroot) const
{
    const QDir sys(sysroot);
    return QDir().mkpath(m_root + QStringLiteral("/DATA"))
        && writeParamsCrypt(QStringList{"ACCOUNT", "NUMEROSERIE"}, QStringList{"ACC", "123456"},
                            QStringLiteral("DATA/BOX.tarvo"))
        && writeParamsCrypt(QStringList{"NOMDEDOMAINE"},
                            QStringList{QStringLiteral("http://127.0.0.1:%1/").arg(port)}, QStringLiteral("MAKER.tarvo"))
        && setParam(QStringLiteral("#000#"), QStringLiteral("dhcp"), QStringLiteral("DATA/NETWORK.txt"))
        && setParam(QStringLiteral("#300#"), QStringLiteral("0"), QStringLiteral("DATA/SCREEN.txt"))
        && QDir().mkpath(sys.filePath(QStringLiteral("etc/wpa_supplicant")))
        && TestSupport::writeFile(sys.filePath(QStringLiteral("etc/wpa_supplicant/wpa_supplicant.conf")), "w\n")
        && TestSupport::writeFile(sys.filePath(QStringLiteral("etc/dhcpcd.conf")), "d\n")
        && TestSupport::writeFile(m_root + QStringLiteral("/DebugActif.txt"),
                                  QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toUtf8());
}
