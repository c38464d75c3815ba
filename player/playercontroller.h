#pragma once

#include <QList>
#include <QObject>

// Where each of the four screens stands: the slide on show, the video position
// and the elapsed time of the slide. The pages write it as slides advance; the
// engine saves it before interrupting a playlist and writes it back on return.
class PlayerController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<int> indexEcrans READ indexEcrans NOTIFY indexEcransChanged)
    Q_PROPERTY(QList<int> positionsVideo READ positionsVideo NOTIFY positionsVideoChanged)
    Q_PROPERTY(QList<int> tempsEcoules READ tempsEcoules NOTIFY tempsEcoulesChanged)

public:
    static constexpr int ScreenCount = 4;

    explicit PlayerController(QObject *parent = nullptr);

    QList<int> indexEcrans() const;
    QList<int> positionsVideo() const;
    QList<int> tempsEcoules() const;

public slots:
    // Screen indexes count from 0; any other index than 0 to 3 is refused
    // with a warning (getters answer 0, setters change nothing).
    int getIndexEcran(int screenIndex) const;
    int getPositionVideo(int screenIndex) const;
    int getTempsEcoule(int screenIndex) const;

    void setIndexEcran(int screenIndex, int value);
    void setPositionVideo(int screenIndex, int value);
    void setTempsEcoule(int screenIndex, int value);

    void resetAllScreens();
    void resetScreen(int screenIndex);
    void captureCurrentStatus();
    void updateScreen(int screenIndex, int index, int position, int temps);

signals:
    void indexEcransChanged();
    void positionsVideoChanged();
    void tempsEcoulesChanged();
    void screenDataChanged(int screenIndex);

private:
    static bool isValidScreen(int screenIndex);
    static int valueAt(const QList<int> &list, int screenIndex);
    // Stores `value` for the screen; false when the index is invalid or the
    // value is already there.
    static bool storeIfChanged(QList<int> &list, int screenIndex, int value);
    void emitListsChanged();

    QList<int> m_indexEcrans;
    QList<int> m_positionsVideo;
    QList<int> m_tempsEcoules;
};
