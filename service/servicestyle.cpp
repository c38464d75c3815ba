/*
 * Assembles the window's style sheet from text blocks and formats the version number. The sheet
 * starts with the rules common to all editions; HELMSTAD adds one complete red block, while every
 * other name adds the magenta accents and then either the VERDAMO block or the default one. The
 * order of the blocks matters, because of two rules with equal weight the later one wins.
 */
#include "servicestyle.h"

namespace {

// Shown with two decimals, so 2.1 would appear as V2.10.
constexpr double kServiceVersion = 2.06;

// Rules every edition shares.
const char kBase[] = R"(
QPushButton { background-color: hsva(200, 150, 40, 80%); border: 1px outset rgba(50, 50, 50, 80%); border-radius: 2px; color: white; }
QPushButton:disabled { background-color: rgba(127, 127, 127, 80%); }
QToolButton { background-color: transparent; border: none; color: white; }
QSlider::groove:vertical { width: 20px; background: grey; }
QScrollBar:vertical { width: 20px; background: grey; }
QScrollBar:horizontal { height: 20px; background: grey; }
QScrollBar::up-arrow:vertical { image: url(:/images/upArrow.png); }
QScrollBar::down-arrow:vertical { image: url(:/images/downArrow.png); }
QListWidget::item { background-color: transparent; }
QGroupBox { background-color: rgba(0, 0, 0, 40%); }
QCheckBox { background-color: transparent; }
)";

// QLabel and QTextEdit derive from QFrame, so the QFrame rule matches them too. Their own rules
// must come after it, or labels would get the dark background and the red border. The blocks for
// the other editions depend on the same order.
const char kRed[] = R"(
QPushButton:pressed, QPushButton:hover, QPushButton:checked { background-color: rgba(220, 0, 0, 80%); }
QToolButton:pressed { background-color: rgba(220, 0, 0, 80%); border-image: url(:/images/Button-Rouge-Pressed.png); }
QToolButton:hover, QToolButton:checked { background-color: rgba(220, 0, 0, 60%); }
QSlider::handle:vertical { background: rgba(220, 0, 0, 100%); }
QScrollBar::handle { background: rgba(220, 0, 0, 100%); }
QListWidget::item:selected { background-color: rgba(220, 0, 0, 80%); }
QMessageBox { background-color: rgba(220, 0, 0, 80%); }
QComboBox { background-color: rgba(220, 0, 0, 80%); color: white; }
QFrame { background-color: rgba(0, 0, 0, 80%); border: 1px solid rgba(220, 0, 0, 100%); }
QLabel { color: white; background-color: transparent; border: none; }
QLineEdit, QTextEdit { background-color: rgba(0, 0, 0, 80%); color: white; }
)";

// Holds only what the two magenta looks share. Pressed tool buttons, frames, labels and text
// fields are left to the block that follows, so this one is not a complete look by itself.
const char kMagentaAccents[] = R"(
QPushButton:pressed, QPushButton:hover, QPushButton:checked { background-color: rgba(231, 38, 122, 80%); }
QToolButton:hover, QToolButton:checked { background-color: rgba(231, 38, 122, 60%); }
QSlider::handle:vertical { background: rgba(231, 38, 122, 100%); }
QScrollBar::handle { background: rgba(231, 38, 122, 100%); }
QListWidget::item:selected { background-color: rgba(231, 38, 122, 80%); }
QMessageBox { background-color: rgba(231, 38, 122, 80%); }
QComboBox { background-color: rgba(231, 38, 122, 80%); color: white; }
)";

// The focus rule follows the pressed rule here and the hover rule in the accents, so a focused
// tool button keeps the focus colour in those states too. The qproperty line sets the alignment
// property of the line edit itself, which Qt does once, when the widget is polished.
const char kVerdamo[] = R"(
QToolButton:pressed { background-color: rgba(231, 38, 122, 80%); }
QToolButton:focus { background-color: hsva(200, 150, 40, 80%); border-radius: 0px; }
QFrame { background-color: rgba(0, 0, 0, 70%); border: 1px solid rgba(231, 38, 122, 100%); border-radius: 5px; }
QLabel { color: black; background-color: transparent; border: none; }
QLineEdit, QTextEdit { background-color: transparent; color: black; }
QLineEdit { qproperty-alignment: AlignCenter; }
)";

const char kDefault[] = R"(
QToolButton:pressed { background-color: rgba(231, 38, 122, 80%); border-image: url(:/images/Button-Pressed.png); }
QToolButton:focus { background-color: hsva(200, 150, 40, 30%); border-radius: 15px; }
QFrame { background-color: rgba(0, 0, 0, 10%); border: none; border-radius: 15px; }
QLabel { color: white; background-color: transparent; border: none; }
QLineEdit, QTextEdit { background-color: rgba(0, 0, 0, 30%); color: white; border-radius: 10px; }
QLineEdit { qproperty-alignment: AlignCenter; }
QScrollBar::handle:horizontal, QScrollBar::handle:vertical { border-radius: 5px; }
QMainWindow { background-image: url(:/images/Newbackground.jpg); background-position: center; background-repeat: no-repeat; background-attachment: fixed; }
)";

} // namespace

// Names are compared with case, so "Verdamo" or an empty name gets the default look.
QString serviceButtonStyle(const QString &versionName)
{
    QString style = QString::fromUtf8(kBase);
    if (versionName == QLatin1String("HELMSTAD"))
        return style + QString::fromUtf8(kRed);
    style += QString::fromUtf8(kMagentaAccents);
    if (versionName == QLatin1String("VERDAMO"))
        return style + QString::fromUtf8(kVerdamo);
    return style + QString::fromUtf8(kDefault);
}

QString serviceVersionText()
{
    return QStringLiteral("V") + QString::number(kServiceVersion, 'f', 2);
}
