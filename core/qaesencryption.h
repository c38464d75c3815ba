#pragma once

#include <QByteArray>
#include <QObject>

// AES block cipher (FIPS-197) for byte arrays, in ECB, CBC, CFB (128-bit
// feedback) or OFB mode, with zero, PKCS #7 or ISO/IEC 7816-4 (0x80) padding.
// The server WebSocket channel uses it with 256-bit keys, CBC and PKCS #7.
//
// The object keeps no key and no data between calls: key and initialisation
// vector come with every call, so one object may serve any number of
// messages. Level, mode and padding are fixed at construction.
class QAESEncryption : public QObject
{
    Q_OBJECT

public:
    enum Aes { AES_128 = 0, AES_192 = 1, AES_256 = 2 };
    enum Mode { ECB = 0, CBC = 1, CFB = 2, OFB = 3 };
    enum Padding { ZERO = 0, PKCS7 = 1, ISO = 2 };

    // A level other than AES_192 and AES_256 selects 128-bit keys.
    QAESEncryption(int level, int mode, int padding);
    ~QAESEncryption() override;

    // Pads `rawText` and enciphers it. Empty when the key is not exactly the
    // level's key length, when the mode is not ECB and `iv` is not exactly 16
    // bytes, or when the mode is unknown.
    QByteArray encode(const QByteArray &rawText, const QByteArray &key,
                      const QByteArray &iv = QByteArray()) const;
    // Deciphers `rawText`, leaving the padding in place (see removePadding).
    // Empty on the same argument faults as encode and when the text is not a
    // whole number of 16-byte blocks.
    QByteArray decode(const QByteArray &rawText, const QByteArray &key,
                      const QByteArray &iv = QByteArray()) const;
    // `rawText` without the padding of this object's padding kind; returned
    // unchanged when it does not end in a valid padding of that kind.
    QByteArray removePadding(const QByteArray &rawText) const;
    // The FIPS-197 key schedule, the key's own bytes first: 176, 208 or 240
    // bytes. Empty when `key` is not the level's key length.
    QByteArray expandKey(const QByteArray &key) const;

private:
    QByteArray pad(const QByteArray &rawText) const;
    bool acceptsArguments(const QByteArray &key, const QByteArray &iv) const;
    void cipherBlock(const quint8 *roundKeys, const quint8 *in, quint8 *out) const;
    void invCipherBlock(const quint8 *roundKeys, const quint8 *in, quint8 *out) const;

    const int m_nb = 4;        // columns of the state
    const int m_blocklen = 16; // bytes per block
    int m_level;
    int m_mode;
    int m_nk;     // key words
    int m_keyLen; // key bytes
    int m_nr;     // rounds
    int m_padding;
};
