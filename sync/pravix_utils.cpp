/*
 * Holds the helpers around the supervision: emptying and copying folders, reporting playlist
 * differences, saving and restoring the clock, and running the external tools. The folder methods
 * first pass their argument through folderPath, which gives an empty string for a refused path.
 * The clock text written by writeDateTimeFile is the one clockCommandFromText accepts, so both
 * must keep the same layout. createToolProcesses wires five processes to their output and end
 * slots; these fill a text member and then set a flag or state that tells the rest of the class
 * the run is over.
 */
#include "pravix.h"

#include "datapath.h"
#include "fileutils.h"
#include "globalsettings.h"
#include "kvfile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QRegularExpression>
#include <QTime>

#include <cstdlib>

namespace {

// Output kept of one run of a tool process.
constexpr qsizetype kToolOutputCap = 64 * 1024;
// More than any clock file holds.
constexpr qint64 kClockFileCap = 256;

const QString kClockFormat = QStringLiteral("yyyy/MM/dd hh:mm:ss");

// A folder given by the machine; a relative one lies in the data tree, never
// in the working folder. Empty when refused.
QString folderPath(const QString &path)
{
    // The result ends in a slash so that callers can append a name directly: "/media" becomes
    // "/media/".
    if (path.isEmpty())
        return QString();
    if (QDir::isAbsolutePath(path))
        return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    const QString resolved = dataPath(path);
    if (resolved.isEmpty())
        return QString();
    return resolved.endsWith(QLatin1Char('/')) ? resolved : resolved + QLatin1Char('/');
}

bool isClockPlatform(const QString &board)
{
    // Exact names only: on a board not listed here setClockFromDateTimeFile leaves the clock
    // alone.
    return board == QLatin1String("raspbian") || board == QLatin1String("raspberry4")
        || board == QLatin1String("raspberry3") || board == QLatin1String("ubuntu-20.04")
        || board == QLatin1String("ubuntu") || board == QLatin1String("raspberry5")
        || board == QLatin1String("zadizuvuv-erur-uvur");
}

} // namespace

// Works one level deep: the files of each listed subfolder are deleted, then the subfolder itself.
// Files lying directly in the given folder stay. The result is true even when the path is refused
// or a deletion fails, so it tells a caller nothing about success.
bool Pravix::listAndRemoveDir(QString path)
{
    const QString folder = folderPath(path);
    if (folder.isEmpty())
        return true;
    const QStringList dirs = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    qDebug().noquote() << "List Dirs:" << dirs;
    for (const QString &d : dirs) {
        const QString sub = folder + d;
        // Hidden and system files are listed too, because rmdir below removes only an empty
        // folder. A subfolder that holds another folder therefore stays, without its files.
        const QStringList files = QDir(sub).entryList(QDir::Files | QDir::Hidden | QDir::System);
        qDebug().noquote() << "List Files:" << files;
        for (const QString &f : files) {
            const QString file = sub + QLatin1Char('/') + f;
            qDebug().noquote() << "path Dir:" + file;
            QFile::remove(file);
        }
        qDebug().noquote() << "RM Dir:" + sub;
        QDir(folder).rmdir(d);
    }
    return true;
}

// Empties the download area but keeps its first-level folders. With keepMedia, regular files
// directly inside those folders survive, except in DATA; deeper folders and links go in either
// case. Returns false when the area has no path or when something could not be removed.
bool Pravix::emptyDownloadArea(bool keepMedia)
{
    const QString download = dataPath(QStringLiteral("PRAVIX/DOWNLOAD/"));
    if (download.isEmpty())
        return false;
    bool ok = true;
    const QFileInfoList entries = QDir(download).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (entry.isDir() && !entry.isSymLink()) {
            // The DATA folder is emptied even when media are kept.
            const bool mediaFolder = entry.fileName() != QLatin1String("DATA");
            // Links inside are removed, never followed.
            const QFileInfoList inside = QDir(path).entryInfoList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
            for (const QFileInfo &item : inside) {
                if (keepMedia && mediaFolder && item.isFile() && !item.isSymLink())
                    continue;
                const bool removed = item.isDir() && !item.isSymLink() ? QDir(item.absoluteFilePath()).removeRecursively()
                                                                       : QFile::remove(item.absoluteFilePath());
                // The removal has already run at this point, so one failure is remembered without
                // stopping the others.
                ok = removed && ok;
            }
        } else {
            // A loose file or a link at the top level. The removal stands left of the "&&" so that
            // it still runs after an earlier failure.
            ok = QFile::remove(path) && ok;
        }
    }
    if (!ok)
        qWarning().noquote() << "Download area: not everything could be removed from" << download;
    return ok;
}

bool Pravix::emptyDirectory(QString path)
{
    const QString folder = folderPath(path);
    // A refused path gives false, and FileUtils is not called with an empty folder.
    return !folder.isEmpty() && FileUtils::emptyDirectory(folder);
}

bool Pravix::copyDirectoryRecursive(QString source, QString destination, bool removeSource,
                                    bool replaceExisting)
{
    // Equal arguments count as done before anything is touched, so removeSource cannot delete the
    // folder that is also the destination. The texts are compared as given, before folderPath
    // resolves them.
    if (source == destination)
        return true;
    const QString from = folderPath(source);
    const QString to = folderPath(destination);
    if (from.isEmpty() || to.isEmpty())
        return false;
    return FileUtils::copyDirectoryRecursive(from, to, removeSource, replaceExisting);
}

// Compares the current playlists with the offered ones and returns one line per difference. With
// current A, B, C and downloaded B, D, the offered list is A, B, D: C is reported as REMOVE and D
// as ADD. B is reported as UPDATE if m_ChecksumPlayer at 1 differs from m_md5CurrentParam2 at 1.
// Equal sets with equal checksums give an empty text.
QString Pravix::diffPlaylistSets()
{
    QStringList offered;
    // The first current playlist counts as offered, so it is not reported as removed. It also
    // takes index 0, which shifts the downloaded names by one against m_ChecksumPlayer.
    if (!m_CurrentNamePlayList2.isEmpty())
        offered.append(m_CurrentNamePlayList2.first());
    offered.append(m_DownloadNamePlayList);

    const QSet<QString> current(m_CurrentNamePlayList2.cbegin(), m_CurrentNamePlayList2.cend());
    const QSet<QString> next(offered.cbegin(), offered.cend());

    // Reported in list order, each name once, so that the report is the same
    // for the same sets.
    QString report;
    QSet<QString> seen;
    for (const QString &name : m_CurrentNamePlayList2) {
        if (!next.contains(name) && !seen.contains(name)) {
            seen.insert(name);
            report += QStringLiteral("REMOVE Playlist: ") + name + QLatin1Char('\n');
        }
    }
    for (const QString &name : offered) {
        if (!current.contains(name) && !seen.contains(name)) {
            seen.insert(name);
            report += QStringLiteral("ADD Playlist: ") + name + QLatin1Char('\n');
        }
    }
    for (qsizetype i = 0; i < offered.size(); ++i) {
        for (qsizetype j = 0; j < m_CurrentNamePlayList2.size(); ++j) {
            // The checksum lists run parallel to the name lists but may be shorter; a name without
            // a checksum on either side is not reported as updated.
            if (offered.at(i) == m_CurrentNamePlayList2.at(j) && i < m_ChecksumPlayer.size()
                && j < m_md5CurrentParam2.size() && m_ChecksumPlayer.at(i) != m_md5CurrentParam2.at(j))
                report += QStringLiteral("UPDATE Playlist: ") + offered.at(i) + QLatin1Char('\n');
        }
    }
    return report;
}

double Pravix::versionToNumber(QString version, int decimals)
{
    return FileUtils::versionToNumber(version, decimals);
}

void Pravix::relanceUpdate()
{
    // Only raises the flag; the check itself does not run inside this call.
    m_contentCheckRequest = true;
}

QString Pravix::calculResolution(int dimension, double ratio)
{
    // Six significant digits without trailing zeros: 1920 times 1.5 gives "2880", 1366 times 1.1
    // gives "1502.6". From one million on, this format switches to an exponent.
    return QString::number(double(dimension) * ratio, 'g', 6);
}

// Returns a number from low to high, both included; a reversed range gives low. For 1 to 6 the
// span is 6, and a rand() of 10 leaves 4, which gives 5.
int Pravix::randInt(int low, int high)
{
    if (high < low)
        return low;
    std::srand(unsigned(QTime::currentTime().msec()));
    // Computed in 64 bits: the span of the full int range is 4294967296, which does not fit an
    // int.
    const qint64 span = qint64(high) - qint64(low) + 1;
    return int(qint64(low) + qint64(std::rand()) % span);
}

// Writer and reader both take the path from here, so they meet at the same file. It can be empty
// when the data tree gives no path, which both of them test.
QString Pravix::dateTimeFilePath()
{
    if (GlobalSettings::getSystemBoard() == QLatin1String("windows"))
        return executableFolder() + QStringLiteral("/DateTime.txt");
    return dataPath(QStringLiteral("DateTime.txt"));
}

void Pravix::writeDateTimeFile()
{
    const QString path = dateTimeFilePath();
    // Replaced as a whole, so that a reader does not find a half-written time.
    if (path.isEmpty() || !replaceFileAtomically(path, now().toString(kClockFormat).toLatin1()))
        qDebug().noquote() << "qERROR: " + path + " write\n";
}

// Turns the saved text into the shell command that sets the clock, or into an empty string if it
// is not exactly a date and a time. The 19 characters are ten for the date, a space at index 10
// and eight for the time from index 11. The command sets the date first, because "date -s" with a
// date alone puts the time to midnight; the time that follows leaves the date as it is.
QString Pravix::clockCommandFromText(const QByteArray &text)
{
    const QByteArray trimmed = text.trimmed();
    if (trimmed.size() != 19 || trimmed.at(10) != ' ')
        return QString();
    // Date and time apart: a moment inside a daylight-saving gap is still a
    // clock setting.
    const QDate date = QDate::fromString(QString::fromLatin1(trimmed.left(10)), QStringLiteral("yyyy/MM/dd"));
    const QTime time = QTime::fromString(QString::fromLatin1(trimmed.mid(11)), QStringLiteral("hh:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return QString();
    // Rebuilt from the values: nothing of the file's own text reaches the shell.
    return QStringLiteral("sudo date -s ") + date.toString(QStringLiteral("yyyy/MM/dd"))
        + QStringLiteral(";sudo date -s ") + time.toString(QStringLiteral("hh:mm:ss"));
}

// Sets the system clock from the file that writeDateTimeFile left. A missing, unreadable or empty
// file changes nothing, and neither does a board outside isClockPlatform.
void Pravix::setClockFromDateTimeFile()
{
    const QString path = dateTimeFilePath();
    QByteArray text;
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        qDebug().noquote() << "pathDateTime=" + path;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            text = file.read(kClockFileCap);
            qDebug().noquote() << "lecture pathDateTime=" + QString::fromLatin1(text);
        } else {
            qDebug().noquote() << "qERROR: " + path + " read\n";
        }
    }
    if (text.isEmpty() || !isClockPlatform(GlobalSettings::getSystemBoard()))
        return;
    const QString command = clockCommandFromText(text);
    if (command.isEmpty()) {
        qDebug().noquote() << "setClockFromDateTimeFile: not a date and time:" << path;
        return;
    }
    SendSystemCommand(command);
}

// Creates the five tool processes once; a later call returns at the first test, so signals are not
// connected twice. It has to run before a tool is started or its output slot is used, as those
// slots dereference the process.
void Pravix::createToolProcesses()
{
    if (CmdXrandr)
        return;
    struct Tool
    {
        // A reference to the member pointer: the assignment in the loop below fills the member
        // itself.
        QProcess *&process;
        void (Pravix::*output)();
        void (Pravix::*finished)(int, QProcess::ExitStatus);
        QString *message;
        QByteArray *buffer;
    };
    const Tool tools[] = {
        {CmdXrandr, &Pravix::readResultCommandXrandr, &Pravix::finishedXrandr, &m_messageXrandr, &m_bufXrandr},
        {CmdCEC, &Pravix::readResultCommandCEC, &Pravix::finishedCEC, &m_messageCEC, &m_bufCEC},
        {CmdListSSID, &Pravix::readResultCommandListSSID, &Pravix::finishedListSSID, &m_messageListSSID,
         &m_bufListSSID},
        {CmdTovand, &Pravix::readResultCommandTOVAND, &Pravix::finishedTOVAND, &m_messageTovand, &m_bufTovand},
        {_checksum, &Pravix::readResultCommandChecksum, &Pravix::finishedChecksum, &m_checksumMd5,
         &m_bufChecksum},
    };
    for (const Tool &tool : tools) {
        tool.process = new QProcess(this);
        // Error output is merged into standard output, so the one output slot receives both.
        tool.process->setProcessChannelMode(QProcess::MergedChannels);
        // Copied out of the table because the lambda outlives it; the members pointed to live as
        // long as this object.
        QString *message = tool.message;
        QByteArray *buffer = tool.buffer;
        // Each run starts with empty output.
        connect(tool.process, &QProcess::started, this, [message, buffer]() {
            message->clear();
            buffer->clear();
        });
        connect(tool.process, &QProcess::readyReadStandardOutput, this, tool.output);
        connect(tool.process, &QProcess::finished, this, tool.finished);
    }
    // A checksum that cannot start is known at once: there is none.
    connect(_checksum, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // QProcess sends no finished signal after a failed start, so state 2 has to be set here.
        // Other errors, such as a crash, still reach finishedChecksum.
        if (error != QProcess::FailedToStart)
            return;
        qDebug().noquote() << "_checksum->not started:" << _checksum->errorString();
        m_checksumMd5.clear();
        m_checksumState = 2;
    });
}

void Pravix::appendToolOutput(QProcess *process, QString &member, QByteArray &buffer, const char *prefix)
{
    // Read in full even beyond the cap, so that the process's buffer does not grow; the surplus is
    // dropped.
    const QByteArray chunk = process->readAllStandardOutput();
    qDebug().noquote() << QString::fromLatin1(prefix) + QString::fromLatin1(chunk.left(4096));
    // With 65,000 bytes kept and a chunk of 1,000, only 536 more are taken, up to the cap of
    // 65,536.
    if (buffer.size() < kToolOutputCap)
        buffer.append(chunk.left(kToolOutputCap - buffer.size()));
    // The whole buffer is decoded again each time: a UTF-8 character split between two chunks
    // comes out right once its second half has arrived.
    member = QString::fromUtf8(buffer);
}

void Pravix::toolFinished(bool &flag, const char *prefix, int exitCode, QProcess::ExitStatus exitStatus)
{
    qDebug().noquote() << QString::fromLatin1(prefix) + QString::number(exitCode) + QLatin1Char('/')
            + QString::number(int(exitStatus));
    // Means that the run has ended, not that it succeeded; the exit code only goes to the log.
    flag = true;
}

void Pravix::readResultCommandXrandr()
{
    appendToolOutput(CmdXrandr, m_messageXrandr, m_bufXrandr, "CmdLine->readyOutXrandr: ");
}

void Pravix::readResultCommandCEC()
{
    appendToolOutput(CmdCEC, m_messageCEC, m_bufCEC, "CmdLine->readyOutCEC: ");
}

void Pravix::readResultCommandListSSID()
{
    appendToolOutput(CmdListSSID, m_messageListSSID, m_bufListSSID, "CmdLine->m_messageListSSID: ");
}

void Pravix::readResultCommandTOVAND()
{
    appendToolOutput(CmdTovand, m_messageTovand, m_bufTovand, "CmdLine->readyOutTOVAND: ");
}

void Pravix::readResultCommandChecksum()
{
    // Kept until the end: a checksum counts only from a run that succeeded.
    const QByteArray chunk = _checksum->readAllStandardOutput();
    if (m_bufChecksum.size() < kToolOutputCap)
        m_bufChecksum.append(chunk.left(kToolOutputCap - m_bufChecksum.size()));
}

void Pravix::finishedXrandr(int exitCode, QProcess::ExitStatus exitStatus)
{
    toolFinished(m_finishedXrandr, "CmdLine->finishedXrandr: ", exitCode, exitStatus);
}

void Pravix::finishedCEC(int exitCode, QProcess::ExitStatus exitStatus)
{
    toolFinished(m_finishedCEC, "CmdLine->finishedCEC: ", exitCode, exitStatus);
}

void Pravix::finishedListSSID(int exitCode, QProcess::ExitStatus exitStatus)
{
    toolFinished(m_finishedListSSID, "CmdLine->commandListSSIDFinished: ", exitCode, exitStatus);
}

void Pravix::finishedTOVAND(int exitCode, QProcess::ExitStatus exitStatus)
{
    toolFinished(m_finishedTovand, "CmdLine->finishedTOVAND: ", exitCode, exitStatus);
}

// Expects the digest in the first 32 characters and the file name after it. The digest counts only
// after a normal exit with code 0 and if it is 32 hexadecimal digits; it is then kept in upper
// case. Otherwise m_checksumMd5 is empty, which marks the failure.
void Pravix::finishedChecksum(int exitCode, QProcess::ExitStatus exitStatus)
{
    qDebug().noquote() << "_checksum->Finished";
    // Takes what is still unread in the process before the text is evaluated.
    readResultCommandChecksum();
    const QString text = QString::fromLatin1(m_bufChecksum);
    const QString digest = text.left(32);
    static const QRegularExpression hex32(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    const bool ok = exitStatus == QProcess::NormalExit && exitCode == 0 && hex32.match(digest).hasMatch();
    m_checksumMd5 = ok ? digest.toUpper() : QString();
    qDebug().noquote() << "_checksum->File=" + text.mid(32).left(1024);
    qDebug().noquote() << "_checksum->checksumMd5=" + m_checksumMd5;
    qDebug().noquote() << "_checksum->vitesse=" + QString::number(m_checksumTimer.elapsed()) + QStringLiteral("ms");
    // Set after the digest, and also on failure: state 2 says the run is over, and the digest says
    // whether it worked.
    m_checksumState = 2;
    _checksum->close();
}
