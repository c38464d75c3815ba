#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One message of the local maintenance protocol:
//   STX, letter, two hex digits of the payload length, payload (0-255
//   bytes), two hex digits of the checksum, ETX
// and a line feed after it on the wire. The checksum is the two's
// complement of the 8-bit sum of STX through the last payload byte.
// The one codec of the server, the clients and the service program.
class TcpFrame
{
public:
    static constexpr char kStx = 0x02;
    static constexpr char kEtx = 0x03;
    static constexpr char kNak = 0x15;
    static constexpr int kMaxPayload = 255;

    enum Error { NoError = 0, PayloadTooLong = 7, Nak = 9, BadLength = 10, BadChecksum = 11 };

    // The frame with its line feed; empty when the payload is over 255 bytes.
    static QByteArray build(char letter, const QByteArray &payload);

    // What one received block (one line) holds.
    struct Block
    {
        // Every STX...ETX section taken from the block, without STX and ETX.
        QList<QByteArray> taken;
        // The valid frames before the first error, in order: letter, the two
        // length digits and the payload (STX, checksum and ETX stripped).
        QList<QByteArray> frames;
        // The error that stopped the walk; later frames are dropped.
        Error error = NoError;
        // For BadLength: the frame's byte count minus 5, and the length field.
        int receivedLength = 0;
        int declaredLength = 0;
    };
    static Block decode(QByteArrayView block);

    // Fixed-width reply fields count bytes of the UTF-8 payload, whatever
    // the characters, so that every column stays where its readers take it.
    // The UTF-8 of `text`, cut at a character boundary to `maxBytes` at most.
    static QByteArray fitUtf8(const QString &text, qsizetype maxBytes);
    // `value` in a field of exactly `width` bytes: cut at a character
    // boundary, padded with spaces.
    static void appendField(QByteArray &out, const QString &value, qsizetype width);
    // The field of `width` bytes at byte `position` of a reply, decoded;
    // what lies beyond the reply is missing.
    static QString field(QByteArrayView reply, qsizetype position, qsizetype width);

    // A two-character hexadecimal field: digits of either case, with an
    // optional sign; anything else reads as 0.
    static int hexField(QByteArrayView field);

    // The texts of an error: the log line and the red text of the signal
    // and the consoles. Empty for NoError (and the plain text of 007).
    static QString plainText(Error error);
    static QString redText(Error error);
};
