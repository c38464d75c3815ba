#pragma once

#include <QList>
#include <QString>
#include <utility>

// Values of the machine's registry (HKEY_LOCAL_MACHINE), as the pairing of
// Windows boxes reads them. Windows builds read the registry itself; other
// builds read a text file in its place, Seams::systemPath("/etc/registry.ini"),
// so that the Windows branches run anywhere:
//
//   [SOFTWARE\Microsoft\Enrollments\{id}]
//   UPN=user@example.org
//
// "[...]" opens a key (its full path below HKEY_LOCAL_MACHINE) and each
// "name=value" line gives one value of it, taken whole up to the line end.
namespace RegistryReader {

// The value `name` of `key`; empty when either is absent.
QString value(const QString &key, const QString &name);

// Every value of `key` and of the keys below it, in the 64-bit view of the
// registry: the name relative to `key` ("{id}/UPN") and the value as text.
QList<std::pair<QString, QString>> valuesBelow(const QString &key);

} // namespace RegistryReader
