#include "pravix.h"

#include "contentname.h"
#include "controller.h"
#include "datapath.h"
#include "globalsettings.h"
#include "keylinecheck.h"
#include "kvfile.h"
#include "logs.h"
#include "paramstore.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const QString kEvents = QStringLiteral("Events.tarvo");

bool isLumbra()
{
    return GlobalSettings::getMarque() == QLatin1String("LUMBRA");
}

QString withSuffix(const QString &name, const QString &suffix)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? name : name.left(dot)) + suffix;
}

const char *const kNameKeys[] = {"SLIDENAMEVIDEO", "SLIDENAMEIMAGE", "SLIDENAMETXT"};

// The text of a store file as the store reader decodes it (a store that is
// no valid UTF-8 is Latin-1, or an accented name would not be found again);
// null when it cannot be read.
QString storeText(const QString &path)
{
    constexpr qint64 kStoreCap = 16 * 1024 * 1024;
    QFile file(path);
    if (file.size() > kStoreCap || !file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = file.readAll();
    return decodeKvText(bytes.contains(KeyLine::kTrailerKey) ? bytes : ParamStore().decipherHex(bytes));
}

// The names of `key` in a store, as sent, in the order the store reader
// lists them. The reader drops every CR of a value (a CR LF ends a line),
// so a name sent with a CR reads as another one; a part that is only CRs
// reads as nothing and is not listed. `found` tells whether the key is there.
QStringList namesAsSent(const QString &text, const QString &key, bool *found = nullptr)
{
    QStringList names;
    const qsizetype pos = StoreText::findKey(text, key); // the reader takes the first
    if (found)
        *found = pos >= 0;
    if (pos < 0)
        return names;
    const qsizetype start = pos + key.size() + 2;
    const qsizetype lf = text.indexOf(QLatin1Char('\n'), start);
    QString value = text.mid(start, lf < 0 ? -1 : lf - start);
    if (value.endsWith(QLatin1Char('\r')))
        value.chop(1);
    value.chop(1); // the closing quote
    for (const QString &name : value.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        if (QString(name).remove(QLatin1Char('\r')).isEmpty())
            continue;
        names << name;
    }
    return names;
}

bool hasControl(const QString &name)
{
    for (const QChar c : name)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// The player files of the set as sent, one for each name `read` (what the
// store reader made of them), so that a name sent with a control character
// is told from a genuine one it reads as. The set is read from the combined
// store, or, when the box merged its playlists into it (the merge dropped
// the CRs), from the stores it merged, in the order of the merge. Empty when
// that does not line up with `read`.
QStringList sentNames(const QStringList &read, const QString &combined, const QStringList &merged)
{
    const auto lineUp = [&read](const QStringList &sent) {
        if (sent.size() != read.size())
            return false;
        for (qsizetype i = 0; i < sent.size(); ++i)
            if (QString(sent.at(i)).remove(QLatin1Char('\r')) != read.at(i))
                return false;
        return true;
    };
    QStringList sent;
    if (merged.isEmpty()) {
        const QString text = storeText(combined);
        for (const char *key : kNameKeys)
            sent << namesAsSent(text, QLatin1String(key));
        return lineUp(sent) ? sent : QStringList();
    }
    // The merge appends a playlist's names to those of the box's own store,
    // key by key, where the own store has the key.
    QList<QString> texts;
    for (const QString &path : merged)
        texts << storeText(path);
    for (const char *key : kNameKeys) {
        bool own = false;
        sent << namesAsSent(texts.first(), QLatin1String(key), &own);
        for (qsizetype i = 1; own && i < texts.size(); ++i)
            sent << namesAsSent(texts.at(i), QLatin1String(key));
    }
    return lineUp(sent) ? sent : QStringList();
}

} // namespace

void Pravix::listMedia()
{
    m_localMediaFiles.clear();
    m_localMediaMd5.clear();
    const QString player = dataPath(QStringLiteral("ZELMAR/"));
    for (const char *folder : {"IMAGE/", "VIDEO/", "TEXT/", "DATA/"}) {
        const QString name = QLatin1String(folder);
        QDir dir(player + name);
        QStringList filters;
        if (name == QLatin1String("DATA/"))
            filters << QStringLiteral("*.png") << QStringLiteral("*.jpg");
        const QStringList files = dir.entryList(filters, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
        for (const QString &file : files)
            if (file != QLatin1String(".st."))
                m_localMediaFiles << name + file;
    }
    m_boxState = 1;
    qDebug().noquote() << "NEW FILE" + QString(50, QLatin1Char('!'));
    if (m_webSocketConnected == 1)
        logEvent(QStringLiteral("[NEW FILE]"));

    const QString combined = QStringLiteral("PRAVIX/DOWNLOAD/DATA/PLAYER.tarvo");
    if (!QFile::exists(dataPath(combined))) {
        qDebug().noquote() << "qERROR: " + dataPath(combined) + " read";
        Indice_guide = 90;
        return;
    }
    m_namesRefused = false;
    for (const char *key : kNameKeys) {
        const QString k = QLatin1String(key);
        const QString names = getParamCrypt(k, combined);
        if (names != QLatin1String("NULL"))
            m_newMediaFiles << names.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        const QString sums = getParamCrypt(k + QStringLiteral("CHK"), combined);
        if (sums != QLatin1String("NULL"))
            m_newMediaChk << sums.split(QLatin1Char('|'), Qt::SkipEmptyParts);
    }
    // Names and checksums are paired by position: lists of different
    // lengths cannot be paired and the set is not installed. A name that
    // would leave the player folder is refused alone, with its checksum: the
    // rest of the set is installed, and its slide keeps the last picture.
    if (m_newMediaChk.size() != m_newMediaFiles.size()) {
        qWarning().noquote() << "Media list and checksum list differ in length:" << m_newMediaFiles.size()
                             << m_newMediaChk.size();
        m_namesRefused = true;
    } else {
        QStringList sources{dataPath(combined)};
        if (m_indicDownloadNamePlaylist != 0) {
            sources << dataPath(QStringLiteral("PRAVIX/DOWNLOAD/DATA/") + m_serial + QStringLiteral("/PLAYER.tarvo"));
            for (const QString &playlist : std::as_const(m_DownloadNamePlayList))
                sources << dataPath(QStringLiteral("PRAVIX/DOWNLOAD/DATA/") + playlist + QStringLiteral("/PLAYER.tarvo"));
        }
        QStringList sent = sentNames(m_newMediaFiles, sources.first(), sources.mid(1));
        if (sent.isEmpty()) {
            // No layout lined up: every name that reads as one sent with a
            // control character is refused, the genuine one with it.
            QHash<QString, QString> controls;
            for (const QString &path : std::as_const(sources)) {
                const QString text = storeText(path);
                for (const char *key : kNameKeys)
                    for (const QString &name : namesAsSent(text, QLatin1String(key)))
                        if (hasControl(name))
                            controls.insert(QString(name).remove(QLatin1Char('\r')), name);
            }
            for (const QString &name : std::as_const(m_newMediaFiles))
                sent << controls.value(name, name);
        }
        for (qsizetype i = m_newMediaFiles.size() - 1; i >= 0; --i) {
            const QString &name = m_newMediaFiles.at(i);
            if (hasControl(sent.at(i)) || !isMediaName(name)) {
                // Logged as sent, so that a search for the name finds it.
                qWarning().noquote() << "Media name refused:" << ContentName::forLog(sent.at(i).left(300));
                m_newMediaFiles.removeAt(i);
                m_newMediaChk.removeAt(i);
            }
        }
    }
    // A checksum that is none makes the whole set suspect.
    for (const QString &sum : std::as_const(m_newMediaChk)) {
        if (!isServerChecksum(sum)) {
            qWarning().noquote() << "Media checksum refused:" << sum.left(40);
            m_namesRefused = true;
        }
    }
    if (m_namesRefused) {
        logLine(kEvents, QStringLiteral("Aucune mise à jour disponible PB PLAYER GENERAL"));
        m_boxState = 0;
        Indice_guide = 90;
        return;
    }
    for (QString &sum : m_newMediaChk)
        sum = sum.toUpper();
    m_md5sumQueue = m_localMediaFiles;
    // A computation left by a check that was cut short belongs to other lists.
    if (m_localMd5Future.valid())
        m_localMd5Future.get();
    setGuideInterval(10);
    Indice_guide = 22;
}

bool Pravix::stepMedia(int state)
{
    switch (state) {
    case 22: {
        // The local checksums are computed off the GUI thread: a large file
        // never stalls the screen.
        if (!m_localMd5Future.valid()) {
            QStringList paths;
            for (const QString &name : std::as_const(m_localMediaFiles))
                paths << dataPath(QStringLiteral("ZELMAR/") + name);
            m_localMd5Future = std::async(std::launch::async, [paths] {
                QStringList sums;
                for (const QString &path : paths)
                    sums << fileMd5(path);
                return sums;
            });
        }
        if (m_localMd5Future.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return true;
        m_localMediaMd5 = m_localMd5Future.get();
        m_md5sumQueue.clear();
        Indice_guide = 24;
        return true;
    }
    case 23:
        Indice_guide = 24;
        return true;
    case 24:
        stateDecide();
        return true;
    case 30:
        emit signalStatus(1);
        // Without the channel the server learns of the download only from
        // the status record.
        if (m_webSocketConnected != 1)
            sendStatus();
        m_waitTicks = 0;
        Indice_guide = 31;
        return true;
    case 31:
        ++m_waitTicks;
        if (m_statusFichierTelecharge == 2 || m_statusFichierTelecharge == 3 || m_waitTicks > 300)
            Indice_guide = 32;
        return true;
    case 32: {
        if (!m_downloadMd5)
            qDebug().noquote() << "m_NoUpdate_File: " << m_NoUpdate_File;
        const int i = m_NoUpdate_File;
        const QString entry = m_filesToDownload.value(i);
        FilePathDownload = QLatin1Char('/') + entry;
        // A verified download left from an earlier check is not fetched again.
        const QString kept = dataPath(QStringLiteral("PRAVIX/DOWNLOAD/") + entry);
        const QString expected = m_filesToDownloadChk.value(i);
        if (expected != QLatin1String("00") && !kept.isEmpty() && QFile::exists(kept)) {
            QString sum;
            if (!downloadMd5Ready(kept, &sum))
                return true;
            if (sum == expected) {
                // Verified already: the file is judged on this sum, not
                // hashed a second time at the next tick, and the next file's
                // check starts at once. A set left in the download area
                // (thousands of files) costs one tick a file, not four.
                ++m_NoUpdate_File;
                m_statusFichierTelecharge = 2;
                Indice_guide = 34;
                judgeDownload(sum);
                return Indice_guide == 32 ? stepMedia(32) : true;
            }
        }
        ++m_NoUpdate_File;
        const QString folder = entry.section(QLatin1Char('/'), 0, 0);
        const QString name = entry.section(QLatin1Char('/'), 1);
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(name));
        if (folder == QLatin1String("DATA"))
            urltodownload = m_fileServer + m_boxFolder + QLatin1Char('/') + encoded;
        else
            urltodownload = m_fileServer + m_accountFolder + QLatin1Char('/') + folder + QLatin1Char('/') + encoded;
        filepath = QStringLiteral("PRAVIX/DOWNLOAD/") + folder + QLatin1Char('/');
        QDir().mkpath(dataPath(filepath));
        emit m_controller->signalurltodownload(urltodownload, filepath, 0);
        m_statusFichierTelecharge = 1;
        m_TimerGeneral = 0;
        m_waitTicks = 0;
        Indice_guide = 33;
        return true;
    }
    case 33: {
        ++m_waitTicks;
        setWatchDog();
        if (m_statusFichierTelecharge == 2) {
            Indice_guide = 34;
        } else if (m_statusFichierTelecharge == 3 || m_waitTicks > 300) {
            if (m_statusFichierTelecharge != 3)
                emit m_controller->signalCancelDownload(urltodownload);
            m_downloadProblem = true;
            const QString name = urltodownload.section(QLatin1Char('/'), -1);
            eventOrLine(QStringLiteral("[FILE PROBLEM DOWNLOAD]") + name,
                        QStringLiteral("Problème Téléchargement Terminé du fichier ") + name);
            Indice_guide = 34;
        }
        return true;
    }
    case 34:
        stateVerifyDownload();
        return true;
    case 35:
        m_downloadSetVerified = true;
        Indice_guide = 40;
        return true;
    case 40:
        m_downloadSetVerified = true;
        [[fallthrough]];
    case 41:
    case 42:
    case 43:
    case 44:
        if (!m_downloadSetVerified) {
            // "UPDATE" installs only a set that a check verified.
            qDebug().noquote() << "UPDATE: no verified content to install";
            Indice_guide = 90;
            return true;
        }
        m_downloadSetVerified = false;
        if (!installNewTree()) {
            logLine(kEvents, QStringLiteral("PB INSTALLATION ZELMAR"));
            m_boxState = 0;
            Indice_guide = 90;
            return true;
        }
        Indice_guide = 50;
        return true;
    case 50:
        m_boxState = 2;
        emit signalStatus(2);
        if (m_webSocketConnected != 1)
            INDIC_COMMAND = 1;
        qDebug().noquote() << "SUCCESS m_FLAG_FichierOK:";
        if (m_statusFichierEnvoye != 1)
            indice_Command = 0;
        Indice_guide = 300;
        return true;
    }
    return false;
}

void Pravix::stateDecide()
{
    m_filesToDownload.clear();
    m_filesToDelete.clear();
    m_filesToDownloadChk.clear();
    m_pythonToDownload.clear();
    m_failedFiles.clear();
    const bool lumbra = isLumbra();

    // Per name: fetched when the local copy is missing or differs.
    for (int i = 0; i < m_newMediaFiles.size(); ++i) {
        const QString &name = m_newMediaFiles.at(i);
        const QString &sum = m_newMediaChk.at(i);
        if (m_filesToDownload.contains(name))
            continue;
        const qsizetype local = m_localMediaFiles.indexOf(name);
        if (local >= 0 && m_localMediaMd5.value(local) == sum)
            continue;
        m_filesToDownload << name;
        m_filesToDownloadChk << sum;
        const QString line = QStringLiteral("Media to download:") + name + QStringLiteral("\r\n");
        m_eventText += line;
        qDebug().noquote() << line.trimmed();
        m_contentChanged = true;
        if (lumbra && name.contains(QLatin1String(".mp4"))) {
            m_filesToDownload << withSuffix(name, QStringLiteral(".pnglumbra"));
            m_filesToDownloadChk << QStringLiteral("00");
            qDebug().noquote() << "Media png to download:" << m_filesToDownload.last();
            m_pythonToDownload << fileBaseName(name);
            qDebug().noquote() << "Python to download:" << m_pythonToDownload.last();
        }
    }
    // Only files whose name left the set are removed.
    for (const QString &local : std::as_const(m_localMediaFiles)) {
        if (m_newMediaFiles.contains(local))
            continue;
        if (local.contains(QLatin1String("VIDEO")) && local.contains(QLatin1String(".png")))
            continue;
        m_filesToDelete << local;
        const QString line = QStringLiteral("Media to delete:") + local + QStringLiteral("\r\n");
        m_eventText += line;
        qDebug().noquote() << line.trimmed();
        m_contentChanged = true;
        if (lumbra && local.contains(QLatin1String(".mp4")))
            m_filesToDelete << withSuffix(local, QStringLiteral(".png"));
    }
    if (lumbra && !m_pythonToDownload.isEmpty())
        m_timerPython->start();
    if (!m_eventText.isEmpty())
        eventOrLine(QStringLiteral("[FILE]") + m_eventText, m_eventText);
    setGuideInterval(1000);
    m_NoUpdate_File = 0;
    if (!m_filesToDownload.isEmpty()) {
        Indice_guide = 30;
    } else if (m_contentChanged) {
        Indice_guide = 40;
    } else {
        m_boxState = 2;
        emit signalStatus(2);
        Indice_guide = 90;
    }
}

struct Pravix::Md5Job
{
    QString path;
    qint64 size = -1;
    QDateTime modified;
    QString sum;
    std::atomic<bool> done{false};
};

bool Pravix::downloadMd5Ready(const QString &path, QString *sum)
{
    // Hashing a large video takes seconds (tens on a slow board): never on
    // the GUI thread. A result is taken only for the file as it still is.
    const QFileInfo info(path);
    if (m_downloadMd5 && m_downloadMd5->path == path && m_downloadMd5->size == info.size()
        && m_downloadMd5->modified == info.lastModified()) {
        if (!m_downloadMd5->done.load(std::memory_order_acquire))
            return false;
        *sum = m_downloadMd5->sum;
        m_downloadMd5.reset();
        return true;
    }
    auto job = std::make_shared<Md5Job>();
    job->path = path;
    job->size = info.size();
    job->modified = info.lastModified();
    // The thread owns its share of the job: a job left behind (the check
    // went elsewhere) ends on its own.
    std::thread([job] {
        job->sum = fileMd5(job->path);
        job->done.store(true, std::memory_order_release);
    }).detach();
    m_downloadMd5 = std::move(job);
    return false;
}

void Pravix::stateVerifyDownload()
{
    const QString path = dataPath(QStringLiteral("PRAVIX/DOWNLOAD/") + m_filesToDownload.value(m_NoUpdate_File - 1));
    QString m;
    if (downloadMd5Ready(path, &m))
        judgeDownload(m);
}

void Pravix::judgeDownload(const QString &m)
{
    const int i = m_NoUpdate_File - 1;
    const QString entry = m_filesToDownload.value(i);
    const QString path = dataPath(QStringLiteral("PRAVIX/DOWNLOAD/") + entry);
    const QString expected = m_filesToDownloadChk.value(i);
    eventOrLine(QStringLiteral("[FILE] Téléchargement Terminé du fichier:  ") + path,
                QStringLiteral("Téléchargement Terminé du fichier:  ") + path);
    // "00" is the mark of the preview pictures the box adds itself; a
    // checksum from the server is always compared.
    const bool unchecked = expected == QLatin1String("00") && entry.endsWith(QLatin1String(".pnglumbra"));
    if (!m.isEmpty() && (m == expected || unchecked)) {
        eventOrLine(QStringLiteral("[FILE CHK] OK"), QStringLiteral(" CHK OK!!!!"));
    } else {
        if (m_webSocketConnected == 1)
            logEvent(QStringLiteral("[FILE PROBLEM CHK]        Fichier:") + path + QStringLiteral("<BR>")
                     + QStringLiteral("CheksumCalculé:") + m + QStringLiteral("   CheksumReçu:") + expected);
        qDebug().noquote() << "PB CHK!!!! Fichier=" + path;
        qDebug().noquote() << "PB CHK!!!! CheksumCalculé=" + m;
        qDebug().noquote() << "PB CHK!!!! CheksumReçu=" + expected;
        if (!path.isEmpty())
            QFile::remove(path);
        if (m_chkRetries < 2) {
            ++m_chkRetries;
            --m_NoUpdate_File;
            qDebug().noquote() << "checkMd5Downloaded: " + m;
            Indice_guide = 32;
            return;
        }
        // Given up: the file stays out of the new tree, which keeps the
        // player's older copy where it had one.
        m_downloadProblem = true;
        m_failedFiles << entry;
        if (m_webSocketConnected == 1) {
            sendError(QStringLiteral("[ERROR CHECKSUM] Fichier=") + entry + QStringLiteral(" Calculé=") + m
                      + QStringLiteral(" Reçu=") + expected);
        } else {
            logLine(kEvents, QStringLiteral("PB CHK STOP AFTER 3 RETRY!!!!"));
            if (m_statusFichierEnvoye != 1) {
                emit m_controller->signalurltoUpload(QString(), QStringLiteral("DATA/LOG/ftp-status.tarvo"),
                                                     QStringLiteral("BAD_CHK_"), 0, 0);
                m_statusFichierEnvoye = 1;
            }
        }
    }
    Indice_guide = m_NoUpdate_File < m_filesToDownload.size() ? 32 : 35;
}
