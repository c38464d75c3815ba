#include "pravix.h"

#include "datapath.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

const QString kPacFile = QStringLiteral("DATA/proxy-qvrn.pac");
// A PAC file is a short script; anything larger is not one.
constexpr qint64 kPacCap = 1024 * 1024;

} // namespace

QByteArray Pravix::fixedPacText(const QByteArray &text)
{
    if (text.contains("var proxy") || text.contains("var  proxy"))
        return text;
    // The script assigns its proxy variable without declaring it.
    QByteArray fixed = text;
    fixed.replace("proxy =", "var proxy =");
    fixed.replace("proxy=", "var proxy=");
    return fixed;
}

bool Pravix::fixProxyPacFile(QString path)
{
    qDebug().noquote() << "PROXY-->FileName:" + path;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "qERROR: " + path + " read\n";
        return false;
    }
    if (file.size() > kPacCap) {
        qDebug().noquote() << "PROXY-->" + path + " larger than" << kPacCap << "bytes, not used";
        return false;
    }
    const QByteArray text = file.read(kPacCap + 1);
    if (text.size() > kPacCap) {
        qDebug().noquote() << "PROXY-->" + path + " larger than" << kPacCap << "bytes, not used";
        return false;
    }
    const QString target = dataPath(kPacFile);
    QSaveFile out(target);
    if (target.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(fixedPacText(text)) < 0 || !out.commit()) {
        qDebug().noquote() << "qERROR: " + target + " write\n";
        return false;
    }
    return true;
}

bool Pravix::isValidScriptId(const QString &id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(id).hasMatch();
}

bool Pravix::checkProxyPac()
{
    // MERGE: the steps join with the machine's transfer service.
    m_proxyStep = 0;
    return true;
}

void Pravix::GuideTelechargementPython()
{
    // MERGE: the steps join with the machine's transfer service.
    indice_telechargementPython = 0;
}

void Pravix::slotInfoPython(QString error, QString FilePython)
{
    m_pythonText = FilePython;
    m_pythonError = error;
}
