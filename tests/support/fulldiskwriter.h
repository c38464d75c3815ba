#pragma once

// A writer checked on a disk full to the last byte, the way the full-disk
// tables of each folder use it (header only).

#include "messagelog.h"
#include "smalldisk.h"

#include <QtTest>

#include <functional>

namespace TestSupport {

// On the full `disk` over `folder`, `writer` reports failure, a log line
// holds `logged`, and every file keeps its bytes (no temporary file stays
// either); once there is room the same call succeeds and changes `file`
// (relative to `folder`), so the failure was the disk's. The caller checks
// QTest::currentTestFailed() afterwards.
inline void checkWriterOnFullDisk(const SmallDisk &disk, const QString &folder, const std::function<bool()> &writer,
                                  const QString &file, const QString &logged)
{
    const QMap<QString, QByteArray> before = SmallDisk::files(folder);
    QVERIFY(disk.fill());
    {
        MessageLog log;
        QVERIFY2(!writer(), "the writer reported success on a full disk");
        const QMap<QString, QByteArray> after = SmallDisk::files(folder);
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            QVERIFY2(before.contains(it.key()), qPrintable(QStringLiteral("new file ") + it.key()));
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(QStringLiteral("changed: ") + it.key()));
        QVERIFY2(MessageLog::count(logged) > 0, qPrintable(MessageLog::all().join(QLatin1Char('\n'))));
    }
    disk.release();
    {
        const QuietMessages quiet;
        QVERIFY2(writer(), "the writer failed with room on the disk");
    }
    QVERIFY2(SmallDisk::files(folder).value(file) != before.value(file), qPrintable(file + " unchanged"));
}

} // namespace TestSupport
