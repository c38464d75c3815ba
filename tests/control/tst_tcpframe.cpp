// The frame codec against an independent python3 codec written from the
// wire layout.

#include "frameoracle.h"
#include "tcpframe.h"

#include <QtTest>

namespace {

// STX, `body` (letter, length field, payload), its checksum and ETX: the
// checksum from the layout, whatever the length field says.
QByteArray withChecksum(const QByteArray &body)
{
    // Starts at 2, the value of STX, which counts towards the checksum although it is not part of
    // `body`.
    int sum = 2;
    // char may be signed; without the cast a byte such as 0xC1 would be added as a negative
    // number.
    for (const char c : body)
        sum += quint8(c);
    // For "G00" the sum is 2 + 71 + 48 + 48 = 169, and 256 - 169 = 87 gives "57". The outer modulo
    // turns 256 into 0 when the sum is a multiple of 256, so the field keeps its two digits.
    return "\x02" + body + QByteArray::number((256 - sum % 256) % 256, 16).toUpper().rightJustified(2, '0') + "\x03";
}

// Removes one line feed at most, so that reader_data() can join frames on a single line.
QByteArray stripLf(QByteArray frame)
{
    if (frame.endsWith('\n'))
        frame.chop(1);
    return frame;
}

} // namespace

// One oracle serves all rows. initTestCase() runs before the data functions, so oracleFrame() can
// already be used in reader_data().
class tst_TcpFrame : public QObject
{
    Q_OBJECT

    FrameOracle *m_oracle = nullptr;

    // The frame of the oracle, without its line feed.
    QByteArray oracleFrame(char letter, const QByteArray &payload)
    {
        return stripLf(m_oracle->encode(letter, payload));
    }

private slots:
    void initTestCase() { m_oracle = new FrameOracle; }
    void cleanupTestCase() { delete m_oracle; }

    void writer_data();
    void writer();
    void reader_data();
    void reader();
    void errorTexts();
};

void tst_TcpFrame::writer_data()
{
    QTest::addColumn<char>("letter");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("expected"); // literal bytes where the layout fixes them

    QTest::newRow("G empty") << 'G' << QByteArray() << QByteArray("\x02G0057\x03\n");
    // The literal is split because F is a hex digit and would otherwise be read as part of the
    // \x02 escape; the same goes for D below.
    QTest::newRow("F empty") << 'F' << QByteArray() << QByteArray("\x02" "F0058\x03\n");
    QTest::newRow("D empty") << 'D' << QByteArray() << QByteArray("\x02" "D005A\x03\n");
    // A null array means that there are no literal bytes to compare and the oracle alone decides.
    // The last row passes "" instead, which is empty but not null, and so demands an empty result.
    QTest::newRow("10 bytes: 0A") << 'M' << QByteArray("0123456789") << QByteArray();
    // 255 is the largest length that two hex digits can hold; one byte more and build() returns
    // nothing.
    QTest::newRow("255 bytes: FF") << 'B' << QByteArray(255, 'x') << QByteArray();
    QTest::newRow("UTF-8 counts bytes") << 'M' << QString::fromUtf8("é🔧").toUtf8() << QByteArray();
    QTest::newRow("NUL and high bytes") << 'S' << QByteArray("a\0\xff\x80z", 5) << QByteArray();
    QTest::newRow("256 bytes: not sent") << 'B' << QByteArray(256, 'x') << QByteArray("");
}

void tst_TcpFrame::writer()
{
    QFETCH(char, letter);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);

    const QByteArray built = TcpFrame::build(letter, payload);
    QCOMPARE(built, m_oracle->encode(letter, payload));
    if (!expected.isNull())
        QCOMPARE(built, expected);
    if (!built.isEmpty()) {
        // STX and the letter come first, so the length field is at positions 2 and 3. An unsent
        // frame is empty and has no such field.
        QCOMPARE(built.mid(2, 2), QByteArray::number(payload.size(), 16).toUpper().rightJustified(2, '0'));
        QVERIFY(built.endsWith("\x03\n"));
    }
}

void tst_TcpFrame::reader_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArrayList>("letters"); // letters of the frames handed on, in order

    const QByteArray g = oracleFrame('G', {});
    const QByteArray d = oracleFrame('D', {});
    const QByteArray k = oracleFrame('K', "0500");
    QByteArray badSum = oracleFrame('F', {});
    // With an empty payload the checksum starts at position 4. Choosing between two digits makes
    // sure the byte really changes.
    badSum[4] = badSum[4] == '0' ? '1' : '0';
    QByteArray badLength = oracleFrame('K', "0500");
    // Declares 5 bytes where 4 follow and leaves the checksum as it was, so the expected error 10
    // shows that the length is checked before the checksum.
    badLength[3] = '5';
    QVERIFY(oracleFrame('M', "0123456789").mid(2, 2) == "0A");
    // The oracle writes upper case lengths, as the line above confirms, so the lower case frame
    // has to be built by hand.
    const QByteArray lower = withChecksum("M0a0123456789");
    // Length field "-1" on a 4-byte frame whose checksum holds (letter 0xC1,
    // sum 0xF0, checksum "10" sharing its "1" with the length): skipped.
    const QByteArray shortFrame("\x02\xC1-10\x03");

    const QByteArrayList none;
    QTest::newRow("one G") << g << 0 << QByteArrayList{"G"};
    QTest::newRow("two frames on one line") << g + d << 0 << QByteArrayList{"G", "D"};
    QTest::newRow("noise around frames") << "xx" + g + " \t" + k + "yy" << 0 << QByteArrayList{"G", "K"};
    // An ETX with no frame open ends the reading without an error: here nothing is handed on, and
    // in the next row only the frame before it.
    QTest::newRow("stray ETX first") << "\x03" + g << 0 << none;
    QTest::newRow("stray ETX between") << g + "\x03" + d << 0 << QByteArrayList{"G"};
    QTest::newRow("length 0a lower case") << lower << 0 << QByteArrayList{"M"};
    // Frames ahead of the faulty one are kept, while the good D behind it is no longer read.
    QTest::newRow("good then bad checksum") << g + badSum + d << 11 << QByteArrayList{"G"};
    QTest::newRow("bad length then good") << badLength + g << 10 << none;
    QTest::newRow("empty frame") << QByteArray("\x02\x03") << 10 << none;
    QTest::newRow("no ETX") << g.left(g.size() - 1) << 0 << none;
    // By withChecksum() this frame would carry 89 rather than EB, so error 9 instead of 11 shows
    // that a NAK is reported whatever its checksum.
    QTest::newRow("NAK") << g + QByteArray("\x02\x15" "00EB\x03") << 9 << QByteArrayList{"G"};
    // An unreadable length counts as 0, which fits the empty payload. With the two bytes AB in the
    // next row the same field is a length error.
    QTest::newRow("length ZZ reads 0") << withChecksum("GZZ") << 0 << QByteArrayList{"G"};
    QTest::newRow("length ZZ with a payload") << withChecksum("GZZAB") << 10 << none;
    QTest::newRow("length -1 on a payload") << withChecksum("G-1AB") << 10 << none;
    QTest::newRow("length -1, too short to run") << shortFrame + d << 0 << QByteArrayList{"D"};
    QTest::newRow("checksum field not hex") << QByteArray("\x02G00ZZ\x03") << 11 << none;
    QTest::newRow("NUL in payload") << oracleFrame('M', QByteArray("a\0b", 3)) << 0 << QByteArrayList{"M"};
    QTest::newRow("empty block") << QByteArray() << 0 << none;
}

void tst_TcpFrame::reader()
{
    QFETCH(QByteArray, block);
    QFETCH(int, error);
    QFETCH(QByteArrayList, letters);

    const TcpFrame::Block decoded = TcpFrame::decode(block);
    const FrameOracle::Decoded oracle = m_oracle->decode(block);

    QCOMPARE(int(decoded.error), error);
    QCOMPARE(oracle.error, error);
    // Compares how much of the block each decoder consumed, which the frames alone do not show.
    QCOMPARE(decoded.taken.size(), oracle.taken);
    QByteArrayList got;
    for (const QByteArray &f : decoded.frames)
        got << f.left(1);
    QCOMPARE(got, letters);
    // The sizes must agree before the loop, which uses the same index for both lists.
    QCOMPARE(decoded.frames.size(), oracle.frames.size());
    for (int i = 0; i < decoded.frames.size(); ++i) {
        QCOMPARE(decoded.frames[i].at(0), oracle.frames[i].first);
        // Letter and length digits go before the payload.
        QCOMPARE(decoded.frames[i].mid(3), oracle.frames[i].second);
    }
    if (error == TcpFrame::BadLength && !letters.isEmpty())
        QFAIL("frames after a length error");
}

void tst_TcpFrame::errorTexts()
{
    // K declares 04, but only "005" lies between the length field and the last two characters,
    // which are the checksum: 3 bytes received, 4 declared.
    const TcpFrame::Block bad = TcpFrame::decode(QByteArray("\x02K0400500") + "\x03");
    QCOMPARE(bad.error, TcpFrame::BadLength);
    QCOMPARE(bad.receivedLength, 3);
    QCOMPARE(bad.declaredLength, 4);

    QCOMPARE(TcpFrame::plainText(TcpFrame::Nak), QStringLiteral("ERREUR009 la commande envoyée est non valide."));
    QCOMPARE(TcpFrame::plainText(TcpFrame::BadLength),
             QStringLiteral("ERREUR010: la taille du message n'est pas correct."));
    QCOMPARE(TcpFrame::plainText(TcpFrame::BadChecksum),
             QStringLiteral("ERREUR011: le Checksum du message n'est pas correct."));
    // A payload that is too long has a red text only; its plain text is empty.
    QCOMPARE(TcpFrame::plainText(TcpFrame::PayloadTooLong), QString());
    QCOMPARE(TcpFrame::redText(TcpFrame::PayloadTooLong),
             QStringLiteral("<em><font color=\"red\">ERREUR007: La taille du tableau à envoyer dépasse 255 valeurs</em>"));
    QCOMPARE(TcpFrame::redText(TcpFrame::BadChecksum),
             QStringLiteral("<em><font color=\"red\">ERREUR011: le Checksum du message n'est pas correct.</em>"));
    QCOMPARE(TcpFrame::redText(TcpFrame::NoError), QString());
}

QTEST_GUILESS_MAIN(tst_TcpFrame)
#include "tst_tcpframe.moc"
