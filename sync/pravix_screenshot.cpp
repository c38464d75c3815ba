#include "pravix.h"

#include "api_screenshot_view.h"

API_SCREENSHOT_VIEW *Pravix::screenshotView()
{
    // Made at the first capture, when the identity store is complete.
    if (!m_screenshotView) {
        m_screenshotView = new API_SCREENSHOT_VIEW(this);
        connect(m_screenshotView, &API_SCREENSHOT_VIEW::signalFileImage, this, &Pravix::slotFileImage);
        connect(m_screenshotView, &API_SCREENSHOT_VIEW::signalScreenShot, this, &Pravix::signalScreenShot);
    }
    return m_screenshotView;
}

void Pravix::captureForChannel()
{
    // The capture comes back through slotFileImage.
    screenshotView()->setScreenIndex(m_largeurPage, m_hauteurPage);
    screenshotView()->startScreenShot(1);
}
