#pragma once

#include <QString>

// The window's style sheet for an edition name (VERSIONNAME, compared exactly).
QString serviceButtonStyle(const QString &versionName);

// The service program's version as shown in its window and identity log.
QString serviceVersionText();
