#include "pravix.h"

#include "datapath.h"
#include "kvfile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QUrl>

#include <qrencode.h>

#include <memory>

QImage Pravix::qrCodePicture(const QString &text, int modulePixels)
{
    const QByteArray bytes = text.toUtf8();
    // A short code is a few characters; anything long is not one.
    if (bytes.isEmpty() || bytes.size() > 256 || bytes.contains('\0') || modulePixels < 1)
        return {};
    std::unique_ptr<QRcode, void (*)(QRcode *)> code(
        QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!code)
        return {};
    // Four light modules around the symbol, as readers expect.
    const int quiet = 4;
    const int side = (code->width + 2 * quiet) * modulePixels;
    QImage picture(side, side, QImage::Format_RGB32);
    picture.fill(Qt::white);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (!(code->data[y * code->width + x] & 1))
                continue;
            for (int dy = 0; dy < modulePixels; ++dy) {
                auto *line = reinterpret_cast<QRgb *>(picture.scanLine((y + quiet) * modulePixels + dy));
                for (int dx = 0; dx < modulePixels; ++dx)
                    line[(x + quiet) * modulePixels + dx] = qRgb(0, 0, 0);
            }
        }
    }
    return picture;
}

void Pravix::updateQrCode()
{
    const bool unset = m_shortCode.isEmpty() || m_shortCode == QLatin1String("NULL");
    const QImage picture = unset ? QImage() : qrCodePicture(m_shortCode, 8);
    if (picture.isNull()) {
        assign(m_qrcodeImage, QString(), &Pravix::qrcodeImageChanged);
        return;
    }
    const QString path = dataPath(QStringLiteral("TEMP/QRCODE.png"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Encoded in memory first: the file is then replaced whole or not at all.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG") || !replaceFileAtomically(path, png)) {
        qWarning().noquote() << "QR code: cannot write" << path;
        assign(m_qrcodeImage, QString(), &Pravix::qrcodeImageChanged);
        return;
    }
    // One address per code: a new code is a new picture for the page.
    QUrl url = QUrl::fromLocalFile(path);
    url.setQuery(QStringLiteral("c=")
                 + QString::fromLatin1(QCryptographicHash::hash(m_shortCode.toUtf8(), QCryptographicHash::Md5)
                                           .toHex()
                                           .left(8)));
    assign(m_qrcodeImage, url.toString(), &Pravix::qrcodeImageChanged);
}
