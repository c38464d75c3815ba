#include "halvek.h"

#include "datapath.h"
#include "mailbox.h"

#include <QFileInfo>

QString Halvek::readMailbox(const QString &key) const
{
    const QString path = dataPath(Mailbox::kServiceMailbox);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return QString();
    return Mailbox::read(Mailbox::kServiceMailbox, key);
}

bool Halvek::writeMailbox(const QString &key, const QString &value)
{
    // The key line writer drops CR and LF from the value as well; removing
    // them here keeps the rule visible where outside text comes in.
    QString clean = value;
    clean.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    return Mailbox::write(Mailbox::kServiceMailbox, key, clean);
}

bool Halvek::resetMailboxCommand(const QString &word)
{
    return Mailbox::resetIf(Mailbox::kServiceMailbox, Mailbox::kCommandKey, word);
}

bool Halvek::writeMainProgramCommand(const QString &word)
{
    return Mailbox::write(Mailbox::kCommandMailbox, Mailbox::kCommandKey, word);
}
