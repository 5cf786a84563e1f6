// Kumipaz's words for the player's bindings: a binding's label as the settings page, the menus,
// the rules page and the pause show it ("Left", "Enter", "Pad South", ...), and the game's texts
// that name a key at their start ("Xキーで戻る") with the key as bound. Depends on
// settings_file.h, key_names.h, player_settings.h (the bindings in force) and game_text.h.
#pragma once

#include <string>

#include "settings_file.h"

// The label of one binding; TextNoBinding's "---" for none.
std::u16string BindingLabel(const InputBinding& binding);
// The label of an action's first binding in force ("---" when it has none).
std::u16string ActionLabel(int action);
// The labels of an action's bindings in force joined by "/", pad bindings only when
// `withPads`; "---" when nothing is left.
std::u16string ActionLabels(int action, bool withPads);

// A text of gGameText that starts with the name of the key that `action` has by default
// (`defaultName`, such as u"X" for "Xキーで戻る"): the text itself while the action's first
// binding is its default one, else the text with the bound input's label in place of that name
// (and, for a pad input, without the "キー" after it).
std::u16string TextWithBoundKey(int textId, int action, const char16_t* defaultName);

