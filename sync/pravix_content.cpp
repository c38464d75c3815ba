/*
 * Drives the content part of the update check, with Indice_guide as the state and one step per
 * call. States 600 to 604 read the list of playlists. States 10 to 14 then walk the box's own
 * player file and one file per playlist, first for their checksums (m_PlayerGet 0) and, if
 * stateCompare() finds a reason, again to download them (m_PlayerGet 1). stateVerifyAndMerge()
 * checks the downloads, joins them into one file where there are playlists, and hands over to
 * listMedia(). m_ChecksumPlayer is read in the order of the playlist names, shifted by one because
 * position 0 is the box itself.
 */
#include "pravix.h"

#include "controller.h"
#include "datapath.h"
#include "logs.h"
#include "paramstore.h"
#include "playertree.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

const QString kEvents = QStringLiteral("Events.tarvo");
const QString kRelance = QStringLiteral("Relance de la mise à jour dans 2 minutes!!!");
// Store files from the server are small; a larger one is refused unread.
constexpr qint64 kStoreFileCap = 16 * 1024 * 1024;

// Called before a downloaded store file is hashed or parsed, so the size limit applies before its
// content is loaded. A missing file or a directory gives false silently; only an oversized file is
// logged. Exactly 16,777,216 bytes still passes, one byte more does not.
bool storeFileUsable(const QString &relative)
{
    const QString path = dataPath(relative);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return false;
    if (info.size() > kStoreFileCap) {
        qWarning().noquote() << "Store file over 16 MiB refused:" << path;
        return false;
    }
    return true;
}

} // namespace

// True means the state belongs to this group and its step has run; false leaves it to the caller.
// States 90 and 100, where many of these steps end, are not handled here and give false.
bool Pravix::stepContentStates()
{
    // Being static, the flag lasts for the whole process: recoverPlayerTree() runs on the first
    // call, whatever the state, before a step can touch the player files.
    static bool recovered = false;
    if (!recovered) {
        recovered = true;
        recoverPlayerTree();
    }
    const int state = Indice_guide;
    if (state >= 600 && state <= 604)
        return stepPlaylistSet(state);
    if ((state >= 10 && state <= 14) || state == 20 || state == 21)
        return stepPlayerFiles(state);
    if (state >= 22 && state <= 50)
        return stepMedia(state);
    if ((state >= 310 && state <= 345) || state == 55 || state == 60 || state == 65)
        return stepSystemUpdate(state);
    if (state == 70) {
        // Without a backup there is nothing to restore: back to the hub.
        if (QFileInfo(dataPath(QStringLiteral("PRAVIX/BACKUP/"))).isDir()) {
            Indice_guide = 71;
        } else {
            qDebug().noquote() << "Aucune possibilité de revenir à la version antérieur";
            Indice_guide = 100;
        }
        return true;
    }
    if (state == 71) {
        // An incomplete restore is only logged; state 100 follows in both cases, so the restore is
        // not repeated from here.
        if (PlayerTree::restore(dataPath(QStringLiteral("PRAVIX/BACKUP/")), dataPath(QString())))
            qDebug().noquote() << "BackUpOK";
        else
            qWarning().noquote() << "Restore: not every file of the backup was restored";
        Indice_guide = 100;
        return true;
    }
    return false;
}

// Failures leave in two ways. A set that could not be fetched or opened goes on to state 10 with
// the names already held, usually with m_checkFault set. A file that opens but has no PLAYLIST
// value, or holds a refused name, starts the relaunch timer and ends at state 90.
bool Pravix::stepPlaylistSet(int state)
{
    const QString playlistFile = QStringLiteral("PRAVIX/DOWNLOAD/DATA/PLAYLIST.tarvo");
    switch (state) {
    case 600: {
        indice_Command = 0;
        m_TimerMAJCheck = 0;
        emptyDownloadArea(true);
        urltodownload = m_fileServer + m_boxFolder + QStringLiteral("/PLAYLIST.tarvo");
        Indice_guide = 601;
        return true;
    }
    case 601:
        Indice_guide = 602;
        return true;
    case 602:
        emit m_controller->signalurltodownload(urltodownload, filepath, 0);
        m_statusFichierTelecharge = 1;
        // Cleared for each transfer, because state 603 tells a missing set from a real failure by
        // this code, and a 404 left from an earlier request would hide the failure.
        m_downloadHttpStatus = 0;
        m_waitTicks = 0;
        m_TimerGeneral = 0;
        Indice_guide = 603;
        return true;
    case 603:
        // Counted once per call, so the wait gives up on the 301st pass; its length in seconds
        // depends on how often the caller steps.
        ++m_waitTicks;
        if (m_statusFichierTelecharge == 2) {
            Indice_guide = 604;
        } else if (m_statusFichierTelecharge == 3 || m_waitTicks > 300) {
            // A wait that gives up also ends its transfer.
            if (m_statusFichierTelecharge != 3)
                emit m_controller->signalCancelDownload(urltodownload);
            // A box without a set has no such file (404): the check goes on
            // with the box's own files. Any other failure leaves a published
            // set unread: the check goes on with the set it has, and counts
            // as failed, to be tried again.
            if (m_statusFichierTelecharge != 3 || m_downloadHttpStatus != 404) {
                m_checkFault = true;
                qWarning().noquote() << QStringLiteral("Playlist set not read (%1)")
                                            .arg(m_statusFichierTelecharge != 3
                                                     ? QStringLiteral("no answer")
                                                     : m_downloadHttpStatus > 0
                                                     ? QStringLiteral("HTTP %1").arg(m_downloadHttpStatus)
                                                     : QStringLiteral("download failed"));
            }
            Indice_guide = 10;
        }
        return true;
    case 604: {
        qDebug().noquote() << "DOWNLOADPLAYLIST+4";
        if (!storeFileUsable(playlistFile)) {
            qDebug().noquote() << "qERROR: " + dataPath(playlistFile) + " read";
            m_checkFault = true;
            Indice_guide = 10;
            return true;
        }
        // The result carries two markers in place of a value: "PB_OPEN" is handled as a file that
        // could not be read, "NULL" as a missing entry.
        const QString value = getParamCrypt(QStringLiteral("PLAYLIST"), playlistFile);
        if (value == QLatin1String("PB_OPEN")) {
            qDebug().noquote() << "qERROR: " + dataPath(playlistFile) + " read";
            m_checkFault = true;
            Indice_guide = 10;
            return true;
        }
        if (value != QLatin1String("NULL")) {
            // Empty parts are dropped: "A||B" gives A and B, and a lone "|" gives an empty list,
            // which makes the later states work with the box's own file only.
            const QStringList names = value.split(QLatin1Char('|'), Qt::SkipEmptyParts);
            // All names are checked before m_DownloadNamePlayList is replaced, so one refused name
            // leaves the earlier list whole. The check matters because stepPlayerFiles() uses each
            // name as a folder name. In the log the name is cut to 80 characters and
            // percent-encoded, which keeps line breaks out.
            for (const QString &name : names) {
                if (!isPlaylistName(name)) {
                    // The set is not installable: the previous one stays.
                    qWarning().noquote() << "Playlist name refused:" << name.left(80).toUtf8().toPercentEncoding();
                    m_PlaylistChecked = 0;
                    m_relanceTimer->start();
                    Indice_guide = 90;
                    return true;
                }
            }
            m_DownloadNamePlayList = names;
            m_playlistSetRead = true;
            qDebug().noquote() << "m_DownloadNamePlayList: " << m_DownloadNamePlayList;
            Indice_guide = 10;
            return true;
        }
        if (m_webSocketConnected == 1)
            sendError(QStringLiteral("[ERROR PLAYliST]: Problem download!!!"));
        else
            logLine(kEvents, QStringLiteral("PB Download Playlist"));
        m_PlaylistChecked = 0;
        m_relanceTimer->start();
        qDebug().noquote() << kRelance;
        Indice_guide = 90;
        return true;
    }
    }
    return false;
}

// States 10 to 14 form a loop run once per file. m_PlayerGet selects what a round does: 0 asks for
// the checksum, 1 downloads the file. The same loop therefore serves both passes, and state 14
// sends the first to the comparison and the second to the verification.
bool Pravix::stepPlayerFiles(int state)
{
    const QString downloadData = QStringLiteral("PRAVIX/DOWNLOAD/DATA/");
    switch (state) {
    case 10: {
        qDebug().noquote() << "DOWNLOADPARAM:";
        m_TimerMAJCheck = 0;
        // 0 stands for the box's own file and k for the playlist at k - 1. An index beyond the
        // list, possible when the list has become shorter, falls back to the box's file instead of
        // reading out of range.
        const int k = m_indicDownloadNamePlaylist;
        if (k == 0 || k > m_DownloadNamePlayList.size()) {
            urltodownload = m_fileServer + m_boxFolder + QStringLiteral("/PLAYER.tarvo");
            m_md5PathDir = m_boxFolder + QLatin1Char('/');
            // The box's player file always lands where the verification
            // reads it, also on a check started without the hub's set-up.
            filepath = m_DownloadNamePlayList.isEmpty() ? downloadData : downloadData + m_serial + QLatin1Char('/');
        } else {
            const QString name = m_DownloadNamePlayList.at(k - 1);
            // Only the URL gets the encoded name: "Hall 1" is requested as "Hall%201", while the
            // checksum path and the local folder keep "Hall 1". stateVerifyAndMerge() builds its
            // paths from the plain name and relies on this.
            urltodownload = m_fileServer + m_accountFolder + QLatin1Char('/')
                + QString::fromLatin1(QUrl::toPercentEncoding(name)) + QStringLiteral("/PLAYER.tarvo");
            m_md5PathDir = m_accountFolder + QLatin1Char('/') + name + QLatin1Char('/');
            filepath = downloadData + name + QLatin1Char('/');
        }
        Indice_guide = 11;
        return true;
    }
    case 11:
        // State 13 takes any non-empty md5Player as the answer, so the previous file's checksum
        // must be gone before the next request.
        md5Player.clear();
        Indice_guide = 12;
        return true;
    case 12:
        if (m_PlayerGet == 0) {
            m_timeoutGeneral.start(3000);
            getMd5Player(m_md5PathDir);
        } else {
            qDebug().noquote() << "urltodownload=" + urltodownload;
            qDebug().noquote() << "     filepath=" + filepath;
            emit m_controller->signalurltodownload(urltodownload, filepath, 0);
        }
        m_statusFichierTelecharge = 1;
        m_waitTicks = 0;
        m_TimerGeneral = 0;
        Indice_guide = 13;
        return true;
    case 13:
        ++m_waitTicks;
        if ((m_PlayerGet == 1 && m_statusFichierTelecharge == 2) || (m_PlayerGet == 0 && !md5Player.isEmpty())) {
            // A checksum answer does not go through the download status, so it is set here and
            // both kinds of round leave with the same value.
            m_statusFichierTelecharge = 2;
            Indice_guide = 14;
            return true;
        }
        if (m_PlayerGet == 0 && m_timeoutGeneral.status() == 1) {
            // The request is ended: a late answer is never taken.
            abortChecksumRequest();
            m_relanceTimer->start();
            qDebug().noquote() << kRelance;
            if (m_indicDownloadNamePlaylist < m_DownloadNamePlayList.size()) {
                ++m_indicDownloadNamePlaylist;
                Indice_guide = 10;
            } else {
                Indice_guide = 90;
            }
            return true;
        }
        // Unlike a checksum that times out, a failed download ends the check at once: the
        // verification needs every file of the set.
        if (m_PlayerGet == 1 && (m_statusFichierTelecharge == 3 || m_waitTicks > 300)) {
            if (m_statusFichierTelecharge != 3)
                emit m_controller->signalCancelDownload(urltodownload);
            m_relanceTimer->start();
            qDebug().noquote() << kRelance;
            Indice_guide = 90;
        }
        return true;
    case 14:
        // With two playlists the index runs 0, 1, 2; at 2 the test fails and the pass is over.
        // Without playlists it is over after index 0.
        if (!m_DownloadNamePlayList.isEmpty() && m_indicDownloadNamePlaylist < m_DownloadNamePlayList.size()) {
            ++m_indicDownloadNamePlaylist;
            Indice_guide = 10;
        } else {
            Indice_guide = m_PlayerGet == 1 ? 21 : 20;
        }
        return true;
    case 20:
        stateCompare();
        return true;
    case 21:
        stateVerifyAndMerge();
        return true;
    }
    return false;
}

// Decides whether the checksums just collected call for a download. If so, m_PlayerGet becomes 1
// and state 10 starts the second pass; otherwise the content counts as up to date and the check
// ends at state 90. m_contentChanged separates really new content from a download that was merely
// forced.
void Pravix::stateCompare()
{
    qDebug().noquote() << "CHECKUPDATE:";
    m_eventText.clear();
    m_newMediaFiles.clear();
    m_newMediaChk.clear();
    m_mergedPairs.clear();

    // The index stands at the last file walked, so 0 means that there was no playlist and a single
    // checksum decides.
    if (m_indicDownloadNamePlaylist == 0) {
        if (m_ChecksumPlayer.isEmpty()) {
            Indice_guide = 90;
            return;
        }
        m_md5DownloadParam = m_ChecksumPlayer.first();
        const bool differs = m_md5CurrentParam != m_md5DownloadParam;
        // A forced update fetches the file even when the checksums agree, but m_contentChanged
        // then stays false.
        if (differs || m_MAJPlaylist == 1 || m_attenteRelanceManuel > 0) {
            m_PlayerGet = 1;
            m_contentChanged = differs;
            if (differs)
                qDebug().noquote() << "🚀 NOUVEAU SCENARIO 🚀";
            Indice_guide = 10;
            return;
        }
        qDebug().noquote() << "FILE PLAYER.tarvo IDENTIQUE";
        m_boxState = 2;
        emptyDownloadArea();
        Indice_guide = 90;
        return;
    }

    // The space stands for a checksum that is not there and equals no MD5 text. One entry is
    // enough: with three stored and one new, position 1 compares the space with a stored checksum
    // and the loop finds its difference.
    if (m_ChecksumPlayer.size() < m_md5CurrentParam2.size())
        m_ChecksumPlayer.append(QStringLiteral(" "));
    for (int i = 0; i < m_ChecksumPlayer.size(); ++i) {
        if (m_ChecksumPlayer.size() > m_md5CurrentParam2.size())
            m_md5CurrentParam2.append(QStringLiteral(" "));
        // A download problem noted earlier raises the counter tested just below, so the files are
        // fetched again even if all checksums match. Both marks are cleared once that new pass is
        // decided.
        if (m_downloadProblem)
            ++m_attenteRelanceManuel;
        if (m_ChecksumPlayer.at(i) != m_md5CurrentParam2.value(i) || m_MAJPlaylist == 1 || m_attenteRelanceManuel > 0) {
            m_downloadProblem = false;
            m_attenteRelanceManuel = 0;
            m_PlayerGet = 1;
            // The second pass must start again from the box's own file; the index still points at
            // the last playlist.
            m_indicDownloadNamePlaylist = 0;
            Indice_guide = 10;
            m_eventText = diffPlaylistSets();
            // Differing checksums alone do not make a new scenario: if diffPlaylistSets() reports
            // nothing, the files are still fetched but the content counts as unchanged.
            if (m_eventText.isEmpty()) {
                m_eventText = QStringLiteral("PAS DE NOUVEAU SCENARIO 🙂 ");
                m_contentChanged = false;
            } else {
                m_contentChanged = true;
                qDebug().noquote() << "🚀🚀🚀 NOUVEAU SCENARIO 🚀🚀🚀" << m_eventText;
            }
            eventOrLine(QStringLiteral("[NEW SCENARIO]\n") + m_eventText, m_eventText);
            m_eventText.clear();
            return;
        }
    }
    qDebug().noquote() << "FILE PLAYER.tarvo IDENTIQUE";
    // Nothing to fetch: the content is up to date, and nothing of earlier
    // checks is wanted in the download area.
    m_boxState = 2;
    emptyDownloadArea();
    Indice_guide = 90;
}

// Nothing goes on to listMedia() unless each downloaded file matches the checksum of the first
// pass. Without playlists the downloaded file is already the combined one; with playlists it is
// built here from the box's file and the others. On success Indice_guide is not changed here.
void Pravix::stateVerifyAndMerge()
{
    qDebug().noquote() << "CHECKUPDATE + 1: m_indicDownloadNamePlaylist:" << m_indicDownloadNamePlaylist;
    const QString downloadData = QStringLiteral("PRAVIX/DOWNLOAD/DATA/");
    const QString combined = downloadData + QStringLiteral("PLAYER.tarvo");
    // Logs and sets the state to 90 but cannot leave the method for its caller, so each use needs
    // its own return or break. With stateZero false, m_boxState keeps its value.
    auto fail = [this](const QString &line, bool stateZero = true) {
        logLine(kEvents, line);
        if (stateZero)
            m_boxState = 0;
        Indice_guide = 90;
    };

    if (m_indicDownloadNamePlaylist == 0) {
        // An unusable file gives an empty checksum, which is refused by itself and so can never
        // match an empty expected value.
        const QString m = storeFileUsable(combined) ? fileMd5(dataPath(combined)) : QString();
        if (m.isEmpty() || m != m_md5DownloadParam) {
            if (m_webSocketConnected == 1)
                sendError(QStringLiteral("[ERROR CHECKSUM]Player.tarvo"));
            else
                logLine(kEvents, QStringLiteral("PBCHK DOWNLOAD PLAYER.tarvo md5 JSON:") + m_md5DownloadParam
                            + QStringLiteral("Md5 Download:") + m);
            m_boxState = 0;
            Indice_guide = 90;
            return;
        }
    } else {
        const QString own = downloadData + m_serial + QStringLiteral("/PLAYER.tarvo");
        const QString m = storeFileUsable(own) ? fileMd5(dataPath(own)) : QString();
        if (m.isEmpty() || (!m_ChecksumPlayer.isEmpty() && m_ChecksumPlayer.first() != m)) {
            fail(QStringLiteral("PBCHK DOWNLOAD PLAYLIST LOCAL PLAYER.tarvo md5 JSON:") + m_ChecksumPlayer.value(0)
                 + QStringLiteral("Md5 Download:") + m);
            return;
        }
        if (getParamCrypt(QStringLiteral("EMPREINTE"), own) == QLatin1String("NULL")) {
            fail(QStringLiteral("Aucune mise à jour disponible PB DOWNLOAD PLAYER.TARVO DETECTED"));
            return;
        }
        ParamStore reader;
        m_mergedPairs = reader.getParamsCrypt(own, {QStringLiteral("ALL")});
        // The code below indexes entries 0 and 1, the keys and their values, so a failed read is
        // replaced by two empty lists.
        if (m_mergedPairs.size() < 2)
            m_mergedPairs = {QStringList(), QStringList()};
        QString names = m_serial;
        bool aborted = false;
        // j counts as in the checksum list, where 0 is the box, so playlist j has its checksum at
        // j and its name at j - 1.
        for (int j = 1; j <= m_DownloadNamePlayList.size(); ++j) {
            const QString file = downloadData + m_DownloadNamePlayList.at(j - 1) + QStringLiteral("/PLAYER.tarvo");
            const QString fm = storeFileUsable(file) ? fileMd5(dataPath(file)) : QString();
            // Must come before the comparison, since at(j) requires an index inside the list.
            if (j >= m_ChecksumPlayer.size()) {
                fail(QStringLiteral("PBCHK DOWNLOAD PLAYLIST  PLAYER.tarvo Md5 Download:") + fm);
                aborted = true;
                break;
            }
            if (fm.isEmpty() || m_ChecksumPlayer.at(j) != fm) {
                fail(QStringLiteral("PBCHK DOWNLOAD PLAYLIST  PLAYER.tarvo md5 JSON:") + m_ChecksumPlayer.at(j)
                     + QStringLiteral("Md5 Download:") + fm);
                aborted = true;
                break;
            }
            if (getParamCrypt(QStringLiteral("EMPREINTE"), file) == QLatin1String("NULL")) {
                fail(QStringLiteral("Aucune mise à jour disponible PB DOWNLOAD PLAYER.TARVO DETECTED"), false);
                aborted = true;
                break;
            }
            ParamStore playlist;
            const QList<QStringList> pairs = playlist.getParamsCrypt(file, {QStringLiteral("ALL")});
            if (pairs.size() >= 2) {
                for (int p = 0; p < pairs.at(0).size() && p < pairs.at(1).size(); ++p) {
                    // Exact key: "DATEDEBUT" never lands in "DATEDEBUT1".
                    const int at = m_mergedPairs[0].indexOf(pairs.at(0).at(p));
                    // Only keys the box's file already has are extended; a key found only in a
                    // playlist is ignored. If the box has "a" and two playlists have "b" and "c"
                    // for the same key, the result is "a|b|c".
                    if (at >= 0)
                        m_mergedPairs[1][at] = m_mergedPairs[1].at(at) + QLatin1Char('|') + pairs.at(1).at(p);
                }
            }
            names += QLatin1Char('|') + m_DownloadNamePlayList.at(j - 1);
        }
        // The sources are listed in the order in which their values were joined, the box's serial
        // first, for example "serial|A|B".
        m_mergedPairs[0].append(QStringLiteral("PLAYLISTNAME"));
        m_mergedPairs[1].append(names);
        writeParamsCrypt(m_mergedPairs, combined);
        // fail() has already set state 90; returning here keeps a partly merged file from reaching
        // listMedia().
        if (aborted) {
            logLine(kEvents, QStringLiteral("Aucune mise à jour disponible PB PLAYER GENERAL"));
            return;
        }
    }

    // Both routes meet here, so the combined file must have an EMPREINTE entry whether it was
    // downloaded or written above.
    if (getParamCrypt(QStringLiteral("EMPREINTE"), combined) == QLatin1String("NULL")) {
        logLine(kEvents, QStringLiteral("Aucune mise à jour disponible PB PLAYER GENERAL"));
        Indice_guide = 90;
        return;
    }
    listMedia();
}

// Puts the next check back on its checksum pass. Ending a request still under way keeps its late
// answer from being taken for the new check's first file. The playlist names and index are left as
// they are.
void Pravix::prepareContentCheck()
{
    m_PlayerGet = 0;
    m_MAJPlaylist = 0;
    m_chkRetries = 0;
    m_contentChanged = false;
    abortChecksumRequest();
}
