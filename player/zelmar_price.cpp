#include "zelmar.h"

#include "confinedpath.h"
#include "boardpolicy.h"
#include "controller.h"
#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "programlauncher.h"
#include "worker.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <system_error>

// Price labels: the server renders one image per price slide at the size of
// the slide's screen; the images are downloaded into "ZELMAR/TEXT/", named
// on their slides and, on the boards whose players cannot lay an image over
// a video, burnt into the slide videos with ffmpeg.

namespace {

constexpr int PriceWaitTicks = 1000; // ten seconds of 10 ms ticks
// Price labels are small pictures: a larger or slower download is refused.
constexpr qint64 PriceImageMaxBytes = 16 * 1024 * 1024;
constexpr qint64 PriceDownloadDeadlineMs = 10000;
const QString DefaultRegion = QStringLiteral("0-0-100-100");
const QString TextFolder = QStringLiteral("ZELMAR/TEXT/");

bool burnsOnThisBoard()
{
    return BoardPolicy::of(GlobalSettings::getSystemBoard()).burnsPriceLabels;
}

// A configuration value of the installation, empty when unset.
QString installationValue(const QString &key)
{
    const QString value = getParam(key, QStringLiteral("MAKER.txt"));
    return isSetValue(value) ? value : QString();
}

// Control characters, quotes and backslashes have no place in a server path
// or a file name; "%" none in a stored name (ffmpeg reads it as a pattern).
bool hasUnsafeCharacter(const QString &text, bool percent)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('"')
            || c == QLatin1Char('\'') || c == QLatin1Char('\\') || (percent && c == QLatin1Char('%')))
            return true;
    }
    return false;
}

// Size and modification time of a file, as recorded beside the untouched
// copy of a video once its burnt version is in place.
QByteArray fileStamp(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    return QByteArray::number(info.size()) + ' '
           + QByteArray::number(info.lastModified().toMSecsSinceEpoch());
}

QString stampFile(const QString &untouched)
{
    return untouched + QStringLiteral(".burnt");
}

bool renameOver(const QString &source, const QString &destination)
{
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(source).toStdString()),
                            std::filesystem::path(QFile::encodeName(destination).toStdString()), error);
    return !error;
}

// Keeps the untouched video beside the media: renewed from the video unless
// the video is the burnt version made from that copy.
bool keepUntouched(const QString &video, const QString &untouched)
{
    if (QFileInfo::exists(untouched)) {
        QFile stamp(stampFile(untouched));
        if (stamp.open(QIODevice::ReadOnly) && stamp.readAll() == fileStamp(video))
            return true;
        qDebug().noquote() << QStringLiteral("price: new video, its untouched copy is renewed: ") + video;
    }
    QDir().mkpath(QFileInfo(untouched).absolutePath());
    const QString part = untouched + QStringLiteral(".part");
    QFile::remove(part);
    if (!QFile::copy(video, part) || !renameOver(part, untouched)) {
        QFile::remove(part);
        qWarning().noquote() << QStringLiteral("price: cannot keep the untouched video ") + untouched;
        return false;
    }
    QFile::remove(stampFile(untouched));
    return true;
}

} // namespace

bool Zelmar::findPriceSlides()
{
    m_priceSlides.clear();
    for (int i = 0; i < m_table.count(); ++i) {
        const QStringList types = m_table.slideList(PlaylistTable::SlideType, i);
        const QStringList enables = m_table.slideList(PlaylistTable::SlideEnable, i);
        const QStringList texts = m_table.slideList(PlaylistTable::TextDefil, i);
        const QStringList screens = m_table.slideList(PlaylistTable::NumeroEcran, i);
        QStringList config = m_table.rawList(PlaylistTable::ConfigEcran, i);
        // As the showing reads it: a playlist without regions is one full screen.
        if (config.value(0) == QLatin1String("NULL"))
            config = QStringList{DefaultRegion};
        for (int j = 0; j < types.size(); ++j) {
            if (j >= enables.size() || enables.at(j) == QLatin1String("OFF")
                || types.at(j) != QLatin1String("WIDGETPRIX"))
                continue;
            qDebug().noquote() << QStringLiteral("indice i=") + QString::number(i)
                                      + QStringLiteral(" indice j=") + QString::number(j);
            // Every price slide gets its own record: a missing entry in one
            // list must not shift the later slides' requests.
            PriceSlide slide{i, j, entryAt(texts, j), DefaultRegion};
            bool ok = false;
            const int n = entryAt(screens, j).toInt(&ok);
            if (ok && n >= 1 && n <= config.size())
                slide.region = config.at(n - 1);
            m_priceSlides.append(slide);
        }
    }
    return !m_priceSlides.isEmpty();
}

QString Zelmar::getPriceSize(const QString &configuration, const QString &kind) const
{
    const QStringList parts = configuration.split(QLatin1Char('-'));
    if (parts.size() < 4)
        return {};
    if (kind == QLatin1String("Largeur"))
        return QString::number(qint64(m_Largeur) * parts.at(2).toInt() / 100);
    if (kind == QLatin1String("Hauteur"))
        return QString::number(qint64(m_Hauteur) * parts.at(3).toInt() / 100);
    return {};
}

QString Zelmar::priceImageName(const QString &path)
{
    // Only a path on the management server, below its base, ending in a
    // plain file name: nothing else is fetched or named on a slide.
    if (path.isEmpty() || hasUnsafeCharacter(path, false) || path.contains(QLatin1String("://"))
        || path.startsWith(QLatin1String("//")))
        return {};
    const QUrl url(path, QUrl::StrictMode);
    if (!url.isValid() || !url.isRelative() || !url.authority().isEmpty())
        return {};
    QString relative = url.path(QUrl::FullyEncoded);
    if (relative.isEmpty() || relative.endsWith(QLatin1Char('/')))
        return {};
    if (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    if (ConfinedPath::cleanName(relative, "price image path").isNull())
        return {};
    // The name the download stores, decoded as the worker decodes it.
    const QString name = Worker::downloadFileName(url);
    if (name.isEmpty() || hasUnsafeCharacter(name, true)
        || ConfinedPath::cleanName(name, "price image name").isNull())
        return {};
    return name;
}

QString Zelmar::untouchedVideoPath(const QString &videoName)
{
    if (videoName.contains(QLatin1String("://")))
        return {};
    return ConfinedPath::resolve(dataPath(QStringLiteral("PRICE/")), videoName, "untouched video");
}

bool Zelmar::priceRunning() const
{
    return timerPrice->isActive();
}

void Zelmar::endPricePass()
{
    timerPrice->stop();
    indicePrice = 0;
}

void Zelmar::acceptPriceAnswer(const QString &path)
{
    const QString name = priceImageName(path);
    if (!path.isEmpty() && name.isNull())
        qWarning().noquote() << QStringLiteral("price: image path refused: ") + path;
    if (name.isNull()) {
        m_priceAnsweredPaths.append(QString());
        m_priceNames.append(QString());
    } else {
        m_priceAnsweredPaths.append(path);
        m_priceNames.append(QStringLiteral("TEXT/") + name);
    }
}

void Zelmar::slotTraitePrice()
{
    if (indicePrice != m_prixEtapePrecedente) {
        qDebug().noquote() << QStringLiteral("indicePrice=") + QString::number(indicePrice);
        m_prixEtapePrecedente = indicePrice;
    }

    switch (indicePrice) {
    case 0:
        timerPrice->start();
        stopPriceBurn();
        m_priceAnsweredPaths.clear();
        m_priceNames.clear();
        m_priceDownloads.clear();
        m_priceVideos.clear();
        m_priceTexts.clear();
        m_priceNext = 0;
        m_priceTicks = 0;
        emit m_controller->signalDownloadLimits(PriceImageMaxBytes, PriceDownloadDeadlineMs);
        indicePrice = 1;
        break;

    case 1: {
        if (m_priceNext >= m_priceSlides.size()) {
            indicePrice = 10;
            break;
        }
        // An earlier request that timed out may still run in the worker; a
        // second one waiting behind it would be one too many (the worker
        // merges equal waiting requests, and the answers would lose their
        // order), so this one waits for a free place, within the same time.
        if (m_priceOwed > 1) {
            if (++m_priceTicks > PriceWaitTicks) {
                qWarning() << "price: service busy, slide" << m_priceNext << "left without image";
                acceptPriceAnswer(QString());
                ++m_priceNext;
                m_priceTicks = 0;
            }
            break;
        }
        const QString region = m_priceSlides.at(m_priceNext).region;
        m_priceReceived.clear();
        m_priceAnswered = false;
        ++m_priceOwed;
        emit m_controller->signalNewPrice(installationValue(QStringLiteral("PRICEREF")),
                                          getPriceSize(region, QStringLiteral("Largeur")),
                                          getPriceSize(region, QStringLiteral("Hauteur")),
                                          installationValue(QStringLiteral("PRICECODE")));
        m_priceTicks = 0;
        indicePrice = 2;
        break;
    }

    case 2:
        ++m_priceTicks;
        if (m_priceAnswered) {
            acceptPriceAnswer(m_priceReceived);
        } else if (m_priceTicks > PriceWaitTicks) {
            qWarning() << "price: no answer for slide" << m_priceNext;
            acceptPriceAnswer(QString());
        } else {
            break;
        }
        ++m_priceNext;
        m_priceTicks = 0;
        indicePrice = 1;
        break;

    case 10: {
        const QStringList present = QDir(dataPath(TextFolder)).entryList(QDir::Files);
        QStringList names;
        m_priceDownloads.clear();
        for (int k = 0; k < m_priceAnsweredPaths.size(); ++k) {
            const QString &path = m_priceAnsweredPaths.at(k);
            // A slide without an answer has nothing to fetch.
            if (path.isEmpty())
                continue;
            const QString name = m_priceNames.at(k).mid(5);
            if (present.contains(name) || names.contains(name))
                continue;
            qDebug().noquote() << QStringLiteral("Le fichier") << path;
            names.append(name);
            m_priceDownloads.append(path);
        }
        indicePrice = 11;
        break;
    }

    case 11:
        indicePrice = m_priceDownloads.isEmpty() ? 100 : 12;
        break;

    case 12:
        m_priceDownloadUrl = GlobalSettings::getNomDeDomaine() + m_priceDownloads.first();
        m_priceDownloadStatus = 1;
        m_priceDownloadStarted = false;
        emit m_controller->signalurltodownload(m_priceDownloadUrl, TextFolder, 0);
        m_priceTicks = 0;
        indicePrice = 13;
        break;

    case 13:
        ++m_priceTicks;
        if (m_priceDownloadStatus == 2 || m_priceDownloadStatus == 3) {
            if (m_priceDownloadStatus == 3)
                qWarning().noquote() << QStringLiteral("price: download failed: ") + m_priceDownloadUrl;
        } else if (m_priceTicks > PriceWaitTicks) {
            qWarning().noquote() << QStringLiteral("price: download abandoned: ") + m_priceDownloadUrl;
            emit m_controller->signalCancelDownload(m_priceDownloadUrl);
        } else {
            break;
        }
        m_priceDownloads.removeFirst();
        indicePrice = 11;
        break;

    case 100:
        if (!applyPriceImages()) {
            endPricePass();
            break;
        }
        if (m_table.count() > 0) {
            indicePlayer = 0;
            m_memIndicePlayerUpdate = -1;
            updateZelmarIndice(0);
            m_indiceRetour = -1;
        }
        indicePrice = 101;
        break;

    case 101:
        if (burnsOnThisBoard())
            indicePrice = 200;
        else
            endPricePass();
        break;

    case 200:
        m_priceVideos.clear();
        m_priceTexts.clear();
        for (int p = 0; p < m_table.count(); ++p) {
            const QStringList texts = m_table.slideList(PlaylistTable::NameTxt, p);
            const QStringList videos = m_table.slideList(PlaylistTable::NameVideo, p);
            for (int i = 0; i < texts.size(); ++i) {
                if (texts.at(i).isEmpty() || i >= videos.size() || videos.at(i).isEmpty())
                    continue;
                m_priceVideos.append(videos.at(i));
                m_priceTexts.append(texts.at(i));
            }
        }
        indicePrice = 201;
        break;

    case 201:
        if (m_priceTexts.isEmpty()) {
            endPricePass();
            break;
        }
        if (startPriceBurn()) {
            indicePrice = 202;
        } else {
            m_priceTexts.removeFirst();
            m_priceVideos.removeFirst();
        }
        break;

    case 202:
        if (!m_ffmpegFinished) {
            if (m_priceBurnClock.elapsed() <= m_priceBurnTimeoutMs)
                break;
            qWarning() << "price: ffmpeg still running after" << m_priceBurnTimeoutMs << "ms, ended";
            stopPriceBurn();
            if (!m_ffmpegFinished) {
                QFile::remove(m_priceOutput);
                m_ffmpegFailed = true;
                m_ffmpegFinished = true;
            }
        }
        // A failed run has left no output: the move then fails and the
        // video stays as it was.
        if (moveFileToDir(m_priceOutput, QFileInfo(m_priceVideoPath).absolutePath()) && !m_ffmpegFailed) {
            const QString untouched = untouchedVideoPath(m_priceVideos.first());
            if (!replaceFileAtomically(stampFile(untouched), fileStamp(m_priceVideoPath)))
                qWarning().noquote() << QStringLiteral("price: cannot record the burnt video ") + m_priceVideoPath;
        }
        m_priceTexts.removeFirst();
        m_priceVideos.removeFirst();
        indicePrice = 201;
        break;

    default:
        endPricePass();
        break;
    }
}

bool Zelmar::applyPriceImages()
{
    if (m_priceNames.isEmpty())
        return false;
    for (int k = 0; k < m_priceNames.size() && k < m_priceSlides.size(); ++k) {
        const PriceSlide &slide = m_priceSlides.at(k);
        if (slide.playlist >= m_table.slides[PlaylistTable::NameTxt].size())
            continue;
        QStringList &texts = m_table.slides[PlaylistTable::NameTxt][slide.playlist];
        if (slide.slide < texts.size())
            texts[slide.slide] = m_priceNames.at(k);
    }
    return true;
}

bool Zelmar::startPriceBurn()
{
    const QString video = m_priceVideos.first();
    const QString text = m_priceTexts.first();
    const QString zelmar = dataPath(QStringLiteral("ZELMAR/"));
    const QString videoPath = video.contains(QLatin1String("://"))
                                  ? QString()
                                  : ConfinedPath::resolve(zelmar, video, "video to burn");
    const QString textPath = text.contains(QLatin1String("://"))
                                 ? QString()
                                 : ConfinedPath::resolve(zelmar, text, "text image to burn");
    if (videoPath.isEmpty() || textPath.isEmpty())
        return false;
    if (!QFileInfo(textPath).isFile()) {
        qWarning().noquote() << QStringLiteral("price: no text image to burn: ") + textPath;
        return false;
    }

    // Each burn starts from the untouched download, so that a label is never
    // laid over the label of an earlier pass.
    QString input = videoPath;
    if (QFileInfo(videoPath).isFile()) {
        const QString untouched = untouchedVideoPath(video);
        if (untouched.isEmpty() || !keepUntouched(videoPath, untouched))
            return false;
        input = untouched;
    }

    const QString temp = dataPath(QStringLiteral("TEMP/"));
    QDir().mkpath(temp);
    m_priceOutput = temp + QFileInfo(videoPath).fileName();
    m_priceVideoPath = videoPath;
    QFile::remove(m_priceOutput);
    m_ffmpegFinished = false;
    m_ffmpegFailed = false;

    const QStringList arguments{QStringLiteral("-i"), input,
                                QStringLiteral("-i"), textPath,
                                QStringLiteral("-filter_complex"), QStringLiteral("[0:v][1:v] overlay=0:0"),
                                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                                QStringLiteral("-c:a"), QStringLiteral("copy"),
                                m_priceOutput};
    if (!ProgramLauncher::start(m_processFFmpeg, QStringLiteral("ffmpeg"), arguments)) {
        qWarning() << "price: ffmpeg could not start";
        m_ffmpegFailed = true;
        m_ffmpegFinished = true;
        return true;
    }
    // Nothing is typed to it: a question on its input gets its default answer.
    m_processFFmpeg->closeWriteChannel();
    m_priceBurnClock.start();
    return true;
}

void Zelmar::stopPriceBurn()
{
    if (m_processFFmpeg->state() == QProcess::NotRunning)
        return;
    m_processFFmpeg->kill();
    m_processFFmpeg->waitForFinished(3000);
}

bool Zelmar::moveFileToDir(const QString &source, const QString &destinationDir)
{
    const QString destination = QDir(destinationDir).filePath(QFileInfo(source).fileName());
    if (!QFileInfo::exists(source)) {
        qDebug().noquote() << QStringLiteral("Erreur: Le fichier source n'existe pas");
        return false;
    }
    // One rename replaces the old file: there is never a moment without it.
    if (!renameOver(source, destination)) {
        qDebug().noquote() << QStringLiteral("Erreur: Impossible de déplacer le fichier");
        return false;
    }
    qDebug().noquote() << QStringLiteral("Le fichier a été déplacé avec succès vers") << destinationDir;
    return true;
}

void Zelmar::slotInfoPrice(QString error, QString urlImage)
{
    qDebug().noquote() << QStringLiteral("slotInfoPrice: -> erreur: %1, Events: %2").arg(error, urlImage);
    if (m_priceOwed > 0)
        --m_priceOwed;
    // Only the answer of the last request sent belongs to the waiting slide;
    // one that comes after its time-out is dropped.
    if (m_priceOwed != 0 || indicePrice != 2) {
        qDebug() << "price: late answer dropped";
        return;
    }
    m_priceAnswered = true;
    m_priceReceived = urlImage;
}

void Zelmar::slotSetHTTPStatus(QString result, int status)
{
    qDebug().noquote() << QStringLiteral("slotSetHTTPStatusPlayeur:%1").arg(result);
    qDebug().noquote() << QStringLiteral("StatusPlayeur:") + QString::number(status);
    if (result != QLatin1String("m_FLAG_FichierTelecharge"))
        return;
    // The end of an abandoned download may still come: only the download
    // that has started since the request counts.
    if (status == 1)
        m_priceDownloadStarted = true;
    else if (m_priceDownloadStarted)
        m_priceDownloadStatus = status;
}

void Zelmar::readResultCommandFFmpeg()
{
    qDebug().noquote() << QStringLiteral("_cmdFFmpeg->readResultCommandFFmpeg: ")
                              + QString::fromLocal8Bit(m_processFFmpeg->readAll());
}

void Zelmar::finishedFFmeg(int exitCode, QProcess::ExitStatus exitStatus)
{
    qDebug().noquote() << QStringLiteral("_cmdFFmpeg->finishedFFmeg: ") + QString::number(exitCode)
                              + QLatin1Char('/')
                              + QLatin1String(QMetaEnum::fromType<QProcess::ExitStatus>().valueToKey(exitStatus));
    m_ffmpegFailed = exitStatus != QProcess::NormalExit || exitCode != 0;
    // A failed or ended run's output is no video: it never goes over one.
    if (m_ffmpegFailed && !m_priceOutput.isEmpty())
        QFile::remove(m_priceOutput);
    m_ffmpegFinished = true;
}
