/*
 * Builds a small network out of Linux namespaces with the ip, unshare and nsenter programs, and
 * talks to a python process running in it. start() has to come first, because addBox() and bridged
 * interfaces attach their links to the bridge it makes. A box's holder process supplies the pid by
 * which later commands enter its namespace, so a PeerBox for a box is made after addBox(). Its
 * output flows through read() into records, which the query methods filter.
 */
#include "lanfixture.h"

#include "testsupport.h"

#include <QDebug>
#include <QJsonDocument>
#include <QtTest>

LanFixture::LanFixture(int net)
    : m_net(net)
    , m_bridge(QStringLiteral("kbr%1").arg(net))
{
}

// Once no process is left in a box's namespace it goes, with its eth0 and, since the two ends of a
// veth pair go together, the outer end too. So only the test's own links and the bridge are
// deleted by name.
LanFixture::~LanFixture()
{
    for (QProcess *holder : std::as_const(m_holders)) {
        TestSupport::stopProcess(*holder, 1000);
        delete holder;
    }
    for (const QString &link : std::as_const(m_ownLinks))
        TestSupport::run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("del"), link});
    TestSupport::run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("del"), m_bridge});
}

bool LanFixture::ip(const QStringList &args, QString *failure, int host)
{
    QString program = QStringLiteral("ip");
    QStringList all = args;
    // Host 0 means the test's own namespace. For a box, the first item of the wrapped line becomes
    // the program: "ip link" in a box held by pid 500 runs as "nsenter -t 500 -n -- ip link".
    if (host != 0) {
        const QStringList wrapped = inBox(host, program, args);
        program = wrapped.first();
        all = wrapped.mid(1);
    }
    const TestSupport::ProcessResult r = TestSupport::run(program, all, {}, 10000);
    if (r.finished && r.exitCode == 0)
        return true;
    if (failure)
        *failure = QStringLiteral("%1 %2: %3").arg(program, all.join(QLatin1Char(' ')), QString::fromUtf8(r.err).trimmed());
    return false;
}

bool LanFixture::start(QString *failure)
{
    // Links are made only inside a namespace of the test's own.
    if (qEnvironmentVariable("KELVO_IN_SANDBOX") != QLatin1String("1")) {
        if (failure)
            *failure = QStringLiteral("not inside scripts/sandbox");
        return false;
    }
    // The chain stops at the first command that fails, so `failure` holds that command's message.
    return ip({"link", "add", m_bridge, "type", "bridge", "forward_delay", "0"}, failure)
           && ip({"addr", "add", ownAddress() + QStringLiteral("/24"), "dev", m_bridge}, failure)
           && ip({"link", "set", m_bridge, "up"}, failure);
}

QString LanFixture::address(int host) const
{
    // With net 77, host 2 gives 10.77.0.2. Host 1 is the test's own address on the bridge, so a
    // box takes another number.
    return QStringLiteral("10.%1.0.%2").arg(m_net).arg(host);
}

bool LanFixture::addBox(int host, QString *failure)
{
    auto *holder = new QProcess;
    holder->start(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("sleep"), QStringLiteral("100000")});
    if (!holder->waitForStarted(5000)) {
        if (failure)
            *failure = QStringLiteral("unshare did not start");
        delete holder;
        return false;
    }
    // Stored before the checks below: inBox() looks the pid up here, and the destructor can end
    // the holder even when a later step fails.
    m_holders.insert(host, holder);
    // unshare runs sleep itself: its process is the namespace's.
    const bool inNamespace = QTest::qWaitFor([&] {
        // The links read "net:[inode]".
        const QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/net").arg(holder->processId()));
        const QString own = QFile::symLinkTarget(QStringLiteral("/proc/self/ns/net"));
        // A process just started may still be in the test's namespace, and its pid would then put
        // eth0 there. symLinkTarget() gives an absolute path with the process's own folder in
        // front, so only the part after the last slash is compared.
        return !target.isEmpty() && target.section(QLatin1Char('/'), -1) != own.section(QLatin1Char('/'), -1);
    }, 5000);
    if (!inNamespace) {
        if (failure)
            *failure = QStringLiteral("the box namespace did not come up");
        return false;
    }
    const QString outer = QStringLiteral("kv%1_%2").arg(m_net).arg(host);
    const QString pid = QString::number(holder->processId());
    // The holder's pid makes eth0 appear directly inside the box. The first two commands run in
    // the test's namespace, the last three in the box.
    const bool made = ip({"link", "add", outer, "type", "veth", "peer", "name", "eth0", "netns", pid}, failure)
           && ip({"link", "set", outer, "master", m_bridge, "up"}, failure)
           && ip({"link", "set", "lo", "up"}, failure, host)
           && ip({"addr", "add", address(host) + QStringLiteral("/24"), "dev", "eth0"}, failure, host)
           && ip({"link", "set", "eth0", "up"}, failure, host);
    if (!made && failure) {
        const QStringList inner = inBox(host, QStringLiteral("ip"), {"-br", "link"});
        *failure += QStringLiteral(" | box: ") + QString::fromUtf8(TestSupport::run(inner.first(), inner.mid(1)).out)
                    + QStringLiteral(" | own: ") + QString::fromUtf8(TestSupport::run("ip", {"-br", "link"}).out)
                    + QStringLiteral(" | ns ") + QFile::symLinkTarget(QStringLiteral("/proc/%1/ns/net").arg(pid))
                    + QStringLiteral(" self ") + QFile::symLinkTarget(QStringLiteral("/proc/self/ns/net"));
    }
    return made;
}

QStringList LanFixture::inBox(int host, const QString &program, const QStringList &args) const
{
    const QProcess *holder = m_holders.value(host);
    // Host 0, or a host without a box, has no holder and gets the plain command, which runs in the
    // test's namespace.
    if (!holder)
        return QStringList{program} + args;
    return QStringList{QStringLiteral("nsenter"), QStringLiteral("-t"), QString::number(holder->processId()),
                       QStringLiteral("-n"), QStringLiteral("--")}
           + QStringList{program} + args;
}

bool LanFixture::addOwnInterface(const QString &name, const QString &cidr, bool onBridge, QString *failure)
{
    // The count of links gives each its own peer name: with net 77 kp77_0, then kp77_1.
    const QString peer = QStringLiteral("kp%1_%2").arg(m_net).arg(m_ownLinks.size());
    if (!ip({"link", "add", name, "type", "veth", "peer", "name", peer}, failure))
        return false;
    // Noted as soon as the link exists, so the destructor removes it, and its peer with it, even
    // if a later step fails.
    m_ownLinks << name;
    if (onBridge && !ip({"link", "set", peer, "master", m_bridge}, failure))
        return false;
    // A veth end has carrier only while both ends are up, hence the peer is raised even off the
    // bridge.
    return ip({"link", "set", peer, "up"}, failure) && ip({"addr", "add", cidr, "dev", name}, failure)
           && ip({"link", "set", name, "up"}, failure);
}

PeerBox::PeerBox(const LanFixture &lan, int host, const QStringList &options)
{
    const QStringList command = lan.inBox(
        host, QStringLiteral("/usr/bin/python3"),
        QStringList{TestSupport::sourceDir() + QStringLiteral("/tests/support/peer_box.py")} + options);
    m_process.start(command.first(), command.mid(1));
}

PeerBox::~PeerBox()
{
    TestSupport::stopProcess(m_process, 1000);
}

bool PeerBox::ready(int timeoutMs)
{
    // The comma runs read() at each poll; qWaitFor() handles events in between, which lets
    // QProcess take in new output.
    const bool up = QTest::qWaitFor([this] { return read(), m_listening; }, timeoutMs);
    if (!up)
        qWarning().noquote() << "peer box did not start:" << m_process.readAllStandardError();
    return up;
}

void PeerBox::read()
{
    m_buffer += m_process.readAllStandardOutput();
    qsizetype end;
    // Only whole lines are taken; an unfinished one waits in m_buffer for its rest. A line that is
    // not a JSON object is recorded as an empty object.
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        if (line.startsWith("PORT "))
            m_listening = true;
        else
            m_records << QJsonDocument::fromJson(line).object();
    }
}

QList<QJsonObject> PeerBox::records()
{
    // This sees only output QProcess has already received, so a test waiting for a record has to
    // let the event loop run between calls.
    read();
    return m_records;
}

QStringList PeerBox::requests(const QString &letter)
{
    QStringList payloads;
    for (const QJsonObject &r : records()) {
        if (r.value(QStringLiteral("ev")).toString() == QLatin1String("req")
            && r.value(QStringLiteral("letter")).toString() == letter)
            payloads << r.value(QStringLiteral("payload")).toString();
    }
    return payloads;
}

int PeerBox::connections()
{
    int n = 0;
    for (const QJsonObject &r : records())
        n += r.value(QStringLiteral("ev")).toString() == QLatin1String("conn");
    return n;
}

void PeerBox::command(const QByteArray &line)
{
    m_process.write(line + '\n');
}
