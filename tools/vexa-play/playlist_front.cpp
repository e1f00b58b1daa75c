#include "player_front.h"

// Playlists arrive with the playlist player; until then they cannot be opened.
std::unique_ptr<PlayerFront> make_playlist_front() { return nullptr; }
