#include "game/name_entry.h"

#include "game/flow.h"

namespace rimo {
namespace {

constexpr int kNameRow = 14;
constexpr int kNameColumn = 28;
constexpr int kNameColour = kYellow;
constexpr int kMarkColour = kLightRed;
constexpr unsigned char kDoubleQuote = '"';

// With Space below them, the bound of the accepted bytes 33 to 165.
constexpr KeyValue kFirstRefusedHigh = KeyValue::character(166);

bool isNeverStored(KeyValue key) {
  return key == KeyValue::character(',') || key == KeyValue::character('.') ||
         key == KeyValue::character(':') || key == KeyValue::character(';');
}

// A name that began with a double quote would read back from the score file
// as a quoted item and take the lines after it along, so it may not start so.
bool refusedAsFirstByte(const std::string& name, KeyValue key) {
  return name.empty() && key == KeyValue::character(kDoubleQuote);
}

// The typed name for a shell: the result, the prompt with the name, and
// the keys that end or edit it.
ScreenDescription nameScreen(const CarriedState& state) {
  ScreenDescription description(ScreenKind::nameEntry,
                                {{ShellKey::enter, characterKey(kEnterCharacter)},
                                 {ShellKey::esc, characterKey(kEscCharacter)},
                                 {ShellKey::erase, characterKey(kBackspaceCharacter)}},
                                PictureTap::nameField);
  description.name = state.lastName;
  description.say(std::string(kTimeUpText) + numberText(state.lastScore));
  description.say(std::string(kNamePrompt) + " " + state.lastName);
  return description;
}

void redrawField(const CarriedState& state, Screen& screen) {
  screen.setColour(kNameColour);
  screen.placeCursor(kNameRow, kNameColumn);
  screen.writeText(state.lastName);
  screen.setColour(kMarkColour);
  screen.writeLine("_  ");  // the underscore marks the next byte; the spaces wipe a longer name
  screen.describe(nameScreen(state));
}

}  // namespace

NameKeyOutcome applyNameKey(std::string& name, KeyValue key) {
  if (key == kEnterKey && !name.empty()) return NameKeyOutcome::confirm;
  if (key == kEscKey) return NameKeyOutcome::leave;
  if (key == kBackspaceKey && !name.empty()) name.pop_back();
  if (key > kSpaceKey && key < kFirstRefusedHigh) {
    if (isNeverStored(key)) return NameKeyOutcome::edit;
    if (name.size() < kMaxNameBytes && !refusedAsFirstByte(name, key))
      name.push_back(static_cast<char>(key[0]));
  }
  if (key == kSpaceKey && !name.empty() && name.size() < kMaxNameBytes) name.push_back(' ');
  return NameKeyOutcome::edit;
}

FlowStep nameEntry(const EditionSettings&, CarriedState& state, Console& console) {
  for (;;) {
    redrawField(state, console.screen);
    switch (applyNameKey(state.lastName, waitForKey(console.keyboard))) {
      case NameKeyOutcome::confirm:
        return FlowStep::saveScore;
      case NameKeyOutcome::leave:
        return FlowStep::scoreList;
      case NameKeyOutcome::edit:
        break;
    }
  }
}

}  // namespace rimo
