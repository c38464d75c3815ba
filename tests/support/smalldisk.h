#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace TestSupport {

// A tmpfs of `size` ("256k", "16m") mounted over `folder`, unmounted when
// the object goes: a disk of its own that a test can fill to the last byte.
// Needs root and a mount namespace of its own (scripts/sandbox gives both).
class SmallDisk
{
public:
    // The file that fills the disk, directly in `folder`.
    static inline const QString kFiller = QStringLiteral("filler");

    SmallDisk(const QString &folder, const QString &size);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const { return m_mounted; }
    QString error() const { return m_error; }

    // Writes the filler until the disk takes no single byte more; true when
    // a new file then cannot take one byte.
    bool fill() const;
    // Writes the filler until `freeBytes` are left free (or fewer); false
    // when it cannot.
    bool fillLeaving(qint64 freeBytes) const;
    // Removes the filler.
    void release() const;

    // Every file below `folder` with its bytes, the filler aside: what a test
    // compares before and after a write on the full disk.
    static QMap<QString, QByteArray> files(const QString &folder);

private:
    QString m_folder;
    QString m_error;
    bool m_mounted = false;
};

} // namespace TestSupport
