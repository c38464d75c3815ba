#pragma once

#include <QString>

// Platform name of the box ("raspberry4", "ubuntu", ...), detected once at
// start-up by each program and kept in GlobalSettings::systemBoard.

// How the board's model file ("/sys/firmware/devicetree/base/model") was found.
enum class ModelFileState { Missing, Unreadable, Readable };

// The two programs name an Ubuntu 20.04 box differently: the main program
// says "ubuntu-20.04", the service program keeps "ubuntu" (its commands,
// restarts and updates treat every Ubuntu alike).
enum class PlatformFlavour { MainProgram, ServiceProgram };

// Platform name for an operating-system product type, the board's model file
// and the operating-system version.
QString platformNameFor(const QString &productType, ModelFileState modelState,
                        const QString &modelText, const QString &productVersion,
                        PlatformFlavour flavour = PlatformFlavour::MainProgram);

// Platform name of this box; KELVO_PLATFORM replaces it when set.
QString detectPlatformName(PlatformFlavour flavour = PlatformFlavour::MainProgram);
