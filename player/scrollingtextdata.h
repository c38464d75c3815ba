/*
 * Offers the scrolling texts of one screen to pages as bindable lists, where the same index in
 * type, delay, text and both colour lists belongs to the same slide. The lists are replaced whole
 * and one at a time, so the caller keeps their lengths equal.
 */
#pragma once

#include <QObject>
#include <QStringList>

// Scrolling-text widget lists of one screen, one entry per slide; colours
// are colour strings such as "#FFFFFF".
class ScrollingTextData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(QStringList delay READ delay WRITE setDelay NOTIFY delayChanged)
    Q_PROPERTY(QStringList text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QStringList textColor READ textColor WRITE setTextColor NOTIFY textColorChanged)
    Q_PROPERTY(QStringList backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)

public:
    explicit ScrollingTextData(QObject *parent = nullptr);

    QStringList type() const;
    QStringList delay() const;
    QStringList text() const;
    QStringList textColor() const;
    QStringList backgroundColor() const;

    // Colours and delays are taken as plain strings and not validated here.
    void setType(const QStringList &value);
    void setDelay(const QStringList &value);
    void setText(const QStringList &value);
    void setTextColor(const QStringList &value);
    void setBackgroundColor(const QStringList &value);

signals:
    void typeChanged();
    void delayChanged();
    void textChanged();
    void textColorChanged();
    void backgroundColorChanged();

private:
    // Empty at first, so setting an empty list on a new object emits nothing.
    QStringList m_type;
    QStringList m_delay;
    QStringList m_text;
    QStringList m_textColor;
    QStringList m_backgroundColor;
};
