// Kumipaz assets: storage of the asset handles, all "none" until loaded. Depends on game_assets.h.
#include "game_assets.h"

GameAssetsRecord gGameAssets = {-1, -1, {-1, -1, -1}, -1, -1, -1, -1, -1,
                               -1, -1, -1, -1, -1, -1, {-1, -1, -1, -1}, -1};
