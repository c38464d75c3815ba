#pragma once

#include <QObject>
#include <QString>

// Back end of the factory settings page. This build has what the root back
// end wires (loading before the page shows, the close request); the
// identity, server and remote-control settings come later.
class UsineBackend : public QObject
{
    Q_OBJECT

public:
    explicit UsineBackend(QObject *parent = nullptr);
    ~UsineBackend() override;

public slots:
    // Reloads every value before the page shows.
    void loadParameters();
    // The page is left without saving.
    void onCancelButtonClicked();

signals:
    void closeRequested();
    void showMessage(QString message, int type);
};
