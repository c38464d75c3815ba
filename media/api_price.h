#pragma once

#include <QObject>

// Placeholder back end for a price widget, in the style of the other widget
// back ends. The price images themselves are made by the playlist engine;
// nothing registers or creates this type.
class API_PRICE : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit API_PRICE(QObject *parent = nullptr);
    ~API_PRICE() override;

    bool ready() const { return true; }

public slots:
    void init();

signals:
    void readyChanged();
};
