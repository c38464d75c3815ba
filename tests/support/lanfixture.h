#pragma once

// A LAN of test hosts made inside the test's own network namespace (the
// sandbox's): a bridge that carries the test's address 10.<net>.0.1/24, and
// child network namespaces joined to it by veth pairs, one per box, each
// with its own address 10.<net>.0.<host>/24. Programs run in a box through
// nsenter. Everything goes with the object (and with the sandbox).

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

class LanFixture
{
public:
    explicit LanFixture(int net = 77);
    ~LanFixture();
    LanFixture(const LanFixture &) = delete;
    LanFixture &operator=(const LanFixture &) = delete;

    // The bridge with the test's own address. False, with the reason, when
    // the links cannot be made (not inside the sandbox, no bridge support).
    bool start(QString *failure = nullptr);

    QString address(int host) const;
    QString ownAddress() const { return address(1); }

    // A namespace for box `host` on the bridge, with loopback up.
    bool addBox(int host, QString *failure = nullptr);
    // `program args` to run inside box `host` (an nsenter command line).
    QStringList inBox(int host, const QString &program, const QStringList &args = {}) const;

    // One more interface of the test's own namespace, named `name`, with
    // `cidr` (address/prefix), joined to the bridge when `onBridge`, else
    // to a peer end of its own that is only brought up.
    bool addOwnInterface(const QString &name, const QString &cidr, bool onBridge, QString *failure = nullptr);

private:
    bool ip(const QStringList &args, QString *failure, int host = 0);

    int m_net;
    QString m_bridge;
    QStringList m_ownLinks;
    QMap<int, QProcess *> m_holders;
};

// A peer box stand-in (tests/support/peer_box.py) in one box of a
// LanFixture, or in the test's own namespace (host 0).
class PeerBox
{
public:
    PeerBox(const LanFixture &lan, int host, const QStringList &options);
    ~PeerBox();
    PeerBox(const PeerBox &) = delete;
    PeerBox &operator=(const PeerBox &) = delete;

    // True once it listens.
    bool ready(int timeoutMs = 10000);
    // Every record so far ({"ev": "conn"|"req"|"gone", ...}).
    QList<QJsonObject> records();
    // The requests with `letter` received so far, as their payloads.
    QStringList requests(const QString &letter);
    // Connections accepted so far.
    int connections();
    // A command line on its standard input ("script ...", "status ...").
    void command(const QByteArray &line);

private:
    void read();

    QProcess m_process;
    QByteArray m_buffer;
    bool m_listening = false;
    QList<QJsonObject> m_records;
};
