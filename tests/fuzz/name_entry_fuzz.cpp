// The name editor on arbitrary key sequences: after every key the name
// keeps its rules (at most 16 bytes of 32..165 without , . : ; and neither a
// space nor a double quote in front), every key has the effect its table
// gives, and the name, once saved, reads back as typed less its trailing
// spaces.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "game/flow.h"
#include "game/name_entry.h"
#include "support/score_file_model.h"

namespace {

using rimo::KeyValue;
using rimo::NameKeyOutcome;

bool neverStored(unsigned char byte) {
  return byte == ',' || byte == '.' || byte == ':' || byte == ';';
}

bool keepsItsRules(const std::string& name) {
  if (name.size() > rimo::kMaxNameBytes) return false;
  if (!name.empty() && (name[0] == ' ' || name[0] == '"')) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte > 165 || neverStored(byte)) return false;
  }
  return true;
}

// The key table, read directly; a double quote may not begin a name, so
// that the score file never reads it as a quoted item.
NameKeyOutcome expectedEffect(std::string& name, KeyValue key) {
  const bool room = name.size() < rimo::kMaxNameBytes;
  if (key.size() != 1) return NameKeyOutcome::edit;
  const unsigned char byte = key[0];
  if (byte == 13) return name.empty() ? NameKeyOutcome::edit : NameKeyOutcome::confirm;
  if (byte == 27) return NameKeyOutcome::leave;
  if (byte == 8) {
    if (!name.empty()) name.pop_back();
  } else if (byte == 32) {
    if (!name.empty() && room) name.push_back(' ');
  } else if (byte >= 33 && byte <= 165 && !neverStored(byte) && room &&
             !(byte == '"' && name.empty())) {
    name.push_back(static_cast<char>(byte));
  }
  return NameKeyOutcome::edit;
}

// A zero byte and the byte after it are one extended key.
KeyValue nextKey(const std::uint8_t*& data, const std::uint8_t* end) {
  const std::uint8_t first = *data++;
  if (first != 0 || data == end) return KeyValue::character(first);
  return KeyValue::extended(*data++);
}

std::string withoutTrailingSpaces(std::string name) {
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using rimo::fuzz::require;
  using rimo::test::escaped;
  std::string name;
  std::string expected;
  for (const std::uint8_t* end = data + size; data != end;) {
    const KeyValue key = nextKey(data, end);
    const std::string before = name;
    const NameKeyOutcome outcome = rimo::applyNameKey(name, key);
    const NameKeyOutcome expectedOutcome = expectedEffect(expected, key);
    require(outcome == expectedOutcome && name == expected, [&] {
      return "key " + escaped(key.text()) + " on \"" + escaped(before) + "\" gave \"" +
             escaped(name) + "\", not \"" + escaped(expected) + "\"";
    });
    require(keepsItsRules(name), [&] { return "name \"" + escaped(name) + "\" breaks its rules"; });
    if (outcome != NameKeyOutcome::edit) {
      // Enter or Esc ends the editor; the next one starts from this name.
      const auto read = rimo::test::readByTheGame(rimo::test::fileBytesOf({{name, 1}}));
      require(outcome != NameKeyOutcome::confirm ||
                  (read.size() == 1 && read[0].entry &&
                   read[0].entry->name == withoutTrailingSpaces(name)),
              [&] { return "saved name \"" + escaped(name) + "\" reads back otherwise"; });
    }
  }
  return 0;
}
