// Kumipaz's words for the player's bindings. Depends on binding_labels.h, key_names.h,
// player_settings.h, game_text.h and utf_text.h.
#include "binding_labels.h"

#include "game_text.h"
#include "key_names.h"
#include "player_settings.h"
#include "utf_text.h"

namespace {

// By PadControl.
constexpr const char16_t* kPadLabels[] = {
    u"Pad Up",    u"Pad Down",  u"Pad Left",  u"Pad Right", u"Stick Up",    u"Stick Down",
    u"Stick Left", u"Stick Right", u"Pad South", u"Pad East", u"Pad West",  u"Pad North",
    u"Pad Start", u"Pad Back",  u"Pad LB",    u"Pad RB",
};
// Ties the table's order to PadControl's count, so a control added without its label fails to
// build.
static_assert(std::size(kPadLabels) == kPadControlCount);

const ActionBindings& BindingsInForce(int action) {
  return gPlayerSettings.current.bindings[action];
}

std::size_t Length(const char16_t* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

}  // namespace

// Key bindings use KeyName when it knows the code, else the number: code 300 with no name gives
// "Key 300".
std::u16string BindingLabel(const InputBinding& binding) {
  switch (binding.kind) {
    case InputBinding::kKey: {
      const char* name = KeyName(binding.code);
      if (name != nullptr) return Utf8ToUtf16(name);
      return u"Key " + Utf8ToUtf16(std::to_string(binding.code));
    }
    case InputBinding::kPad:
      // A pad code outside the table, like any other kind, falls back to TextNoBinding.
      if (binding.code >= 0 && binding.code < kPadControlCount) return kPadLabels[binding.code];
      return gGameText[TextNoBinding];
    default:
      return gGameText[TextNoBinding];
  }
}

std::u16string ActionLabel(int action) {
  if (action < 0 || action >= kActionCount) return gGameText[TextNoBinding];
  // Only slot 0 counts; when it is empty, BindingLabel's default case gives TextNoBinding.
  return BindingLabel(BindingsInForce(action)[0]);
}

std::u16string ActionLabels(int action, bool withPads) {
  if (action < 0 || action >= kActionCount) return gGameText[TextNoBinding];
  std::u16string labels;
  for (const InputBinding& binding : BindingsInForce(action)) {
    if (binding.kind == InputBinding::kNone) continue;
    if (binding.kind == InputBinding::kPad && !withPads) continue;
    if (!labels.empty()) labels += u"/";
    labels += BindingLabel(binding);
  }
  // The wrap gives both branches one type, since gGameText holds plain char16_t pointers.
  return labels.empty() ? std::u16string(gGameText[TextNoBinding]) : labels;
}

std::u16string TextWithBoundKey(int textId, int action, const char16_t* defaultName) {
  const char16_t* text = gGameText[textId];
  if (text == nullptr) return {};
  // Built once, on the first call, and compared against from then on.
  static const GameSettings defaults = DefaultGameSettings();
  const InputBinding first = BindingsInForce(action)[0];
  if (first == defaults.bindings[action][0]) return text;
  const std::size_t skip = Length(defaultName);
  // A text that does not begin with `defaultName` is returned unchanged, whatever is bound.
  if (std::u16string_view(text).substr(0, skip) != defaultName) return text;
  std::u16string_view rest(text + skip);
  // "キー" (key) follows a key's name only.
  if (first.kind == InputBinding::kPad && rest.substr(0, 2) == u"キー") rest.remove_prefix(2);
  return BindingLabel(first) + std::u16string(rest);
}
