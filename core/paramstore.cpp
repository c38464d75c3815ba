#include "paramstore.h"

#include "datapath.h"
#include "keylinecheck.h"
#include "kvfile.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace {

const QLatin1StringView kOpeningMark("=\"");

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// Key bytes: two digits at a time; a pair that is not hexadecimal counts as 0.
QByteArray keyBytes(const QString &keyHex)
{
    QByteArray key;
    for (qsizetype i = 0; i < keyHex.size(); i += 2) {
        const int hi = hexDigit(keyHex.at(i));
        if (i + 1 == keyHex.size()) {
            key.append(char(hi < 0 ? 0 : hi));
            break;
        }
        const int lo = hexDigit(keyHex.at(i + 1));
        key.append(char(hi < 0 || lo < 0 ? 0 : hi * 16 + lo));
    }
    return key;
}

// Cipher text: anything but hexadecimal digits is skipped; a lone last digit
// makes no byte.
template<typename Text>
QByteArray hexBytes(Text hexText)
{
    QByteArray bytes;
    bytes.reserve(hexText.size() / 2);
    int high = -1;
    for (auto c : hexText) {
        const int d = hexDigit(QChar(c));
        if (d < 0)
            continue;
        if (high < 0) {
            high = d;
        } else {
            bytes.append(char(high * 16 + d));
            high = -1;
        }
    }
    return bytes;
}

QByteArray cipherBytes(QStringView hexText) { return hexBytes(hexText); }

// Value of each byte as a hexadecimal digit, -1 for anything else.
constexpr std::array<qint8, 256> kHexValue = [] {
    std::array<qint8, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = qint8(c >= '0' && c <= '9'   ? c - '0'
                         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                         : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                : -1);
    return table;
}();

QString upperHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// `text` less its CRs and LFs. A line holds one line end at most: the runs
// between line ends are found with the vectorised search and copied whole.
QString withoutLineEnds(QStringView text)
{
    // A key is a few characters behind the line feed that ends the line
    // before it: looked over directly, without the searches.
    if (text.size() <= 32) {
        QString result(text.size(), Qt::Uninitialized);
        QChar *out = result.data();
        for (QChar c : text) {
            if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
                *out++ = c;
        }
        result.truncate(out - result.constData());
        return result;
    }
    QString result(text.size(), Qt::Uninitialized);
    QChar *out = result.data();
    qsizetype cr = text.indexOf(QLatin1Char('\r'));
    qsizetype lf = text.indexOf(QLatin1Char('\n'));
    for (qsizetype from = 0;;) {
        const qsizetype cut = cr < 0 ? lf : lf < 0 ? cr : std::min(cr, lf);
        const qsizetype to = cut < 0 ? text.size() : cut;
        out = std::copy(text.begin() + from, text.begin() + to, out);
        if (cut < 0)
            break;
        from = cut + 1;
        if (cut == cr)
            cr = text.indexOf(QLatin1Char('\r'), from);
        else
            lf = text.indexOf(QLatin1Char('\n'), from);
    }
    result.truncate(out - result.constData());
    return result;
}

// The trailer digest must be the SHA-1 of the bytes up to and including its
// "EMPREINTE=". The writers always put the trailer last.
bool digestMatches(const QByteArray &bytes)
{
    const QByteArrayView trailer(KeyLine::kTrailer);
    const qsizetype at = KeyLine::findTrailer(bytes);
    if (at < 0)
        return false;
    const qsizetype end = at + trailer.size();
    if (bytes.mid(end, 1) != "\"")
        return false;
    const qsizetype close = bytes.indexOf('"', end + 1);
    const QByteArray stored = bytes.mid(end + 1, close < 0 ? -1 : close - end - 1);
    const QByteArray actual = QCryptographicHash::hash(bytes.left(end), QCryptographicHash::Sha1).toHex();
    return stored.toLower() == actual;
}

// Whether `bytes` hold `marker`. Cipher text is hexadecimal digits only: a
// letter of the marker that is no digit is looked for first, with the
// vectorised byte search, and the whole marker only when it occurs.
bool containsMarker(const QByteArray &bytes, QLatin1StringView marker)
{
    const auto letter = std::find_if(marker.begin(), marker.end(),
                                     [](char c) { return kHexValue[quint8(c)] < 0; });
    if (letter != marker.end() && !bytes.contains(*letter))
        return false;
    return bytes.contains(QByteArrayView(marker.data(), marker.size()));
}

// Key of the pair whose opening mark is at `mark`: its line up to the mark,
// as the writers and the single-key reader find it. A line without a mark
// before it is no part of the key.
QString keyBefore(QStringView text, qsizetype mark)
{
    const qsizetype lf = mark == 0 ? -1 : text.lastIndexOf(QLatin1Char('\n'), mark - 1);
    return text.sliced(lf + 1, mark - lf - 1).toString();
}

// Every pair in file order.
void loadAll(const QString &text, QStringList &keys, QStringList &values)
{
    const QStringView view(text);
    qsizetype mark = view.indexOf(kOpeningMark);
    if (mark < 0)
        return;
    keys.append(keyBefore(view, mark));
    qsizetype rest = mark + kOpeningMark.size();
    for (;;) {
        const qsizetype lf = view.indexOf(QLatin1Char('\n'), rest);
        QString value = withoutLineEnds(lf < 0 ? view.sliced(rest) : view.sliced(rest, lf - rest));
        value.chop(1);
        values.append(value);
        if (lf < 0)
            return;
        mark = view.indexOf(kOpeningMark, lf);
        if (mark < 0)
            return;
        keys.append(keyBefore(view, mark));
        rest = mark + kOpeningMark.size();
    }
}

void loadListed(const QString &text, const QStringList &wanted, QStringList &keys,
                QStringList &values)
{
    for (const QString &key : wanted) {
        const qsizetype pos = StoreText::findKey(text, key);
        if (pos < 0)
            continue;
        keys.append(key);
        values.append(StoreText::valueAt(text, pos, key));
    }
}

// The value of `key` among the loaded pairs, read in place: a playlist load
// asks for some forty keys.
template<typename Key>
QString valueIn(const QList<QStringList> &params, Key key)
{
    const qsizetype at = params.isEmpty() ? -1 : params.first().indexOf(key);
    if (at < 0 || params.size() < 2)
        return QStringLiteral("NULL");
    return params.at(1).value(at, QStringLiteral("NULL"));
}

void logReadError(const QString &path)
{
    qDebug().noquote() << QStringLiteral("qERROR: ") + path + QStringLiteral(" read\n");
}

} // namespace

namespace StoreText {

qsizetype findKey(const QString &text, const QString &key, qsizetype from)
{
    if (key.isEmpty())
        return -1;
    const QString probe = key + kOpeningMark;
    for (qsizetype pos = text.indexOf(probe, from); pos >= 0; pos = text.indexOf(probe, pos + 1)) {
        if (pos == 0 || text.at(pos - 1) == QLatin1Char('\n'))
            return pos;
    }
    return -1;
}

QString valueAt(const QString &text, qsizetype pos, const QString &key)
{
    const qsizetype start = pos + key.size() + kOpeningMark.size();
    const qsizetype lf = text.indexOf(QLatin1Char('\n'), start);
    QString value = withoutLineEnds(QStringView(text).mid(start, lf < 0 ? -1 : lf - start));
    value.chop(1);
    return value;
}

QString plaintext(const QByteArray &fileBytes, QLatin1StringView marker, const ParamStore &cipher,
                  QByteArray *digestBytes)
{
    // The marker is plain ASCII: a cipher file is recognised on its bytes,
    // without decoding the whole hexadecimal text first.
    if (!containsMarker(fileBytes, marker)) {
        // Straight from the hexadecimal text to the deciphered bytes: every
        // reload of the player reads its playlists this way.
        const QByteArray bytes = cipher.decipherHex(fileBytes);
        if (digestBytes)
            *digestBytes = bytes;
        return decodeKvText(bytes);
    }
    QString text = decodeKvText(fileBytes);
    text.remove(QLatin1Char('\r'));
    if (digestBytes) {
        const QByteArray bom("\xEF\xBB\xBF");
        *digestBytes = fileBytes.startsWith(bom) ? fileBytes.mid(bom.size()) : fileBytes;
    }
    return text;
}

} // namespace StoreText

QString cryptRC4(const QString &keyHex, const QString &text)
{
    ParamStore cipher;
    cipher.initKey(keyHex);
    return cipher.crypt(text);
}

QString decryptRC4(const QString &keyHex, const QString &hexText)
{
    ParamStore cipher;
    cipher.initKey(keyHex);
    return cipher.decrypt(hexText);
}

QString sha1Hex(const QString &text)
{
    return upperHex(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Sha1));
}

QString getParamCrypt(const QString &key, const QString &path, int checkDigest)
{
    ParamStore store;
    switch (store.readStore(dataPath(path), QStringList{key}, checkDigest)) {
    case ParamStore::ReadResult::OpenFailed:
        return QStringLiteral("PB_OPEN");
    case ParamStore::ReadResult::DigestMismatch:
        return QStringLiteral("FileError");
    case ParamStore::ReadResult::Ok:
        break;
    }
    return store.getValue(key);
}

ParamStore::ParamStore()
{
    resetParams();
    initKey(QString::fromLatin1(kStoreKey));
}

ParamStore::~ParamStore() = default;

void ParamStore::resetParams()
{
    params.clear();
    params.append(emptyList);
    params.append(emptyList);
}

void ParamStore::initKey(const QString &keyHex)
{
    resetParams();
    QByteArray key = keyBytes(keyHex);
    if (key.isEmpty())
        key.append('\0'); // an empty key would divide by zero in the schedule
    for (int i = 0; i < 256; ++i)
        rc4State[i] = quint8(i);
    quint8 j = 0;
    for (int i = 0; i < 256; ++i) {
        j = quint8(j + rc4State[i] + quint8(key.at(i % key.size())));
        std::swap(rc4State[i], rc4State[j]);
    }
}

QByteArray ParamStore::cryptBytes(QByteArray bytes) const
{
    // Every call starts from the scheduled state, so equal texts give equal output.
    quint8 s[256];
    std::memcpy(s, rc4State, sizeof s);
    quint8 i = 0;
    quint8 j = 0;
    for (char &b : bytes) {
        i = quint8(i + 1);
        j = quint8(j + s[i]);
        std::swap(s[i], s[j]);
        b = char(quint8(b) ^ s[quint8(s[i] + s[j])]);
    }
    return bytes;
}

QByteArray ParamStore::decipherHex(QByteArrayView hexText) const
{
    // One pass from the digits to the deciphered bytes, the same as
    // cryptBytes(cipherBytes(hexText)) without the bytes in between.
    QByteArray bytes(hexText.size() / 2, Qt::Uninitialized);
    char *out = bytes.data();
    quint8 s[256];
    std::memcpy(s, rc4State, sizeof s);
    unsigned i = 0;
    unsigned j = 0;
    // The swapped pair stays in registers: the keystream byte needs no
    // second read of the table.
    const auto put = [&](unsigned byte) {
        i = (i + 1) & 0xFF;
        const unsigned si = s[i];
        j = (j + si) & 0xFF;
        const unsigned sj = s[j];
        s[i] = quint8(sj);
        s[j] = quint8(si);
        *out++ = char(byte ^ s[(si + sj) & 0xFF]);
    };
    const char *p = hexText.data();
    const char *const end = p + hexText.size();
    // Whole pairs of digits, as the writers store them.
    for (; end - p >= 2; p += 2) {
        const int high = kHexValue[quint8(p[0])];
        const int low = kHexValue[quint8(p[1])];
        if ((high | low) < 0)
            break;
        put(unsigned(high * 16 + low));
    }
    // From the first character that is not a digit on: skip such
    // characters and pair the digits around them.
    int high = -1;
    for (; p < end; ++p) {
        const int d = kHexValue[quint8(*p)];
        if (d < 0)
            continue;
        if (high < 0) {
            high = d;
        } else {
            put(unsigned(high * 16 + d));
            high = -1;
        }
    }
    bytes.truncate(out - bytes.constData());
    return bytes;
}

QString ParamStore::crypt(const QString &text) const
{
    return upperHex(cryptBytes(text.toLatin1()));
}

QString ParamStore::decrypt(const QString &hexText) const
{
    return upperHex(cryptBytes(cipherBytes(QStringView(hexText))));
}

ParamStore::ReadResult ParamStore::readStore(const QString &filePath, const QStringList &keys,
                                             int checkDigest)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        logReadError(filePath);
        return ReadResult::OpenFailed;
    }
    const QByteArray fileBytes = file.readAll();
    file.close();

    QByteArray digestBytes;
    const QString text = StoreText::plaintext(fileBytes, QLatin1StringView(KeyLine::kTrailerKey), *this,
                                              &digestBytes);
    if (checkDigest != 0 && !digestMatches(digestBytes))
        return ReadResult::DigestMismatch;

    resetParams();
    if (!keys.isEmpty() && keys.first() == QLatin1String("ALL"))
        loadAll(text, params[0], params[1]);
    else
        loadListed(text, keys, params[0], params[1]);
    return ReadResult::Ok;
}

bool ParamStore::loadParamCrypt(const QString &path, const QStringList &keys, int checkDigest)
{
    return readStore(dataPath(path), keys, checkDigest) == ReadResult::Ok;
}

bool ParamStore::readParamCrypt(const QString &path, const QStringList &keys)
{
    return readStore(path, keys, 0) == ReadResult::Ok;
}

QList<QStringList> ParamStore::getParamsCrypt(const QString &path, const QStringList &keys)
{
    readStore(dataPath(path), keys, 0);
    return params;
}

QString ParamStore::getValue(const QString &key) const
{
    return valueIn(params, QStringView(key));
}

QString ParamStore::getValue(QLatin1StringView key) const
{
    return valueIn(params, key);
}
