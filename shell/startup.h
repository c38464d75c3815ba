#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "platformname.h"

#include <optional>

class Kelvo;
class QObject;

// x of the screen this instance drives; the external video players place
// their window with it.
extern int targetScreenX;

struct ScreenInfo
{
    QString name;
    QRect geometry;
};

// The screen the main window goes to, and what start-up stores about it.
struct TargetScreen
{
    int index = 0; // position in the application's screen list
    int x = 0;
    int y = 0;
    int width = 0; // 0: the window keeps its own size
    int height = 0;
    std::optional<int> numeroEcran;   // unset: numeroEcran stays as it is
    std::optional<int> targetScreenX; // unset: targetScreenX stays as it is
    QString logLine;                  // empty when nothing is logged
};

// True when the command line names the target screen (seven entries or more,
// ignored on Android); "SCREENINDEX" is only read otherwise.
bool commandLineNamesScreen(const QStringList &args, bool isAndroid);

// Target screen from the command line, else from the "SCREENINDEX" value of
// "MAKER.tarvo" (counted from 1; "NULL" or empty means 1).
TargetScreen chooseTargetScreen(const QStringList &args, const QList<ScreenInfo> &screens,
                                const QString &screenIndexValue, bool isAndroid);

// Lines that describe the detected screens in the daily log.
QStringList screenListLines(const QList<ScreenInfo> &screens);

// Font ratio for the primary screen's logical DPI (only logged).
double fontRatioForDpi(double logicalDpi);

// Translation resource for the "LANGUAGE" value of "MAKER.tarvo".
QString translationFileFor(const QString &languageValue);

// Places the main window on its screen once QML has created it.
void onRootObjectCreated(QObject *object, const QUrl &url, const QUrl &mainUrl, Kelvo *kelvo,
                         const TargetScreen &target);

// The whole start of the main program; returns the exit code.
int runDumaro(int argc, char **argv);
