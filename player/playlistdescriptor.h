#pragma once

#include <QString>

// One selectable playlist: its name, its type and its index in the playlist
// table. The event, camera and NFC choices search a list of them.
struct PlaylistDescriptor
{
    QString nom;
    QString priorite;
    int indice = 0;

    friend bool operator==(const PlaylistDescriptor &, const PlaylistDescriptor &) = default;
};
