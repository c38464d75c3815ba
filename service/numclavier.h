#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The on-screen numeric keypad that guards leaving the service program: a
// prompt, a password field and the keys 0-9, "+", "*", ".", "#", "<--" and
// "OK". It closes on "OK" or by itself 20 seconds after it opened.
class NumClavier : public QDialog
{
    Q_OBJECT

public:
    // `mode` 0: password entry. `width` and `height`: the screen it covers.
    NumClavier(int mode, int width, int height, QWidget *parent = nullptr);
    ~NumClavier() override;

    void setPrompt(const QString &prompt, const QString &text, const QString &mask);
    QString text() const;

    // The keys, for the tests: digits by value, others by their text.
    QPushButton *digitKey(int digit) const { return m_digitButtons.value(digit); }
    QPushButton *okKey() const { return m_okButton; }
    QPushButton *backKey() const { return m_backButton; }
    QTimer *closeTimer() const { return m_closeTimer; }

public slots:
    void slotNumber(int n);
    void slotNumber(const QString &n);
    void slotBackSpace();
    void slotFocus();

private:
    // On Android the field and prompt hide after each key and come back a
    // moment later without keyboard focus.
    void afterKey();

    QLabel *m_prompt = nullptr;
    QLineEdit *m_edit = nullptr;
    QPushButton *m_okButton = nullptr;
    QPushButton *m_backButton = nullptr;
    QPushButton *m_plusButton = nullptr;
    QPushButton *m_starButton = nullptr;
    QPushButton *m_hashButton = nullptr;
    QPushButton *m_dotButton = nullptr;
    QTimer *m_focusTimer = nullptr;
    QTimer *m_closeTimer = nullptr;
    QList<QPushButton *> m_digitButtons;
    int m_keyWidth = 0;
    int m_keyHeight = 0;
};
