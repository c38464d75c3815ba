#pragma once

// Stand-in programs first on PATH: tests/support/standins/standin under the
// names of the programs that must not (or cannot) run here.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>

// While it lives, programs started by name are found first among the
// stand-ins, which record their name and arguments and answer as the test
// set (output, exit code, delay; by default nothing, 0, at once). The sudo
// stand-in runs the wrapped program only when allowed by name, and never
// date, reboot, shutdown, systemctl or udevadm.
class StandIns
{
public:
    // `staying`: stand-ins that stay like a player until their input closes.
    explicit StandIns(const QStringList &staying = {});
    ~StandIns();
    StandIns(const StandIns &) = delete;
    StandIns &operator=(const StandIns &) = delete;

    // The shared stand-ins: sudo, mpv, stdbuf, reboot, shutdown, halt,
    // poweroff, systemctl, udevadm, date, hwclock, timedatectl.
    static QString folder();
    // Installs a stand-in at an absolute path (a script of the data tree).
    static bool installAt(const QString &path);

    // Stands in for more programs (by name) while this object lives.
    bool provide(const QStringList &programs);
    // How the stand-in `program` answers from its next call on.
    bool answer(const QString &program, const QByteArray &output, int exitCode = 0, int delayMs = 0);
    // Lets the sudo stand-in run these programs (found on PATH, so a
    // stand-in first on PATH answers for them); replaces the earlier list.
    void allowSudo(const QStringList &programs);
    // Programs stay from the next call on, until their input closes.
    void setStaying(const QStringList &programs);

    QString log() const;
    // One entry per call, in call order: the program's name, then its
    // arguments as they were given.
    QList<QStringList> calls(const QString &program = QString()) const;
    // When each of those calls began (milliseconds since the epoch, as
    // QDateTime::currentMSecsSinceEpoch()), taken by the stand-in itself.
    QList<double> callTimes(const QString &program = QString()) const;
    // The programs the sudo stand-in refused, each with its arguments.
    QList<QStringList> refused() const { return calls(QStringLiteral("sudo-refused")); }
    // What a staying stand-in read on its input.
    QByteArray input(const QString &program) const;

    // Puts the Pi player stand-in (tests/support/omxplayer) behind "stdbuf":
    // "stdbuf ... /usr/bin/omxplayer ..." runs it, any other command the
    // real stdbuf. Its calls are recorded as "omxplayer".
    bool provideOmxPlayer();
    // What the player stand-ins did, in order: each event with the time
    // (milliseconds since the epoch), the process and its detail.
    struct PlayerEvent
    {
        double atMs = 0;
        qint64 pid = 0;
        QString name;   // start, probe, key, pause, resume, rewind, loop, end, refused, exit
        QString detail; // the source, the key, the media time in ms, the exit code
    };
    QList<PlayerEvent> playerEvents() const;

private:
    QList<std::pair<double, QStringList>> records(const QString &program) const;

    QTemporaryDir m_dir;
    QByteArray m_oldPath;
    QByteArray m_oldLog;
    QByteArray m_oldAllow;
    QByteArray m_oldStay;
};
