/*
 * Runs five command-line tools in turn on the probed boards and turns their text into short
 * strings held in members. Two timers drive one step counter: each tick starts the next tool and
 * returns at once, and the output arrives later through QProcess signals. Four tools share one
 * parser, which looks for marks in the text, while the open-file listing is only counted. On other
 * boards the constructor leaves early, so the process and timer pointers stay null and the code
 * that uses them checks for that.
 */
#include "api_sensor.h"

#include "globalsettings.h"
#include "programlauncher.h"

#include <QDebug>
#include <QTimer>

namespace {

// Any one output of these tools is far smaller.
constexpr qint64 kProbeOutputCap = 64 * 1024;

// Exact, case-sensitive match: any other name, an empty one included, leaves the object without
// processes or timers.
bool isProbedBoard(const QString &board)
{
    return board == QLatin1String("raspbian") || board == QLatin1String("raspberry4")
        || board == QLatin1String("raspberry3");
}

} // namespace

API_SENSOR::API_SENSOR(QObject *parent)
    : QObject(parent)
{
    if (!isProbedBoard(GlobalSettings::getSystemBoard()))
        return;

    struct Probe
    {
        // A reference to the member pointer, so that the loop below fills m_tempProcess and the
        // others themselves, not copies of them.
        QProcess *&process;
        void (API_SENSOR::*output)();
        void (API_SENSOR::*end)(int, QProcess::ExitStatus);
    };
    const Probe probes[] = {
        {m_tempProcess, &API_SENSOR::readResultCommandOmx, &API_SENSOR::finished},
        {m_diskProcess, &API_SENSOR::readResultCommandOmxDisk, &API_SENSOR::finishedDisk},
        {m_usbProcess, &API_SENSOR::readResultCommandOmxUsb, &API_SENSOR::finishedUsb},
        {m_ramProcess, &API_SENSOR::readResultCommandOmxRam, &API_SENSOR::finishedRam},
        {m_lsofProcess, &API_SENSOR::readResultCommandOmxlsof, &API_SENSOR::finishedlsof},
    };
    for (const Probe &probe : probes) {
        probe.process = new QProcess(this);
        // Error text joins the standard output, so it reaches the same reader, the log and, for
        // lsof, the line count.
        probe.process->setProcessChannelMode(QProcess::MergedChannels);
        connect(probe.process, &QProcess::readyReadStandardOutput, this, probe.output);
        connect(probe.process, &QProcess::finished, this, probe.end);
    }
    m_lsof = QStringLiteral("0");

    m_minuteTimer = new QTimer(this);
    m_minuteTimer->setInterval(60000);
    // Both timers call the same step. The fast one runs the first round at about 1 to 5 seconds
    // and is stopped by step 4; from then on the minute timer alone moves on, so a full round
    // takes five minutes.
    connect(m_minuteTimer, &QTimer::timeout, this, &API_SENSOR::GuideRecupInfo);
    m_secondTimer = new QTimer(this);
    m_secondTimer->setInterval(1000);
    connect(m_secondTimer, &QTimer::timeout, this, &API_SENSOR::GuideRecupInfo);
    m_minuteTimer->start();
    m_secondTimer->start();
}

API_SENSOR::~API_SENSOR()
{
    // Null on boards that are not probed. Each tool still running gets at most one second to end
    // after the kill, so a stuck one cannot hold up the shutdown for long.
    for (QProcess *process : {m_tempProcess, m_diskProcess, m_usbProcess, m_ramProcess, m_lsofProcess}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
}

// Starts the tool of the current step and moves on whether or not it could start, so a hanging
// tool loses its own turn but does not block the others.
void API_SENSOR::GuideRecupInfo()
{
    auto startProbe = [](QProcess *process, const QString &program, const QStringList &arguments) {
        // A probe still running from the last round is left to end.
        if (process && process->state() == QProcess::NotRunning)
            ProgramLauncher::start(process, program, arguments);
    };
    switch (m_step) {
    case 0:
        startProbe(m_tempProcess, QStringLiteral("vcgencmd"), {QStringLiteral("measure_temp")});
        m_step = 1;
        break;
    case 1:
        startProbe(m_diskProcess, QStringLiteral("df"), {});
        m_step = 2;
        break;
    case 2:
        // The parser only ever sets this value and never resets it; without the clearing here a
        // modem that was unplugged would still be reported.
        m_usb.clear();
        startProbe(m_usbProcess, QStringLiteral("lsusb"), {});
        m_step = 3;
        break;
    case 3:
        m_ram.clear();
        startProbe(m_ramProcess, QStringLiteral("free"), {});
        m_step = 4;
        break;
    case 4:
        // A listing still being counted keeps its count.
        if (m_lsofProcess && m_lsofProcess->state() == QProcess::NotRunning) {
            // Text and counter are reset together and only when no listing runs. The text then
            // stays empty until finishedlsof() writes the new total.
            m_lsof.clear();
            m_lsofLineEnds = 0;
            startProbe(m_lsofProcess, QStringLiteral("lsof"), {});
        }
        if (m_secondTimer)
            m_secondTimer->stop();
        m_step = 0;
        break;
    default:
        if (m_secondTimer)
            m_secondTimer->stop();
        m_step = 0;
        break;
    }
}

qint64 API_SENSOR::columnNumber(const QString &text, qsizetype from, qsizetype length)
{
    bool ok = false;
    const qint64 value = text.mid(from, length).trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

void API_SENSOR::parseOutput(const QString &text)
{
    const qsizetype temp = text.indexOf(QLatin1String("temp="));
    // Takes four characters after the mark: "temp=47.2'C" gives "47.2".
    if (temp >= 0)
        m_temp = text.mid(temp + 5, 4);

    // Both device names are 9 characters long, so one set of offsets serves both. The columns
    // adjoin (9 + 19 = 28) and the second is written first: 30000000 in the first and 5000000 in
    // the second give "5000000-30000000".
    auto diskOf = [&text](const QString &device) {
        const qsizetype p = text.indexOf(device);
        const qint64 a = columnNumber(text, p + 9, 19);
        const qint64 b = columnNumber(text, p + 28, 8);
        return QString::number(b) + QLatin1Char('-') + QString::number(a);
    };
    if (text.size() > 150 && text.contains(QLatin1String("/dev/root"))) {
        m_disk = diskOf(QStringLiteral("/dev/root"));
        qDebug().noquote() << text;
    }
    if (text.size() > 150 && text.contains(QLatin1String("/dev/sda2")))
        m_disk = diskOf(QStringLiteral("/dev/sda2"));

    // The size floor keeps both columns inside the text, as the later one ends at 149 + 10 = 159.
    // 4000000 at 89 and 120000 at 149 give "120000-4000000".
    if (text.size() > 170 && text.contains(QLatin1String("total")))
        m_ram = QString::number(columnNumber(text, 149, 10)) + QLatin1Char('-')
            + QString::number(columnNumber(text, 89, 10));

    if (text.contains(QLatin1String("Huawei")))
        m_usb = QStringLiteral("Huawei");
}

void API_SENSOR::readProbe(QProcess *process, const char *prefix)
{
    // Everything waiting is taken out of the process, but only the first 65536 bytes are parsed
    // and logged; the rest is dropped.
    const QByteArray bytes = process->readAllStandardOutput().left(kProbeOutputCap);
    parseOutput(QString::fromLatin1(bytes));
    qDebug().noquote() << QString::fromLatin1(prefix) + QString::fromLatin1(bytes);
}

void API_SENSOR::endProbe(QProcess *process, const char *prefix, int exitCode)
{
    qDebug().noquote() << QString::fromLatin1(prefix) + QString::number(exitCode);
    process->close();
}

void API_SENSOR::readResultCommandOmx() { readProbe(m_tempProcess, "Temp->readyOut: "); }
void API_SENSOR::readResultCommandOmxDisk() { readProbe(m_diskProcess, "Disk->readyOut: "); }
void API_SENSOR::readResultCommandOmxUsb() { readProbe(m_usbProcess, "Usb->readyOut: "); }
void API_SENSOR::readResultCommandOmxRam() { readProbe(m_ramProcess, "Ram->readyOut: "); }

void API_SENSOR::readResultCommandOmxlsof()
{
    // Only counted: the listing itself can be very long.
    const QByteArray bytes = m_lsofProcess->readAllStandardOutput();
    // Adds up over the reads of one run, as a long listing arrives in pieces.
    m_lsofLineEnds += bytes.count('\n');
}

// In these handlers the exit code is only logged: values already parsed stay even when the tool
// failed.
void API_SENSOR::finished(int exitCode, QProcess::ExitStatus) { endProbe(m_tempProcess, "Temp->Finished: ", exitCode); }
void API_SENSOR::finishedDisk(int exitCode, QProcess::ExitStatus) { endProbe(m_diskProcess, "Disk->Finished: ", exitCode); }
void API_SENSOR::finishedUsb(int exitCode, QProcess::ExitStatus) { endProbe(m_usbProcess, "Usb->Finished: ", exitCode); }
void API_SENSOR::finishedRam(int exitCode, QProcess::ExitStatus) { endProbe(m_ramProcess, "Ram->Finished: ", exitCode); }

void API_SENSOR::finishedlsof(int exitCode, QProcess::ExitStatus)
{
    // Counts what is still unread before the total is made and close() discards it. Bytes counted
    // earlier have left the buffer, so none count twice.
    readResultCommandOmxlsof();
    qDebug().noquote() << "lsof->Finished: " + QString::number(exitCode);
    // One more than the line ends: "a\nb\n" gives 3, and no output at all gives 1.
    m_lsof = QString::number(m_lsofLineEnds + 1);
    qDebug().noquote() << "lsof->FileNumber: " + m_lsof;
    emit lsofChanged();
    m_lsofProcess->close();
}
