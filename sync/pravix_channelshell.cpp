#include "pravix.h"

#include "logs.h"

// Until the server channel sends it, an error report goes to the event log.
void Pravix::sendError(QString message)
{
    logEvent(message);
}

// Until the server channel sends it, the state is not reported.
void Pravix::sendState()
{
}
