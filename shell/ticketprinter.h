#pragma once

#include "programlauncher.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// Queue tickets and images asked for by the web app: rendered, turned upside
// down for the ticket printer, saved as "TEMP/Num.jpg" and sent to the first
// printer whose name holds "SANEI" with `lp`. Printing runs in the
// background, one job at a time; the caller never waits.
class TicketPrinter : public QObject
{
    Q_OBJECT

public:
    explicit TicketPrinter(QObject *parent = nullptr);

    // [number, waiting, name] of a ticket address's data (a JSON object
    // percent-encoded twice); empty when it is not such an object.
    static QStringList jsonTicket(const QString &text);
    // The ticket as it is printed: 240 x 90, turned 180 degrees, 204 dpi.
    static QImage renderTicket(const QString &number, const QString &waiting, const QString &name);
    // The image of an image address's data (a Base64 PNG percent-encoded
    // twice), upright; a white 240 x 180 image when the data is not a PNG or
    // is too large to print.
    static QImage decodeImage(const QString &text);

    void printTicket(const QString &number, const QString &waiting, const QString &name);
    void printTicketImage(const QString &text);

    // Bounds of what an image address may ask for.
    static constexpr qsizetype kMaxImageBytes = 4 << 20;
    static constexpr int kMaxImageSide = 4096;
    static constexpr int kLpTimeoutMs = 5000;
    // Jobs waiting behind the running one; more are refused.
    static constexpr int kMaxPending = 16;

signals:
    // One per job, once it is over: whether `lp` accepted it.
    void printed(bool ok);

private:
    struct Job
    {
        QImage image;
        QString media;
    };

    void enqueue(const QImage &image, const QString &media);
    void startNext();
    void finishJob(bool ok);
    void onLpFinished(const ProgramResult &result);

    QList<Job> m_pending;
    bool m_busy = false;
    ProgramLauncher m_lp;
};
