/*
 * Wraps a Pravix engine so that a test can put identity, page size and box state in place and then
 * call sendState() itself. It holds a reference, not a copy, so the engine must outlive it. The
 * setters only assign fields and run no engine code.
 */
#pragma once

// The engine's channel members as the channel tests set and read them, and
// the python3 WebSocket peer.

#include "pravix.h"
#include "testsupport.h"
#include "wspeerprocess.h"

#include <QTimer>

struct ChannelProbe
{
    explicit ChannelProbe(Pravix &engine) : p(engine) {}
    void setIdentity(const QString &account, const QString &serial)
    {
        p.m_account = account;
        p.m_serial = serial;
    }
    void setPage(int w, int h, qreal ratio)
    {
        p.m_largeurPage = w;
        p.m_hauteurPage = h;
        p.m_pixelRatio = ratio;
    }
    void setStates(int boxState, int power)
    {
        p.m_boxState = boxState;
        p.m_boxPowerState = power;
    }
    void sendState() { p.sendState(); }
    int connected() const { return p.m_webSocketConnected; }
    bool contentCheckRequest() const { return p.m_contentCheckRequest; }
    void setContentCheckRequest(bool v) { p.m_contentCheckRequest = v; }
    int resolutionStep() const { return p.indice_verificationResolution; }
    // Returned by reference, so a test can set the step as well as read it.
    int &serialStep() { return p.indice_progSerial; }
    QString serial() const { return p.m_serial; }
    // Finds a timer by its object name and gives null when no child timer has it.
    QTimer *timer(const char *name) const { return p.findChild<QTimer *>(QLatin1String(name)); }
    Pravix &p;
};

