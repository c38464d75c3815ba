#pragma once

#include <QString>

// The only ways a test run differs from a box. Each is off unless its
// environment variable is set; the environment is read once, on first use
// (reload() reads it again, for tests that change it).
//
//   KELVO_DATA_ROOT     replaces the base folder of the data tree
//   KELVO_PLATFORM      replaces the detected platform name
//   KELVO_PRODUCT_TYPE  replaces the operating system's product type
//   KELVO_SYSROOT       prefix of every fixed absolute system path
namespace Seams {

// The data-root replacement, without trailing "/"; empty when not set.
QString dataRoot();

// The platform name to use instead of the detected one; empty when not set.
QString platformOverride();

// The operating system's product type (QSysInfo::productType()) unless
// KELVO_PRODUCT_TYPE replaces it.
QString productType();

// A fixed absolute system path ("/etc/hostname", "/proc/...", "/tmp/x"),
// moved under KELVO_SYSROOT when it is set.
QString systemPath(const QString &absolutePath);

void reload();

} // namespace Seams
