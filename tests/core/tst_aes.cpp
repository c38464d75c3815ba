/*
 * Checks QAESEncryption against published AES vectors, against the openssl command line tool and
 * against written-out padding cases. Each data function fills a table whose column names and types
 * the test of the same name fetches, and QtTest runs that test once per row. Keys, ivs and texts
 * that are not written out come from pattern, so a failing row repeats with the same bytes. encode
 * pads and enciphers, decode leaves the padding on, and removePadding takes it off as a separate
 * step. A refused argument shows as an empty result.
 */
#include "qaesencryption.h"
#include "testsupport.h"

#include <QtTest>

namespace {

QByteArray hex(const char *text)
{
    // fromHex skips characters that are not hex digits, so a typo in a vector changes its bytes
    // instead of failing here.
    return QByteArray::fromHex(QByteArray(text));
}

// Deterministic, non-repeating test bytes.
QByteArray pattern(int size, int seed)
{
    // The array can start uninitialized because the loop writes each byte. A size of 0 gives an
    // empty array, which serves as the missing iv or the empty text.
    QByteArray bytes(size, Qt::Uninitialized);
    // Unsigned 32-bit arithmetic wraps by definition, so a seed gives the same bytes on every
    // platform. The state does not depend on size, so a shorter pattern is the start of a longer
    // one: pattern(20, 3) equals the first 20 bytes of pattern(32, 3).
    quint32 x = 0x9e3779b9u * quint32(seed + 1);
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator modulo 2^32 have short
        // periods; the lowest byte would repeat after at most 256 steps.
        bytes[i] = char(x >> 24);
    }
    return bytes;
}

// A level other than the two named here gives 16, in line with the rejectsArguments row where
// level 7 takes a 16-byte key.
int keyBytes(int level)
{
    return level == QAESEncryption::AES_256 ? 32 : level == QAESEncryption::AES_192 ? 24 : 16;
}

} // namespace

class TestAes : public QObject
{
    Q_OBJECT

private slots:
    // A failure here makes QtTest skip the test functions, so a machine without openssl gives one
    // clear message rather than a failure per matchesOpenssl row.
    void initTestCase()
    {
        const auto probe = TestSupport::run(QStringLiteral("openssl"), {QStringLiteral("version")});
        QVERIFY2(probe.finished && probe.exitCode == 0, "openssl is needed as the oracle");
    }

    // FIPS-197 appendix C: one block in ECB with zero padding adds nothing.
    void fipsVectors_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("cipher");

        QTest::newRow("AES-128") << int(QAESEncryption::AES_128)
                                 << hex("000102030405060708090a0b0c0d0e0f")
                                 << hex("69c4e0d86a7b0430d8cdb78070b4c55a");
        QTest::newRow("AES-192") << int(QAESEncryption::AES_192)
                                 << hex("000102030405060708090a0b0c0d0e0f1011121314151617")
                                 << hex("dda97ca4864cdfe06eaf70a0ec0d7191");
        QTest::newRow("AES-256")
            << int(QAESEncryption::AES_256)
            << hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")
            << hex("8ea2b7ca516745bfeafc49904b496089");
    }

    // Both directions are compared with the written-out vector, so a mistake shared by encode and
    // decode cannot cancel itself out as it would in a plain round trip. No iv is passed because
    // ECB uses none.
    void fipsVectors()
    {
        QFETCH(int, level);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, cipher);

        const QByteArray plain = hex("00112233445566778899aabbccddeeff");
        QAESEncryption aes(level, QAESEncryption::ECB, QAESEncryption::ZERO);
        // Comparing hex forms makes a mismatch print readable digits instead of raw bytes.
        QCOMPARE(aes.encode(plain, key).toHex(), cipher.toHex());
        QCOMPARE(aes.decode(cipher, key).toHex(), plain.toHex());
    }

    // FIPS-197 appendix A: the key comes first, the last four words close it.
    void keyExpansion_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("lastWords");

        QTest::newRow("AES-128") << int(QAESEncryption::AES_128)
                                 << hex("2b7e151628aed2a6abf7158809cf4f3c")
                                 << hex("d014f9a8c9ee2589e13f0cc8b6630ca6");
        QTest::newRow("AES-192") << int(QAESEncryption::AES_192)
                                 << hex("8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b")
                                 << hex("e98ba06f448c773c8ecc720401002202");
        QTest::newRow("AES-256")
            << int(QAESEncryption::AES_256)
            << hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4")
            << hex("fe4890d1e6188d0b046df344706c631e");
    }

    void keyExpansion()
    {
        QFETCH(int, level);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, lastWords);

        QAESEncryption aes(level, QAESEncryption::ECB, QAESEncryption::ZERO);
        const QByteArray schedule = aes.expandKey(key);
        // AES needs one 16-byte round key per round and one more for the start, and the rounds are
        // the key's 32-bit words plus 6. A 16-byte key gives 16 * (4 + 6 + 1) = 176 bytes, 24
        // bytes give 208 and 32 bytes give 240.
        QCOMPARE(schedule.size(), 16 * (key.size() / 4 + 6 + 1));
        QCOMPARE(schedule.left(key.size()).toHex(), key.toHex());
        QCOMPARE(schedule.right(16).toHex(), lastWords.toHex());
        // A key of the wrong length has no schedule rather than a read past its end.
        QVERIFY(aes.expandKey(key.left(key.size() - 1)).isEmpty());
        QVERIFY(aes.expandKey(key + 'x').isEmpty());
    }

    // Every level, mode and padding against openssl: openssl deciphers our
    // cipher text (without padding checks) to the same bytes as decode does,
    // and those bytes are the text followed by its padding.
    void matchesOpenssl_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("padding");
        QTest::addColumn<int>("length");

        const char *modes[] = {"ecb", "cbc", "cfb", "ofb"};
        const char *paddings[] = {"zero", "pkcs7", "iso"};
        const int lengths[] = {0, 5, 16, 20, 33, 48, 1000};
        // The counter runs on through all three loops, so the lengths rotate over the 36 rows
        // instead of multiplying them by 7. One level takes 12 rows and 12 % 7 is 5, so a mode and
        // padding meet another length at each level: ECB with ZERO gets 0, 48 and 20 bytes.
        int row = 0;
        // The loop numbers are passed on as level, mode and padding and also pick the names, so
        // both name arrays must stay in the order of the QAESEncryption enumerators. The bit count
        // relies on it too: levels 0, 1 and 2 give 128, 192 and 256.
        for (int level = 0; level < 3; ++level)
            for (int mode = 0; mode < 4; ++mode)
                for (int padding = 0; padding < 3; ++padding) {
                    const int length = lengths[row++ % 7];
                    QTest::addRow("aes-%d-%s %s %d", 128 + 64 * level, modes[mode],
                                  paddings[padding], length)
                        << level << mode << padding << length;
                }
    }

    void matchesOpenssl()
    {
        QFETCH(int, level);
        QFETCH(int, mode);
        QFETCH(int, padding);
        QFETCH(int, length);

        // The seeds do not overlap (0 to 50 or 1000 to 1002 for texts, 100 to 103 for keys, 200 to
        // 202 for ivs), so no text or iv repeats the start of the key.
        const QByteArray plain = pattern(length, length + level);
        const QByteArray key = pattern(keyBytes(level), 100 + mode);
        const QByteArray iv = pattern(16, 200 + padding);
        QAESEncryption aes(level, mode, padding);
        const QByteArray cipher = aes.encode(plain, key, iv);
        // An empty result would pass the size check below, since 0 % 16 is 0, and would hide a
        // refused call. It is right only for an empty text with ZERO, which adds nothing.
        QVERIFY(!cipher.isEmpty() || (length == 0 && padding == QAESEncryption::ZERO));
        QCOMPARE(cipher.size() % 16, 0);

        const QString name = QStringLiteral("-aes-%1-%2")
                                 .arg(128 + 64 * level)
                                 .arg(QStringList{"ecb", "cbc", "cfb", "ofb"}.at(mode));
        // With -K the key goes in as hex, so openssl derives nothing from a password and works
        // with the same key bytes as encode.
        QStringList args{QStringLiteral("enc"), name, QStringLiteral("-K"),
                         QString::fromLatin1(key.toHex())};
        if (mode != QAESEncryption::ECB)
            args << QStringLiteral("-iv") << QString::fromLatin1(iv.toHex());

        // Without -nopad openssl would judge the tail as PKCS7 in ECB and CBC: ZERO and ISO tails
        // would not fit, and PKCS7 tails would be missing from its output.
        const auto oracle = TestSupport::run(QStringLiteral("openssl"),
                                             args + QStringList{"-d", "-nopad"}, cipher);
        QCOMPARE(oracle.exitCode, 0);
        const QByteArray deciphered = aes.decode(cipher, key, iv);
        QCOMPARE(deciphered.toHex(), oracle.out.toHex());
        QVERIFY(deciphered.startsWith(plain));

        const QByteArray tail = deciphered.mid(plain.size());
        switch (padding) {
        case QAESEncryption::ZERO:
            // The outer % 16 turns a full 16 into 0: 20 bytes get 12 zeros, 16 bytes get none.
            QCOMPARE(tail, QByteArray((16 - length % 16) % 16, '\0'));
            break;
        case QAESEncryption::PKCS7: {
            // The count runs from 1 to 16, never 0, so text that already fills its blocks gets a
            // whole extra one: length 16 gives sixteen bytes of 0x10, length 20 gives twelve of
            // 0x0c.
            const int n = 16 - length % 16;
            QCOMPARE(tail, QByteArray(n, char(n)));
            // openssl pads ECB and CBC the same way by itself.
            if (mode == QAESEncryption::ECB || mode == QAESEncryption::CBC) {
                // args holds no -d, so openssl enciphers here. CFB and OFB stay out because
                // openssl runs them as stream modes without padding, and its output would be only
                // as long as the text.
                const auto padded = TestSupport::run(QStringLiteral("openssl"), args, plain);
                QCOMPARE(padded.exitCode, 0);
                QCOMPARE(padded.out.toHex(), cipher.toHex());
            }
            break;
        }
        case QAESEncryption::ISO: {
            const int n = 16 - length % 16;
            // The marker is one of the n bytes, so it is present even when no zero follows. Length
            // 33 gives n = 15, which is 0x80 and 14 zeros.
            QCOMPARE(tail, char(0x80) + QByteArray(n - 1, '\0'));
            break;
        }
        }
        // The pattern text ends in no zero byte, so every padding comes off whole.
        QVERIFY(!plain.endsWith('\0'));
        QCOMPARE(aes.removePadding(deciphered).toHex(), plain.toHex());
    }

    // Text bytes that look like padding: what each kind gives back.
    void paddingRoundTrip_data()
    {
        QTest::addColumn<int>("padding");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("recovered");

        // Fifteen bytes and the 0x80 fill one block exactly, so ISO adds a second block with a
        // marker of its own. Removal has to stop at that later marker and leave the text's 0x80
        // alone.
        const QByteArray block = pattern(15, 1) + char(0x80);
        // Zero padding stores no length, so zeros that end the text cannot be told from the
        // padding and are lost with it.
        QTest::newRow("zero takes the text's own zeros")
            << int(QAESEncryption::ZERO) << hex("414200") << hex("4142");
        QTest::newRow("zero, all zeros") << int(QAESEncryption::ZERO) << hex("0000") << QByteArray();
        // Four bytes of text get twelve of 0x0c. The last byte gives the count, so exactly those
        // twelve come off and the 02 bytes before them stay.
        QTest::newRow("pkcs7 text ending like padding")
            << int(QAESEncryption::PKCS7) << hex("41020202") << hex("41020202");
        // The padded text is 32 equal bytes, of which only the last 16 may go.
        QTest::newRow("pkcs7 block of 0x10") << int(QAESEncryption::PKCS7)
                                             << QByteArray(16, 0x10) << QByteArray(16, 0x10);
        QTest::newRow("iso text ending in 0x80 00")
            << int(QAESEncryption::ISO) << hex("418000") << hex("418000");
        QTest::newRow("iso whole block ending in 0x80") << int(QAESEncryption::ISO) << block << block;
    }

    void paddingRoundTrip()
    {
        QFETCH(int, padding);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, recovered);

        const QByteArray key = pattern(32, 7);
        const QByteArray iv = pattern(16, 8);
        QAESEncryption aes(QAESEncryption::AES_256, QAESEncryption::CBC, padding);
        const QByteArray decoded = aes.decode(aes.encode(plain, key, iv), key, iv);
        QCOMPARE(aes.removePadding(decoded).toHex(), recovered.toHex());
    }

    void removePadding_data()
    {
        QTest::addColumn<int>("padding");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");

        const int zero = QAESEncryption::ZERO;
        const int pkcs7 = QAESEncryption::PKCS7;
        const int iso = QAESEncryption::ISO;
        QTest::newRow("zero empty") << zero << QByteArray() << QByteArray();
        QTest::newRow("zero inner zeros kept") << zero << hex("4100420000") << hex("410042");
        QTest::newRow("zero none") << zero << hex("4142") << hex("4142");

        QTest::newRow("pkcs7 empty") << pkcs7 << QByteArray() << QByteArray();
        QTest::newRow("pkcs7 three") << pkcs7 << hex("41030303") << hex("41");
        QTest::newRow("pkcs7 whole input") << pkcs7 << hex("0202") << QByteArray();
        QTest::newRow("pkcs7 full block") << pkcs7 << QByteArray(16, 0x10) << QByteArray();
        // The next rows hold counts that cannot be PKCS7: zero, more than a block, more than the
        // input has, or bytes that disagree. Such input comes back unchanged. The 0x80 row also
        // covers platforms with signed char, where that byte is negative unless it is converted.
        QTest::newRow("pkcs7 zero count") << pkcs7 << hex("4100") << hex("4100");
        QTest::newRow("pkcs7 0x80 count") << pkcs7 << hex("4180") << hex("4180");
        QTest::newRow("pkcs7 count past start") << pkcs7 << hex("0505") << hex("0505");
        // 0x11 is 17. All 32 bytes agree with the count, but a pad is at most 16 bytes long, so
        // nothing is removed.
        QTest::newRow("pkcs7 count over a block")
            << pkcs7 << QByteArray(32, 0x11) << QByteArray(32, 0x11);
        QTest::newRow("pkcs7 bytes differ") << pkcs7 << hex("41020303") << hex("41020303");

        QTest::newRow("iso empty") << iso << QByteArray() << QByteArray();
        QTest::newRow("iso marker last") << iso << hex("4180") << hex("41");
        QTest::newRow("iso marker and zeros") << iso << hex("41800000") << hex("41");
        QTest::newRow("iso marker only") << iso << hex("80") << QByteArray();
        QTest::newRow("iso no marker") << iso << hex("418041") << hex("418041");
        QTest::newRow("iso all zeros") << iso << hex("000000") << hex("000000");
        // The marker is the 17th byte from the end, one further than the longest ISO pad reaches,
        // so it counts as text and the zeros stay too.
        QTest::newRow("iso marker before the last block")
            << iso << hex("41") + char(0x80) + QByteArray(16, '\0')
            << hex("41") + char(0x80) + QByteArray(16, '\0');

        QTest::newRow("unknown kind") << 5 << hex("41030303") << hex("41030303");
    }

    void removePadding()
    {
        QFETCH(int, padding);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);

        QAESEncryption aes(QAESEncryption::AES_128, QAESEncryption::ECB, padding);
        QCOMPARE(aes.removePadding(input).toHex(), expected.toHex());
    }

    void rejectsArguments_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("keyLength");
        QTest::addColumn<int>("ivLength");
        QTest::addColumn<int>("textLength");
        QTest::addColumn<bool>("encodeAccepted");
        QTest::addColumn<bool>("decodeAccepted");

        const int ecb = QAESEncryption::ECB, cbc = QAESEncryption::CBC;
        const int cfb = QAESEncryption::CFB, ofb = QAESEncryption::OFB;
        const int a128 = QAESEncryption::AES_128, a256 = QAESEncryption::AES_256;
        QTest::newRow("31-byte key") << a256 << cbc << 31 << 16 << 32 << false << false;
        QTest::newRow("33-byte key") << a256 << ecb << 33 << 0 << 32 << false << false;
        QTest::newRow("256-bit key at level 0") << a128 << ecb << 32 << 0 << 32 << false << false;
        QTest::newRow("unknown level is 128-bit") << 7 << ecb << 16 << 0 << 32 << true << true;
        QTest::newRow("15-byte iv") << a256 << cbc << 32 << 15 << 32 << false << false;
        QTest::newRow("17-byte iv") << a256 << ofb << 32 << 17 << 32 << false << false;
        QTest::newRow("no iv in cfb") << a256 << cfb << 32 << 0 << 32 << false << false;
        QTest::newRow("ecb ignores the iv") << a256 << ecb << 32 << 3 << 32 << true << true;
        // An unknown mode has no fallback, unlike the unknown level above, so both directions
        // refuse it.
        QTest::newRow("unknown mode") << a256 << 4 << 32 << 16 << 32 << false << false;
        // encode pads a text of odd size up to whole blocks, but decode wants whole blocks to
        // begin with, in CFB and OFB as well. Hence 17 and 20 bytes are accepted one way only.
        QTest::newRow("17 bytes ecb") << a128 << ecb << 16 << 0 << 17 << true << false;
        QTest::newRow("17 bytes cbc") << a128 << cbc << 16 << 16 << 17 << true << false;
        QTest::newRow("20 bytes cfb") << a128 << cfb << 16 << 16 << 20 << true << false;
        QTest::newRow("20 bytes ofb") << a128 << ofb << 16 << 16 << 20 << true << false;
    }

    void rejectsArguments()
    {
        QFETCH(int, level);
        QFETCH(int, mode);
        QFETCH(int, keyLength);
        QFETCH(int, ivLength);
        QFETCH(int, textLength);
        QFETCH(bool, encodeAccepted);
        QFETCH(bool, decodeAccepted);

        QAESEncryption aes(level, mode, QAESEncryption::PKCS7);
        const QByteArray key = pattern(keyLength, 1);
        const QByteArray iv = pattern(ivLength, 2);
        const QByteArray text = pattern(textLength, 3);
        // The text is not empty in these rows and decode leaves the padding on, so an accepted
        // call returns bytes even though the pattern is no real cipher text. That makes emptiness
        // a usable sign of refusal.
        QCOMPARE(!aes.encode(text, key, iv).isEmpty(), encodeAccepted);
        QCOMPARE(!aes.decode(text, key, iv).isEmpty(), decodeAccepted);
    }

    // An unknown padding kind pads nothing: whole blocks pass, a partial block
    // is refused instead of being read past its end.
    void unknownPaddingKind()
    {
        QAESEncryption aes(QAESEncryption::AES_128, QAESEncryption::CBC, 9);
        const QByteArray key = pattern(16, 1);
        const QByteArray iv = pattern(16, 2);
        QVERIFY(aes.encode(pattern(20, 3), key, iv).isEmpty());
        const QByteArray whole = pattern(32, 3);
        const QByteArray cipher = aes.encode(whole, key, iv);
        // The size stays at 32; a padding such as PKCS7 would have made it 48.
        QCOMPARE(cipher.size(), 32);
        QCOMPARE(aes.decode(cipher, key, iv), whole);
    }

    void emptyText()
    {
        const QByteArray key = pattern(32, 1);
        const QByteArray iv = pattern(16, 2);
        QAESEncryption zero(QAESEncryption::AES_256, QAESEncryption::CBC, QAESEncryption::ZERO);
        // Here an empty result is the proper output, because an empty text needs no zeros to fill
        // a block. A caller cannot tell it from a refusal by the result alone.
        QVERIFY(zero.encode(QByteArray(), key, iv).isEmpty());
        QVERIFY(zero.decode(QByteArray(), key, iv).isEmpty());
        QAESEncryption pkcs7(QAESEncryption::AES_256, QAESEncryption::CBC, QAESEncryption::PKCS7);
        const QByteArray cipher = pkcs7.encode(QByteArray(), key, iv);
        QCOMPARE(cipher.size(), 16);
        QCOMPARE(pkcs7.decode(cipher, key, iv), QByteArray(16, 0x10));
    }

    // One object serves many messages: nothing of a call leaks into the next.
    void callsAreIndependent()
    {
        QAESEncryption aes(QAESEncryption::AES_256, QAESEncryption::CBC, QAESEncryption::PKCS7);
        const QByteArray key = pattern(32, 1);
        const QByteArray iv = pattern(16, 2);
        const QByteArray first = aes.encode("first message", key, iv);
        // These two calls use other keys and ivs, and their results do not matter. A key schedule
        // or chaining block kept from either would change the encode that follows.
        aes.encode(pattern(100, 9), pattern(32, 9), pattern(16, 9));
        aes.decode(pattern(64, 9), pattern(32, 8), pattern(16, 8));
        QCOMPARE(aes.encode("first message", key, iv), first);
    }

    void benchmarkCbc256()
    {
        QAESEncryption aes(QAESEncryption::AES_256, QAESEncryption::CBC, QAESEncryption::PKCS7);
        // 1 << 20 is a multiple of 16, so PKCS7 adds a full block, which is the 16 in the size
        // check below.
        const QByteArray text = pattern(1 << 20, 1);
        const QByteArray key = pattern(32, 2);
        const QByteArray iv = pattern(16, 3);
        QByteArray cipher;
        // QBENCHMARK may run its body many times, so the text, key and iv are built beforehand and
        // stay out of the measured time.
        QBENCHMARK {
            cipher = aes.encode(text, key, iv);
        }
        QCOMPARE(cipher.size(), (1 << 20) + 16);
    }
};

// The macro writes a main with a QCoreApplication, so no display is needed. The class with
// Q_OBJECT stands in a source file, so the moc output has to be included after it or the link
// fails.
QTEST_GUILESS_MAIN(TestAes)
#include "tst_aes.moc"
