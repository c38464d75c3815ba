/*
 * Gives the process-wide settings their single storage, empty texts and screen number 0 until
 * other code fills them, and builds the version label from a constant and the group-choice address
 * from the production server held at the time of the call.
 */
#include "globalsettings.h"

QMutex GlobalSettings::s_reportedLock;
QString GlobalSettings::systemBoard;
QString GlobalSettings::MARQUE;
QString GlobalSettings::MODEL;
QString GlobalSettings::VERSIONNAME;
QString GlobalSettings::TYPESERIAL;
QString GlobalSettings::NOMCOMPTEASSOCIATION;
QString GlobalSettings::NOMDEDOMAINE;
QString GlobalSettings::NOMDEDOMAINEDATETIME;
QString GlobalSettings::NOMDEDOMAINEPRODUCTION;
QString GlobalSettings::TELECOMMANDE;
QString GlobalSettings::WEBSOCKET;
QString GlobalSettings::BACKGROUND;
QString GlobalSettings::LOGO;
QString GlobalSettings::SYSTEMTRAYTIME;
QString GlobalSettings::MOVEX;
QString GlobalSettings::MOVEY;
QString GlobalSettings::SCREENW;
QString GlobalSettings::SCREENH;
QString GlobalSettings::NOMPLAYER;
QString GlobalSettings::NOMGROUPE;
QString GlobalSettings::modelTV;
int GlobalSettings::numeroEcran = 0;

namespace {
constexpr double kSoftwareVersion = 8.25;
}

QString GlobalSettings::getVersion()
{
    // Fixed notation keeps trailing zeros: 8.25 gives "V8.25", and 8.3 would give "V8.30".
    return QStringLiteral("V") + QString::number(kSoftwareVersion, 'f', 2);
}

QString GlobalSettings::getUrlChoixGroupe(const QString &code, const QString &serial)
{
    // The path brings its own leading "/", so the server value should not end in one. Both
    // arguments must already be fit for a query string: an "&" inside `code` would end that
    // parameter early.
    return NOMDEDOMAINEPRODUCTION + QStringLiteral("/WebManager/?page=choixGroupe&codeActivation=")
           + code + QStringLiteral("&numeroSerie=") + serial;
}

void GlobalSettings::reset()
{
    // The list holds pointers, so clear() empties the statics themselves and not copies. A text
    // setting added to the class must be added here too, or it keeps its value through a reset.
    for (QString *field : {&systemBoard, &MARQUE, &MODEL, &VERSIONNAME, &TYPESERIAL,
                           &NOMCOMPTEASSOCIATION, &NOMDEDOMAINE, &NOMDEDOMAINEDATETIME,
                           &NOMDEDOMAINEPRODUCTION, &TELECOMMANDE, &WEBSOCKET, &BACKGROUND,
                           &LOGO, &SYSTEMTRAYTIME, &MOVEX, &MOVEY, &SCREENW, &SCREENH,
                           &NOMPLAYER, &NOMGROUPE, &modelTV})
        field->clear();
    numeroEcran = 0;
}
