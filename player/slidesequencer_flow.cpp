// The screen's flow: slide start, slide end, the windows skip, the hold,
// the stop and the correction from the LAN master. The page's items only
// show what the flow decides (its signals) and report back what they did.

#include "slidesequencer.h"

#include <QDebug>
#include <QRegularExpression>

#include <climits>

const BoardPolicy &SlideSequencer::board() const { return BoardPolicy::of(m_systemProduct); }
bool SlideSequencer::omxBoard() const { return board().externalPlayers; }
bool SlideSequencer::mpvBoard() const { return board().embeddedPair; }
bool SlideSequencer::androidBoard() const { return board().androidSurface; }
// Boards whose videos hand over between two pre-started players: the next
// video takes over at the end of the playing one, not later.
bool SlideSequencer::pairBoard() const { return board().pairHandover(); }

void SlideSequencer::setViewFunctions(const QJSValue &functions)
{
    // Each function is called on the page's object; a missing one leaves
    // the flow's default answer.
    auto fn = [functions](const char *name) {
        const QJSValue f = functions.property(QString::fromLatin1(name));
        return f.isCallable() ? f : QJSValue();
    };
    View view;
    if (QJSValue f = fn("videoDurationMs"); f.isCallable())
        view.videoDurationMs = [f]() mutable { return f.call().toInt(); };
    if (QJSValue f = fn("videoHoldsFrame"); f.isCallable())
        view.videoHoldsFrame = [f](const QString &url) mutable { return f.call({url}).toBool(); };
    if (QJSValue f = fn("slideLateBy"); f.isCallable())
        view.slideLateBy = [f](int setUp) mutable { return f.call({setUp}).toInt(); };
    if (QJSValue f = fn("engineEventNoLoop"); f.isCallable())
        view.engineEventNoLoop = [f]() mutable { return f.call().toBool(); };
    m_view = std::move(view);
}

// ---- properties -------------------------------------------------------------

void SlideSequencer::setIndexCommand(int value)
{
    if (value == m_indexCommand)
        return;
    m_indexCommand = value;
    emit indexCommandChanged();
}

void SlideSequencer::setSetpositionVideo(int value)
{
    if (value == m_setpositionVideo)
        return;
    m_setpositionVideo = value;
    emit setpositionVideoChanged();
}

void SlideSequencer::setSettempsEcoule(int value)
{
    if (value == m_settempsEcoule)
        return;
    m_settempsEcoule = value;
    emit settempsEcouleChanged();
}

void SlideSequencer::setLengthWaitMs(int ms)
{
    if (ms == m_lengthWaitTimer.interval())
        return;
    m_lengthWaitTimer.setInterval(ms);
    emit lengthWaitMsChanged();
}

void SlideSequencer::setBoucleTerminee(bool value)
{
    if (value) {
        finishLoop(false);
        return;
    }
    if (!m_boucleTerminee)
        return;
    m_boucleTerminee = false;
    emit boucleTermineeChanged();
}

void SlideSequencer::finishLoop(bool atLoopEnd)
{
    if (m_boucleTerminee)
        return;
    m_boucleTerminee = true;
    emit boucleTermineeChanged();
    emit loopFinished(atLoopEnd);
}

void SlideSequencer::setShown(bool value)
{
    if (value == m_shown)
        return;
    m_shown = value;
    emit shownChanged();
}

void SlideSequencer::setMediaEcranPresent(bool value)
{
    if (value == m_mediaPresent)
        return;
    m_mediaPresent = value;
    emit mediaEcranPresentChanged();
}

void SlideSequencer::setAwaitingHandOver(bool value)
{
    if (value == m_awaitingHandOver)
        return;
    m_awaitingHandOver = value;
    emit awaitingHandOverChanged();
}

void SlideSequencer::setValidOpacity(bool value)
{
    if (value == m_validOpacity)
        return;
    m_validOpacity = value;
    emit validOpacityChanged();
}

void SlideSequencer::setSaveUrl(const QString &url)
{
    if (url == m_saveUrl)
        return;
    m_saveUrl = url;
    emit saveUrlChanged();
}

void SlideSequencer::setScriptJs(const QString &script)
{
    if (script == m_scriptJs)
        return;
    m_scriptJs = script;
    emit scriptJsChanged();
}

void SlideSequencer::setMediaJoue(bool value)
{
    if (value == m_mediaJoue)
        return;
    m_mediaJoue = value;
    emit mediaJoueChanged();
}

void SlideSequencer::setTempsEcoule(int value)
{
    if (value == m_tempsEcoule)
        return;
    m_tempsEcoule = value;
    emit tempsEcouleChanged();
}

void SlideSequencer::setNomAffiche(const QString &name)
{
    if (name == m_nomAffiche)
        return;
    m_nomAffiche = name;
    emit nomAfficheEnCoursChanged();
}

void SlideSequencer::setNomVideo(const QString &name)
{
    if (name == m_nomVideo)
        return;
    m_nomVideo = name;
    emit nomVideoEnCoursChanged();
}

void SlideSequencer::setVideoBoucle(int value)
{
    if (value == m_videoBoucle)
        return;
    m_videoBoucle = value;
    emit videoBoucleChanged();
}

void SlideSequencer::setSlideTime(int value)
{
    if (value == m_slideTime)
        return;
    m_slideTime = value;
    emit slideTimeChanged();
}

// ---- timers -------------------------------------------------------------------

bool SlideSequencer::eventMustEnd() const
{
    // Only the event's own lists end it: the lists it replaces may still
    // run to their end while the jump to the event is under way.
    return m_listsOfEvent && m_view.engineEventNoLoop && m_view.engineEventNoLoop();
}

void SlideSequencer::goToNextMedia()
{
    m_chainSetUpMs += m_startTimer.interval();
    m_startTimer.restart();
}

void SlideSequencer::setIndexPlus()
{
    ++m_count;
    emit countChanged();
    setIndex(m_index + 1);
}

void SlideSequencer::passOver()
{
    // Passes over a slide that shows nothing: on to the next one, or, after
    // the last, a short rest before the loop ends (never a busy loop).
    setIndexPlus();
    if (m_index < slideCount()) {
        goToNextMedia();
    } else {
        armTimers(500, -1);
        setTempsEcoule(0);
    }
}

void SlideSequencer::stopSlideTimers()
{
    emit slideTimerStop();
    m_preloadTimer.stop();
    m_slideTimerActive = false;
}

void SlideSequencer::armTimers(int slideMs, int preloadMs)
{
    // On a LAN kept in step, the next slide's video loads this long into a
    // slide without a video of its own, not three seconds before its end:
    // a video that comes late on one box shows late there alone.
    constexpr int LanVideoPreloadMs = 1500;
    setSlideTime(slideMs);
    if (m_lanSynchro && preloadMs > LanVideoPreloadMs && !hasVideo(m_index) && hasVideo(wrapped(m_index + 1)))
        preloadMs = LanVideoPreloadMs;
    // Both stay off while the manual command holds the slide.
    if (m_indexCommand == 0) {
        stopSlideTimers();
        return;
    }
    emit slideTimerStart(qMax(1, slideMs), m_settempsEcoule, keepCadence(), m_chainSetUpMs);
    m_slideTimerActive = true;
    m_preloadLeadMs = slideMs - preloadMs;
    if (preloadMs > 0) {
        m_preloadTimer.setInterval(preloadMs);
        m_preloadTimer.restart();
    } else {
        m_preloadTimer.stop();
    }
}

void SlideSequencer::standardTime()
{
    const int ms = delayMs(m_index) - m_settempsEcoule;
    armTimers(ms, ms - 3000);
    setTempsEcoule(m_settempsEcoule);
}

// ---- stop and correction --------------------------------------------------------

void SlideSequencer::initStop(bool handOver, bool keepPicture)
{
    StateNotice notice{this};
    stopSlideTimers();
    if (!handOver)
        emit slideTimerResetCadence();
    emit webStopRefresh();
    m_startTimer.stop();
    m_videoStartTimer.stop();
    m_videoStage = 0;
    m_waitingDuration = false;
    m_lengthWaitTimer.stop();
    m_lengthVerdictTimer.stop();
    m_restTimer.stop();
    m_slideTimeOnFrame = -1;
    m_earlyVideoFailure.clear();
    setVideoBoucle(0);
    setNomAffiche(QString());
    setNomVideo(QString());
    if (keepPicture)
        emit videoStopKeepingFrame();
    else
        emit videoStop();
    emit webHide();
    setMediaJoue(false);
    setBoucleTerminee(false);
}

void SlideSequencer::setSeekSynchro(int position)
{
    StateNotice notice{this};
    // A slide never stands before its start.
    position = qMax(0, position);
    // The slide keeps the whole length it was armed with (an image slide's
    // 800 ms included): only where it stands changes. A video slide still
    // waiting for its first frame has the length it is to be armed with;
    // the correction times it from now on, and the frame no longer starts
    // it over.
    const bool awaitingFrame = m_slideTimeOnFrame >= 0;
    const int length = awaitingFrame ? m_slideTimeOnFrame + m_settempsEcoule
                       : m_slideTime > 0 ? m_slideTime + m_settempsEcoule
                                         : delayMs(m_index);
    m_slideTimeOnFrame = -1;
    if (awaitingFrame)
        m_preloadLeadMs = 3000;
    setSettempsEcoule(position);
    setSlideTime(qMax(1, length - position));
    if (m_indexCommand == 0) {
        // The manual command holds the slide: it stands there, held, and
        // runs from there once let go.
        emit videoSeek(position);
        return;
    }
    // The slide clock itself moves: the next slides count from this
    // slide's new end.
    emit slideTimerSeek(position, m_slideTime);
    m_slideTimerActive = true;
    // The preload keeps its time before the slide's new end: a slide moved
    // on would otherwise end before its next video is loaded.
    if (m_preloadTimer.running() || awaitingFrame) {
        m_preloadTimer.setInterval(qMax(1, m_slideTime - m_preloadLeadMs));
        m_preloadTimer.restart();
    }
    emit videoSeek(position);
}

// ---- slide start ---------------------------------------------------------------

bool SlideSequencer::checkDateTime(int i)
{
    parseWindows();
    m_useDateTime = i >= 0 && size_t(i) < m_windows.size();
    const SlideWindows::Result result = windowTest(i, now());
    m_validationDate = result.date;
    m_validationTime = result.time;
    return result.shown;
}

void SlideSequencer::holdForHandOver()
{
    m_heldForHandOver = true;
}

void SlideSequencer::releaseHandOverHold(bool resume)
{
    if (!m_heldForHandOver)
        return;
    m_heldForHandOver = false;
    const bool held = m_startHeld;
    m_startHeld = false;
    if (resume && held && !m_startTimer.running())
        goToNextMedia();
}

void SlideSequencer::goToNextMediaTime()
{
    if (m_heldForHandOver) {
        // The old lists' next slide would show for a moment before the new
        // lists replace it.
        m_startHeld = true;
        return;
    }
    StateNotice notice{this};
    m_restTimer.stop();
    m_startTimer.setInterval(10);
    setAwaitingHandOver(false);
    setBoucleTerminee(false);
    if (takeJump(eventMustEnd()) == EndEvent) {
        emit endEventWanted();
        return;
    }
    qInfo().noquote() << QStringLiteral("## Lancement de l'affiche n°%1 sur l'écran [%2]").arg(m_index).arg(m_screenNumber);
    const Step step = wrap(eventMustEnd());
    if (step == EndEvent) {
        emit endEventWanted();
        return;
    }
    if (step == LoopEnd) {
        setShown(true);
        // The group of screens may ask the screen to wait here for the
        // hand-over of the next lists (awaitingHandOver).
        if (!m_endlessLoop)
            finishLoop(true);
        if (m_startTimer.running() || m_awaitingHandOver)
            return;
    }
    // The step's index change may have been what the engine waited for to
    // reload (the slide on screen ended): the new lists are on their way.
    if (m_heldForHandOver) {
        m_startHeld = true;
        return;
    }
    if (m_index < size(NomAffiche))
        setNomAffiche(entry(NomAffiche, m_index));
    // Each loop start: players kept for videos no longer in the playlist go.
    if (m_index == 0 && mpvBoard() && !hasVideos())
        emit videoReleasePlayers();

    if (!hasSomethingToPlay() || !m_shown) {
        setBoucleTerminee(true);
        return;
    }

    stopSlideTimers();
    // The second stage of the last slide's video is not this slide's first:
    // a video that failed within it took the slide after it for its second
    // stage, and that slide never set its time.
    m_videoStartTimer.stop();
    m_videoStage = 0;
    const int previous = previousShown();
    m_leavingFrom = previous;
    // Over a change of lists, what is on screen is the old lists' slide.
    m_leavingHadImage = m_lastShown >= 0 && m_lastShownGeneration != m_generation ? m_lastShownHadImage
                                                                                   : hasImage(previous);
    const bool open = checkDateTime(m_index);
    const QString type = entry(Type, m_index);
    const bool on = enabled(m_index);

    if (open && (!on || !canShow(m_index, type))) {
        // A slide that shows nothing (turned off, or its file refused by the
        // content check) is passed over before anything of the last slide
        // goes: its picture, or its video's last frame, stays until the next
        // slide draws its own.
        setMediaJoue(true);
        ++m_siteWebVisible;
        emit siteWebVisibleChanged();
        if (on)
            passOver();
        else {
            setIndexPlus();
            goToNextMedia();
        }
        return;
    }

    emit videoResetArea(hasVideo(m_index) && entry(Video, previous) == entry(Video, m_index));

    if (!open) {
        setIndexPlus();
        if (m_index < slideCount()) {
            if (omxBoard())
                emit videoOmxInit();
            goToNextMedia();
        } else if (!m_mediaJoue) {
            // Nothing of this loop is inside its windows: the screen rests
            // until the next minute, when a window may have opened.
            initStop();
            const int msOfMinute = now().time().msecsSinceStartOfDay() % 60000;
            m_restTimer.setInterval(60000 - msOfMinute);
            m_restTimer.restart();
            setBoucleTerminee(true);
        } else {
            setMediaJoue(false);
            goToNextMedia();
        }
        return;
    }

    setMediaJoue(true);
    m_lastShown = m_index;
    m_lastShownGeneration = m_generation;
    m_lastShownHadImage = hasImage(m_index);
    if (!(hasVideo(m_index) && on && board().videoCoversVisuals))
        gotoZeroOpacity();
    else if (hasImage(m_index))
        // The visuals stay for the video to cover, but the picture still
        // changes: the last one stays up while the slide's own loads.
        emit pictureLeave(true, m_leavingHadImage, m_index == 0, m_durationOpacity);
    emit widgetsBackground(1);
    if (type != QLatin1String("WIDGETSITEWEB"))
        emit webCovered(true);
    ++m_siteWebVisible;
    emit siteWebVisibleChanged();

    const bool programmed = applyType(type);
    const bool image = showImage(m_index);
    const bool txt = showTxt(m_index);
    const bool video = showVideo(m_index);

    if (!programmed && !image && !txt && !video) {
        passOver();
        return;
    }
    if (image || txt || video) {
        m_chainSetUpMs += m_videoStartTimer.interval();
        m_videoStartTimer.restart();
    } else {
        emit videoHalt();
    }
    if (image || video)
        emit widgetsBackground(0);
    if (entry(Delay, m_index).isEmpty()) {
        // No time of its own: the slide is passed over. The widget may have
        // armed the slide timer already; it must not step again.
        m_videoStartTimer.stop();
        stopSlideTimers();
        passOver();
    }
}

bool SlideSequencer::widgetType(const QString &type)
{
    static const QStringList widgets{QStringLiteral("WIDGETSITEWEB"),  QStringLiteral("WIDGETHEURE"),
                                     QStringLiteral("WIDGETCOUNT"),    QStringLiteral("WIDGETMETEO"),
                                     QStringLiteral("WIDGETRSS"),      QStringLiteral("WIDGETFLASHCODE"),
                                     QStringLiteral("WIDGETPELVARO"),  QStringLiteral("WIDGETAFFLUENCE"),
                                     QStringLiteral("WIDGETTEXT")};
    return widgets.contains(type);
}

bool SlideSequencer::canShow(int i, const QString &type) const
{
    // A picture that cannot be read keeps its slide's time over the last
    // picture (the image layer's doing); a video's player tells when it
    // cannot play. A slide with no medium at all (a name the content check
    // refused is handed as none) shows nothing.
    return widgetType(type) || hasVideo(i) || hasImage(i) || hasTxt(i);
}

void SlideSequencer::widgetShown()
{
    setShown(true);
    setValidOpacity(true);
}

bool SlideSequencer::applyType(const QString &type)
{
    const int i = m_index;
    const BoardPolicy &policy = board();
    if (type == QLatin1String("WIDGETSITEWEB")) {
        if (policy.resetsPlayerForWeb)
            emit videoOmxInit();
        const QString address = entry(WebAdress, i);
        if (address.isEmpty()) {
            armTimers(1000, -1);
            setTempsEcoule(m_settempsEcoule);
        } else {
            if (address != m_saveUrl) {
                setSaveUrl(address);
                emit webLoad(address);
            }
            emit webShow();
            emit webCovered(false);
            setShown(true);
            if (!entry(WebJs, i).isEmpty())
                setScriptJs(entry(WebJs, i));
            const int refresh = entry(WebRefresh, i).trimmed().section(QRegularExpression(QStringLiteral("\\D")), 0, 0).toInt();
            if (refresh > 0)
                emit webStartRefresh(refresh);
            standardTime();
        }
        widgetShown();
        return true;
    }
    if (type == QLatin1String("WIDGETHEURE")) {
        if (policy.resetsPlayerForWidget)
            emit videoOmxInit();
        emit clockShow();
    } else if (type == QLatin1String("WIDGETCOUNT")) {
        if (policy.resetsPlayerForWidget)
            emit videoOmxInit();
        emit countdownShow(entry(DateDebut, i), entry(TimeDebut, i), entry(DateFin, i), entry(TimeFin, i));
    } else if (type == QLatin1String("WIDGETMETEO")) {
        if (policy.resetsPlayerForFeedWidget)
            emit videoOmxInit();
        emit weatherShow(entry(MeteoCity, i), entry(MeteoZip, i) + QLatin1Char(',') + entry(MeteoLangue, i));
    } else if (type == QLatin1String("WIDGETRSS")) {
        if (policy.resetsPlayerForFeedWidget)
            emit videoOmxInit();
        // The page reads the engine's feed lists live: a feed's cache file
        // comes when its download pass ends, after the lists were handed.
        emit rssShow(i, entry(RssAdress, i), entry(RssDelay, i));
        if (!entry(Delay, i).isEmpty())
            standardTime();
        widgetShown();
        return true;
    } else if (type == QLatin1String("WIDGETFLASHCODE") || type == QLatin1String("WIDGETPELVARO")) {
        // Their widgets are not part of the screen: the slide only takes its time.
        if (policy.resetsPlayerForFeedWidget)
            emit videoOmxInit();
    } else if (type == QLatin1String("WIDGETAFFLUENCE")) {
        if (policy.resetsPlayerForFeedWidget)
            emit videoOmxInit();
        emit affluenceShow(entry(IdAffluence, i));
    } else if (type == QLatin1String("WIDGETTEXT")) {
        if (policy.resetsPlayerForWidget)
            emit videoOmxInit();
        const QString color = entry(TextColor, i);
        const QString background = entry(TextBackgroundColor, i);
        emit textShow(color.isEmpty() ? QStringLiteral("#FFFFFF") : color,
                      background.isEmpty() ? QStringLiteral("#000000") : background, entry(Text, i));
        armTimers(delayMs(i), delayMs(i) - m_settempsEcoule - 3000);
        setTempsEcoule(m_settempsEcoule);
        widgetShown();
        return true;
    } else {
        return false;
    }
    standardTime();
    widgetShown();
    return true;
}

bool SlideSequencer::showImage(int i)
{
    if (!hasImage(i))
        return false;
    // A cross-fade counts from the change's moment on the slide clock, so
    // that it ends when it does on the other boxes of a LAN.
    emit pictureShow(entry(Image, i), imageOpacity(i), m_durationOpacity, lateBy(m_chainSetUpMs));
    setShown(true);
    setValidOpacity(true);
    // The tarpaulin's list comes whole only when it changed.
    emit tarpaulinSet(m_activeBacheImage ? QVariant(tarpaulin()) : QVariant::fromValue(nullptr));
    return true;
}

bool SlideSequencer::showTxt(int i)
{
    if (!hasTxt(i))
        return false;
    emit txtShow(entry(Txt, i));
    setShown(true);
    return true;
}

QVariantMap SlideSequencer::videoInfo(int i) const
{
    QVariantMap info{{QStringLiteral("index"), i},
                     {QStringLiteral("delay"), delayMs(i)},
                     {QStringLiteral("videos"), QStringList()},
                     {QStringLiteral("texts"), QStringList()},
                     {QStringLiteral("activeRadio"), m_activeRadio},
                     {QStringLiteral("image"), hasImage(i)}};
    if (omxBoard()) {
        // The external player takes the whole list, the next slide blanked
        // when it will not show.
        const int next = wrapped(i + 1);
        const bool nextShown = windowOpen(next) && enabled(next);
        QStringList videos = list(Video);
        QStringList texts = list(Txt);
        if (!nextShown) {
            if (next < videos.size())
                videos[next].clear();
            if (next < texts.size())
                texts[next].clear();
        }
        info.insert(QStringLiteral("videos"), videos);
        info.insert(QStringLiteral("texts"), texts);
    }
    return info;
}

bool SlideSequencer::showVideo(int i)
{
    if (!hasVideo(i)) {
        setNomVideo(QString());
        emit videoUnload();
        return false;
    }
    const QString video = entry(Video, i);
    setNomVideo(video);
    setShown(true);
    setVideoBoucle(0);
    m_earlyVideoFailure.clear();
    emit videoLoad(video, videoInfo(i));
    m_videoSeulement = true;
    return true;
}

// ---- fade-out of the previous visuals ------------------------------------------

int SlideSequencer::previousShown() const
{
    // The slide shown last, not the one before in the list: a slide passed
    // over between them showed nothing, and the last picture is still up.
    if (m_lastShown >= 0 && m_lastShown != m_index && m_lastShownGeneration == m_generation
        && m_lastShown < slideCount())
        return m_lastShown;
    return m_index > 0 ? m_index - 1 : slideCount() - 1;
}

void SlideSequencer::gotoZeroOpacity()
{
    const bool leaving = m_leavingFrom >= 0 && m_leavingFrom < slideCount();
    const int previous = leaving ? m_leavingFrom : (m_index > 0 ? m_index - 1 : slideCount() - 1);
    emit pictureLeave(hasImage(m_index), leaving ? m_leavingHadImage : hasImage(previous), m_index == 0, m_durationOpacity);
    emit widgetsHideAll();
    if (board().hidesWebOnLeave && entry(Type, m_index) != QLatin1String("WIDGETSITEWEB")) {
        emit webHide();
        setSaveUrl(QString());
    }
    // The playing embedded player stays until the next one starts.
    if (!(hasVideo(m_index) && enabled(m_index)))
        emit videoHidePlayers();
}

// ---- slide end -------------------------------------------------------------------

void SlideSequencer::slideEnd()
{
    StateNotice notice{this};
    m_slideTimerActive = false;
    static const QRegularExpression stream(QStringLiteral("^http"), QRegularExpression::CaseInsensitiveOption);
    if (slideCount() == 1 && stream.match(entry(Video, m_index)).hasMatch()) {
        // A single stream plays on until the engine ends its event. The loop
        // flag outlives the event it came with: outside a non-looping event
        // of its own, the stream plays on.
        if (eventMustEnd())
            emit endEventWanted();
        return;
    }
    if (m_index < 0)
        return;
    const int previous = m_index;
    setIndexPlus();
    setTempsEcoule(0);
    setSettempsEcoule(0);
    setSetpositionVideo(0);
    setVideoBoucle(0);
    m_chainSetUpMs = 0;
    if (hasVideo(previous) && hasVideo(wrapped(m_index)) && board().chainsVideos) {
        m_videoStartTimer.setInterval(10);
        // The next video is ready in the other player: no wait.
        if (pairBoard()) {
            m_videoStartTimer.setInterval(0);
            m_startTimer.setInterval(0);
        }
    } else if (pairBoard() && hasVideo(wrapped(m_index)) && m_view.videoHoldsFrame
               && m_view.videoHoldsFrame(entry(Video, wrapped(m_index)))) {
        // After a slide without video the next video waits, loaded, in its
        // player: it starts at once, so its cover never shows alone.
        m_videoStartTimer.setInterval(0);
        m_startTimer.setInterval(0);
    }
    goToNextMedia();
    emit videoSlideEnded();
}

void SlideSequencer::externalPosition(int positionMs)
{
    // A video alone on its slide: the visuals go once it shows.
    const bool videoOnly = hasVideo(m_index) && !hasImage(m_index) && !hasTxt(m_index);
    if (positionMs > 100 && positionMs < 1000 && videoOnly && m_validOpacity) {
        setValidOpacity(false);
        emit visualsFadeOut();
    }
}
