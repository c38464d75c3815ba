/*
 * Turns ticket data or a received picture into an image and prints it through `lp` on the first
 * SANEI printer found. Jobs wait in m_pending; startNext() takes one, writes it to the shared
 * print file and launches `lp`, and finishJob() reports the outcome and moves on. m_busy holds
 * back newly added jobs while one is under way, since all of them use the same file.
 */
#include "ticketprinter.h"

#include "datapath.h"
#include "kvfile.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPrinterInfo>
#include <QTransform>

namespace {

const QString kPrintFile = QStringLiteral("TEMP/Num.jpg");
const QString kTicketMedia = QStringLiteral("media=w576h240");
const QString kImageMedia = QStringLiteral("media=w576h480");
// About 204 dots per inch, the printer's own resolution.
constexpr int kDotsPerMeter = 8031;

// Address data arrives percent-encoded twice.
QString decodeTwice(const QString &text)
{
    // Each pass removes one layer: "%2520" becomes "%20", then a space. A "+" is left alone, which
    // base64 text depends on.
    const QString first = QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
    qDebug().noquote() << "First decoded string:" << first.left(1000);
    const QString second = QString::fromUtf8(QByteArray::fromPercentEncoding(first.toUtf8()));
    qDebug().noquote() << "Second decoded string:" << second.left(1000);
    return second;
}

// Turns the image upside down for the paper's direction. A half turn only moves pixels, so the
// fast mode loses nothing. The resolution is set on the turned image, the one that gets saved: 240
// pixels at 8031 per metre are about 30 mm.
QImage forPrinter(const QImage &image)
{
    QImage turned = image.transformed(QTransform().rotate(180), Qt::FastTransformation);
    turned.setDotsPerMeterX(kDotsPerMeter);
    turned.setDotsPerMeterY(kDotsPerMeter);
    return turned;
}

// Stands in for a picture that is refused or cannot be read; the job continues with this blank
// image.
QImage whiteImage()
{
    QImage image(240, 180, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The first installed printer whose name holds "SANEI", in any case.
QString ticketPrinterName()
{
    const QStringList names = QPrinterInfo::availablePrinterNames();
    for (const QString &name : names)
        if (name.contains(QLatin1String("SANEI"), Qt::CaseInsensitive))
            return name;
    return QString();
}

} // namespace

TicketPrinter::TicketPrinter(QObject *parent)
    : QObject(parent)
{
    // A launched `lp` reports back only through this signal, which is what lets the queue advance.
    connect(&m_lp, &ProgramLauncher::finished, this, &TicketPrinter::onLpFinished);
}

// Returns number, waiting and name in that order, or an empty list when the text is no JSON
// object. Missing fields become empty strings, and so does a value that is no JSON string:
// {"number": 12} gives an empty number, while "12" is kept.
QStringList TicketPrinter::jsonTicket(const QString &text)
{
    const QString decoded = decodeTwice(text);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(decoded.toUtf8(), &error);
    // An array or a bare value is no ticket: printing it would give a
    // blank "N°" ticket.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qDebug().noquote() << "Failed to parse JSON.";
        return {};
    }
    const QJsonObject object = document.object();
    qDebug().noquote() << "Parsed JSON object:"
                       << QString::fromUtf8(document.toJson(QJsonDocument::Compact)).left(1000);
    const QString number = object.value(QLatin1String("number")).toString();
    const QString waiting = object.value(QLatin1String("waiting")).toString();
    const QString name = object.value(QLatin1String("name")).toString();
    qDebug().noquote() << "Number:" << number.left(200);
    qDebug().noquote() << "Waiting:" << waiting.left(200);
    qDebug().noquote() << "Name:" << name.left(200);
    return {number, waiting, name};
}

QImage TicketPrinter::renderTicket(const QString &number, const QString &waiting, const QString &name)
{
    QImage image(240, 90, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The inner block ends the painter before forPrinter() reads the image.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::black);
        painter.setFont(QFont(QStringLiteral("Arial"), 30, QFont::Normal));
        // The three rectangles overlap and it is their centres that space the lines: the number
        // sits around y 45, the name around 67 and the wait around 82. Moving one means checking
        // the others.
        painter.drawText(QRect(0, 30, 240, 30), Qt::AlignCenter, QStringLiteral("N°") + number);
        painter.setFont(QFont(QStringLiteral("Arial"), 10));
        if (!name.isEmpty())
            painter.drawText(QRect(0, 45, 240, 45), Qt::AlignCenter, name);
        if (!waiting.isEmpty())
            painter.drawText(QRect(0, 60, 240, 45), Qt::AlignCenter,
                             QStringLiteral("Attente: ") + waiting + QStringLiteral("min"));
    }
    return forPrinter(image);
}

QImage TicketPrinter::decodeImage(const QString &text)
{
    const QByteArray base64 = decodeTwice(text).toLatin1();
    // Checked before decoding: a few megabytes of text must not become a
    // gigabyte of pixels.
    if (base64.size() > kMaxImageBytes / 3 * 4 + 4) {
        qWarning().noquote() << "Erreur lors du chargement bas64 de l'image: plus de" << kMaxImageBytes << "octets";
        return whiteImage();
    }
    QByteArray data = QByteArray::fromBase64(base64);
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "png");
    // Read from the PNG header without decoding the pixels, so an oversized picture is turned away
    // before its memory is allocated. Data that is no PNG gives an invalid size and ends here too.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxImageSide || size.height() > kMaxImageSide) {
        qWarning().noquote() << "Erreur lors du chargement bas64 de l'image" << size;
        return whiteImage();
    }
    QImage image;
    if (!reader.read(&image)) {
        qWarning().noquote() << "Erreur lors du chargement bas64 de l'image";
        return whiteImage();
    }
    qDebug().noquote() << "Sauvegarde de l'image depuis base64";
    return image;
}

void TicketPrinter::printTicket(const QString &number, const QString &waiting, const QString &name)
{
    enqueue(renderTicket(number, waiting, name), kTicketMedia);
}

void TicketPrinter::printTicketImage(const QString &text)
{
    enqueue(forPrinter(decodeImage(text)), kImageMedia);
}

// The limit counts waiting jobs, not the one being printed. A refused job reports printed(false)
// at once, before the jobs ahead of it are done.
void TicketPrinter::enqueue(const QImage &image, const QString &media)
{
    if (m_pending.size() >= kMaxPending) {
        qWarning().noquote() << "Impression refusée: déjà" << m_pending.size() << "en attente";
        emit printed(false);
        return;
    }
    m_pending.append(Job{image, media});
    if (!m_busy)
        startNext();
}

// Takes the oldest job. Whatever goes wrong from here on must end in finishJob(), or m_busy would
// stay set and the queue would stop.
void TicketPrinter::startNext()
{
    if (m_pending.isEmpty())
        return;
    m_busy = true;
    const Job job = m_pending.takeFirst();

    // Each job writes the file only when its turn comes, beside the old one
    // and renamed into place: `lp` of the job before has read its copy.
    const QString path = dataPath(kPrintFile);
    bool saved = false;
    if (!path.isEmpty() && QDir().mkpath(QFileInfo(path).absolutePath())) {
        // Encoded in memory first: the file is then replaced whole or not at all.
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        QImageWriter writer(&buffer, "jpg");
        // Evaluated from left to right: the print file is replaced only after the whole JPEG has
        // been encoded in memory.
        saved = buffer.open(QIODevice::WriteOnly) && writer.write(job.image) && replaceFileAtomically(path, jpeg);
    }
    if (!saved) {
        // The file on disk is still the previous ticket: printing it would
        // hand out a wrong number.
        qWarning().noquote() << "Échec de la sauvegarde de l'image sous" << path;
        finishJob(false);
        return;
    }
    qDebug().noquote() << "Image sauvegardée sous" << path;

    // Reads the file back from disk, so `lp` is launched only for an image that can be decoded.
    if (QImage(path).isNull()) {
        qWarning().noquote() << "Impossible de charger l'image.";
        finishJob(false);
        return;
    }
    const QString printer = ticketPrinterName();
    if (printer.isEmpty()) {
        qWarning().noquote() << "Imprimante non trouvée";
        finishJob(false);
        return;
    }
    LaunchOptions options;
    options.timeoutMs = kLpTimeoutMs;
    options.outputCap = 64 * 1024;
    // Passed as separate arguments, so spaces in the printer name or path need no quoting. The
    // path is absolute and does not depend on the working directory of `lp`.
    const QStringList arguments{QStringLiteral("-d"), printer, QStringLiteral("-o"), job.media,
                                QStringLiteral("-o"), QStringLiteral("fit-to-page"),
                                QFileInfo(path).absoluteFilePath()};
    // Without a started process the job has to be closed here for the next one to get its turn.
    if (!m_lp.launch(QStringLiteral("lp"), arguments, options)) {
        qWarning().noquote() << "Erreur: lp n'a pas pu démarrer";
        qDebug().noquote() << "L'impression a été envoyé!!!!";
        finishJob(false);
    }
}

void TicketPrinter::onLpFinished(const ProgramResult &result)
{
    if (result.ok())
        qDebug().noquote() << "✓ Impression réussie!";
    else if (result.timedOut)
        qWarning().noquote() << "Erreur: lp toujours en cours après" << kLpTimeoutMs << "ms, arrêté";
    else
        qWarning().noquote() << "Erreur:" << QString::fromLocal8Bit(result.output).trimmed();
    qDebug().noquote() << "L'impression a été envoyé!!!!";
    // ok() decides the reported result, so a time-out counts as a failed print as well.
    finishJob(result.ok());
}

// The common end of every job taken from the queue, whether it failed early or `lp` finished. A
// failed job is not retried; the next one simply follows.
void TicketPrinter::finishJob(bool ok)
{
    m_busy = false;
    emit printed(ok);
    startNext();
}
