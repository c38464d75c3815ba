/*
 * Enciphers and deciphers byte arrays with AES, using lookup tables that are computed at compile
 * time. encode checks its arguments, pads the text, expands the key into a schedule on the stack
 * and runs cipherBlock over the 16-byte blocks. decode goes the way back but leaves the padding
 * for removePadding to take off. What one block passes to the next travels in the local chain
 * buffer, which starts as the initialisation vector in every mode but ECB.
 */
#include "qaesencryption.h"

#include <array>
#include <cstring>

namespace {

constexpr int kBlock = 16;
// The longest schedule: 14 rounds need 15 round keys of 16 bytes, 240 in all. Shorter keys fill
// only the front.
constexpr int kMaxScheduleBytes = 16 * (14 + 1);

// Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr quint8 xtime(quint8 b)
{
    // The bit shifted out stands for x^8, which the modulus turns into 0x1b: 0x80 becomes 0x1b,
    // 0x40 becomes 0x80.
    return quint8((b << 1) ^ ((b & 0x80) ? 0x1b : 0x00));
}

constexpr quint8 gmul(quint8 a, quint8 b)
{
    quint8 product = 0;
    while (b) {
        if (b & 1)
            product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

constexpr quint8 rotl8(quint8 x, int shift)
{
    return quint8((x << shift) | (x >> (8 - shift)));
}

struct Tables
{
    std::array<quint8, 256> sbox{};
    std::array<quint8, 256> invSbox{};
    // Round constants x^(i-1), indexed from 1.
    std::array<quint8, 11> rcon{};
    // Products used by MixColumns and InvMixColumns.
    std::array<quint8, 256> mul2{}, mul3{}, mul9{}, mul11{}, mul13{}, mul14{};
};

// The tables are derived from their definitions rather than typed in: the
// S-box is the multiplicative inverse followed by the affine transformation.
constexpr Tables makeTables()
{
    Tables t;
    for (int i = 0; i < 256; ++i) {
        const quint8 a = quint8(i);
        // a^254 is the inverse of a (and maps 0 to 0).
        quint8 inverse = 1;
        quint8 power = a;
        // Square and multiply: 254 is binary 11111110, so the product collects a^2, a^4 and so on
        // up to a^128, but not a itself.
        for (int e = 254; e; e >>= 1) {
            if (e & 1)
                inverse = gmul(inverse, power);
            power = gmul(power, power);
        }
        if (a == 0)
            inverse = 0;
        const quint8 s = quint8(inverse ^ rotl8(inverse, 1) ^ rotl8(inverse, 2)
                                ^ rotl8(inverse, 3) ^ rotl8(inverse, 4) ^ 0x63);
        t.sbox[i] = s;
        // No two bytes share an S-box value, so this loop also fills every entry of the inverse
        // table.
        t.invSbox[s] = a;
        t.mul2[i] = gmul(a, 2);
        t.mul3[i] = gmul(a, 3);
        t.mul9[i] = gmul(a, 9);
        t.mul11[i] = gmul(a, 11);
        t.mul13[i] = gmul(a, 13);
        t.mul14[i] = gmul(a, 14);
    }
    t.rcon[1] = 0x01;
    for (int i = 2; i < 11; ++i)
        t.rcon[i] = xtime(t.rcon[i - 1]);
    return t;
}

constexpr Tables kT = makeTables();

// Checked while compiling, so a slip in the field arithmetic stops the build instead of yielding
// wrong ciphertext.
static_assert(kT.sbox[0x00] == 0x63 && kT.sbox[0x53] == 0xed && kT.sbox[0xff] == 0x16);
static_assert(kT.invSbox[0x63] == 0x00 && kT.invSbox[0xed] == 0x53);
static_assert(kT.rcon[10] == 0x36);

// The state is kept in input order: byte r + 4c is row r of column c.

// SubBytes and ShiftRows in one pass: row r moves left by r columns.
inline void subShift(const quint8 *s, quint8 *t)
{
    // A column gathers its bytes from four columns of s, so s and t must be separate buffers. t[1]
    // comes from s[5]; the mask wraps column 3 round, so t[13] comes from s[1].
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            t[r + 4 * c] = kT.sbox[s[r + 4 * ((c + r) & 3)]];
}

// InvShiftRows and InvSubBytes in one pass: row r moves right by r columns.
inline void invShiftSub(const quint8 *s, quint8 *t)
{
    // Adding 4 keeps the index from going negative: column 0, row 1 gives 3, so t[1] comes from
    // s[13], undoing subShift.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            t[r + 4 * c] = kT.invSbox[s[r + 4 * ((c - r + 4) & 3)]];
}

// dst may be a or b itself, since each byte is read before the same index is written.
inline void xorBlock(quint8 *dst, const quint8 *a, const quint8 *b)
{
    for (int i = 0; i < kBlock; ++i)
        dst[i] = a[i] ^ b[i];
}

// Reads 4 * nk bytes of key unchecked, so callers compare its length first; w needs room for 4 *
// (nr + 1) words.
void expandInto(const quint8 *key, int nk, int nr, quint8 *w)
{
    std::memcpy(w, key, size_t(4 * nk));
    const int words = 4 * (nr + 1);
    for (int i = nk; i < words; ++i) {
        quint8 temp[4];
        std::memcpy(temp, w + 4 * (i - 1), 4);
        // The word that opens each group of nk is rotated, substituted and mixed with a round
        // constant. 128-bit keys reach the highest constant, 10, at word 40, hence the 11 entries
        // of rcon.
        if (i % nk == 0) {
            const quint8 first = temp[0];
            temp[0] = quint8(kT.sbox[temp[1]] ^ kT.rcon[i / nk]);
            temp[1] = kT.sbox[temp[2]];
            temp[2] = kT.sbox[temp[3]];
            temp[3] = kT.sbox[first];
        } else if (nk > 6 && i % nk == 4) {
            // Only 256-bit keys get here: words 12, 20 and so on, halfway through a group of 8,
            // are substituted without rotation or constant.
            for (quint8 &b : temp)
                b = kT.sbox[b];
        }
        for (int j = 0; j < 4; ++j)
            w[4 * i + j] = w[4 * (i - nk) + j] ^ temp[j];
    }
}

const quint8 *bytes(const QByteArray &a)
{
    return reinterpret_cast<const quint8 *>(a.constData());
}

} // namespace

// The level indexes the two tables below, so it is first reduced to 0, 1 or 2. Mode and padding
// are kept as given and judged when used.
QAESEncryption::QAESEncryption(int level, int mode, int padding)
    : m_level(level == AES_192 || level == AES_256 ? level : AES_128),
      m_mode(mode),
      m_padding(padding)
{
    static const int nk[] = {4, 6, 8};
    static const int nr[] = {10, 12, 14};
    m_nk = nk[m_level];
    m_keyLen = 4 * m_nk;
    m_nr = nr[m_level];
}

QAESEncryption::~QAESEncryption() = default;

QByteArray QAESEncryption::expandKey(const QByteArray &key) const
{
    // A key of another length would be read past its end.
    if (key.size() != m_keyLen)
        return QByteArray();
    QByteArray schedule(m_blocklen * (m_nr + 1), Qt::Uninitialized);
    expandInto(bytes(key), m_nk, m_nr, reinterpret_cast<quint8 *>(schedule.data()));
    return schedule;
}

// encode and decode depend on this check: expandInto reads the whole key length, the chain copy
// reads 16 bytes of iv, and an unknown mode would match no case and leave the uninitialised result
// unwritten. ECB ignores iv, whatever its length.
bool QAESEncryption::acceptsArguments(const QByteArray &key, const QByteArray &iv) const
{
    if (m_mode < ECB || m_mode > OFB)
        return false;
    if (key.size() != m_keyLen)
        return false;
    return m_mode == ECB || iv.size() == m_blocklen;
}

QByteArray QAESEncryption::pad(const QByteArray &rawText) const
{
    // The outer remainder turns 16 into 0 for whole blocks: 20 bytes lack 12, 32 bytes lack none.
    const int missing = (m_blocklen - int(rawText.size() % m_blocklen)) % m_blocklen;
    switch (m_padding) {
    case ZERO:
        return rawText + QByteArray(missing, '\0');
    case PKCS7: {
        // Whole blocks get 16 more bytes of value 16, so the last byte tells the padding's length;
        // 20 bytes of text get 12 bytes of value 12.
        const int n = missing == 0 ? m_blocklen : missing;
        return rawText + QByteArray(n, char(n));
    }
    case ISO: {
        // Always padded, a whole block of it when the text is whole blocks,
        // so that removing the padding can never eat the text's own bytes.
        const int n = missing == 0 ? m_blocklen : missing;
        return rawText + char(0x80) + QByteArray(n - 1, '\0');
    }
    default:
        return rawText;
    }
}

// The input goes into s before out is written, so both may be one buffer; CFB and OFB rely on this
// when they encipher chain in place.
void QAESEncryption::cipherBlock(const quint8 *rk, const quint8 *in, quint8 *out) const
{
    quint8 s[kBlock];
    quint8 t[kBlock];
    xorBlock(s, in, rk);
    for (int round = 1; round < m_nr; ++round) {
        subShift(s, t);
        const quint8 *k = rk + kBlock * round;
        for (int c = 0; c < 4; ++c) {
            const quint8 a0 = t[4 * c], a1 = t[4 * c + 1], a2 = t[4 * c + 2], a3 = t[4 * c + 3];
            s[4 * c] = kT.mul2[a0] ^ kT.mul3[a1] ^ a2 ^ a3 ^ k[4 * c];
            s[4 * c + 1] = a0 ^ kT.mul2[a1] ^ kT.mul3[a2] ^ a3 ^ k[4 * c + 1];
            s[4 * c + 2] = a0 ^ a1 ^ kT.mul2[a2] ^ kT.mul3[a3] ^ k[4 * c + 2];
            s[4 * c + 3] = kT.mul3[a0] ^ a1 ^ a2 ^ kT.mul2[a3] ^ k[4 * c + 3];
        }
    }
    // AES leaves MixColumns out of the last round, and invCipherBlock starts accordingly.
    subShift(s, t);
    xorBlock(out, t, rk + kBlock * m_nr);
}

// Runs cipherBlock's steps in reverse with the same schedule, read from its end. The round key
// must be added before the column step; the other order would need transformed round keys.
void QAESEncryption::invCipherBlock(const quint8 *rk, const quint8 *in, quint8 *out) const
{
    quint8 s[kBlock];
    quint8 t[kBlock];
    xorBlock(s, in, rk + kBlock * m_nr);
    for (int round = m_nr - 1; round >= 1; --round) {
        invShiftSub(s, t);
        xorBlock(t, t, rk + kBlock * round);
        for (int c = 0; c < 4; ++c) {
            const quint8 a0 = t[4 * c], a1 = t[4 * c + 1], a2 = t[4 * c + 2], a3 = t[4 * c + 3];
            s[4 * c] = kT.mul14[a0] ^ kT.mul11[a1] ^ kT.mul13[a2] ^ kT.mul9[a3];
            s[4 * c + 1] = kT.mul9[a0] ^ kT.mul14[a1] ^ kT.mul11[a2] ^ kT.mul13[a3];
            s[4 * c + 2] = kT.mul13[a0] ^ kT.mul9[a1] ^ kT.mul14[a2] ^ kT.mul11[a3];
            s[4 * c + 3] = kT.mul11[a0] ^ kT.mul13[a1] ^ kT.mul9[a2] ^ kT.mul14[a3];
        }
    }
    invShiftSub(s, t);
    xorBlock(out, t, rk);
}

QByteArray QAESEncryption::encode(const QByteArray &rawText, const QByteArray &key,
                                  const QByteArray &iv) const
{
    if (!acceptsArguments(key, iv))
        return QByteArray();
    const QByteArray text = pad(rawText);
    // Only an unknown padding kind leaves a partial block; never read past it.
    if (text.size() % m_blocklen != 0)
        return QByteArray();

    quint8 rk[kMaxScheduleBytes];
    expandInto(bytes(key), m_nk, m_nr, rk);

    QByteArray result(text.size(), Qt::Uninitialized);
    const quint8 *in = bytes(text);
    quint8 *out = reinterpret_cast<quint8 *>(result.data());
    quint8 chain[kBlock] = {};
    if (m_mode != ECB)
        std::memcpy(chain, iv.constData(), kBlock);

    for (qsizetype i = 0; i < text.size(); i += kBlock) {
        const quint8 *p = in + i;
        quint8 *y = out + i;
        switch (m_mode) {
        case ECB:
            cipherBlock(rk, p, y);
            break;
        case CBC:
            // CBC mixes the previous ciphertext block, or iv at first, into the text before
            // enciphering.
            xorBlock(chain, chain, p);
            cipherBlock(rk, chain, y);
            std::memcpy(chain, y, kBlock);
            break;
        case CFB:
            cipherBlock(rk, chain, chain);
            xorBlock(y, p, chain);
            std::memcpy(chain, y, kBlock);
            break;
        case OFB:
            // No text ever enters the OFB chain, so encode and decode take identical steps.
            cipherBlock(rk, chain, chain);
            xorBlock(y, p, chain);
            break;
        }
    }
    return result;
}

QByteArray QAESEncryption::decode(const QByteArray &rawText, const QByteArray &key,
                                  const QByteArray &iv) const
{
    if (!acceptsArguments(key, iv) || rawText.size() % m_blocklen != 0)
        return QByteArray();

    quint8 rk[kMaxScheduleBytes];
    expandInto(bytes(key), m_nk, m_nr, rk);

    QByteArray result(rawText.size(), Qt::Uninitialized);
    const quint8 *in = bytes(rawText);
    quint8 *out = reinterpret_cast<quint8 *>(result.data());
    quint8 chain[kBlock] = {};
    if (m_mode != ECB)
        std::memcpy(chain, iv.constData(), kBlock);

    for (qsizetype i = 0; i < rawText.size(); i += kBlock) {
        const quint8 *y = in + i;
        quint8 *p = out + i;
        switch (m_mode) {
        case ECB:
            invCipherBlock(rk, y, p);
            break;
        case CBC:
            // The XOR needs the ciphertext block before this one, so chain is replaced only
            // afterwards.
            invCipherBlock(rk, y, p);
            xorBlock(p, p, chain);
            std::memcpy(chain, y, kBlock);
            break;
        case CFB:
            // CFB and OFB use the forward cipher here too: XORing the same keystream again gives
            // the text back.
            cipherBlock(rk, chain, chain);
            xorBlock(p, y, chain);
            std::memcpy(chain, y, kBlock);
            break;
        case OFB:
            cipherBlock(rk, chain, chain);
            xorBlock(p, y, chain);
            break;
        }
    }
    return result;
}

QByteArray QAESEncryption::removePadding(const QByteArray &rawText) const
{
    if (rawText.isEmpty())
        return rawText;
    const qsizetype size = rawText.size();
    switch (m_padding) {
    case ZERO: {
        // Takes off every trailing zero, however many, so a text of nothing but zeros comes back
        // empty.
        qsizetype end = size;
        while (end > 0 && rawText.at(end - 1) == '\0')
            --end;
        return rawText.left(end);
    }
    case PKCS7: {
        // A padding is one to sixteen bytes, all of its own length; anything
        // else (a wrong key, a damaged message) is left for the caller to see.
        const int n = quint8(rawText.at(size - 1));
        // The test against size keeps the loop below from starting at a negative index.
        if (n < 1 || n > m_blocklen || n > size)
            return rawText;
        for (qsizetype i = size - n; i < size; ++i)
            if (quint8(rawText.at(i)) != n)
                return rawText;
        return rawText.left(size - n);
    }
    case ISO: {
        // For 20 bytes padded to 32 the marker is at index 20, and size - last is 12; a whole
        // block of padding gives 16, the most accepted.
        qsizetype last = size - 1;
        while (last >= 0 && rawText.at(last) == '\0')
            --last;
        // The marker lies within the final block.
        if (last < 0 || quint8(rawText.at(last)) != 0x80 || size - last > m_blocklen)
            return rawText;
        return rawText.left(last);
    }
    default:
        return rawText;
    }
}
