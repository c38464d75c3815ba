#pragma once

#include <QObject>
#include <QString>

// Back end of the network and screen settings page. This build has what the
// root back end wires (loading before the page shows, the close request);
// the settings, the system configuration and the page's controls come later.
class NetworkBackend : public QObject
{
    Q_OBJECT

public:
    explicit NetworkBackend(QObject *parent = nullptr);
    ~NetworkBackend() override;

public slots:
    // Reloads every value from the settings files before the page shows.
    void loadParameters();
    // The page is left without saving.
    void cancel();

signals:
    void closeRequested();
    // An empty message hides the page's message; type: "network", "success",
    // "error", "info", "warning" or empty.
    void showMessage(QString message, QString type);
};
