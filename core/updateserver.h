#pragma once

#include <QString>

// Base address (ending in "/") of the system-update server both programs
// read their manifests and packages from: the deployment's update host,
// unless "URLUPDATESYST" in "MAKER.tarvo" names a plain http(s) address.
QString updateServerBase();
