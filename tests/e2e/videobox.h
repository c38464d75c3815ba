#pragma once

// The real program playing video slides under an X server of the test's own:
// clips made with ffmpeg at run time, playlists written from the stored
// format, the program started as a given video platform with its system
// paths and its dangerous programs (sudo, reboot, ...) stood in for. The
// players themselves are real: coreutils stdbuf, /usr/bin/mpv and libmpv.

#include "paramstore.h"
#include "playlistfixture.h"
#include "standins.h"
#include "testsupport.h"
#include "xvfbserver.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSize>
#include <QTemporaryDir>

namespace VideoBox {

// A clip of one colour for `seconds` at `fps`. With `levels`, the red or
// blue channel (whichever leads the colour) steps through eight levels
// frame by frame, so that every frame differs from the one before.
inline bool makeClip(const QString &path, const QColor &colour, const QString &seconds, int fps, const QSize &size,
                     bool levels = false)
{
    QString filter = QStringLiteral("color=c=%1:s=%2x%3:r=%4:d=%5")
                         .arg(colour.name().replace(QLatin1Char('#'), QLatin1String("0x")))
                         .arg(size.width())
                         .arg(size.height())
                         .arg(fps)
                         .arg(seconds);
    if (levels) {
        const bool red = colour.red() >= colour.blue();
        const QString step = QStringLiteral("'100+20*mod(N,8)'");
        filter += QStringLiteral(",format=rgb24,geq=r=%1:g=%2:b=%3")
                      .arg(red ? step : QString::number(colour.red()), QString::number(colour.green()),
                           red ? QString::number(colour.blue()) : step);
    }
    return QProcess::execute(QStringLiteral("ffmpeg"),
                             {"-v", "error", "-y", "-f", "lavfi", "-i", filter, "-c:v", "libx264", "-preset",
                              "veryfast", "-qp", "0", "-g", QString::number(fps), "-pix_fmt", "yuv444p", path})
           == 0;
}

// A tone of `seconds` as an mp3 file (sound only).
inline bool makeSound(const QString &path, const QString &seconds)
{
    return QProcess::execute(QStringLiteral("ffmpeg"),
                             {"-v", "error", "-y", "-f", "lavfi", "-i",
                              QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-c:a", "libmp3lame", path})
           == 0;
}

inline bool makeImage(const QString &path, const QColor &colour, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && image.save(path, "PNG");
}

// Per-slide tags every slide carries, as the server writes them.
inline PlaylistContent::Slide slide(const QString &image, const QString &video, int delaySeconds,
                                    const QString &name)
{
    PlaylistContent::Slide tags{
        {QStringLiteral("SLIDEENABLE"), QStringLiteral("ON")},
        {QStringLiteral("SLIDETYPE"), QString()},
        {QStringLiteral("SLIDEDELAY"), QString::number(delaySeconds)},
        {QStringLiteral("SLIDEOPACITY"), QStringLiteral("100")},
        {QStringLiteral("NUMEROECRAN"), QStringLiteral("1")},
        {QStringLiteral("SLIDENAMEIMAGE"), image},
        {QStringLiteral("SLIDENAMEVIDEO"), video},
        {QStringLiteral("SLIDENAMETXT"), QStringLiteral("NULL")},
        {QStringLiteral("NOMAFFICHE"), name},
    };
    for (const char *tag : {"DATEDEBUT", "DATEFIN", "HEUREDEBUT", "HEUREFIN", "DATEDEBUT1", "DATEFIN1",
                            "HEUREDEBUT1", "HEUREFIN1", "JOURSSEMAINE", "JOURSSEMAINE1"})
        tags.insert(QString::fromLatin1(tag), QStringLiteral("NULL"));
    return tags;
}

inline PlaylistContent playlist(const QList<PlaylistContent::Slide> &slides)
{
    PlaylistContent content;
    content.type(QStringLiteral("Normale")).name(QStringLiteral("video"));
    content.set(QStringLiteral("CONFIGECRAN"), QStringLiteral("0-0-100-100"));
    content.set(QStringLiteral("ROTATION2"), QStringLiteral("0"));
    for (const PlaylistContent::Slide &s : slides)
        content.slide(s);
    return content;
}

// The programs a box must never run here, recording instead; stdbuf and
// mpv stay the real ones.
class Box
{
public:
    Box()
    {
        QDir().mkpath(m_bin.path());
        for (const char *name : {"sudo", "reboot", "shutdown", "halt", "poweroff", "systemctl", "udevadm", "date",
                                 "hwclock", "timedatectl", "vcgencmd", "tvservice", "amixer"})
            QFile::link(StandIns::folder() + QStringLiteral("/standin"), m_bin.filePath(QString::fromLatin1(name)));
    }

    // Starts the program full screen on `server` as platform `platform`,
    // on the data tree `dataRoot` (made a paired box), its words in `output`.
    bool start(QProcess &program, const XvfbServer &server, const QString &dataRoot, const QString &platform,
               const QString &output, QString *failure)
    {
        const QString programPath = qEnvironmentVariable("KELVO_DUMARO");
        if (!QFileInfo(programPath).isExecutable()) {
            *failure = QStringLiteral("KELVO_DUMARO names no program");
            return false;
        }
        {
            TestSupport::EnvScope scope({{"KELVO_DATA_ROOT", dataRoot}});
            QDir().mkpath(dataRoot + QStringLiteral("/DATA"));
            if (!writeParamsCrypt(QStringList{QStringLiteral("ACCOUNT"), QStringLiteral("NUMEROSERIE")},
                                  QStringList{QStringLiteral("ACC"), QStringLiteral("123456")},
                                  QStringLiteral("DATA/BOX.tarvo"))) {
                *failure = QStringLiteral("cannot write the box identity");
                return false;
            }
        }
        QProcessEnvironment env = server.environment();
        env.insert(QStringLiteral("KELVO_DATA_ROOT"), dataRoot);
        env.insert(QStringLiteral("KELVO_PRODUCT_TYPE"), QStringLiteral("debian"));
        env.insert(QStringLiteral("KELVO_PLATFORM"), platform);
        env.insert(QStringLiteral("KELVO_SYSROOT"), m_sysroot.path());
        env.insert(QStringLiteral("KELVO_STANDIN_LOG"), m_bin.filePath(QStringLiteral("calls.log")));
        env.insert(QStringLiteral("PATH"), m_bin.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.setStandardOutputFile(output);
        // A fast start: the supervision goes straight to the player page.
        if (m_cpus.isEmpty())
            program.start(programPath, {QStringLiteral("2")});
        else
            program.start(QStringLiteral("taskset"), {QStringLiteral("-c"), m_cpus, programPath, QStringLiteral("2")});
        if (program.waitForStarted(-1))
            return true;
        *failure = program.errorString();
        return false;
    }

    // A program of the test's own, found before the machine's by the box.
    bool addProgram(const QString &name, const QByteArray &script)
    {
        QFile file(m_bin.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
            return false;
        file.close();
        return file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }

    // The program (and the players it starts) runs on these cores only, as
    // "taskset -c" lists them; empty: wherever the test runs.
    void setCpus(const QString &cpus) { m_cpus = cpus; }

private:
    QString m_cpus;
    QTemporaryDir m_sysroot;
    QTemporaryDir m_bin;
};

} // namespace VideoBox
