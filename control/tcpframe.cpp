#include "tcpframe.h"

namespace {

QByteArray hex2(int value)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(2, '0');
}

quint8 checksumOf(const QByteArray &bytes)
{
    quint8 sum = 0;
    for (const char c : bytes)
        sum = quint8(sum + quint8(c));
    return quint8(-sum);
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

QByteArray TcpFrame::build(char letter, const QByteArray &payload)
{
    if (payload.size() > kMaxPayload)
        return QByteArray();
    QByteArray frame;
    frame.reserve(payload.size() + 8);
    frame += kStx;
    frame += letter;
    frame += hex2(int(payload.size()));
    frame += payload;
    frame += hex2(checksumOf(frame));
    frame += kEtx;
    frame += '\n';
    return frame;
}

int TcpFrame::hexField(const QByteArray &field)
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
        const char c = field.at(i);
        if (!isHexDigit(c))
            return 0;
        value = value * 16 + QByteArray(1, c).toInt(nullptr, 16);
    }
    return negative ? -value : value;
}

TcpFrame::Block TcpFrame::decode(const QByteArray &input)
{
    Block result;
    QByteArray rest = input;
    const qsizetype passes = input.count(kEtx);
    for (qsizetype pass = 0; pass < passes; ++pass) {
        const qsizetype stx = rest.indexOf(kStx);
        const qsizetype etx = rest.indexOf(kEtx);
        // A stray ETX before the first STX stops the search: nothing of the
        // block changes, so later passes find the same.
        if (stx < 0 || etx < 0 || etx < stx)
            break;
        result.taken << rest.mid(stx + 1, etx - stx - 1);
        rest.remove(stx, etx - stx + 1);
    }

    for (const QByteArray &frame : std::as_const(result.taken)) {
        if (!frame.isEmpty() && frame.at(0) == kNak) {
            result.error = Nak;
            return result;
        }
        const int declared = hexField(frame.mid(1, 2));
        const int received = int(frame.size()) - 5;
        if (declared != received) {
            result.error = BadLength;
            result.receivedLength = received;
            result.declaredLength = declared;
            return result;
        }
        const QByteArray summed = QByteArray(1, kStx) + frame.left(frame.size() - 2);
        if (hexField(frame.right(2)) != checksumOf(summed)) {
            result.error = BadChecksum;
            return result;
        }
        // Only a negative length field lets a frame this short through.
        if (frame.size() < 5)
            continue;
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
    const QString text = error == PayloadTooLong
        ? QStringLiteral("ERREUR007: La taille du tableau à envoyer dépasse 255 valeurs")
        : plainText(error);
    if (text.isEmpty())
        return text;
    return QStringLiteral("<em><font color=\"red\">") + text + QStringLiteral("</em>");
}
