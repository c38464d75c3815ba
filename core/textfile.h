#pragma once

#include <QByteArray>

// The bytes a file opened in text mode gets for `bytes`: line ends as the
// platform writes them (CR LF on Windows, unchanged elsewhere). For files
// that are rewritten whole through replaceFileAtomically, which writes bytes
// as they are.
inline QByteArray platformTextBytes(QByteArray bytes)
{
#ifdef Q_OS_WIN
    bytes.replace("\n", "\r\n");
#endif
    return bytes;
}
