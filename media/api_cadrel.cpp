/*
 * Turns ticket files dropped into a watched folder into display text, then deletes them. Once
 * setJsonpath gets a usable folder, the timer runs GuideStart, which takes one step per tick
 * through the shared m_step and m_files: list, read, delete. The read step hands the parsed JSON
 * to fill, which pushes the header, articles and amounts through the property setters and so
 * signals the page. The ticket mode must be set before a ticket is read, because fill uses it to
 * decide readiness and one of the titles.
 */
#include "api_cadrel.h"
#include "kvfile.h"

#include "confinedpath.h"
#include "globalsettings.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Compared exactly with m_ticketMode in fill, where it makes a ticket ready on its customer id and
// picks the title of the amount to pay.
const char *const ClubMode = "53914_SWNLDJ";

// A JSON value as text: a string as itself, anything else empty.
QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// "12,50" or "12.50" as a number; 0 when it is none.
double number(const QString &value)
{
    // Only a single separator parses: "1.234,50" becomes "1.234.50", which is no number and gives
    // 0. The callers treat 0 as "no amount".
    QString copy = value;
    copy.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double n = copy.toDouble(&ok);
    return ok ? n : 0.0;
}

} // namespace

API_CADREL::API_CADREL(QObject *parent)
    : QObject(parent)
{
    // With one step per tick, a complete ticket is listed, read and deleted on three successive
    // ticks, about 900 ms in all.
    m_pollTimer.setInterval(300);
    connect(&m_pollTimer, &QTimer::timeout, this, &API_CADREL::GuideStart);
}

API_CADREL::~API_CADREL() = default;

// Like the setters below, it signals even when the value is unchanged, so two identical tickets in
// a row both notify the page.
void API_CADREL::setCutomerId(const QString &value)
{
    m_cutomerId = value;
    emit customerIdChanged();
}

void API_CADREL::setCardType(const QString &value)
{
    m_cardType = value;
    emit cardTypeChanged();
}

void API_CADREL::setCardNumber(const QString &value)
{
    m_cardNumber = value;
    emit cardNumberChanged();
}

void API_CADREL::setEndDate(const QString &value)
{
    m_endDate = value;
    emit endDateChanged();
}

void API_CADREL::setArticles(const QString &value)
{
    m_articles = value;
    emit articlesChanged();
}

void API_CADREL::setTitreTotal(const QString &value)
{
    m_titreTotal = value;
    emit titreTotalChanged();
}

void API_CADREL::setTotal(const QString &value)
{
    m_total = value;
    emit totalChanged();
}

void API_CADREL::setTitreEconomics(const QString &value)
{
    m_titreEconomics = value;
    emit titreEconomicsChanged();
}

void API_CADREL::setEconomics(const QString &value)
{
    m_economics = value;
    emit economicsChanged();
}

void API_CADREL::setTitreTotalClub(const QString &value)
{
    m_titreTotalClub = value;
    emit titreTotalClubChanged();
}

void API_CADREL::setTotalClub(const QString &value)
{
    m_totalClub = value;
    emit totalClubChanged();
}

void API_CADREL::setJsonpath(const QString &value)
{
    m_jsonpath = value;
    emit jsonPathChanged();
    // An empty value does not stop a timer that already runs; GuideStart then returns at once on
    // each tick until a folder is set again.
    if (isSetValue(value))
        m_pollTimer.start();
}

void API_CADREL::setTicketMode(const QString &value)
{
    qDebug().noquote() << QStringLiteral("API_CADREL->m_ticketMode: ") + value;
    m_ticketMode = value;
    emit ticketModeChanged();
}

void API_CADREL::setPathLogo(const QString &value)
{
    qDebug().noquote() << QStringLiteral("API_CADREL->setPathLogo: ") + value;
    m_pathLogo = value;
    emit pathLogoChanged();
}

void API_CADREL::setPathQrCode(const QString &value)
{
    qDebug().noquote() << QStringLiteral("API_CADREL->setPathQrCode: ") + value;
    m_pathQrCode = value;
    emit pathQrCodeChanged();
}

// A branch that breaks without changing m_step repeats the same step 300 ms later. That is how a
// file that cannot be opened, or does not parse yet, is tried again.
void API_CADREL::GuideStart()
{
    if (m_jsonpath.isEmpty())
        return;
    switch (m_step) {
    case 0: {
        // Plain files only: a folder named like a ticket is never read.
        const QDir folder(m_jsonpath);
        // The order is by name, not by file time, so the names must sort chronologically for the
        // last one to be the newest. Digits compare one by one: "T10.json" sorts before "T9.json".
        m_files = folder.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden,
                                   QDir::Name | QDir::IgnoreCase);
        if (!m_files.isEmpty())
            m_step = 1;
        break;
    }
    case 1: {
        // Step 1 is entered only with a non-empty list, which last() requires.
        const QString name = m_files.last();
        // The name is appended as it is, so m_jsonpath has to end with a slash: "/tickets/" and
        // "a.json" give "/tickets/a.json".
        const QString path = m_jsonpath + name;
        qDebug().noquote() << "API_CADREL->Interprétation du fichier json: " + path;
        const QFileInfo info(path);
        if (!info.isFile()) {
            // Gone (or replaced) since the listing: list again.
            qDebug().noquote() << "API_CADREL->ticket gone before it was read: " + path;
            m_step = 0;
            break;
        }
        if (info.size() > MaxTicketBytes) {
            qWarning().noquote() << "API_CADREL->ticket over" << MaxTicketBytes
                                 << "bytes, deleted unread:" << path;
            m_step = 100;
            break;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            qDebug().noquote() << "API_CADREL->qERROR: " + path + " read\n";
            break;
        }
        // One byte more than the limit is asked for, so a file that grew after the size check
        // shows itself by a read of 1048577 bytes without being loaded whole.
        const QByteArray bytes = file.read(MaxTicketBytes + 1);
        file.close();
        if (bytes.size() > MaxTicketBytes) {
            qWarning().noquote() << "API_CADREL->ticket grew over the limit, deleted unread:" << path;
            m_step = 100;
            break;
        }
        QString content = QString::fromUtf8(bytes);
        qDebug().noquote() << "Recept Post Json:" + content;
        // Must come before parsing: a Windows path with single backslashes, such as
        // "C:\logos\a.png", is not valid JSON, while "C:/logos/a.png" is.
        content.replace(QLatin1Char('\\'), QLatin1Char('/'));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(content.toUtf8(), &error);
        if (!document.isObject()) {
            // The till may still be writing: read it again for a while.
            if (m_unreadableName != name) {
                // The grace period starts at the first failed read of this name; later failures
                // keep the same start, otherwise it would never run out.
                m_unreadableName = name;
                m_unreadableSince.start();
            }
            if (m_unreadableSince.elapsed() < UnreadableGraceMs)
                break;
            qWarning().noquote() << "API_CADREL->ticket is not valid JSON, deleted:" << path
                                 << error.errorString();
            // Forgotten so that a later ticket with the same name gets its own full grace period.
            m_unreadableName.clear();
            m_step = 100;
            break;
        }
        m_unreadableName.clear();
        // A missing "Body" or "Entity" yields an empty object, so fill still runs and works with
        // empty texts.
        fill(document.object().value(QLatin1String("Body")).toObject()
                 .value(QLatin1String("Entity")).toObject());
        m_step = 100;
        break;
    }
    case 100:
        // Deletes the whole listing, including older tickets that were never shown. Files that
        // arrived after the listing are not in m_files and wait for the next round.
        for (const QString &name : std::as_const(m_files)) {
            const QString path = m_jsonpath + name;
            if (QFileInfo(path).isFile() && !QFile::remove(path))
                qWarning().noquote() << "API_CADREL->ticket could not be deleted:" << path;
        }
        m_files.clear();
        m_step = 0;
        break;
    default:
        m_step = 0;
        break;
    }
}

// Publishes one ticket. The translation has to be switched first, because the tr() titles further
// down are looked up at the moment they are set.
void API_CADREL::fill(const QJsonObject &entity)
{
    const QJsonObject header = entity.value(QLatin1String("Header")).toObject();
    const QJsonArray lines = entity.value(QLatin1String("Lines")).toArray();
    const QJsonObject totals = entity.value(QLatin1String("Total")).toObject();
    const QJsonObject qrCode = entity.value(QLatin1String("QrCodeTicket")).toObject();

    // The translation is a file of the box's data folder named by the
    // ticket: only a plain name is taken.
    const QString language = text(header, "Language");
    if (!language.isEmpty()) {
        const QString clean = ConfinedPath::cleanName(language, "ticket language");
        if (clean.isNull() || clean.contains(QLatin1Char('/'))) {
            qWarning().noquote() << "API_CADREL->Language is not a plain name, ignored:" << language;
        } else {
            const QString qm = QCoreApplication::applicationDirPath() + QStringLiteral("/DATA/")
                + clean + QStringLiteral(".qm");
            qDebug().noquote() << "API_CADREL->Language:" + qm;
            // The same translator object is reused, so it is taken out before its content is
            // replaced. A ticket without a language skips this block and keeps the translation of
            // the one before.
            QCoreApplication::removeTranslator(&m_translator);
            if (!m_translator.load(qm))
                qDebug().noquote() << "API_CADREL->translation not loaded:" << qm;
            QCoreApplication::installTranslator(&m_translator);
        }
    }

    const QString customerId = text(header, "CustomerId");
    setCutomerId(customerId);
    const QString logoPath = text(header, "LogoPath");
    qDebug().noquote() << "CustomerLogo:" + logoPath;
    qDebug().noquote() << "CustomerId:" + customerId;

    // In club mode a customer id is enough. Otherwise a logo is needed and the mode must be empty,
    // so a club ticket without an id, or one under another mode, is not ready.
    if (!customerId.isEmpty() && m_ticketMode == QLatin1String(ClubMode))
        m_ready = true;
    else
        m_ready = !logoPath.isEmpty() && m_ticketMode.isEmpty();
    emit readyChanged();

    if (!logoPath.isEmpty())
        setPathLogo((GlobalSettings::getSystemBoard() == QLatin1String("windows")
                         ? QStringLiteral("file:///")
                         : QStringLiteral("file://"))
                    + logoPath);

    const QString cardNumber = text(header, "CardNumber");
    setCardNumber(cardNumber);
    setCardType(text(header, "CardType"));

    // Stays true only if a savings title is set here and the savings prove non-zero below; the
    // title of the club total depends on it.
    bool titled = true;
    if (customerId == QLatin1String("FR001000000000001"))
        setTitreEconomics(tr("Grâce au Club, j’aurais pu économiser"));
    else if (!cardNumber.isEmpty())
        setTitreEconomics(tr("Mes économies grâce au Club"));
    else
        titled = false;

    setEndDate(text(header, "EndDate"));
    const QString currency = text(header, "Devise");

    QString articles;
    for (const QJsonValue &line : lines) {
        const QJsonObject item = line.toObject();
        articles += text(item, "ItemQty") + QStringLiteral(" x ") + text(item, "ItemLabel")
            + QStringLiteral("\n");
    }
    qDebug().noquote() << "compoArticles:" + articles;
    setArticles(articles);

    const QString savingsText = text(totals, "Economics");
    const double savings = number(savingsText);
    if (savings != 0.0 && titled) {
        setEconomics(formatAmount(savingsText, currency));
    } else {
        // No savings, or no card to credit them to: a row of 40 dashes replaces the title, and the
        // club wording is dropped below.
        titled = false;
        setTitreEconomics(QString(40, QLatin1Char('-')));
        setEconomics(QString());
    }

    setTitreTotal(tr("Total Prix Public"));
    const QJsonValue total = totals.value(QLatin1String("TotalTTCDev"));
    if (total.isNull()) {
        setTotal(QString());
    } else {
        // The ticket gives the price after savings, so the public price adds them back: "12,50"
        // paid with "2,30" saved gives "14.80".
        const double publicPrice = number(total.toString()) + savings;
        if (publicPrice != 0.0)
            setTotal(formatAmount(QString::number(publicPrice, 'f', 2), currency));
    }

    if (titled)
        setTitreTotalClub(tr("Total Prix Club"));
    else if (m_ticketMode == QLatin1String(ClubMode))
        setTitreTotalClub(tr("Total Prix Public"));
    else
        setTitreTotalClub(tr("Total à payer"));

    if (total.isNull()) {
        setTotalClub(QString());
    } else if (number(total.toString()) != 0.0) {
        setTotalClub(formatAmount(total.toString(), currency));
    }

    // The QR code is read, not shown: `pathQrCode` is the page's to set.
    const QString qrUrl = text(qrCode, "URLQrCodeTicket");
    if (!qrUrl.isEmpty())
        qDebug().noquote() << "API_CADREL->QR code of the ticket:" << qrUrl;
}

// Shows units large and cents small, always with a comma between: "12.50" gives 12 and 50, "75"
// gives 75 and 00. A comma wins over a dot, so "1.234,50" splits into "1.234" and "50".
QString API_CADREL::formatAmount(const QString &value, const QString &currency)
{
    QString units;
    QString cents;
    const QChar separator = value.contains(QLatin1Char(',')) ? QLatin1Char(',')
        : value.contains(QLatin1Char('.'))                   ? QLatin1Char('.')
                                                             : QChar();
    if (separator.isNull()) {
        units = value;
        cents = QStringLiteral("00");
    } else {
        const QStringList parts = value.split(separator);
        // More than one separator of the chosen kind, as in "1,2,3", leaves both parts empty.
        if (parts.size() == 2) {
            units = parts.at(0);
            cents = parts.at(1);
        }
    }
    const QString symbol = currency.isEmpty() || currency == QLatin1String("EUR") ? QStringLiteral("€")
                                                                                   : currency;
    // The amounts come from the till and are shown as rich text.
    return QStringLiteral("<html><div style='font-size: 25px;'>") + units.toHtmlEscaped()
        + QStringLiteral("</div><span style='font-size: 15px;'>,") + cents.toHtmlEscaped()
        + QStringLiteral(" ") + symbol.toHtmlEscaped() + QStringLiteral("</div></html>");
}

// Only withdraws readiness. Polling goes on and the texts stay, so the next suitable ticket makes
// the panel ready again.
void API_CADREL::guideFinish()
{
    m_ready = false;
    emit readyChanged();
}
