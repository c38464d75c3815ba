#include "pravix.h"

// The content check, media update, system update, backup restore and
// playlist-set states step here once they are part of the build; until
// then such a state takes the machine's default (back to the idle hub).
bool Pravix::stepContentStates()
{
    return false;
}
