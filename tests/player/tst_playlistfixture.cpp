/*
 * Builds small playlists in memory and on disk and checks their text, digest and cipher against
 * the sha1sum and openssl programs. A last test writes a folder and reads it back with
 * getParamCrypt, so that writer and reader are also checked against each other.
 */
#include "playlistfixture.h"
#include "testsupport.h"

#include "paramstore.h"

#include <QtTest>

// The fixture builder checked against independent tools, so that the
// engine tests stand on files of the real format.
class TestPlaylistFixture : public QObject
{
    Q_OBJECT

private slots:
    void cipherMatchesOpenssl()
    {
        const PlaylistFixture::Pairs pairs{{"PRIORITE", "Normale"}, {"NOMAFFICHE", "a||c"}};
        const QByteArray plain = PlaylistFixture::plaintext(pairs);
        // RC4 with the 5-byte store key is openssl's 40-bit RC4.
        const auto openssl = TestSupport::run(
            "openssl", {"enc", "-rc4-40", "-K", "A4E1907C3B", "-nosalt", "-provider", "legacy",
                        "-provider", "default"},
            plain);
        // On failure the test shows what openssl wrote to its error output, for instance that a
        // provider could not be loaded.
        QVERIFY2(openssl.finished && openssl.exitCode == 0, openssl.err.constData());
        QCOMPARE(PlaylistFixture::storeFile(pairs), openssl.out.toHex().toUpper());
    }

    void trailerIsTheSha1OfTheText()
    {
        const QByteArray plain = PlaylistFixture::plaintext({{"A", "1"}});
        QVERIFY(plain.startsWith("A=\"1\"\r\nEMPREINTE=\""));
        // The digest covers the text up to and including the ten characters of the tag name and
        // equals sign, but not the quote after them.
        const QByteArray text = plain.left(plain.indexOf("EMPREINTE=") + 10);
        const auto sha1 = TestSupport::run("sha1sum", {}, text);
        QVERIFY(sha1.finished && sha1.exitCode == 0);
        QCOMPARE(plain.mid(text.size() + 1, 40), sha1.out.left(40).toUpper());
        QVERIFY(plain.endsWith('"'));
    }

    void storeReadsBackThroughTheCoreReader()
    {
        TestSupport::DataRoot root;
        PlaylistTree tree(root.path());
        PlaylistContent content;
        content.type("Normale").slide({{"NOMAFFICHE", "a"}}).slide({{"NOMAFFICHE", "b"}, {"SLIDEDELAY", "5"}});
        QVERIFY(tree.writeFolder("X_PLAYLIST", content));
        const QString path = "ZELMAR/DATA/X_PLAYLIST/PLAYER.tarvo";
        QCOMPARE(getParamCrypt("NOMAFFICHE", path), "a|b");
        // The first slide sets no delay, so its place stays empty: "|5" keeps the 5 on the second
        // slide.
        QCOMPARE(getParamCrypt("SLIDEDELAY", path), "|5");
        QCOMPARE(getParamCrypt("PRIORITE", path, 1), "Normale"); // digest verified
    }
};

QTEST_GUILESS_MAIN(TestPlaylistFixture)
#include "tst_playlistfixture.moc"
