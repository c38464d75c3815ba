#pragma once

#include <QByteArray>
#include <QColor>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>
#include <utility>

// Shared helpers of the test executables.
namespace TestSupport {

// A build with the address sanitizer: its allocator keeps freed memory
// aside and the programs run several times slower, so figures of memory
// and of time on screen are the sanitizer's, not the program's.
#ifdef KELVO_SANITIZE
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// How long a check waits for a program that the code under test starts (a
// stand-in's record, a script's file). On two cores shared by a loaded suite a
// new process stayed runnable 11 s before its first instruction, and a script
// of three commands ran over a minute late: the bound only ends the wait for a
// program that never runs.
inline constexpr int kProgramWaitMs = 180000;

// Sets environment variables (the seams among them) for one scope: the seams
// are read again on construction and once more, restored, on destruction.
// A null value unsets the variable.
class EnvScope
{
public:
    EnvScope(std::initializer_list<std::pair<const char *, QString>> values);
    ~EnvScope();
    EnvScope(const EnvScope &) = delete;
    EnvScope &operator=(const EnvScope &) = delete;

    // Sets one more variable (restored with the others).
    void set(const char *name, const QString &value);

private:
    QList<std::pair<QByteArray, QByteArray>> m_saved;
};

// Runs the event loop until `condition` holds or `timeoutMs` have passed;
// true when it held. Checked first at once, then every `stepMs`.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000, int stepMs = 5);

// A fresh, empty data tree for one test: a temporary folder that becomes the
// data root (KELVO_DATA_ROOT) for the given operating-system product type.
// The seams are read again on construction and restored on destruction.
class DataRoot
{
public:
    explicit DataRoot(const QString &productType = QStringLiteral("debian"));
    ~DataRoot();

    // Folder given as KELVO_DATA_ROOT, without trailing "/".
    QString path() const;
    // Absolute path of `relative` below that folder.
    QString file(const QString &relative) const;

private:
    QTemporaryDir m_dir;
    EnvScope m_env;
};

struct ProcessResult
{
    int exitCode = -1;
    bool finished = false;
    QByteArray out;
    QByteArray err;
};

// Runs a program found on PATH with `args`, feeding `input` on its standard
// input; gives up after `timeoutMs`.
ProcessResult run(const QString &program, const QStringList &args,
                  const QByteArray &input = QByteArray(), int timeoutMs = 30000);

// Ends a child for good: politely first, then by force.
void stopProcess(QProcess &process, int graceMs = 3000);
// The last two cores this process may run on ("6,7"), or the one there is:
// for loads pinned beside a program, within the cores the run was given.
QString lastTwoCores();

// The arguments of one recorded signal (a QSignalSpy entry) as texts.
QStringList argumentTexts(const QList<QVariant> &arguments);

QByteArray readFile(const QString &path);
// Every daily log `<prefix>-yy-MM-dd.txt` of `folder`, oldest first: a run
// that crosses midnight goes on in the next day's file.
QByteArray readDailyLogs(const QString &folder, const QString &prefix = QStringLiteral("Qdebug"));
bool writeFile(const QString &path, const QByteArray &bytes);
// A PNG of `size` in one colour.
QByteArray png(QSize size, QRgb colour);

// The project's source and build folders (set by CTest).
QString sourceDir();
QString binaryDir();

} // namespace TestSupport
