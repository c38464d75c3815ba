/*
 * Sends the box's configuration files to the server when their checksums differ from the stored
 * ones, as a state machine that takes one step per call. Step 0 builds the file list and the
 * identity and starts the deadline, step 1 compares checksums, steps 100 and 101 alternate between
 * starting an upload and waiting for its result, and 110 hands over to the next timer.
 * indice_EnvoiConfig carries the step from call to call, and m_pendingChecksums holds the new sums
 * while the uploads run.
 */
#include "pravix.h"

#include "controller.h"
#include "datapath.h"
#include "globalsettings.h"
#include "paramstore.h"
#include "seams.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

const QString kChecksumStore = QStringLiteral("CHEKSUM.tarvo");
// Longest the configuration upload may hold the start of the supervision.
constexpr int kConfigUploadCapMs = 300 * 1000;

// The file a configuration path names: system files under the sysroot seam.
QString realConfigPath(const QString &path)
{
    // A listed "//etc/dhcpcd.conf" loses its first slash and goes to the seam as
    // "/etc/dhcpcd.conf"; other paths are used unchanged.
    if (path.startsWith(QLatin1String("//etc/")))
        return Seams::systemPath(path.mid(1));
    return path;
}

} // namespace

void Pravix::slotEnvoiFichierConfig()
{
    qDebug().noquote() << "indice_EnvoiConfig=" << indice_EnvoiConfig;

    switch (indice_EnvoiConfig) {
    case 0: {
        m_listFichierConfig.clear();
        for (const char *file : {"DATA/BOX.tarvo", "DATA/NETWORK.txt", "MAKER.tarvo", "DATA/SCREEN.txt"})
            m_listFichierConfig << dataPath(QLatin1String(file));
        const QString board = GlobalSettings::getSystemBoard();
        if (board == QLatin1String("raspberry4") || board == QLatin1String("raspberry5")
            || board == QLatin1String("raspberry3"))
            m_listFichierConfig << QStringLiteral("//etc/wpa_supplicant/wpa_supplicant.conf")
                                << QStringLiteral("//etc/dhcpcd.conf");
        // The uploads go to the box's own folder: the worker needs the
        // identity before the supervision has read it.
        m_configSerial = getParamCrypt(QStringLiteral("NUMEROSERIE"), QStringLiteral("DATA/BOX.tarvo"));
        // An unreadable store is a box without a serial number as well.
        if (m_configSerial.isEmpty() || m_configSerial == QLatin1String("PB_OPEN"))
            m_configSerial = QStringLiteral("NULL");
        const QString account = getParamCrypt(QStringLiteral("ACCOUNT"), QStringLiteral("DATA/BOX.tarvo"));
        emit m_controller->signalInfo(GlobalSettings::getNomDeDomaine() + QStringLiteral("kelvo/"),
                                      QStringLiteral("PRAVIX/DOWNLOAD/"), GlobalSettings::getMarque(),
                                      GlobalSettings::getModel(), account, m_configSerial);
        // The five minutes cover the whole run, not one file.
        m_configDeadline.start(kConfigUploadCapMs);
        indice_EnvoiConfig = 1;
        return;
    }
    case 1: {
        const QString store = dataPath(kChecksumStore);
        // The order of the list fixes the numbers: four files give CHECKSUM_0 to CHECKSUM_3, the
        // six of a Raspberry board CHECKSUM_0 to CHECKSUM_5. A file inserted in the middle would
        // make the later ones compare with another file's sum.
        QStringList sums;
        for (const QString &path : std::as_const(m_listFichierConfig))
            sums << fileMd5(realConfigPath(path));
        // Without a store there is nothing to compare with, so an empty one is created and the
        // files are sent. If creation fails, the step stays at 1 and the next call tries again
        // until the deadline.
        if (!QFileInfo::exists(store)) {
            QFile create(store);
            if (!create.open(QIODevice::WriteOnly)) {
                qDebug().noquote() << "Erreur création du fichier " + store;
                if (m_configDeadline.status() == 1)
                    indice_EnvoiConfig = 110;
                return;
            }
            m_pendingChecksums = sums;
            indice_EnvoiConfig = 100;
            return;
        }
        for (int i = 0; i < sums.size(); ++i) {
            // One difference sends the whole list: the upload steps are not told which file
            // changed.
            if (getParamCrypt(QStringLiteral("CHECKSUM_") + QString::number(i), kChecksumStore) != sums.at(i)) {
                m_pendingChecksums = sums;
                indice_EnvoiConfig = 100;
                return;
            }
        }
        indice_EnvoiConfig = 110;
        return;
    }
    case 100:
        if (m_configSerial.contains(QLatin1String("NULL")) || m_listFichierConfig.isEmpty()) {
            storePendingChecksums();
            indice_EnvoiConfig = 110;
            return;
        }
        {
            const QString path = m_listFichierConfig.first();
            QString name = path;
            // "//etc/dhcpcd.conf" is sent under the name "--etc-dhcpcd.conf".
            name.replace(QLatin1Char('/'), QLatin1Char('-'));
            qDebug().noquote() << "Envoi du fichier de config:" + path;
            // Set before the signal, so that a result written while the signal is being handled is
            // not overwritten.
            m_statusFichierEnvoye = 1;
            emit m_controller->signalurltoUpload(name, realConfigPath(path), QString(), 1, 1);
        }
        indice_EnvoiConfig = 101;
        return;
    case 101:
        // Success is tested before the deadline, so a file that has just gone still leaves the
        // list.
        if (m_statusFichierEnvoye == 2) {
            m_listFichierConfig.removeFirst();
            indice_EnvoiConfig = 100;
        } else if (m_statusFichierEnvoye == 3 || m_configDeadline.status() == 1) {
            // Not stored: the next start sends them again.
            qDebug().noquote() << "Envoi du fichier de config en échec:" << m_listFichierConfig.value(0);
            m_pendingChecksums.clear();
            indice_EnvoiConfig = 110;
        }
        return;
    default:
        // The reset to 0 makes a later run rebuild the list and the identity.
        m_timerConfig->stop();
        m_timerGuideUpdate->start();
        indice_EnvoiConfig = 0;
        return;
    }
}

// The checksums of the files just sent; kept only once every upload went.
void Pravix::storePendingChecksums()
{
    if (m_pendingChecksums.isEmpty())
        return;
    // Numbered as step 1 compares them; the file list cannot serve here, since the uploads shorten
    // it.
    for (int i = 0; i < m_pendingChecksums.size(); ++i)
        setParamCryptFile(kChecksumStore, QStringLiteral("CHECKSUM_") + QString::number(i), m_pendingChecksums.at(i));
    m_pendingChecksums.clear();
}
