#pragma once

// The fixture of the command-file and update tests: a box of the test's own
// with the python management server, and the window whose command-file
// cycle the test steps.

#include "datapath.h"
#include "globalsettings.h"
#include "halvek.h"
#include "messagelog.h"
#include "pythonserver.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace TestSupport;

namespace CommandBox {

using Pairs = QList<QPair<QString, QString>>;

inline const QString kMailbox = QStringLiteral("DATA/HALVEK.txt");
inline const QString kLocalCopy = QStringLiteral("PRAVIX/DOWNLOAD/DATA/HALVEK.tarvo");

inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A box of the test's own with the python management server: it serves
// "HALVEK.tarvo" of the box folder (enciphered in python), answers the
// delete request and takes uploads.
struct Box
{
    explicit Box(const QString &productType = QStringLiteral("ubuntu"), const QString &account = QStringLiteral("A1"),
                 const QString &serial = QStringLiteral("S1"))
        : root(productType),
          env({{"KELVO_SYSROOT", sysroot.path()}}),
          server(QStringLiteral("command_server.py"), {serverDir.path()})
    {
        GlobalSettings::reset();
        GlobalSettings::systemBoard = QStringLiteral("ubuntu");
        GlobalSettings::NOMDEDOMAINE = QStringLiteral("http://127.0.0.1:%1/").arg(server.port());
        // A plain store, as the readers take one.
        writeFile(dataPath(QStringLiteral("DATA/BOX.tarvo")),
                  "ACCOUNT=\"" + account.toUtf8() + "\"\r\nNUMEROSERIE=\"" + serial.toUtf8() + "\"\r\nEMPREINTE=");
        boxFolder = QStringLiteral("kelvo/vx_") + account + QLatin1Char('/') + serial;
    }
    ~Box() { GlobalSettings::reset(); }

    // What the server answers for the box's command file.
    void serve(const QJsonObject &answer)
    {
        const QString path = serverDir.path() + QLatin1Char('/') + boxFolder + QStringLiteral("/HALVEK.tarvo.json");
        QDir().mkpath(QFileInfo(path).path());
        QVERIFY(writeFile(path, QJsonDocument(answer).toJson()));
    }
    void serve(const Pairs &pairs)
    {
        QJsonArray list;
        for (const auto &pair : pairs)
            list.append(QJsonArray{pair.first, pair.second});
        serve(QJsonObject{{"pairs", list}});
    }
    QList<QJsonObject> records(const QString &method, const QString &pathEnd = QString())
    {
        QList<QJsonObject> found;
        for (const QJsonObject &record : server.records())
            if (record.value("method").toString() == method && record.value("path").toString().endsWith(pathEnd))
                found << record;
        return found;
    }

    QTemporaryDir sysroot;
    DataRoot root;
    EnvScope env;
    QTemporaryDir serverDir;
    PythonServer server;
    QString boxFolder;
    QuietMessages quiet;
};

// The window with its cycle stepped by the test.
struct Cycle
{
    Cycle()
    {
        window.maintenanceTimer()->stop();
        window.setGuideState(Halvek::kStateHub);
    }
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
            window.slotGetHttpCommandRemote();
    }
    // Ticks until the cycle leaves `state` (the event loop runs between ticks).
    // One tick per 100 ms: the cycle's own waits count ticks, and a loaded
    // machine must still finish a transfer within them.
    bool tickWhile(int state, int timeoutMs = 30000)
    {
        return waitFor(
            [&] {
                if (window.commandState() != state)
                    return true;
                tick();
                return window.commandState() != state;
            },
            timeoutMs, 100);
    }
    // From idle to the reading of the fetched file: 62 idle ticks start the fetch.
    bool fetch()
    {
        tick(61);
        if (window.commandState() != 0)
            return false;
        tick();
        return window.commandState() == 1 && tickWhile(1);
    }
    // A fetched file read, the delete sent and the settle ticks done.
    bool fetchAndSettle()
    {
        if (!fetch() || window.commandState() != 2)
            return false;
        tick(); // reads
        if (window.commandState() != 3)
            return false;
        tick(4); // delete, then three settle ticks
        return true;
    }

    Halvek window;
};

} // namespace CommandBox
