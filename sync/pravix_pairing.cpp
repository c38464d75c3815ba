/*
 * Ties the box to its account: it asks the server which account a serial belongs to, and registers
 * the box under an association account with an agency code and a device name. Three polled state
 * machines do this, each keeping its step in a member, sending requests through the controller and
 * reading answers from members filled later. The two account look-ups share their answer members,
 * their timeout and m_timerInfoPlayer, so they must not run together. On completion a machine
 * rewinds to step 0 and gives control back to the general guide. Requests also start a watch on
 * server silence, which drives the "unreachable" message.
 */
#include "pravix.h"

#include "controller.h"
#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "logs.h"
#include "registryreader.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimer>
#include <QUrl>

namespace {

const QString kBoxStore = QStringLiteral("DATA/BOX.tarvo");
const QString kAssociationPending = QStringLiteral("ASSOCIATION EN COURS");
// The association server is asked at most this often, and answered within this.
constexpr int kAssociationPauseMs = 10000;
constexpr int kAssociationAnswerMs = 30000;
// What the synchronisation page says while the pairing server does not
// answer (the page shows it in the chosen language), over its address.
const char *const kServerUnreachable = QT_TRANSLATE_NOOP("Pravix", "Le serveur ne répond pas");

// A text written into a key/value line.
QString lineSafe(QString text)
{
    // A value sits between quotes on one line of the file, so a quote would end it early and a
    // line break would start another entry. The text Ecran "A" is stored as Ecran A.
    return text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QLatin1Char('"'));
}

bool unset(const QString &value)
{
    // "NULL" is the text a store read gives for a key it does not have, as listMedia also assumes,
    // so it counts as no value.
    return value.isEmpty() || value == QLatin1String("NULL");
}

// Returns an empty text away from Windows and for any preset not handled here; the caller then
// keeps the agency code it already has.
QString registryAgencyCode(const QString &preset)
{
    if (GlobalSettings::getSystemBoard() != QLatin1String("windows"))
        return QString();
    if (preset == QLatin1String("92130_CORVIAL")) {
        // For a name such as "CN=123456,OU=x" the match is at 0, so six characters are taken from
        // index 3: "123456".
        const QString name = RegistryReader::value(
            QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Group Policy\\DataStore\\Machine\\0"),
            QStringLiteral("DNName"));
        // "CN=" is followed by the agency code; without it the code starts at index 2.
        return name.mid(name.indexOf(QLatin1String("CN=")) + 3, 6);
    }
    if (preset == QLatin1String("53914_SWNLDJ")) {
        QString code;
        const auto values = RegistryReader::valuesBelow(QStringLiteral("SOFTWARE\\Microsoft\\Enrollments"));
        // The loop does not stop at the first match: with several UPN entries, the last one
        // decides the code.
        for (qsizetype i = 0; i < values.size(); ++i) {
            const auto &[key, value] = values.at(i);
            if (!key.contains(QLatin1String("UPN"))) {
                qDebug().noquote() << QStringLiteral("Valeur non trouvée (%1)=").arg(i) + key;
                continue;
            }
            qDebug().noquote() << QStringLiteral("Valeur trouvée (%1)=").arg(i) + key;
            // The user's name before "@" starts with the agency code.
            const qsizetype at = value.indexOf(QLatin1Char('@'));
            // "a12user@host" gives "a12"; a value without "@" is cut to its first three characters
            // in the same way.
            code = (at >= 0 ? value.left(at) : value).left(3);
        }
        qDebug().noquote() << "code=" + code;
        return code;
    }
    return QString();
}

} // namespace

// Accepts 1 to 64 characters. Single dots, spaces and accented letters pass, so "AB 12" is
// accepted while "a/b" and "a..b" are refused.
bool Pravix::isSafeServerName(const QString &value)
{
    // Serials and accounts become server folders and the host name.
    if (value.isEmpty() || value.size() > 64 || value.contains(QLatin1String(".."))
        || value.contains(QLatin1Char('/')) || value.contains(QLatin1Char('\\'))
        || value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\'')))
        return false;
    for (const QChar c : value)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

// Called right after a request goes out. It notes which server to name on the screen and starts
// the silence watch, which serverAnswered stops.
void Pravix::serverAsked(const QString &url)
{
    // A bare host name parses as a path and leaves host() empty, so the text is then shown as it
    // was given. port() is -1 when the address names none, and nothing is appended.
    const QUrl address(url);
    // The host and port: no user name, password or path on the screen.
    m_serverAskedHost = address.host().isEmpty() ? url : address.host();
    if (address.port() >= 0)
        m_serverAskedHost += QLatin1Char(':') + QString::number(address.port());
    // The watch runs from the first request left without an answer.
    if (!m_serverSilence->isActive())
        m_serverSilence->start();
}

// Takes both outcomes. The watch is stopped either way, so the next serverAsked starts a full new
// period. The log gets one line per change of state, while the screen text is set again at each
// failure because the host may differ.
void Pravix::serverAnswered(bool reached)
{
    m_serverSilence->stop();
    const QString unreachable = QString::fromUtf8(kServerUnreachable);
    if (!reached) {
        if (!m_serverUnreachableShown)
            qDebug().noquote() << "Serveur injoignable: " + m_serverAskedHost;
        m_serverUnreachableShown = true;
        setMessage1(unreachable);
        setMessage2(m_serverAskedHost);
        return;
    }
    if (!m_serverUnreachableShown)
        return;
    m_serverUnreachableShown = false;
    qDebug().noquote() << "Serveur joignable: " + m_serverAskedHost;
    // A message put up meanwhile by something else stays.
    if (m_message1 == unreachable) {
        setMessage1(QString());
        setMessage2(QString());
    }
}

// Looks up the account at start-up: step 0 asks, 1 waits, 2 vets the name, 3 stores it and 100
// publishes the location and hands back at 83. A failure passes through 110 to 100 as well, so an
// unreachable server does not stop the start-up.
void Pravix::GuideInfoPlayer()
{
    switch (indice_infoPlayer) {
    case 0:
        emit m_controller->signalInfoPlayerHttp(m_serial);
        serverAsked(GlobalSettings::getNomDeDomaine());
        // Step 1 reads any text in these members as an answer, so those of an earlier look-up must
        // be cleared.
        m_compteInfoPlayer.clear();
        m_CodePostale.clear();
        m_erreurInfoPlayer.clear();
        m_Latitude.clear();
        m_Longitude.clear();
        m_timeoutGeneral.start(10000);
        indice_infoPlayer = 1;
        break;
    case 1:
        // The order matters: "inconnu" is also a non-empty error and has to be caught before the
        // general test, or an unknown serial would be handled as a plain failed request.
        if (!m_compteInfoPlayer.isEmpty())
            indice_infoPlayer = 2;
        else if (m_erreurInfoPlayer.contains(QLatin1String("inconnu")))
            indice_infoPlayer = 10;
        else if (!m_erreurInfoPlayer.isEmpty())
            indice_infoPlayer = 110; // a failed request ends the wait: the start-up goes on
        else if (m_timeoutGeneral.status() == 1)
            indice_infoPlayer = 100;
        break;
    case 2:
        // Turning a refused name into an error sends it to step 110, past the write in step 3. An
        // answer with both an account and an error ends there too.
        if (m_erreurInfoPlayer.isEmpty() && !isSafeServerName(m_compteInfoPlayer))
            m_erreurInfoPlayer = QStringLiteral("refused account name");
        indice_infoPlayer = m_erreurInfoPlayer.isEmpty() ? 3 : 110;
        break;
    case 3:
        // Only replaces an account the box already has; when none is set, nothing is written here.
        if (m_compteInfoPlayer != m_account && !unset(m_account)) {
            qDebug().noquote() << "Changement de compte!!!";
            m_identityStore.setParamCrypt(kBoxStore, QStringLiteral("ACCOUNT"), m_compteInfoPlayer);
        }
        indice_infoPlayer = 100;
        break;
    case 10:
        m_timeoutGeneral.start(10000);
        indice_infoPlayer = 11;
        break;
    case 11:
        if (m_timeoutGeneral.status() != 1)
            break;
        // m_accountDeletions counts the "unknown serial" answers that got this far. At 0 the
        // look-up is merely repeated through state 80, at 1 the stored account is emptied and the
        // look-up repeated, and from 2 on it is emptied and the sequence ends through step 100.
        // One wrong answer therefore does not cost the box its account.
        if (m_accountDeletions == 0) {
            indice_infoPlayer = 0;
            handBack(m_timerInfoPlayer, 80);
        } else {
            qDebug().noquote() << "Suppression du compte!!!";
            m_identityStore.setParamCrypt(kBoxStore, QStringLiteral("ACCOUNT"), QString());
            if (m_accountDeletions == 1) {
                indice_infoPlayer = 0;
                handBack(m_timerInfoPlayer, 80);
            } else {
                indice_infoPlayer = 100;
            }
        }
        ++m_accountDeletions;
        break;
    case 100:
        emit signalInfoPlayer(m_CodePostale, m_Ville, m_Latitude, m_Longitude);
        indice_infoPlayer = 0;
        handBack(m_timerInfoPlayer, 83);
        break;
    case 110:
        // Step 100 still emits its signal after a failure, with the postcode empty.
        m_CodePostale.clear();
        qDebug().noquote() << "ERREUR information player: " + m_erreurInfoPlayer;
        indice_infoPlayer = 100;
        break;
    default:
        indice_infoPlayer = 0;
        break;
    }
}

// Unlike GuideInfoPlayer, this one keeps asking: an error or an account equal to m_account leads
// to a pause and a new request, and it leaves only when the value received differs from m_account.
// It has no limit on the number of rounds.
void Pravix::GuideInfoPlayerShortCode()
{
    switch (m_shortCodeStep) {
    case 0:
        if (GlobalSettings::getMarque() == QLatin1String("LUMBRA"))
            stopVideoProcess();
        emit m_controller->signalInfoPlayerHttp(m_serial);
        serverAsked(GlobalSettings::getNomDeDomaine());
        m_compteInfoPlayer.clear();
        m_CodePostale.clear();
        m_erreurInfoPlayer.clear();
        m_timeoutGeneral.start(10000);
        m_shortCodeStep = 1;
        break;
    case 1:
        // An error alone does not end this wait. If a request fails after 1 s, step 2 is still
        // reached only at 10 s, and step 101 adds another 10 s, so requests are about 20 s apart.
        if (!m_compteInfoPlayer.isEmpty() || m_timeoutGeneral.status() == 1)
            m_shortCodeStep = 2;
        break;
    case 2:
        if (m_erreurInfoPlayer.isEmpty() && !m_compteInfoPlayer.isEmpty() && !isSafeServerName(m_compteInfoPlayer))
            m_erreurInfoPlayer = QStringLiteral("refused account name");
        m_shortCodeStep = m_erreurInfoPlayer.isEmpty() ? 3 : 110;
        break;
    case 3:
        if (m_compteInfoPlayer == m_account) {
            m_shortCodeStep = 101;
        } else {
            qDebug().noquote() << "Changement de compte!!!";
            m_identityStore.setParamCrypt(kBoxStore, QStringLiteral("ACCOUNT"), m_compteInfoPlayer);
            m_shortCodeStep = 100;
        }
        break;
    case 100:
        emit signalInfoPlayer(m_CodePostale, m_Ville, m_Latitude, m_Longitude);
        m_shortCodeStep = 0;
        // With the step back at 0, a timer left running would send a new request at its next tick.
        m_timerInfoPlayer->stop();
        Indice_guide = 80;
        m_timerGuideUpdate->start();
        m_timerCommandRemote->start();
        break;
    case 101:
        m_timeoutGeneral.start(10000);
        m_shortCodeStep = 102;
        break;
    case 102:
        if (m_timeoutGeneral.status() == 1)
            m_shortCodeStep = 0;
        break;
    case 110:
        m_CodePostale.clear();
        qDebug().noquote() << "ERREUR information player: " + m_erreurInfoPlayer;
        m_shortCodeStep = 101;
        break;
    default:
        m_shortCodeStep = 0;
        break;
    }
}

// Registers the box and repeats until the server accepts: step 0 sends, 1 waits, 2 reads the
// verdict, 3 and 4 pause, 100 stores the result and resumes the general guide at state 80.
void Pravix::GuideAppairageV2()
{
    const QString preset = GlobalSettings::getNomCompteAssociation();
    switch (indice_appairage) {
    case 0: {
        // Windows boxes of these accounts take their agency code from the
        // machine's directory domain or its device-management enrolment.
        const QString candidate = registryAgencyCode(preset);
        // An empty result must not erase a code that is already known.
        if (!candidate.isEmpty())
            m_agencyCode = candidate;
        // With agency code "0421" the first preset gives "Tablette-0421" on Android and
        // "Ecran-0421" elsewhere. The second uses the serial instead, and other presets leave
        // m_deviceType as it is.
        if (preset == QLatin1String("78960_ROVANTIS"))
            m_deviceType = (GlobalSettings::getSystemBoard() == QLatin1String("android") ? QStringLiteral("Tablette-")
                                                                                       : QStringLiteral("Ecran-"))
                + m_agencyCode;
        else if (preset == QLatin1String("53914_SWNLDJ"))
            m_deviceType = QStringLiteral("Ecran-") + m_serial;
        const QString group = lineSafe(m_agencyCode);
        const QString name = lineSafe(m_deviceType);
        setParam(QStringLiteral("NOMGROUPE"), group, QStringLiteral("MAKER.txt"));
        setParam(QStringLiteral("NOMPLAYER"), name, QStringLiteral("MAKER.txt"));
        GlobalSettings::setNomGroupe(group);
        GlobalSettings::setNomPlayer(name);
        emit m_controller->signalAssociationPlayerHttp(preset, QString(), m_agencyCode, m_serial, QString(),
                                                       m_deviceType);
        serverAsked(GlobalSettings::getNomDeDomaineProduction());
        // The pending text doubles as the waiting mark: step 1 treats any other message as the
        // answer. The verdict is reset with it, so an earlier acceptance cannot be reused.
        m_associationMessage = kAssociationPending;
        m_associationOk = false;
        m_associationTimeout.start(kAssociationAnswerMs);
        indice_appairage = 1;
        break;
    }
    case 1:
        if (m_associationMessage != kAssociationPending) {
            indice_appairage = 2;
        } else if (m_associationTimeout.status() == 1) {
            qDebug().noquote() << "GuideAppairageV2: no answer within" << kAssociationAnswerMs << "ms";
            serverAnswered(false);
            indice_appairage = 3;
        }
        break;
    case 2:
        indice_appairage = m_associationOk ? 100 : 3;
        break;
    case 3:
        // A refusing server is asked again, paced.
        m_associationTimeout.start(kAssociationPauseMs);
        indice_appairage = 4;
        break;
    case 4:
        if (m_associationTimeout.status() == 1)
            indice_appairage = 0;
        break;
    case 100: {
        m_identityStore.setParamCrypt(kBoxStore, QStringLiteral("CODE AGENCE"), m_agencyCode);
        m_identityStore.setParamCrypt(kBoxStore, QStringLiteral("TYPE APPAREIL"), m_deviceType);
        const QString alias = m_agencyCode + QLatin1Char('-') + m_deviceType;
        // The alias joins both parts, as in "0421-Tablette-0421", so it can break the 64-character
        // limit even when each part is short enough. A refused alias only skips these log lines;
        // the pairing still completes.
        if (!m_agencyCode.isEmpty() && isSafeServerName(alias)) {
            const QString root = dataPath(QString());
            logFile(root, alias, QStringLiteral("Compte: ") + preset);
            logFile(root, alias, QStringLiteral("Code Agence: ") + m_agencyCode);
            logFile(root, alias, QStringLiteral("Nom de l'appareil: ") + m_deviceType);
            logFile(root, alias, QStringLiteral("Alias: ") + alias);
        }
        indice_appairage = 0;
        m_timerAppairage->stop();
        Indice_guide = 80;
        m_timerGuideUpdate->start();
        break;
    }
    default:
        indice_appairage = 0;
        break;
    }
}
