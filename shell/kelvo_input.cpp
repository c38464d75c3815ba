#include "kelvo.h"

#include "pravix.h"

#include <climits>

#include <QDebug>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

namespace {

// A scanner's code is a few hundred characters at most; a stuck key or a
// keyboard left on the box must not grow the buffer without end.
constexpr qsizetype kBarcodeLimit = 4096;

} // namespace

void Kelvo::setEditBarcode(const QString &value)
{
    if (m_editBarcode == value)
        return;
    m_editBarcode = value;
    emit editBarcodeChanged();
}

void Kelvo::handleKeyPress(int key, QString text)
{
    if (key != Qt::Key_Return && key != Qt::Key_Enter) {
        setEditBarcode((m_editBarcode + text).right(kBarcodeLimit));
        return;
    }
    qDebug().noquote() << "Code-barres scanné:" << m_editBarcode;
    setEditBarcode(QString());
    if (key == Qt::Key_Enter) {
        qDebug().noquote() << "Touch enter!!";
        m_pravix->slotQuitButton();
    }
}

bool Kelvo::eventFilter(QObject *watched, QEvent *event)
{
    // The scene delivers one input event to the window and then again to
    // each item it reaches, in the item's own coordinates: only the
    // window's delivery counts.
    if (!watched || !watched->isWindowType())
        return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QPointF position = static_cast<QMouseEvent *>(event)->position();
        emit signalMousePosition(int(position.x()), int(position.y()));
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::TouchEnd:
        // A burst of presses within 100 ms gives one click.
        m_timerClick->start();
        break;
    case QEvent::TouchUpdate:
        emit signalTouchEvent();
        break;
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->isAutoRepeat())
            break;
        const ulong stamp = key->timestamp();
        m_keyGapMs = stamp && m_lastKeyStamp && stamp >= m_lastKeyStamp
                         ? int(qMin<ulong>(stamp - m_lastKeyStamp, ulong(INT_MAX)))
                         : -1;
        m_lastKeyStamp = stamp;
        break;
    }
    default:
        break;
    }
    return false;
}
