#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

class QTimer;

// Health probes of a Raspberry Pi box: processor temperature, root file
// system, USB modem, memory and open files, one tool per probe, one probe a
// minute (the first round one second apart). Other platforms probe nothing
// and every value stays empty.
class API_SENSOR : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString temp READ temp NOTIFY tempChanged)
    Q_PROPERTY(QString disk READ disk NOTIFY diskChanged)
    Q_PROPERTY(QString usb READ usb NOTIFY usbChanged)
    Q_PROPERTY(QString ram READ ram NOTIFY ramChanged)
    Q_PROPERTY(QString lsof READ lsof NOTIFY lsofChanged)

public:
    explicit API_SENSOR(QObject *parent = nullptr);
    ~API_SENSOR() override;

    bool ready() const { return true; }
    QString temp() const { return m_temp; }
    QString disk() const { return m_disk; }
    QString usb() const { return m_usb; }
    QString ram() const { return m_ram; }
    QString lsof() const { return m_lsof; }

    // The common output parser of the temperature, disk, USB and memory
    // tools: updates the values the text carries.
    void parseOutput(const QString &text);
    // Whole decimal number of a fixed-place column; 0 when it is not one.
    static qint64 columnNumber(const QString &text, qsizetype from, qsizetype length);

public slots:
    void GuideRecupInfo();
    void readResultCommandOmx();
    void readResultCommandOmxDisk();
    void readResultCommandOmxUsb();
    void readResultCommandOmxRam();
    void readResultCommandOmxlsof();
    void finished(int exitCode, QProcess::ExitStatus exitStatus);
    void finishedDisk(int exitCode, QProcess::ExitStatus exitStatus);
    void finishedUsb(int exitCode, QProcess::ExitStatus exitStatus);
    void finishedRam(int exitCode, QProcess::ExitStatus exitStatus);
    void finishedlsof(int exitCode, QProcess::ExitStatus exitStatus);

signals:
    void readyChanged();
    void tempChanged();
    void diskChanged();
    void usbChanged();
    void ramChanged();
    void lsofChanged();

private:
    void readProbe(QProcess *process, const char *prefix);
    void endProbe(QProcess *process, const char *prefix, int exitCode);

    QString m_temp;
    QString m_disk;
    QString m_usb;
    QString m_ram;
    QString m_lsof;

    QProcess *m_tempProcess = nullptr;
    QProcess *m_diskProcess = nullptr;
    QProcess *m_usbProcess = nullptr;
    QProcess *m_ramProcess = nullptr;
    QProcess *m_lsofProcess = nullptr;
    QTimer *m_minuteTimer = nullptr;
    QTimer *m_secondTimer = nullptr;
    int m_step = 0;
    // Line ends seen in the open-file listing of the current run.
    qint64 m_lsofLineEnds = 0;
};
