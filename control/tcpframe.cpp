/*
 * Wraps a command letter and payload in a checksummed frame, and takes received bytes apart again.
 * On the wire a frame is STX, letter, two hex length digits, payload, two hex checksum digits, ETX
 * and a newline. Decoding first cuts out the STX to ETX sections, then checks each in order and
 * stops at the first error. Fixed-width field helpers count in UTF-8 bytes, and the error texts
 * turn a decode result into a message. Nothing is kept between calls.
 */
#include "tcpframe.h"

namespace {

// Two upper-case hexadecimal digits of a byte value (lengths and checksums
// never exceed 255).
void appendHex2(QByteArray &out, int value)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += digits[(value >> 4) & 0xF];
    out += digits[value & 0xF];
}

quint8 checksumOf(const QByteArray &bytes)
{
    quint8 sum = 0;
    for (const char c : bytes)
        sum = quint8(sum + quint8(c));
    // Two's complement, so the summed bytes plus the checksum give 0 modulo 256: a sum of 0x1A
    // yields 0xE6.
    return quint8(-sum);
}

// The value of a hexadecimal digit, -1 for any other byte.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QByteArray TcpFrame::build(char letter, const QByteArray &payload)
{
    // The result is empty rather than a shortened frame, so a caller has to test for it.
    if (payload.size() > kMaxPayload)
        return QByteArray();
    QByteArray frame;
    frame.reserve(payload.size() + 8);
    frame += kStx;
    frame += letter;
    appendHex2(frame, int(payload.size()));
    frame += payload;
    // The checksum covers everything appended so far, STX and length digits included; decode must
    // sum the same bytes.
    appendHex2(frame, checksumOf(frame));
    frame += kEtx;
    frame += '\n';
    return frame;
}

QByteArray TcpFrame::fitUtf8(const QString &text, qsizetype maxBytes)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes)
        return bytes;
    // The text is longer than the limit here, so the index stays inside the array. With a limit of
    // 1, a two-byte character is dropped whole, leaving nothing.
    qsizetype end = qMax<qsizetype>(0, maxBytes);
    // Continuation bytes (10xxxxxx) never start a character.
    while (end > 0 && (quint8(bytes.at(end)) & 0xC0) == 0x80)
        --end;
    bytes.truncate(end);
    return bytes;
}

void TcpFrame::appendField(QByteArray &out, const QString &value, qsizetype width)
{
    const QByteArray bytes = fitUtf8(value, width);
    out += bytes;
    out.append(width - bytes.size(), ' ');
}

QString TcpFrame::field(QByteArrayView reply, qsizetype position, qsizetype width)
{
    if (position < 0 || position >= reply.size() || width <= 0)
        return QString();
    return QString::fromUtf8(reply.sliced(position, qMin(width, reply.size() - position)));
}

// A malformed or empty field reads as 0, just like a real zero. A sign takes up one of the digits:
// "-1" gives -1, "1A" gives 26.
int TcpFrame::hexField(QByteArrayView field)
{
    qsizetype start = 0;
    bool negative = false;
    if (!field.isEmpty() && (field.at(0) == '-' || field.at(0) == '+')) {
        negative = field.at(0) == '-';
        start = 1;
    }
    if (start >= field.size())
        return 0;
    int value = 0;
    for (qsizetype i = start; i < field.size(); ++i) {
        const int digit = hexDigit(field.at(i));
        if (digit < 0)
            return 0;
        value = value * 16 + digit;
    }
    return negative ? -value : value;
}

TcpFrame::Block TcpFrame::decode(QByteArrayView input)
{
    Block result;
    // Taking a section out leaves nothing before it that could start or end
    // another one, so the search goes on behind it.
    const qsizetype passes = input.count(kEtx);
    qsizetype from = 0;
    for (qsizetype pass = 0; pass < passes; ++pass) {
        const qsizetype stx = input.indexOf(kStx, from);
        const qsizetype etx = input.indexOf(kEtx, from);
        // A stray ETX before the first STX stops the search: nothing of the
        // block changes, so later passes would find the same.
        if (stx < 0 || etx < 0 || etx < stx)
            break;
        result.taken << input.sliced(stx + 1, etx - stx - 1).toByteArray();
        from = etx + 1;
    }

    for (const QByteArray &frame : std::as_const(result.taken)) {
        // Tested before length and checksum, since a refusal is recognised by its first byte
        // alone.
        if (!frame.isEmpty() && frame.at(0) == kNak) {
            result.error = Nak;
            return result;
        }
        // The clamps keep the slice in bounds for sections under three bytes; an empty one
        // declares 0, receives -5 and fails as BadLength.
        const int declared = hexField(QByteArrayView(frame).sliced(qMin<qsizetype>(1, frame.size())).first(qMin<qsizetype>(2, qMax<qsizetype>(0, frame.size() - 1))));
        // The five bytes are the letter, two length digits and two checksum digits.
        const int received = int(frame.size()) - 5;
        if (declared != received) {
            result.error = BadLength;
            result.receivedLength = received;
            result.declaredLength = declared;
            return result;
        }
        // Sections are cut out without their STX, so the sum starts from it.
        quint8 sum = kStx;
        for (qsizetype i = 0; i + 2 < frame.size(); ++i)
            sum = quint8(sum + quint8(frame.at(i)));
        if (hexField(QByteArrayView(frame).last(qMin<qsizetype>(2, frame.size()))) != quint8(-sum)) {
            // Frames accepted before the bad one stay in the result; those after it are not
            // checked.
            result.error = BadChecksum;
            return result;
        }
        // Only a negative length field lets a frame this short through.
        if (frame.size() < 5)
            continue;
        // Only the checksum digits are removed; letter and length digits stay ahead of the
        // payload.
        result.frames << frame.left(frame.size() - 2);
    }
    return result;
}

QString TcpFrame::plainText(Error error)
{
    switch (error) {
    case Nak:
        return QStringLiteral("ERREUR009 la commande envoyée est non valide.");
    case BadLength:
        return QStringLiteral("ERREUR010: la taille du message n'est pas correct.");
    case BadChecksum:
        return QStringLiteral("ERREUR011: le Checksum du message n'est pas correct.");
    default:
        return QString();
    }
}

QString TcpFrame::redText(Error error)
{
    // Handled here because plainText returns an empty string for this error.
    const QString text = error == PayloadTooLong
        ? QStringLiteral("ERREUR007: La taille du tableau à envoyer dépasse 255 valeurs")
        : plainText(error);
    if (text.isEmpty())
        return text;
    return QStringLiteral("<em><font color=\"red\">") + text + QStringLiteral("</em>");
}
