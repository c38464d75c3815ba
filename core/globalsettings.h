#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>

// Process-wide values: brand, model and edition of the box, its servers,
// remote-control mode, platform and the screen this instance drives.
// `main` stores the platform name and the screen number, `detectEdition`
// fills the rest once at start-up, before any other thread exists; after
// that only NOMGROUPE and NOMPLAYER change, on the GUI thread, and the
// service program's link sets MARQUE, MODEL and NOMDEDOMAINE, under a lock
// because its transfer thread reads them.
class GlobalSettings
{
public:
    GlobalSettings() = delete;

    static QString systemBoard;
    static QString MARQUE;
    static QString MODEL;
    static QString VERSIONNAME;
    static QString TYPESERIAL;
    static QString NOMCOMPTEASSOCIATION;
    static QString NOMDEDOMAINE;
    static QString NOMDEDOMAINEDATETIME;
    static QString NOMDEDOMAINEPRODUCTION;
    static QString TELECOMMANDE;
    static QString WEBSOCKET;
    static QString BACKGROUND;
    static QString LOGO;
    static QString SYSTEMTRAYTIME;
    static QString MOVEX;
    static QString MOVEY;
    static QString SCREENW;
    static QString SCREENH;
    static QString NOMPLAYER;
    static QString NOMGROUPE;
    static QString modelTV;
    // Screen driven by this instance, counted from 1; 0 until `main` sets it.
    static int numeroEcran;

    static QString getSystemBoard() { return systemBoard; }
    static QString getMarque() { QMutexLocker lock(&s_reportedLock); return MARQUE; }
    static QString getModel() { QMutexLocker lock(&s_reportedLock); return MODEL; }
    static QString getVersionName() { return VERSIONNAME; }
    static QString getTypeSerial() { return TYPESERIAL; }
    static QString getNomCompteAssociation() { return NOMCOMPTEASSOCIATION; }
    static QString getNomDeDomaine() { QMutexLocker lock(&s_reportedLock); return NOMDEDOMAINE; }
    static QString getNomDeDomaineDateTime() { return NOMDEDOMAINEDATETIME; }
    static QString getNomDeDomaineProduction() { return NOMDEDOMAINEPRODUCTION; }
    static QString getTelecommande() { return TELECOMMANDE; }
    static QString getWebSocket() { return WEBSOCKET; }
    static QString getLogo() { return LOGO; }
    static QString getSystemTrayTime() { return SYSTEMTRAYTIME; }
    static QString getMoveX() { return MOVEX; }
    static QString getMoveY() { return MOVEY; }
    static QString getScreenW() { return SCREENW; }
    static QString getScreenH() { return SCREENH; }
    static QString getNomPlayer() { return NOMPLAYER; }
    static QString getNomGroupe() { return NOMGROUPE; }
    static QString getModelTV() { return modelTV; }

    static void setNomPlayer(const QString &name) { NOMPLAYER = name; }
    static void setNomGroupe(const QString &name) { NOMGROUPE = name; }
    // Brand, model and server the main program reported (service program).
    static void setReportedIdentity(const QString &marque, const QString &model, const QString &domaine)
    {
        QMutexLocker lock(&s_reportedLock);
        MARQUE = marque;
        MODEL = model;
        NOMDEDOMAINE = domaine;
    }

    // "V" and the software version with two decimals.
    static QString getVersion();
    // Group-choice page of the web manager (plain concatenation, no encoding).
    static QString getUrlChoixGroupe(const QString &code, const QString &serial);

    // Empties every value and sets numeroEcran back to 0, as at process start.
    static void reset();

private:
    static QMutex s_reportedLock;
};
