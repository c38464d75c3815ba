#pragma once

#include <QDateTime>
#include <QFuture>
#include <QObject>
#include <QProcess>
#include <QString>

class Controller;
class QTimer;

// Takes a picture of the whole display: runs the platform's capture tool
// into "Screen.png" of the data tree, writes the half-size "Screen.jpg", and
// either uploads it to the box's folder on the management server (mode 0)
// or hands its path over for the server channel (mode 1).
class API_SCREENSHOT_VIEW : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString filename READ filename NOTIFY filenameChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit API_SCREENSHOT_VIEW(QObject *parent = nullptr);
    ~API_SCREENSHOT_VIEW() override;

    QString filename() const { return m_filename; }
    bool ready() const { return m_ready; }
    int step() const { return m_step; }
    // The tool wait and the hand-over waits are measured on this clock (ms).
    static qint64 clockMs();

    void setScreenIndex(int width, int height);
    // Mode 1: hand the image over through signalFileImage; else upload.
    void startScreenShot(int mode);
    void ScreenShotView();

public slots:
    void readyProcess();
    void shotProcess();
    void readResultCommandOmx();
    void finished(int exitCode, QProcess::ExitStatus exitStatus);
    void slotSetHTTPStatus(QString str, int status);

signals:
    void signalScreenShot(QString FileName);
    void signalFileImage(QString pathImage);
    void readyChanged();
    void filenameChanged();

private:
    void startWait(int ms) { m_waitEnd = clockMs() + ms; }
    bool waitOver() const { return clockMs() >= m_waitEnd; }
    // "Screen.png" as written by this capture: an older one does not count.
    bool freshCapture() const;

    enum HalfImage { HalfWritten, HalfNotAnImage, HalfNotWritten };
    QFuture<HalfImage> m_halving;

    QString m_filename;
    QString m_captureFile;
    QProcess *m_process = nullptr;
    bool m_outputSeen = false;
    bool m_ready = false;
    bool m_captureDone = false;
    QString m_lastOutput;
    QTimer *m_readyTimer = nullptr;
    QTimer *m_stepTimer = nullptr;
    int m_step = 0;
    int m_lastLoggedStep = -1;
    int m_mode = 0;
    Controller *m_controller = nullptr;
    int m_sentFlag = 0;
    qint64 m_waitEnd = 0;
    QDateTime m_requestTime;
    int m_width = 0;
    int m_height = 0;
};
