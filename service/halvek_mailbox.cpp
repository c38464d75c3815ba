#include "halvek.h"

#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "logs.h"
#include "mailbox.h"
#include "textfile.h"

#include <QDate>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

QString Halvek::readMailbox(const QString &key) const
{
    const QString path = dataPath(Mailbox::kServiceMailbox);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    return Mailbox::read(Mailbox::kServiceMailbox, key);
}

bool Halvek::writeMailbox(const QString &key, const QString &value)
{
    // The key line writer drops CR and LF from the value as well; removing
    // them here keeps the rule visible where outside text comes in.
    QString clean = value;
    clean.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    return Mailbox::write(Mailbox::kServiceMailbox, key, clean);
}

bool Halvek::queueMailboxCommand(const QString &line)
{
    // A line the main program handed over and not yet read stays before it.
    return Mailbox::appendCommandLine(Mailbox::kServiceMailbox, line);
}

bool Halvek::resetMailboxCommand(const QString &word)
{
    return Mailbox::resetIf(Mailbox::kServiceMailbox, Mailbox::kCommandKey, word);
}

bool Halvek::writeMainProgramCommand(const QString &word)
{
    return Mailbox::write(Mailbox::kCommandMailbox, Mailbox::kCommandKey, word);
}

// ---- Mailbox words, read by the hub of the maintenance machine ----

namespace {

// Mailbox text comes from other programs and the server: the logs keep a
// bounded head of it.
constexpr qsizetype kLoggedTextLimit = 2048;

QString logged(const QString &text)
{
    if (text.size() <= kLoggedTextLimit)
        return text;
    return text.left(kLoggedTextLimit) + QStringLiteral("... (%1 characters)").arg(text.size());
}

void banner(const QString &word)
{
    qDebug().noquote() << QStringLiteral("****************") + word + QStringLiteral("*******************");
}

const QString kPackageFolder = QStringLiteral("/Download/Logiciels/");

} // namespace

QStringList Halvek::takeMailboxLines()
{
    const QString path = dataPath(Mailbox::kServiceMailbox);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    // The whole text in one locked step: its lines run now, back to back,
    // and whatever is written afterwards waits whole for the next read.
    const Mailbox::TakenLines taken = Mailbox::takeCommandLines(Mailbox::kServiceMailbox, Mailbox::kCommandKey);
    QString fresh = taken.text;
    // A text whose reset could not be written was taken already: only what
    // was appended to it since is new.
    if (!m_unresetMailbox.isEmpty()) {
        if (fresh == m_unresetMailbox)
            fresh.clear();
        else if (fresh.startsWith(m_unresetMailbox + QLatin1Char(';')))
            fresh = fresh.mid(m_unresetMailbox.size() + 1);
    }
    if (!taken.reset) {
        if (!fresh.isEmpty())
            qWarning().noquote() << QStringLiteral("Mailbox: \"#200#\" could not be reset (disk full?), "
                                                   "its command is taken once: ")
                                        + logged(fresh);
        m_unresetMailbox = taken.text;
    } else {
        m_unresetMailbox.clear();
    }
    QStringList lines;
    for (const QString &line : Mailbox::splitCommandLines(fresh))
        if (!line.trimmed().isEmpty())
            lines << line;
    return lines;
}

void Halvek::logServiceEvent(const QString &text)
{
    // A box whose log folder is missing still keeps its events.
    QDir().mkpath(dataPath(QStringLiteral("DATA/LOG")));
    logLine(QStringLiteral("Events.tarvo"), logged(text));
}

bool Halvek::isPackageLink(const QString &link, const QString &domain)
{
    if (link.isEmpty() || link == QLatin1String("NULL") || link == QLatin1String("PB_OPEN"))
        return false;
    const QUrl url(link, QUrl::StrictMode);
    QUrl server(domain, QUrl::StrictMode);
    if (server.host().isEmpty())
        server = QUrl(QStringLiteral("https://") + domain, QUrl::StrictMode);
    if (!url.isValid() || !server.isValid() || server.host().isEmpty())
        return false;
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return false;
    if (!url.userInfo().isEmpty() || url.host().compare(server.host(), Qt::CaseInsensitive) != 0
        || url.port() != server.port())
        return false;
    const QString path = url.path(QUrl::FullyDecoded);
    return path.startsWith(kPackageFolder) && path.size() > kPackageFolder.size() && !path.endsWith(QLatin1Char('/'))
           && !path.contains(QLatin1String("..")) && !path.contains(QLatin1Char('\\'));
}

bool Halvek::isDebugLogDay(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^[0-9]{2}-[0-9]{2}-[0-9]{2}$"));
    return form.match(text).hasMatch() && QDate::fromString(text, QStringLiteral("yy-MM-dd")).isValid();
}

QString Halvek::platformCommandLine(const QString &command, const QString &platform)
{
    static const QStringList pis = {QStringLiteral("raspberry3"), QStringLiteral("raspberry4"),
                                    QStringLiteral("raspberry5")};
    QString line = command;
    // A forced reboot of a Pi restarts the display manager instead.
    if (pis.contains(platform))
        line.replace(QStringLiteral("sudo reboot -f"), QStringLiteral("sudo systemctl restart display-manager"));
    return line;
}

void Halvek::dispatchMailboxCommand(const QString &command)
{
    if (Mailbox::isEmptyWord(command))
        return;
    const auto has = [&command](const char *word) { return command.contains(QLatin1String(word)); };

    if (command == QLatin1String("RESEARCHSYST")) {
        banner(QStringLiteral("RESEARCHSYST"));
        logServiceEvent(QStringLiteral("Déclenchement manuel recherche MAJ"));
        Indice_guide = 310;
    } else if (has("BACKUPSYST")) {
        banner(QStringLiteral("BACKUPSYST"));
        logServiceEvent(QStringLiteral("Déclenchement manuel BACKUPSYST"));
        Indice_guide = 70;
    } else if (command == QLatin1String("UPDATE")) {
        banner(QStringLiteral("UPDATE"));
        logServiceEvent(QStringLiteral("Déclenchement manuel recherche MAJ"));
        Indice_guide = 42;
    } else if (has("BACKUP")) {
        banner(QStringLiteral("BACKUP"));
        logServiceEvent(QStringLiteral("Déclenchement manuel recherche MAJ"));
        Indice_guide = 70;
    } else if (has("REBOOT")) {
        banner(QStringLiteral("REBOOT"));
        logServiceEvent(QStringLiteral("Déclenchement manuel REBOOT"));
        logServiceEvent(QStringLiteral("REDEMARRAGE BOITIER"));
        SendUrgentCommand(QStringLiteral("sudo reboot"));
        Indice_guide = kStateLinkStart;
    } else if (has("STARTVPN")) {
        banner(QStringLiteral("STARTVPN"));
        logServiceEvent(QStringLiteral("Déclenchement manuel STARTVPN"));
        startVpn();
    } else if (has("STARTTEAMVIEWER")) {
        banner(QStringLiteral("STARTTEAMVIEWER"));
        logServiceEvent(QStringLiteral("Déclenchement manuel STARTTEAMVIEWER"));
        startRemoteAccess();
    } else if (has("STOPTEAMVIEWER")) {
        banner(QStringLiteral("STOPTEAMVIEWER"));
        logServiceEvent(QStringLiteral("Déclenchement manuel STOPTEAMVIEWER"));
        SendSystemCommand(QStringLiteral("sudo systemctl stop teamviewerd.service"));
    } else if (has("STARTSCREENSHOT")) {
        banner(QStringLiteral("STARTSCREENSHOT"));
        logServiceEvent(QStringLiteral("Déclenchement du screenshot"));
        writeMainProgramCommand(QStringLiteral("STARTSCREENSHOT"));
    } else if (has("ACTIVEDEBUG")) {
        banner(QStringLiteral("ACTIVEDEBUG"));
        logServiceEvent(QStringLiteral("Déclenchement manuel ACTIVEDEBUG"));
        writeDebugSwitch();
    } else if (has("RECUPDEBUG")) {
        const QString day = QString(command).remove(QStringLiteral("RECUPDEBUG-"));
        qDebug().noquote() << QStringLiteral("RECUPDEBUG-->") + logged(day);
        // The day names a file to upload: nothing but a date gets that far.
        m_debugLogDate = isDebugLogDay(day) ? day : QString();
        if (!m_debugLogDate.isEmpty())
            requestDebugLogUpload();
        else if (!day.isEmpty())
            qDebug().noquote() << QStringLiteral("RECUPDEBUG refused, not a day: ") + logged(day);
    } else if (has("ERRORMESSAGE: Fatal Error HDMI")) {
        logServiceEvent(QStringLiteral("Fatal Error HDMI DUMARO-->") + command);
        // The link sees the main program gone and starts it again.
        SendUrgentCommand(QStringLiteral("sudo killall Dumaro"));
    } else if (has("START ACCESSPOINT")) {
        SendSystemCommand(QStringLiteral("sudo /home/KELVO/ACCESSPT/access-point/START-ACCESSPOINT.sh"));
    } else if (has("STOP ACCESSPOINT")) {
        SendSystemCommand(QStringLiteral("sudo /home/KELVO/ACCESSPT/access-point/STOP-ACCESSPOINT.sh"));
    } else if (has("MAJ")) {
        runMajCommand();
    } else {
        banner(QStringLiteral("COMMAND LINE"));
        logServiceEvent(QStringLiteral("COMMANDLINE-->") + command);
        const QString line = platformCommandLine(command, GlobalSettings::getSystemBoard());
        if (isRebootLine(line))
            SendUrgentCommand(line);
        else
            SendSystemCommand(line);
    }
}

void Halvek::runMajCommand()
{
    // The link is emptied only while it still holds what was read, so a link
    // written meanwhile with a new MAJ is kept for that MAJ.
    const QString link = readMailbox(QStringLiteral("#201#"));
    if (m_linkConnected)
        LinkName = link;
    Mailbox::resetIf(Mailbox::kServiceMailbox, QStringLiteral("#201#"), link, QString());
    qDebug().noquote() << QStringLiteral("Mise à jour avec le lien: ") + logged(LinkName);
    if (isPackageLink(LinkName, GlobalSettings::getNomDeDomaine())) {
        qDebug().noquote() << QStringLiteral("Mise à jour en cours...");
        startMainProgramUpdate();
    } else {
        qDebug().noquote() << QStringLiteral("Mauvais lien de mise à jour détecté");
    }
}

void Halvek::writeDebugSwitch()
{
    const QByteArray day = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toUtf8() + '\n';
    if (!replaceFileAtomically(dataPath(QStringLiteral("DebugActif.txt")), platformTextBytes(day)))
        qDebug().noquote() << QStringLiteral("qERROR: DebugActif.txt write\n");
}
