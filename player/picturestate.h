#pragma once

#include <QObject>
#include <QVariantMap>

class SequencerClock;

// The picture state of one screen area: the slide picture ("main"), the
// picture behind it ("back", the previous slide's while the next one loads
// or fades in), and whether the last picture is kept, covered by a video or
// due to be cleared. The page's items apply what it decides.
//
// Exactly one picture is drawn at a time, at the opacity its slide asks for,
// except during a cross-fade: the back never lies over the main picture at
// full opacity, so a translucent picture or a slide opacity shows once, at
// its target, and the previous picture stays at the opacity it was shown at
// while the next one loads.
class PictureState : public QObject
{
    Q_OBJECT
    // A slide picture is on screen (kept over the change of loop).
    Q_PROPERTY(bool pictureShown READ pictureShown NOTIFY changed)
    // The last picture stayed over a slide of sound only: the next slide
    // takes it as its previous picture.
    Q_PROPERTY(bool pictureKept READ pictureKept NOTIFY changed)
    // A video's picture covered the slide's picture.
    Q_PROPERTY(bool pictureCovered READ pictureCovered WRITE setPictureCovered NOTIFY changed)
    // A video waits for its first frame: the picture due to go stays.
    Q_PROPERTY(bool clearHeld READ clearHeld NOTIFY changed)
    // The opacity the picture on screen is drawn at.
    Q_PROPERTY(double shownOpacity READ shownOpacity NOTIFY changed)
    Q_PROPERTY(bool revealPending READ revealPending NOTIFY changed)
    // How long a slide without picture keeps the last one.
    Q_PROPERTY(int clearDelayMs READ clearDelayMs WRITE setClearDelayMs NOTIFY changed)

public:
    explicit PictureState(QObject *parent = nullptr);
    ~PictureState() override;

    void setClock(SequencerClock *clock);

    bool pictureShown() const { return m_pictureShown; }
    bool pictureKept() const { return m_pictureKept; }
    bool pictureCovered() const { return m_pictureCovered; }
    void setPictureCovered(bool covered);
    bool clearHeld() const { return m_clearHeld; }
    double shownOpacity() const { return m_shownOpacity; }
    bool revealPending() const { return m_revealPending; }
    int clearDelayMs() const { return m_clearDelayMs; }
    void setClearDelayMs(int ms);
    bool clearDue() const { return m_clearTimer != 0; }

    // Before a slide is drawn. `hasImage`: the new slide has a picture;
    // `previousHasImage`: the slide before had one; `first`: the very first
    // slide of a loop; `tarpaulin`: the tarpaulin covers the area. Answers
    // {keepBack, backOpacity, hideMain, clear}: the back shows the previous
    // picture at backOpacity while the new one loads; clear: the pictures go
    // now. A slide without picture clears them later (clearImages).
    Q_INVOKABLE QVariantMap leave(bool hasImage, bool previousHasImage, bool first, bool tarpaulin);

    // A new picture at `target` opacity, cross-faded over `fadeMs`; `lateMs`:
    // how late the change comes on its slide clock (its fade is that far on).
    Q_INVOKABLE void show(double target, int fadeMs, int lateMs);

    // A new source is coming: what the last one's load would reveal is off.
    Q_INVOKABLE void cancelReveal();

    // The new picture is loaded (`ready`) or failed. `backOpacity`: the
    // back's opacity now; `backUsable`: it holds a picture. Answers {action:
    // "none" | "failed" | "fade" | "cut", to, backFrom, fadeMs, ago,
    // backdrop}. fade: main 0 -> to, back backFrom -> 0 over fadeMs, ago ms
    // along; cut: main at `to`, back at 0 (it takes the main's picture, kept
    // for the next fade but not drawn). failed: the last picture stays, or
    // the backdrop stands in for it when there is none (`backdrop`).
    // `sameAsBack`: the back holds this very file; shown again at the
    // opacity it has, it is a cut (a fade into itself would dim it midway).
    Q_INVOKABLE QVariantMap reveal(bool ready, double backOpacity, bool backUsable, bool sameAsBack = false);

    // The slide's video turned out to be sound only: the last picture stays.
    Q_INVOKABLE void keepPicture();
    // A video waits for its first frame: a clear due meanwhile waits too.
    Q_INVOKABLE void holdPicture();
    // The video's picture covers the slide: a held clear goes on.
    Q_INVOKABLE void releasePicture();
    // The pictures were cleared.
    Q_INVOKABLE void cleared();

signals:
    void changed();
    // The pictures of a slide without picture are to go now.
    void clearImages();

private:
    void startClear();
    void cancelClear();

    SequencerClock *m_clock;
    bool m_pictureShown = false;
    bool m_pictureKept = false;
    bool m_pictureCovered = false;
    bool m_clearHeld = false;
    bool m_revealPending = false;
    double m_shownOpacity = 1.0;
    double m_pendingOpacity = 1.0;
    int m_pendingFadeMs = 0;
    qint64 m_changeAt = 0;
    int m_clearDelayMs = 2000;
    int m_clearTimer = 0;
};
