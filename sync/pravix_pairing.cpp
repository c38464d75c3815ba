#include "pravix.h"

#include "controller.h"
#include "globalsettings.h"

#include <QDebug>
#include <QTimer>

namespace {

const QString kBoxStore = QStringLiteral("DATA/BOX.tarvo");

bool unset(const QString &value)
{
    return value.isEmpty() || value == QLatin1String("NULL");
}

} // namespace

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

void Pravix::GuideInfoPlayer()
{
    switch (indice_infoPlayer) {
    case 0:
        emit m_controller->signalInfoPlayerHttp(m_serial);
        m_compteInfoPlayer.clear();
        m_CodePostale.clear();
        m_erreurInfoPlayer.clear();
        m_Latitude.clear();
        m_Longitude.clear();
        m_timeoutGeneral.start(10000);
        indice_infoPlayer = 1;
        break;
    case 1:
        if (!m_compteInfoPlayer.isEmpty())
            indice_infoPlayer = 2;
        else if (m_erreurInfoPlayer.contains(QLatin1String("inconnu")))
            indice_infoPlayer = 10;
        else if (m_timeoutGeneral.status() == 1)
            indice_infoPlayer = 100;
        break;
    case 2:
        if (m_erreurInfoPlayer.isEmpty() && !isSafeServerName(m_compteInfoPlayer))
            m_erreurInfoPlayer = QStringLiteral("refused account name");
        indice_infoPlayer = m_erreurInfoPlayer.isEmpty() ? 3 : 110;
        break;
    case 3:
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
        m_CodePostale.clear();
        qDebug().noquote() << "ERREUR information player: " + m_erreurInfoPlayer;
        indice_infoPlayer = 100;
        break;
    default:
        indice_infoPlayer = 0;
        break;
    }
}

void Pravix::GuideInfoPlayerShortCode()
{
    switch (m_shortCodeStep) {
    case 0:
        if (GlobalSettings::getMarque() == QLatin1String("LUMBRA"))
            stopVideoProcess();
        emit m_controller->signalInfoPlayerHttp(m_serial);
        m_compteInfoPlayer.clear();
        m_CodePostale.clear();
        m_erreurInfoPlayer.clear();
        m_timeoutGeneral.start(10000);
        m_shortCodeStep = 1;
        break;
    case 1:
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
