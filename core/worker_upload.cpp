#include "worker.h"

#include "confinedpath.h"
#include "datapath.h"
#include "globalsettings.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <filesystem>
#include <system_error>

namespace {

namespace fs = std::filesystem;

fs::path nativePath(const QString &path)
{
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

// Renames `from` to `to`, replacing a file at `to` in one step.
std::error_code renameReplacing(const QString &from, const QString &to)
{
    std::error_code error;
    fs::rename(nativePath(from), nativePath(to), error);
    return error;
}

enum class Placed { Done, DestinationKept, Failed };

// A hidden name beside `target` for a file on its way there; hidden names
// are not listed by the folder operations.
QString stagingName(const QString &target, const char *what)
{
    const QFileInfo info(target);
    return info.path() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.')
           + QLatin1String(what);
}

// Copies `from` beside `to`, checks the size, then swaps it in, so that `to`
// holds either its old bytes or the whole new file.
bool copyReplacing(const QString &from, const QString &to)
{
    const QString staging = stagingName(to, "copying");
    QFile::remove(staging);
    // The library's copy lets the kernel move the bytes (a backup restore
    // copies hundreds of MiB).
    std::error_code copyError;
    fs::copy_file(nativePath(from), nativePath(staging), fs::copy_options::overwrite_existing, copyError);
    if (copyError) {
        qWarning().noquote() << "copy failed:" << from << "->" << to << QString::fromStdString(copyError.message());
        QFile::remove(staging);
        return false;
    }
    if (QFileInfo(staging).size() != QFileInfo(from).size()) {
        qWarning().noquote() << "copy incomplete:" << from << "->" << to;
        QFile::remove(staging);
        return false;
    }
    if (const std::error_code error = renameReplacing(staging, to)) {
        qWarning().noquote() << "copy failed:" << to << QString::fromStdString(error.message());
        QFile::remove(staging);
        return false;
    }
    return true;
}

// Whether a file may go to `to`: Done when it may, DestinationKept when a
// file of that name stays there, Failed when something else (a folder)
// stands in the way.
Placed checkTarget(const QString &to, bool replace)
{
    const QFileInfo target(to);
    if (!target.exists() && !target.isSymLink())
        return Placed::Done;
    if (!target.isFile()) {
        qWarning().noquote() << "not a file, left in place:" << to;
        return Placed::Failed;
    }
    return replace ? Placed::Done : Placed::DestinationKept;
}

// Moves one file. A file across file systems is copied, then the source is
// removed; whatever fails, the file stays in at least one of the two places.
Placed moveFile(const QString &from, const QString &to, bool replace)
{
    const Placed blocked = checkTarget(to, replace);
    if (blocked != Placed::Done)
        return blocked;
    const std::error_code error = renameReplacing(from, to);
    if (!error)
        return Placed::Done;
    if (error != std::errc::cross_device_link) {
        qWarning().noquote() << "move failed:" << from << "->" << to
                             << QString::fromStdString(error.message());
        return Placed::Failed;
    }
    if (!copyReplacing(from, to))
        return Placed::Failed;
    if (!QFile::remove(from)) {
        qWarning().noquote() << "move: copied but cannot remove" << from;
        return Placed::Failed;
    }
    return Placed::Done;
}

Placed copyFile(const QString &from, const QString &to, bool replace)
{
    const Placed blocked = checkTarget(to, replace);
    if (blocked != Placed::Done)
        return blocked;
    return copyReplacing(from, to) ? Placed::Done : Placed::Failed;
}

// The plain files of `folder`. Links are not followed: a link in a
// downloaded tree could name any file of the box, and would carry it into
// the data tree.
QStringList plainFiles(const QString &folder)
{
    QStringList names;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            qWarning() << "link not followed, left in place:" << entry.filePath();
        else
            names << entry.fileName();
    }
    return names;
}

// Folder moves and copies stay inside the data tree: their folders are
// built by the components from names that came from outside.
bool insideDataTree(const QString &Source, const QString &Destination, const char *what)
{
    const QString root = dataPath(QString());
    if (ConfinedPath::isUnder(root, Source) && ConfinedPath::isUnder(root, Destination))
        return true;
    // Quoted: the folders may hold anything a server sent.
    qWarning() << what << "refused, outside the data tree" << root << ":" << Source << "->"
               << Destination;
    return false;
}

// An absolute path the program chose itself (typePath other than 0): it
// must be absolute and free, below its root, of what the name rule refuses.
bool plausibleAbsolutePath(const QString &path)
{
    qsizetype start = 0;
    if (path.startsWith(QLatin1Char('/')))
        start = 1;
    else if (path.size() >= 3 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':')
             && path.at(2) == QLatin1Char('/'))
        start = 3;
    else
        return false;
    while (start < path.size() && path.at(start) == QLatin1Char('/'))
        ++start;
    return !ConfinedPath::cleanName(path.mid(start), "upload").isNull();
}

// The name sent sits between double quotes in a part header: a CR or LF
// would start headers of its own, a quote or a backslash would end or
// escape the quoted text. They are dropped, with every other control
// character.
QString headerSafeName(const QString &name)
{
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control
            || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
            continue;
        safe += c;
    }
    return safe;
}

// A folder path as a query value: each segment percent-encoded, the "/"
// between them kept, so that a plain path keeps its bytes.
QString folderQueryValue(const QString &folder)
{
    QStringList segments = folder.split(QLatin1Char('/'));
    for (QString &segment : segments)
        segment = Worker::queryValue(segment);
    return segments.join(QLatin1Char('/'));
}

bool stopRequested()
{
    return QThread::currentThread()->isInterruptionRequested();
}

// Moves or copies (by `place`) every plain file of Source into Destination.
// With SourceFileRemove a source file is deleted once the destination holds
// a file of its name; a file that could not be placed stays. False when any
// file could not be placed or removed.
bool placeFiles(const QString &Source, const QString &Destination, bool SourceFileRemove,
                bool DestinationFileRemove, Placed (*place)(const QString &, const QString &, bool),
                bool logMoves)
{
    bool ok = true;
    for (const QString &name : plainFiles(Source)) {
        if (stopRequested())
            return false;
        const QString from = Source + name;
        const QString to = Destination + name;
        if (logMoves) {
            qDebug().noquote() << "----------------------MoveFiles: " + name
                                      + " ------------------------------";
            const bool exists = QFileInfo::exists(to);
            if (exists && DestinationFileRemove)
                qDebug().noquote() << QStringLiteral("🗑️ 🎯") + to;
            if (!exists || DestinationFileRemove)
                qDebug().noquote() << QStringLiteral("📄") + from + QStringLiteral("--->🎯") + to;
        }

        if (place(from, to, DestinationFileRemove) == Placed::Failed) {
            ok = false;
            continue;
        }
        // A moved file is gone already; a copied one, or one whose name the
        // destination kept, goes now.
        if (SourceFileRemove && QFileInfo::exists(from)) {
            if (logMoves)
                qDebug().noquote() << QStringLiteral("🗑️ 📄") + from;
            if (!QFile::remove(from)) {
                qWarning().noquote() << "cannot remove" << from;
                ok = false;
            }
        }
    }
    return ok;
}

} // namespace

Worker::UploadTarget Worker::uploadTarget(const QString &NameFileCloud, const QString &State,
                                          int type, const QDateTime &now) const
{
    const QString time = now.toString(QStringLiteral("hhmmss"));
    UploadTarget target;
    if (type == 0) {
        target.name = headerSafeName(m_Marque + QLatin1Char('-') + m_Modele + QLatin1Char('-')
                                     + m_Account + QLatin1Char('-') + m_Serial + QLatin1Char('-')
                                     + now.toString(QStringLiteral("yyyy_MM_dd_hh_mm_ss_")) + State
                                     + QStringLiteral(".txt"));
        target.url = m_Dir + QStringLiteral("upload.php?Upload_Path=Reports/&Time=") + time;
        return target;
    }
    if (type == 1) {
        target.name = headerSafeName(NameFileCloud);
        // The identity and the folder come from settings and servers: an
        // "&", "#" or line end in them cannot add to or cut the query.
        target.url = m_Dir + QStringLiteral("upload.php?Upload_Path=") + QStringLiteral("vx_")
                     + queryValue(m_Account) + QLatin1Char('/') + queryValue(m_Serial)
                     + QStringLiteral("/&Time=") + time;
        return target;
    }
    target.name = headerSafeName(NameFileCloud.mid(NameFileCloud.lastIndexOf(QLatin1Char('/')) + 1));
    const QString folder = NameFileCloud.left(NameFileCloud.lastIndexOf(QLatin1Char('/')) + 1);
    const QString base = type == 3
        ? GlobalSettings::getNomDeDomaineProduction() + QStringLiteral("kelvo/")
        : m_Dir;
    target.url = base + QStringLiteral("upload.php?Upload_Path=") + folderQueryValue(folder)
                 + QStringLiteral("&Time=") + time;
    return target;
}

QString Worker::checkCode(const QString &url)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex().toUpper().left(4));
}

void Worker::dourltoUpload(QString NameFileCloud, QString path, QString State, int type,
                           int typePath)
{
    // The running upload keeps its reply; this one follows it, and the ones
    // already waiting.
    if (m_FLAG_FichierEnvoye == 1 || !m_PendingUploads.isEmpty()) {
        qDebug().noquote() << "upload queued behind the running one:" << NameFileCloud;
        m_PendingUploads.enqueue({NameFileCloud, path, State, type, typePath});
        return;
    }
    DOUPLOADHttp(NameFileCloud, path, State, type, typePath);
}

void Worker::beginUpload(const PendingUpload &upload)
{
    DOUPLOADHttp(upload.NameFileCloud, upload.path, upload.State, upload.type, upload.typePath);
}

void Worker::refuseUpload(const PendingUpload &upload)
{
    qDebug().noquote() << "queued upload cancelled, Upload failed: cancelled." << upload.path;
    failUploadBeforeSend();
}

void Worker::DOUPLOADHttp(const QString &NameFileCloud, const QString &path, const QString &State,
                          int type, int typePath)
{
    // A relative path goes through the data tree's name rule; an absolute
    // one is the program's own choice. A refused path leaves the name empty,
    // and the upload fails below without a request.
    QString localFile = typePath != 0 ? path : dataPath(path);
    if (typePath != 0 && !plausibleAbsolutePath(path)) {
        qWarning() << "upload refused, not a plain absolute path:" << path;
        localFile.clear();
    }
    const QDateTime now = QDateTime::currentDateTime();

    qDebug() << "UPLOAD id thread " << QThread::currentThreadId()
             << "Priority thread: " << QThread::currentThread()->priority();
    qDebug().noquote() << "DOUPLOADHttp path:" + localFile + "FileCloud:" + NameFileCloud;

    emit Message(QStringLiteral("Envoi au serveur en cours..."));

    const UploadTarget target = uploadTarget(NameFileCloud, State, type, now);
    if (type == 0)
        qDebug().noquote() << "TmpNameFileCloud: " + target.name;
    qDebug().noquote() << "TempUrl: " + urlForLog(target.url);

    m_FileUpload->close();
    m_FileUpload->setFileName(localFile);
    if (!m_FileUpload->open(QIODevice::ReadOnly)) {
        // Sending an empty body would be reported as a successful upload.
        qWarning().noquote() << "error uploadFinishedHttp :" << localFile
                             << m_FileUpload->errorString();
        failUploadBeforeSend();
        return;
    }

    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"") + target.name
                       + QLatin1Char('"'));
    part.setBodyDevice(m_FileUpload);
    part.setHeader(QNetworkRequest::ContentLengthHeader, m_FileUpload->size());
    body->append(part);

    const QString url = target.url + QStringLiteral("&CHK=") + checkCode(target.url);
    const QNetworkRequest request = newRequest(m_ManagerUpload, QUrl(url, QUrl::TolerantMode), {});
    QNetworkReply *reply = m_ManagerUpload->post(request, body);
    body->setParent(reply);
    m_ReplyUpload = reply;
    m_UploadPath = path;
    m_UploadFile = localFile;
    m_UploadUrl = url;
    m_UploadFault.clear();
    m_UploadFaultIsLocal = false;

    m_FLAG_FichierEnvoye = 1;
    m_TimerUpload->start(m_StartStallTimeoutMs);
    m_DeadlineUpload->start(timerSpan(m_UploadDeadlineMs));
    emit resultReady(QStringLiteral("m_FLAG_FichierEnvoye"), 1);

    connect(reply, &QNetworkReply::uploadProgress, this, &Worker::upLoadDataReadProgress);
    // The server's answer is not used: it is read away as it comes, and one
    // that never ends is cut at the cap of the server requests' answers.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, received = qint64(0)]() mutable {
        received += reply->skip(reply->bytesAvailable());
        if (received > MaxAnswerBytes) {
            qWarning().noquote() << "upload answer longer than" << MaxAnswerBytes << "bytes, abandoned:"
                                 << urlForLog(reply->url());
            retireStuckManager(m_ManagerUpload, reply->url());
            abortUpload(QStringLiteral("Answer too large"), false);
        }
    });
    connect(reply, &QNetworkReply::finished, this, &Worker::uploadFinishedHttp);
}

void Worker::failUploadBeforeSend()
{
    emit resultReady(QStringLiteral("m_FLAG_FichierEnvoye"), 1);
    m_FLAG_FichierEnvoye = 3;
    emit resultReady(QStringLiteral("m_FLAG_FichierEnvoye"), 3);
    endUpload();
}

void Worker::abortUpload(const QString &message, bool local)
{
    retireUploadManagerIfHeld();
    abortTransfer(m_ReplyUpload, m_UploadFault, m_UploadFaultIsLocal, message, local);
}

void Worker::retireUploadManagerIfHeld()
{
    // An upload dropped before its answer header was whole may leave the
    // manager's network thread reading a header that never ends, and the
    // next upload waiting behind it: that one goes through a new manager.
    if (m_ReplyUpload && !m_ReplyUpload->isFinished() && m_ReplyUpload->manager() == m_ManagerUpload
        && !m_ReplyUpload->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        retireStuckManager(m_ManagerUpload, m_ReplyUpload->url());
}

void Worker::upLoadDataReadProgress(qlonglong bytesRead, qlonglong totalBytes)
{
    qDebug() << "upLoadDataReadProgress Read" << bytesRead << "of Total:" << totalBytes;
    m_TimerUpload->start(m_StallTimeoutMs);
}

void Worker::uploadFinishedHttp()
{
    qDebug() << "uploadFinishedHttp";
    if (m_FLAG_FichierEnvoye != 1)
        return;
    m_FileUpload->close();

    QNetworkReply *reply = m_ReplyUpload;
    QString failure = m_UploadFault;
    if (failure.isEmpty() && (!reply || reply->error() != QNetworkReply::NoError))
        failure = reply ? reply->errorString() : QStringLiteral("no reply");
    if (!failure.isEmpty()) {
        qDebug().noquote() << "error uploadFinishedHttp :" << failure;
        if (!m_UploadFaultIsLocal) {
            m_FLAG_IndicConnect = 1;
            emit resultReady(QStringLiteral("m_FLAG_IndicConnect"), 1);
        }
        m_FLAG_FichierEnvoye = 3;
        emit resultReady(QStringLiteral("m_FLAG_FichierEnvoye"), 3);
    } else {
        m_FLAG_IndicConnect = 2;
        emit resultReady(QStringLiteral("m_FLAG_IndicConnect"), 2);
        m_FLAG_FichierEnvoye = 2;
        emit resultReady(QStringLiteral("m_FLAG_FichierEnvoye"), 2);
    }

    if (reply) {
        disconnect(reply, nullptr, this, nullptr);
        reply->deleteLater();
    }
    m_TimerUpload->stop();
    m_DeadlineUpload->stop();
    m_ReplyUpload = nullptr;
    endUpload();
}

void Worker::endUpload()
{
    startNextWaiting(m_PendingUploads, m_FLAG_FichierEnvoye, &Worker::beginUpload,
                     &Worker::refuseUpload);
}

bool Worker::MoveFolder(QString Source, QString Destination, bool SourceFileRemove,
                        bool DestinationFileRemove)
{
    m_FLAG_Copy = 1;
    emit resultReady(QStringLiteral("m_FLAG_Copy"), 1);

    bool ok = insideDataTree(Source, Destination, "MoveFolder");
    if (ok && Destination != Source) {
        qDebug().noquote() << "MoveFolder" << Source << "->" << Destination;
        ok = moveTree(Source, Destination, SourceFileRemove, DestinationFileRemove);
        if (!ok)
            qWarning().noquote() << "MoveFolder incomplete, files left in" << Source;
    }

    // One pair for the whole tree: the end is reported once everything is
    // in place, and a move that left files behind is no success.
    m_FLAG_Copy = ok ? 2 : 3;
    emit resultReady(QStringLiteral("m_FLAG_Copy"), m_FLAG_Copy);
    return ok;
}

bool Worker::moveTree(const QString &Source, const QString &Destination, bool SourceFileRemove,
                      bool DestinationFileRemove)
{
    if (!QDir().mkpath(Destination)) {
        qWarning().noquote() << "MoveFolder: cannot create" << Destination;
        return false;
    }
    bool ok = true;
    const QStringList folders =
        QDir(Source).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    for (const QString &name : folders) {
        if (stopRequested())
            return false;
        ok = moveTree(Source + name + QLatin1Char('/'), Destination + name + QLatin1Char('/'),
                      SourceFileRemove, DestinationFileRemove)
             && ok;
    }
    return MoveFiles(Source, Destination, SourceFileRemove, DestinationFileRemove) && ok;
}

bool Worker::MoveFiles(const QString &Source, const QString &Destination, bool SourceFileRemove,
                       bool DestinationFileRemove)
{
    if (!insideDataTree(Source, Destination, "MoveFiles"))
        return false;
    return placeFiles(Source, Destination, SourceFileRemove, DestinationFileRemove, moveFile, true);
}

bool Worker::copyFiles(const QString &Source, const QString &Destination, bool SourceFileRemove,
                       bool DestinationFileRemove)
{
    if (!insideDataTree(Source, Destination, "copyFiles"))
        return false;
    return placeFiles(Source, Destination, SourceFileRemove, DestinationFileRemove, copyFile, false);
}

bool Worker::copyFolder(QString Source, QString Destination, bool SourceFileRemove,
                        bool DestinationFileRemove)
{
    return copyFiles(Source, Destination, SourceFileRemove, DestinationFileRemove);
}
