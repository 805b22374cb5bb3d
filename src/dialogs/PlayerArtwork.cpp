#include "dialogs/PlayerArtwork.h"
