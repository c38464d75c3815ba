#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <utility>

// Builds playlist files and playlist trees for the player tests, written
// from the stored format alone (key lines, digest trailer, RC4 with the
// store key, upper-case hex), with code of its own: never through the
// project's store writers.
namespace PlaylistFixture {

using Pairs = QList<std::pair<QString, QString>>;

// RC4 (key schedule and keystream as published, nothing discarded).
QByteArray rc4(const QByteArray &key, const QByteArray &data);

// Plaintext of a store: KEY="value" CR LF per pair, then the trailer
// EMPREINTE="<SHA-1 of the text up to and including EMPREINTE=>".
QByteArray plaintext(const Pairs &pairs);

// The stored file: the plaintext enciphered with the store key
// A4E1907C3B, as upper-case hexadecimal text without line end.
QByteArray storeFile(const Pairs &pairs);

// Writes `bytes` at `absolutePath`, creating its folders.
bool writeBytes(const QString &absolutePath, const QByteArray &bytes);

} // namespace PlaylistFixture

// One playlist file: per-playlist values and slides. A per-slide tag is
// written when any slide sets it, with an empty entry for the slides that do
// not; set() writes a value exactly as given (for malformed files).
class PlaylistContent
{
public:
    using Slide = QMap<QString, QString>;

    PlaylistContent &type(const QString &priorite) { return set(QStringLiteral("PRIORITE"), priorite); }
    PlaylistContent &name(const QString &displayName) { return set(QStringLiteral("DISPLAYNAME"), displayName); }
    PlaylistContent &set(const QString &tag, const QString &value);
    PlaylistContent &slide(const Slide &tags);
    // A "Normale" playlist of one full-screen image slide "IMAGE/<image>"
    // shown 30 s, every date and day window unset.
    static PlaylistContent singleImage(const QString &image);
    // The same playlist, named `name`, whose one slide takes `tags` over
    // those of the image slide.
    static PlaylistContent singleSlide(const QString &name, const Slide &tags);

    PlaylistFixture::Pairs pairs() const;
    bool write(const QString &absolutePath) const;

    // A playlist of `slides` image and video slides on screen 1 with every
    // per-slide tag set, as the server sends them.
    static PlaylistContent generated(const QString &name, const QString &type, int slides);

private:
    PlaylistFixture::Pairs m_values;
    QList<Slide> m_slides;
};

// A playlist tree under a data root: the main file "ZELMAR/DATA/PLAYER.tarvo"
// and one "PLAYER.tarvo" per playlist folder.
class PlaylistTree
{
public:
    explicit PlaylistTree(const QString &dataRoot);

    QString mainFile() const;
    QString folderFile(const QString &folder) const;

    bool writeMain(const PlaylistContent &content) const;
    bool writeFolder(const QString &folder, const PlaylistContent &content) const;
    // A folder without its file.
    bool makeEmptyFolder(const QString &folder) const;
    // The files of a box paired with the account "ACC" (serial "123456") of
    // the management server on loopback `port`: on DHCP with its screen on,
    // its system files under `sysroot`, its debug log on for today. The data
    // root must be the one the program's own paths resolve to.
    bool writePairedBox(quint16 port, const QString &sysroot) const;

private:
    QString m_root;
};
