/*
 * Stores the scrolling-text lists of one screen and emits a list's signal only when its content
 * differs from before. Each setter works on its own list alone, without regard to the lengths of
 * the others.
 */
#include "scrollingtextdata.h"

ScrollingTextData::ScrollingTextData(QObject *parent)
    : QObject(parent)
{
}

QStringList ScrollingTextData::type() const { return m_type; }
QStringList ScrollingTextData::delay() const { return m_delay; }
QStringList ScrollingTextData::text() const { return m_text; }
QStringList ScrollingTextData::textColor() const { return m_textColor; }
QStringList ScrollingTextData::backgroundColor() const { return m_backgroundColor; }

void ScrollingTextData::setType(const QStringList &value)
{
    if (m_type == value)
        return;
    m_type = value;
    emit typeChanged();
}

void ScrollingTextData::setDelay(const QStringList &value)
{
    if (m_delay == value)
        return;
    m_delay = value;
    emit delayChanged();
}

// Editing the text of one slide means passing the full list again; textChanged then stands for the
// list as a whole.
void ScrollingTextData::setText(const QStringList &value)
{
    if (m_text == value)
        return;
    m_text = value;
    emit textChanged();
}

void ScrollingTextData::setTextColor(const QStringList &value)
{
    if (m_textColor == value)
        return;
    m_textColor = value;
    emit textColorChanged();
}

void ScrollingTextData::setBackgroundColor(const QStringList &value)
{
    if (m_backgroundColor == value)
        return;
    m_backgroundColor = value;
    // Comes after the store, so receivers that read backgroundColor() right away get the new
    // colours.
    emit backgroundColorChanged();
}
