#pragma once

// Names from outside (server lists, playlists, peers) for the tests of every
// entry point that turns one into a path of the data tree: the names that
// must be refused, and good names that must still work (header only).

#include <QList>
#include <QString>
#include <QTest>

namespace OutsideNames {

struct Row
{
    const char *tag;
    QString name;
};

// Each would leave its folder, or could on some file system or behind a
// decoding server, or is too long for one.
inline QList<Row> refused()
{
    return {
        {"dots that fold into a parent", QStringLiteral("....//....//etc/shadow")},
        {"segment ending in dots", QStringLiteral("x../secret")},
        {"backslash parent", QStringLiteral("..\\secret")},
        {"absolute", QStringLiteral("/abs")},
        {"drive letter", QStringLiteral("C:/x")},
        {"percent-encoded parent", QStringLiteral("%2e%2e/secret")},
        {"climbs past its folder", QStringLiteral("a/../../b")},
        {"300-byte name", QString(300, QLatin1Char('n'))},
    };
}

// Plain names, also with dots, blanks and letters that are no parent.
inline QList<Row> accepted()
{
    return {
        {"plain", QStringLiteral("AUDIO/one.mp3")},
        {"dots inside names", QStringLiteral("a..b/..c.mp3")},
        {"blanks and accents", QStringLiteral("caf\u00e9 menu/\u00e9t\u00e9 2024.mp3")},
        {"percent that decodes to a plain name", QStringLiteral("100%25.mp3")},
    };
}

// A test's data table of every name above: the columns "name" (QString)
// and "refused" (bool), one row per name.
inline void addTable()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("refused");
    for (const Row &row : refused())
        QTest::newRow(row.tag) << row.name << true;
    for (const Row &row : accepted())
        QTest::newRow(row.tag) << row.name << false;
}

} // namespace OutsideNames
