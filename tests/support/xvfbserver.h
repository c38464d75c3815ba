#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// An Xvfb server of the test's own, on a free display number that the
// server picks itself (-displayfd; the sandbox gives every test its own
// /tmp/.X11-unix).
// start() returns once the server takes connections; the server is stopped
// when the object goes, so declare it before whatever draws on it.
class XvfbServer
{
public:
    struct Options
    {
        QSize size{1280, 720};
        int depth = 24;
        // Keeps the server's state (input, resources) when its last client
        // leaves: for tests that need X input state across clients, or that
        // start program after program on one server (a server resetting as
        // one leaves may drop the next one's connection).
        bool noReset = false;
    };

    XvfbServer();
    explicit XvfbServer(const Options &options);
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // False, with the reason in `failure`, when Xvfb is missing, ends
    // before it takes connections, takes none on its display (a server
    // that keeps its state is probed with a client), or hangs for
    // `timeoutMs` (a loaded
    // machine takes seconds to start it: it compiles its keymap first).
    bool start(QString *failure = nullptr, int timeoutMs = 120000);
    void stop();
    bool isRunning() const;

    // Whether a client connects to the display within `timeoutMs`, as the
    // programs will; what went wrong in `why`.
    bool takesClients(QString *why, int timeoutMs = 5000) const;

    // The end of what the server said, for a failure report.
    QString logTail(int chars = 2000) const;

    // ":N", empty before start().
    QString display() const;
    const Options &options() const { return m_options; }

    // The system environment with DISPLAY set to this server, for children.
    QProcessEnvironment environment() const;
    // Starts the built main program (fast start, argument "2") full screen on this server, on the data
    // tree `dataRoot` of a "debian" box, its words in `outputFile`. False,
    // with the reason in `failure`, when it does not start.
    // `arguments` replaces the fast-start argument (empty: a full start).
    bool startProgram(QProcess &program, const QString &path, const QString &dataRoot,
                      const QString &outputFile, QString *failure = nullptr,
                      const QStringList &arguments = {QStringLiteral("2")}) const;
    // As startProgram, on the tree as it is: a tree without an identity
    // starts as a new box (serial programming, pairing).
    bool startNewBox(QProcess &program, const QString &path, const QString &dataRoot,
                     const QString &outputFile, QString *failure = nullptr,
                     const QStringList &arguments = {}) const;
    // Sets DISPLAY in this process (so children started by name get it)
    // until the server stops.
    void exportDisplay();
    // Gives the keyboard of this server to the first visible window whose
    // name matches `namePattern` (xdotool's search), once one shows within
    // `timeoutMs`: its id, or empty with what xdotool last said in
    // `failure`. A search that meets a window going away fails; it is tried
    // again.
    QString focusWindow(const QString &namePattern, int timeoutMs = 30000, QString *failure = nullptr) const;

private:
    bool startOnce(QString *failure, int timeoutMs);
    // The X sockets this sandbox has, for a failure report.
    static QString socketsText();
    bool launch(QProcess &program, const QString &path, const QString &dataRoot, const QString &outputFile,
                QString *failure, const QStringList &arguments) const;

    Options m_options;
    QTemporaryDir m_logDir; // the server's words go to a file: a pipe nobody reads could fill
    QProcess m_process;
    int m_display = -1;
    bool m_exported = false;
    QByteArray m_oldDisplay;
};
