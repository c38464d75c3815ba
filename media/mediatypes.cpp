/*
 * Ties C++ classes to the module, version and type name under which QML pages create them, in one
 * pass that has to run before the engine loads a page importing such a module.
 */
#include "mediatypes.h"

#include "api_affluence.h"
#include "api_cadrel.h"
#include "api_countdown.h"
#include "api_ecam.h"
#include "api_omxplayer.h"
#include "api_timer.h"
#include "appmodel.h"
#include "mpvobject.h"
#include "videohandover.h"
#include "videoplayerhardware.h"
#include "weatherdata.h"

#include <QMetaType>
#include <QQmlEngine>

void registerMediaTypes()
{
    // The engine may be rebuilt (and its constructor run again) in one
    // process; a type registered twice would be listed twice.
    static bool registered = false;
    if (registered)
        return;
    // A plain flag without a lock: calls have to come from one thread.
    registered = true;

    qmlRegisterType<WeatherData>("WeatherInfo", 1, 0, "WeatherData");
    qmlRegisterType<AppModel>("WeatherInfo", 1, 0, "AppModel");
    qRegisterMetaType<WeatherData>();
    // Version 1.1, unlike the 1.0 of the other modules: a page importing TimerInfo 1.0 does not
    // get this type.
    qmlRegisterType<API_TIMER>("TimerInfo", 1, 1, "API_TIMER");
    qmlRegisterType<API_OMXPLAYER>("OmxPlayerInfo", 1, 0, "API_OMXPLAYER");
    qmlRegisterType<API_AFFLUENCE>("AffluenceInfo", 1, 0, "API_AFFLUENCE");
    qmlRegisterType<API_COUNTDOWN>("CountDownInfo", 1, 0, "API_COUNTDOWN");
    qmlRegisterType<API_ECAM>("ECamInfo", 1, 0, "API_ECAM");
    qmlRegisterType<API_CADREL>("CadrelInfo", 1, 0, "API_CADREL");
    qmlRegisterType<VideoPlayerHardware>("VLCPlayerHard", 1, 0, "VideoPlayerHardware");
    qmlRegisterType<MpvObject>("MpvQmlPlayer", 1, 0, "MpvObject");
    qmlRegisterType<VideoHandover>("VideoHandoverInfo", 1, 0, "VideoHandover");
}
