/*
 * Fetches two kinds of script in small polled steps: the proxy auto-configuration file that the
 * user's Internet settings name, and one Python script per queued id. Each call moves a state
 * machine on by at most one step, so nothing blocks while a transfer runs. A step emits a
 * controller signal, and later calls look for the result in shared members:
 * m_statusFichierTelecharge for the PAC file, m_pythonText and m_pythonError for scripts.
 * stateDecide fills the script queue and starts the timer that is stopped here once the queue is
 * empty. Both waits have a deadline, so a silent server cannot hold a sequence for good.
 */
#include "pravix.h"

#include "controller.h"
#include "datapath.h"
#include "globalsettings.h"
#include "kvfile.h"
#include "paramstore.h"
#include "seams.h"
#include "textfile.h"
#include "worker.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QUrl>

namespace {

const QString kPacFile = QStringLiteral("DATA/proxy-qvrn.pac");
// A PAC file is a short script; anything larger is not one.
constexpr qint64 kPacCap = 1024 * 1024;
// Longest wait for the PAC download.
constexpr int kPacWaitMs = 300 * 1000;
// Longest wait for a script's answer.
constexpr int kScriptWaitMs = 10000;
// Hex text of an enciphered script of at most 1 MiB.
constexpr qsizetype kScriptHexCap = 2 * 1024 * 1024;

} // namespace

QByteArray Pravix::fixedPacText(const QByteArray &text)
{
    // One existing declaration leaves the whole text untouched, so a script that is already
    // correct is not given a second "var".
    if (text.contains("var proxy") || text.contains("var  proxy"))
        return text;
    // The script assigns its proxy variable without declaring it.
    QByteArray fixed = text;
    // The two spellings do not overlap: "proxy = x" becomes "var proxy = x", which the next
    // replacement no longer matches, and "proxy=x" is left for that one.
    fixed.replace("proxy =", "var proxy =");
    fixed.replace("proxy=", "var proxy=");
    return fixed;
}

// Returns true only when the corrected text has been written to the stored PAC path. A source that
// is missing, unreadable or too large is refused before the write, so the stored file stays as it
// was.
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
    // Asking for one byte more than the cap exposes a file that grew after the size check; reading
    // exactly the cap would pass a truncated script as complete.
    const QByteArray text = file.read(kPacCap + 1);
    if (text.size() > kPacCap) {
        qDebug().noquote() << "PROXY-->" + path + " larger than" << kPacCap << "bytes, not used";
        return false;
    }
    const QString target = dataPath(kPacFile);
    if (target.isEmpty() || !replaceFileAtomically(target, fixedPacText(text))) {
        qDebug().noquote() << "qERROR: " + target + " write\n";
        return false;
    }
    return true;
}

bool Pravix::isValidScriptId(const QString &id)
{
    // The id becomes a file name under ZELMAR/, so dots and path separators are not admitted:
    // "slide_01" passes, "../x" does not.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return pattern.match(id).hasMatch();
}

namespace {

// The address of the PAC file the user's Internet settings name; empty when
// there is none or it is not an http(s) address. Away from Windows the
// registry is an INI file of the system tree.
QString autoConfigUrl()
{
#ifdef Q_OS_WIN
    QSettings settings(QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings"),
                       QSettings::NativeFormat);
    const QString url = settings.value(QStringLiteral("AutoConfigURL")).toString();
#else
    QSettings settings(Seams::systemPath(QStringLiteral("/registry/HKEY_CURRENT_USER.ini")), QSettings::IniFormat);
    const QString url =
        settings.value(QStringLiteral("Software/Microsoft/Windows/CurrentVersion/Internet Settings/AutoConfigURL"))
            .toString();
#endif
    qDebug().noquote() << "PROXY-->RegistreKey=" + url.left(2048);
    // Strict mode rejects a malformed address instead of repairing it. QUrl lowercases the scheme,
    // so an address typed with "HTTP" still passes the comparison.
    const QUrl parsed(url, QUrl::StrictMode);
    if (url.isEmpty() || url.size() > 2048 || !parsed.isValid()
        || (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https"))) {
        if (!url.isEmpty())
            qDebug().noquote() << "PROXY-->not an http address, ignored";
        return QString();
    }
    return url;
}

} // namespace

// Returns false while there is more to do and true once at the end, when it also rewinds to step
// 0; the caller has to keep calling until then. Steps 100 and 110 have no case of their own:
// success and failure both end in the default branch.
bool Pravix::checkProxyPac()
{
    switch (m_proxyStep) {
    case 0:
        // The old file stays in use until a new one is written.
        m_proxyStep = GlobalSettings::getSystemBoard() == QLatin1String("windows") ? 1 : 100;
        return false;
    case 1: {
        const QString url = autoConfigUrl();
        // An address that autoConfigUrl refuses also comes back empty, so a "file:" setting
        // removes the stored PAC file just as a missing setting does.
        if (url.isEmpty()) {
            // No PAC file any more: the resolver goes direct.
            const QString old = dataPath(kPacFile);
            if (!old.isEmpty() && QFile::exists(old))
                QFile::remove(old);
            m_proxyStep = 100;
            return false;
        }
        // stepMedia uses the same address, folder and status members for media files, so the two
        // downloads must not overlap.
        urltodownload = url;
        filepath = QStringLiteral("DATA/");
        m_proxyStep = 2;
        return false;
    }
    case 2:
        if (m_controller)
            emit m_controller->signalurltodownload(urltodownload, filepath, 0);
        // 1 marks a transfer under way. Without it, a 2 or 3 left by an earlier download would be
        // taken for the result of this one.
        m_statusFichierTelecharge = 1;
        m_proxyTimeout.start(kPacWaitMs);
        m_proxyStep = 3;
        return false;
    case 3:
        if (m_statusFichierTelecharge == 2) {
            m_proxyStep = 4;
        } else if (m_statusFichierTelecharge == 3) {
            m_proxyStep = 110;
        } else if (m_proxyTimeout.status() == 1) {
            qDebug().noquote() << "PROXY-->no answer for the PAC file after" << kPacWaitMs / 1000 << "s";
            if (m_controller)
                emit m_controller->signalCancelDownload(urltodownload);
            m_proxyStep = 110;
        }
        return false;
    case 4: {
        // An address without a usable file name gives an empty path, which fixProxyPacFile
        // refuses.
        const QString name = Worker::downloadFileName(QUrl(urltodownload));
        const QString path = name.isEmpty() ? QString() : dataPath(QStringLiteral("DATA/") + name);
        qDebug().noquote() << "PROXY-->Traitement du fichier " + path;
        fixProxyPacFile(path);
        m_proxyStep = 100;
        return false;
    }
    default:
        m_proxyStep = 0;
        return true;
    }
}

// Undoes two layers of hexadecimal: the answer is the hex form of the enciphered bytes, and the
// deciphered text is itself hex of the UTF-8 script. An answer such as "error" or "abc" fails the
// pattern, since digits must come in pairs, and yields an empty text.
QString Pravix::scriptFromAnswer(const QString &answer)
{
    // Hexadecimal text of the RC4-enciphered script.
    static const QRegularExpression hex(QStringLiteral("^(?:[0-9A-Fa-f]{2})+$"));
    if (answer.size() > kScriptHexCap || !hex.match(answer).hasMatch())
        return QString();
    return QString::fromUtf8(QByteArray::fromHex(decryptRC4(QString::fromLatin1(kStoreKey), answer).toLatin1()));
}

// The id being handled stays at the head of the queue until its outcome is known, then it is
// removed and step 0 takes the next. A refused, failed or late script is not asked for again.
void Pravix::GuideTelechargementPython()
{
    qDebug().noquote() << "indice_telechargementPython=" << indice_telechargementPython;
    switch (indice_telechargementPython) {
    case 0:
        // Step 1 takes any text here for an answer, so what the previous id left must go before
        // the next request.
        m_pythonText.clear();
        m_pythonError.clear();
        while (!m_pythonToDownload.isEmpty() && !isValidScriptId(m_pythonToDownload.first())) {
            qDebug().noquote() << "Script id refused:" << m_pythonToDownload.first().left(80);
            m_pythonToDownload.removeFirst();
        }
        if (m_pythonToDownload.isEmpty()) {
            indice_telechargementPython = 110;
            return;
        }
        if (m_controller)
            emit m_controller->signalNewPython(m_account, m_pythonToDownload.first());
        m_timeoutScript.start(kScriptWaitMs);
        indice_telechargementPython = 1;
        return;
    case 1:
        // The error is looked at first: an answer carrying both an error and a text counts as
        // failed.
        if (!m_pythonError.isEmpty()) {
            qDebug().noquote() << QStringLiteral("Erreur téléchargement Python détectée -> erreur: %1").arg(m_pythonError.left(1024));
            m_pythonToDownload.removeFirst();
            indice_telechargementPython = 0;
        } else if (!m_pythonText.isEmpty()) {
            indice_telechargementPython = 2;
        } else if (m_timeoutScript.status() == 1) {
            qDebug().noquote() << "Script not received in time:" << m_pythonToDownload.first();
            m_pythonToDownload.removeFirst();
            indice_telechargementPython = 0;
        }
        return;
    case 2: {
        const QString id = m_pythonToDownload.first();
        const QString script = scriptFromAnswer(m_pythonText);
        if (script.isEmpty()) {
            qDebug().noquote() << "Script" << id << "is not a deciphered script: not written";
            m_pythonToDownload.removeFirst();
            indice_telechargementPython = 0;
            return;
        }
        const QString path = dataPath(QStringLiteral("ZELMAR/") + id + QStringLiteral(".py"));
        if (path.isEmpty() || !replaceFileAtomically(path, platformTextBytes(script.toUtf8())))
            qDebug().noquote() << "qERROR: " + id + QStringLiteral(".py") + " write\n";
        indice_telechargementPython = 3;
        return;
    }
    case 3:
        qDebug().noquote() << "File Python enregistré:" + m_pythonToDownload.first() + QStringLiteral(".py");
        m_pythonToDownload.removeFirst();
        indice_telechargementPython = 0;
        return;
    // Step 110 lands here when the queue is empty. The rewind lets the next start of the timer
    // begin at step 0.
    default:
        indice_telechargementPython = 0;
        if (m_timerPython)
            m_timerPython->stop();
        return;
    }
}

// Only stores the answer; step 1 acts on it at a later tick. If both texts are empty, step 1
// cannot tell it from no answer and waits for its deadline.
void Pravix::slotInfoPython(QString error, QString FilePython)
{
    m_pythonText = FilePython;
    m_pythonError = error;
}
