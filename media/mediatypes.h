#pragma once

// Registers the media players and content widgets with QML, under the
// modules the player pages import. Later calls do nothing.
void registerMediaTypes();
