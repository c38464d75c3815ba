#pragma once

#include <QByteArray>
#include <QString>

// Replaces a system file (host name, network configuration) with `bytes`, as
// replaceFileAtomically does: through a temporary file in the same folder, a
// failed write logged and the old file left as it was. Where only the file
// itself was made writable and not its folder, it is rewritten in place.
bool replaceSystemFile(const QString &path, const QByteArray &bytes);
