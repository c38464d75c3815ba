#pragma once

#include "kvfile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// Enciphered key/value stores (".tarvo"): the key lines of a plain key/value
// file closed by EMPREINTE="<SHA-1 of the text up to and including EMPREINTE=>",
// converted to Latin-1, RC4-enciphered with the store key and stored as one
// line of upper-case hexadecimal text. Readers take a text holding
// "EMPREINTE" as a plain store and decipher anything else.

// The store key: five RC4 key bytes as hexadecimal text.
inline constexpr const char kStoreKey[] = "A4E1907C3B";

// RC4 of the Latin-1 bytes of `text`, as upper-case hexadecimal text.
QString cryptRC4(const QString &keyHex, const QString &text);
// RC4 of the bytes that `hexText` encodes, as upper-case hexadecimal text.
QString decryptRC4(const QString &keyHex, const QString &hexText);
// SHA-1 of the Latin-1 bytes of `text`, 40 upper-case hexadecimal digits.
QString sha1Hex(const QString &text);

// Value of `key` in the store at dataPath(path): "NULL" when absent,
// "PB_OPEN" when the file cannot be opened, "FileError" when `checkDigest` is
// non-zero and the trailer does not match the text.
QString getParamCrypt(const QString &key, const QString &path, int checkDigest = 0);

// Sets `key` in the existing store at dataPath(path) and renews its digest
// trailer, enciphering with the store key. False when the store is missing or
// cannot be rewritten.
bool setParamCryptFile(const QString &path, const QString &key, const QString &value);
// The same for a store at `absolutePath`, used as it is (without dataPath).
bool setParamCryptFileAt(const QString &absolutePath, const QString &key, const QString &value);

// The bytes of the store `fileBytes` (cipher text, a plain store, or empty
// for a new store) after setting `key` to `value`, as setParamCryptFile
// writes them; false when the key or the value is refused.
bool storeWithKey(const QByteArray &fileBytes, const QString &key, const QString &value, QByteArray *out);
// Writes `pairs` (keys, then values at the same positions) as a new
// enciphered store at dataPath(path), without digest trailer.
bool writeParamsCrypt(const QList<QStringList> &pairs, const QString &path);
bool writeParamsCrypt(const QStringList &keys, const QStringList &values, const QString &path);

class ParamStore;

// Helpers shared by the store readers and writers.
namespace StoreText {
// Position, at or after `from`, of `key` standing whole at the start of a
// line of `text` and followed by the opening mark =" ; -1 when absent.
qsizetype findKey(const QString &text, const QString &key, qsizetype from = 0);
// Value of the key line at `pos`: the rest of that line behind the opening
// mark, CR and LF removed, less its last character (the closing quote).
QString valueAt(const QString &text, qsizetype pos, const QString &key);
// Plaintext of a store file: its text (CRs dropped) when it holds `marker`,
// else the text deciphered with `cipher`. `digestBytes`, when given,
// receives the bytes the trailer digest was computed over.
QString plaintext(const QByteArray &fileBytes, QLatin1StringView marker,
                  const ParamStore &cipher, QByteArray *digestBytes = nullptr);
} // namespace StoreText

class ParamStore
{
public:
    ParamStore();
    ~ParamStore();

    void initKey(const QString &keyHex);
    QString crypt(const QString &text) const;
    QString decrypt(const QString &hexText) const;
    // RC4 of `bytes` with the scheduled store key.
    QByteArray cryptBytes(QByteArray bytes) const;
    // RC4 of the bytes that the hexadecimal text `hexText` encodes (the
    // cipher text of a store file).
    QByteArray decipherHex(QByteArrayView hexText) const;

    // Reads the store at dataPath(path) into `params`; `keys` is either
    // {"ALL"} (every pair, in file order) or the keys to look up. A failed
    // read leaves `params` as it was. A non-zero `checkDigest` also refuses
    // a store whose trailer does not match its text.
    bool loadParamCrypt(const QString &path, const QStringList &keys, int checkDigest = 0);
    // The same with `path` used as it is, without dataPath.
    bool readParamCrypt(const QString &path, const QStringList &keys);
    // The same as loadParamCrypt; returns a copy of `params` afterwards.
    QList<QStringList> getParamsCrypt(const QString &path, const QStringList &keys);

    // Value of `key` among the loaded pairs, "NULL" when absent.
    QString getValue(const QString &key) const;
    QString getValue(QLatin1StringView key) const;

    // Sets `key` in the existing store at dataPath(path), renews the digest
    // trailer and updates the loaded pair of that key.
    bool setParamCrypt(const QString &path, const QString &key, const QString &value);

    const QStringList &balises() const { return params[0]; }
    const QStringList &valeurs() const { return params[1]; }

    QList<QStringList> params;

private:
    friend QString getParamCrypt(const QString &, const QString &, int);
    friend bool setParamCryptFileAt(const QString &, const QString &, const QString &);

    enum class ReadResult { Ok, OpenFailed, DigestMismatch };
    ReadResult readStore(const QString &filePath, const QStringList &keys, int checkDigest);
    // Shared body of setParamCrypt and setParamCryptFile; `member` selects
    // the member's debug message and its trailer line feed.
    bool writeKey(const QString &fullPath, const QString &key, const QString &value, bool member);
    // The cipher text of the store `fileBytes` once `key` is set.
    QByteArray renderKey(const QByteArray &fileBytes, const QString &key, const QString &value, bool member) const;
    friend bool storeWithKey(const QByteArray &, const QString &, const QString &, QByteArray *);
    // Sets `key` among the loaded pairs, appending it when it is not there.
    void updateLoaded(const QString &key, const QString &value);
    void resetParams();

    QStringList emptyList;
    quint8 rc4State[256];
};
