/*
 * Builds a keypad dialog in its constructor and feeds each key press into one line edit, whose
 * content the caller reads through text(). Digit and symbol keys end in a slotNumber overload and
 * the back key in slotBackSpace; these slots change the field first and then call afterKey. Two
 * single-shot timers run beside the keys: one closes the dialog in mode 0, the other calls
 * slotFocus, which restores the field or its focus. Sizes and fonts are fixed at construction, so
 * g_fontRatio must be set before a keypad is created.
 */
#include "numclavier.h"

#include "seams.h"
#include "servicestartup.h"

#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Only %1 is a placeholder: the other percent signs are followed by a bracket, so arg() leaves
// them alone. Among rules of equal weight the later one wins, so hover overrides pressed and
// checked overrides both, while focus:pressed, with two states, beats the single-state rules.
QString keyStyle(const char *border)
{
    return QStringLiteral(
               "QPushButton { background-color: hsva(200,150,40,80%); color: white; border-radius: 5px; "
               "border: 1px outset %1; }"
               "QPushButton:disabled { background-color: rgba(127,127,127,80%); }"
               "QPushButton:pressed { background-color: rgba(0,128,255,50%); }"
               "QPushButton:focus:pressed { background-color: rgba(0,128,255,100%); }"
               "QPushButton:focus { background-color: hsva(200,150,40,80%); }"
               "QPushButton:hover { background-color: rgba(0,128,255,30%); }"
               "QPushButton:checked { background-color: green; }")
        .arg(QLatin1String(border));
}

// The scaled size is cut to a whole number: 25 points at ratio 1.7 give 42.5, hence 42. The lower
// bound of 1 is there because Qt rejects point sizes of zero or less.
QFont arialFont(double points, QFont::Weight weight)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(qMax(1, int(g_fontRatio * points)));
    font.setWeight(weight);
    return font;
}

bool isMobile()
{
    const QString type = Seams::productType();
    return type == QLatin1String("android") || type == QLatin1String("ios");
}

} // namespace

NumClavier::NumClavier(int mode, int width, int height, QWidget *parent)
    : QDialog(parent),
      m_keyWidth(width / 8),
      m_keyHeight(height / 8)
{
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("background-color:rgba(0,0,0,100%);"));

    const QFont editFont = arialFont(25, QFont::Normal);
    const QFont keyFont = arialFont(30, QFont::Bold);
    const QFont promptFont = arialFont(20, QFont::Normal);

    m_prompt = new QLabel(this);
    m_prompt->setFont(promptFont);
    m_prompt->setStyleSheet(QStringLiteral("color: white"));
    m_prompt->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_prompt->setFocusPolicy(Qt::NoFocus);

    m_closeTimer = new QTimer(this);
    m_closeTimer->setInterval(20000);
    m_closeTimer->setSingleShot(true);
    connect(m_closeTimer, &QTimer::timeout, this, &QDialog::close);

    m_edit = new QLineEdit(this);
    m_edit->setFont(editFont);
    // Mode 0 alone hides the input and arms the 20-second close. The delay counts from
    // construction, not from the first display, and the key slots do not restart it. Other modes
    // show the text as typed and stay open until closed.
    if (mode == 0) {
        m_edit->setEchoMode(QLineEdit::Password);
        m_closeTimer->start();
    }
    m_edit->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_edit->setStyleSheet(QStringLiteral("border: 2px solid gray;border-radius: 5px;"));

    const QString frameStyle =
        QStringLiteral("background-color: rgba(0,0,0,0%);color:rgba(255,255,255,100%);");
    auto *topFrame = new QFrame(this);
    topFrame->setFrameShape(QFrame::StyledPanel);
    topFrame->setStyleSheet(frameStyle);
    auto *topLayout = new QVBoxLayout(topFrame);
    topLayout->addWidget(m_prompt);
    topLayout->addWidget(m_edit);

    auto *keyFrame = new QFrame(this);
    keyFrame->setFrameShape(QFrame::StyledPanel);
    keyFrame->setFrameShadow(QFrame::Sunken);
    keyFrame->setStyleSheet(frameStyle);

    // Captures by reference, which holds because it is called only while the constructor runs.
    // Auto-default is turned off since push buttons in a dialog have it on, and Enter could then
    // press a digit key instead of OK.
    const auto makeKey = [&](const QString &text, const char *border) {
        auto *key = new QPushButton(text, keyFrame);
        key->setFont(keyFont);
        key->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        key->setStyleSheet(keyStyle(border));
        key->setAutoDefault(false);
        return key;
    };

    m_okButton = makeKey(QStringLiteral("OK"), "white");
    m_okButton->setCheckable(true);
    m_okButton->setAutoDefault(true);
    m_okButton->setDefault(true);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::close);
    connect(m_okButton, &QPushButton::pressed, this, &QDialog::close);

    for (int digit = 0; digit <= 9; ++digit) {
        QPushButton *key = makeKey(QString::number(digit), "rgba(0,128,255,80%)");
        // The digit is captured by value because the loop variable is gone when the key is
        // clicked. Keys are appended in ascending order, so the list index equals the digit;
        // digitKey() and the rows below rely on that.
        connect(key, &QPushButton::clicked, this, [this, digit] { slotNumber(digit); });
        m_digitButtons << key;
    }
    m_backButton = makeKey(QStringLiteral("<--"), "rgba(0,128,255,80%)");
    connect(m_backButton, &QPushButton::clicked, this, &NumClavier::slotBackSpace);
    const auto symbol = [&](const char *text) {
        QPushButton *key = makeKey(QString::fromLatin1(text), "rgba(0,128,255,80%)");
        // The key inserts its own label, read at the moment of the click, so changing the label
        // also changes what is typed.
        connect(key, &QPushButton::clicked, this, [this, key] { slotNumber(key->text()); });
        return key;
    };
    m_plusButton = symbol("+");
    m_starButton = symbol("*");
    m_dotButton = symbol(".");
    m_hashButton = symbol("#");

    const QList<QList<QPushButton *>> rows = {
        {m_digitButtons[1], m_digitButtons[2], m_digitButtons[3], m_okButton},
        {m_digitButtons[4], m_digitButtons[5], m_digitButtons[6], m_backButton},
        {m_digitButtons[7], m_digitButtons[8], m_digitButtons[9], m_digitButtons[0]},
        {m_plusButton, m_starButton, m_dotButton, m_hashButton},
    };
    auto *keyRows = new QVBoxLayout(keyFrame);
    for (const auto &row : rows) {
        // Created without a parent; addLayout() below hands it over to keyRows.
        auto *line = new QHBoxLayout;
        for (QPushButton *key : row)
            line->addWidget(key);
        keyRows->addLayout(line);
    }

    auto *grid = new QGridLayout;
    grid->addWidget(topFrame, 0, 0, 1, 1);
    grid->addWidget(keyFrame, 1, 0, 2, 1);

    // Runs slotFocus once, 200 ms after the event loop can serve it. On a desktop this moves the
    // focus into the field, after the setFocus() at the end of this constructor has asked for it
    // on the dialog itself.
    m_focusTimer = new QTimer(this);
    m_focusTimer->setInterval(200);
    m_focusTimer->setSingleShot(true);
    connect(m_focusTimer, &QTimer::timeout, this, &NumClavier::slotFocus);
    m_focusTimer->start();

    QSize size(width, height);
    if (!isMobile()) {
        // Takes an eighth off each side with whole-number division: 1920 x 1080 becomes 1440 x
        // 810. On mobile systems the full size is kept.
        size = QSize(width - 2 * (width / 8), height - 2 * (height / 8));
        m_edit->setFocus();
    }
    setMinimumSize(size);

    auto *background = new QLabel(this);
    background->setPixmap(QPixmap(QStringLiteral(":/images/MessageBlue.png"))
                              .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // Installing the grid makes the picture label the parent of both frames, which were created as
    // children of the dialog, so they are drawn on top of the picture.
    background->setLayout(grid);
    setContentsMargins(0, 0, 0, 0);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(background);

    if (!isMobile())
        setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setFocus();
}

NumClavier::~NumClavier() = default;

// The text goes in before the mask, so the mask is applied to it as well. The cursor then moves to
// the end of what remains, where the next key will insert.
void NumClavier::setPrompt(const QString &prompt, const QString &text, const QString &mask)
{
    m_prompt->setText(prompt);
    m_edit->setText(text);
    m_edit->setInputMask(mask);
    m_edit->setCursorPosition(int(m_edit->text().size()));
}

// Gives the real characters even in password mode, where the field shows dots.
QString NumClavier::text() const
{
    return m_edit->text();
}

void NumClavier::afterKey()
{
    if (Seams::productType() != QLatin1String("android"))
        return;
    m_edit->hide();
    m_prompt->hide();
    // Restarts the single-shot timer that opened the dialog, now with 1 ms, so slotFocus shows the
    // two hidden widgets again on a later pass of the event loop.
    m_focusTimer->setInterval(1);
    m_focusTimer->start();
}

void NumClavier::slotNumber(int n)
{
    // The field shows dots, and the log says no more: it may be uploaded.
    qDebug() << "edit->insert(n)=" << "*";
    // Inserts at the cursor, replacing a selection if there is one; an input mask can refuse the
    // character.
    m_edit->insert(QString::number(n));
    qDebug() << "edit->text()=" << QString(m_edit->text().size(), QLatin1Char('*'));
    afterKey();
}

void NumClavier::slotNumber(const QString &n)
{
    qDebug() << "edit->insert(n)=" << "*";
    m_edit->insert(n);
    afterKey();
}

void NumClavier::slotBackSpace()
{
    // Removes the selection or the character left of the cursor; on an empty field nothing
    // changes.
    m_edit->backspace();
    afterKey();
    qDebug() << "edit->text()=" << QString(m_edit->text().size(), QLatin1Char('*'));
}

void NumClavier::slotFocus()
{
    if (isMobile()) {
        // Set before the field is shown again, so that neither its return nor a tap gives it the
        // keyboard focus.
        m_edit->setFocusPolicy(Qt::NoFocus);
        m_edit->show();
        m_prompt->show();
    } else {
        m_edit->setFocus();
    }
}
