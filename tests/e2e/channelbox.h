#pragma once

// The real program under an X server of its own, started as a box starts
// (with its connectivity check), its file server and its WebSocket peer on
// loopback (named by the box's MAKER.tarvo): a Raspberry Pi 5 showing one
// green picture, the version its file server publishes, its server channel
// open. start() brings it to the idle hub.

#include "kvfile.h"
#include "lanfixture.h"
#include "paramstore.h"
#include "pixelpoller.h"
#include "playlistfixture.h"
#include "pythonserver.h"
#include "standins.h"
#include "testsupport.h"
#include "wspeerprocess.h"
#include "xvfbserver.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QtTest>

class ChannelBox
{
public:
    static inline const QSize kScreen{1280, 720};
    static constexpr QRgb kGreen = qRgb(0, 200, 0);

    ChannelBox() = default;
    ~ChannelBox()
    {
        TestSupport::stopProcess(dumaro);
        if (!passed)
            qWarning().noquote() << "debug log (tail):\n" << QString::fromUtf8(debugLog().right(4000));
    }
    ChannelBox(const ChannelBox &) = delete;
    ChannelBox &operator=(const ChannelBox &) = delete;

    // Everything up to the program at its idle hub with its channel open and
    // its slide on screen; false with `failure` said otherwise.
    bool start(QString *failure)
    {
        const QString program = qEnvironmentVariable("KELVO_DUMARO");
        if (!QFileInfo(program).isExecutable())
            return fail(failure, QStringLiteral("KELVO_DUMARO names no program"));
        if (!standIns.provide({QStringLiteral("xrandr"), QStringLiteral("iwlist"), QStringLiteral("cec-client")}))
            return fail(failure, QStringLiteral("no stand-ins"));
        // The Pi 5's capture tool needs a Wayland compositor: here it captures
        // the X screen with scrot into the file it is given.
        const QString grim = tools.filePath(QStringLiteral("grim"));
        if (!TestSupport::writeFile(grim, "#!/bin/sh\nexec scrot --overwrite \"$1\"\n")
            || !QFile::setPermissions(grim, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return fail(failure, QStringLiteral("cannot write the grim wrapper"));
        env.set("PATH", tools.path() + QLatin1Char(':') + qEnvironmentVariable("PATH"));
        if (!server.port() || !peer.port())
            return fail(failure, QStringLiteral("the file server or the WebSocket peer did not start"));
        // The connectivity check's speed test, so that the check goes on to the channel.
        QByteArray speed(8 << 20, Qt::Uninitialized);
        for (qsizetype i = 0; i < speed.size(); ++i)
            speed[i] = char((i * 2654435761u) >> 13);
        if (!QDir().mkpath(served.filePath(QStringLiteral("kelvo/TESTVITESSE")))
            || !TestSupport::writeFile(served.filePath(QStringLiteral("kelvo/TESTVITESSE/OrvelPaysage-TestVitesse.png")),
                                       speed))
            return fail(failure, QStringLiteral("cannot write the speed test file"));
        // The check needs an address besides loopback: an interface of the
        // sandbox's own namespace.
        if (!lan.start(failure)
            || !lan.addOwnInterface(QStringLiteral("eth0"), QStringLiteral("10.79.0.2/24"), false, failure))
            return false;

        // The box holds the version its server publishes: its checks find
        // it up to date.
        const QByteArray green = TestSupport::png(kScreen, kGreen);
        const bool written = publish(QStringLiteral("green.png"), green)
            && TestSupport::writeFile(root.file(QStringLiteral("ZELMAR/IMAGE/green.png")), green)
            && PlaylistTree(root.path()).writeMain(version(QStringLiteral("green.png"), green))
            && QDir().mkpath(root.file(QStringLiteral("DATA")))
            && writeParamsCrypt(QStringList{"ACCOUNT", "NUMEROSERIE"}, QStringList{"ACC", "123456"},
                                QStringLiteral("DATA/BOX.tarvo"))
            && writeParamsCrypt(QStringList{"NOMDEDOMAINE", "NOMDEDOMAINEPRODUCTION", "WEBSOCKET"},
                                QStringList{QStringLiteral("http://127.0.0.1:%1/").arg(server.port()),
                                            QStringLiteral("http://127.0.0.1:%1/").arg(server.port()), peer.url()},
                                QStringLiteral("MAKER.tarvo"))
            && setParam(QStringLiteral("#000#"), QStringLiteral("dhcp"), QStringLiteral("DATA/NETWORK.txt"))
            && setParam(QStringLiteral("#300#"), QStringLiteral("0"), QStringLiteral("DATA/SCREEN.txt"))
            && QDir().mkpath(sysroot.filePath(QStringLiteral("etc/wpa_supplicant")))
            && TestSupport::writeFile(sysroot.filePath(QStringLiteral("etc/wpa_supplicant/wpa_supplicant.conf")), "w\n")
            && TestSupport::writeFile(sysroot.filePath(QStringLiteral("etc/dhcpcd.conf")), "d\n")
            && TestSupport::writeFile(root.file(QStringLiteral("DebugActif.txt")),
                                      QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toUtf8());
        if (!written)
            return fail(failure, QStringLiteral("cannot write the box's tree"));

        if (!xserver.start(failure))
            return false;
        // A full start: a fast one skips the connectivity check and the channel.
        if (!xserver.startProgram(dumaro, program, root.path(), root.file(QStringLiteral("program-output.txt")), failure, {}))
            return false;

        if (!peer.waitFor(QStringLiteral("auth"), 1, 120000))
            return fail(failure, QStringLiteral("the box never opened the channel"));
        const QJsonObject auth = peer.records(QStringLiteral("auth")).first();
        const QJsonObject token =
            QJsonDocument::fromJson(auth.value(QStringLiteral("json")).toString().toUtf8()).object();
        if (!auth.value(QStringLiteral("token_ok")).toBool()
            || token.value(QStringLiteral("command")).toString() != QLatin1String("AUTH")
            || token.value(QStringLiteral("data")).toObject().value(QStringLiteral("NUMEROSERIE")).toString()
                   != QLatin1String("123456"))
            return fail(failure, QStringLiteral("a wrong AUTH: ") + auth.value(QStringLiteral("json")).toString());

        // The slide shows and the hub idles (its first pass is the start-up's check).
        PixelPoller poller(xserver.display(), QRect(QPoint(kScreen.width() / 2, kScreen.height() / 2), QSize(1, 1)));
        if (!poller.start(failure))
            return false;
        if (poller.waitFor(kGreen, 90000) < 0)
            return fail(failure, QStringLiteral("the slide never showed"));
        if (!TestSupport::waitFor([&] { return debugLog().count("Indice_guide:91") >= 2; }, 60000, 100))
            return fail(failure, QStringLiteral("the machine never reached the idle hub"));
        return true;
    }

    // The box's player file naming one picture `name` with its checksum.
    static PlaylistContent version(const QString &name, const QByteArray &picture)
    {
        const QString md5 =
            QString::fromLatin1(QCryptographicHash::hash(picture, QCryptographicHash::Md5).toHex().toUpper());
        return PlaylistContent::singleSlide(
            name, {{"SLIDENAMEIMAGE", "IMAGE/" + name}, {"SLIDENAMEIMAGECHK", md5}, {"NOMAFFICHE", name},
                   {"SLIDEDELAY", "5"}}); // a reload waits for the end of the slide on screen
    }
    // That version on the file server, the picture first.
    bool publish(const QString &name, const QByteArray &picture)
    {
        const QString account = served.filePath(QStringLiteral("kelvo/vx_ACC/"));
        return TestSupport::writeFile(account + QStringLiteral("IMAGE/") + name, picture)
               && version(name, picture).write(account + QStringLiteral("123456/PLAYER.tarvo"));
    }

    // The content checks the box asked its file server for so far.
    int checksumRequests()
    {
        int n = 0;
        for (const QJsonObject &r : server.records())
            n += r.value(QStringLiteral("query")).toObject().value(QStringLiteral("Cmd_Php")).toString()
                 == QLatin1String("GET_MD5");
        return n;
    }
    QByteArray debugLog() const { return TestSupport::readDailyLogs(root.path()); }

    // Declared in the order they start: the X server outlives the program.
    TestSupport::DataRoot root{QStringLiteral("debian")}; // a Raspberry Pi 5
    QTemporaryDir sysroot;
    TestSupport::EnvScope env{{"KELVO_SYSROOT", sysroot.path()}};
    StandIns standIns;
    QTemporaryDir tools;
    QTemporaryDir served;
    PythonServer server{QStringLiteral("management_server.py"), {QStringLiteral("0"), served.path()}};
    LanFixture lan{79};
    QTemporaryDir out;
    ChannelPeer peer{QStringLiteral("accept"), out.path()};
    XvfbServer xserver{{kScreen, 24, false}};
    QProcess dumaro;
    // Set by the test once it passed: the log's tail is printed otherwise.
    bool passed = false;

private:
    static bool fail(QString *failure, const QString &why)
    {
        if (failure)
            *failure = why;
        return false;
    }
};
