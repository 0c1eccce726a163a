#include "platform/shared/screen_json.h"

#include <cstdio>

#include "console/code_page.h"

namespace rimo {
namespace {

const char* kindName(ScreenKind kind) {
  switch (kind) {
    case ScreenKind::none:
      return "none";
    case ScreenKind::intro:
      return "intro";
    case ScreenKind::game:
      return "game";
    case ScreenKind::nameEntry:
      return "name";
    case ScreenKind::saving:
      return "saving";
    case ScreenKind::scoreList:
      return "list";
    case ScreenKind::failure:
      return "failure";
  }
  return "none";
}

const char* keyName(ShellKey key) {
  switch (key) {
    case ShellKey::enter:
      return "enter";
    case ShellKey::esc:
      return "esc";
    case ShellKey::up:
      return "up";
    case ShellKey::down:
      return "down";
    case ShellKey::left:
      return "left";
    case ShellKey::right:
      return "right";
    case ShellKey::sound:
      return "sound";
    case ShellKey::erase:
      return "erase";
  }
  return "";
}

const char* tapName(PictureTap tap) {
  switch (tap) {
    case PictureTap::nothing:
      return "nothing";
    case PictureTap::enter:
      return "enter";
    case PictureTap::arrowHalves:
      return "halves";
    case PictureTap::nameField:
      return "name";
  }
  return "nothing";
}

// A code page 437 text as a JSON string of its UTF-8 form.
void appendText(std::string& out, std::string_view cp437Text) {
  out.push_back('"');
  for (const char c : utf8Of(cp437Text)) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

}  // namespace

std::string screenDescriptionJson(const ScreenDescription& description) {
  std::string out = "{\"screen\":\"";
  out += kindName(description.kind);
  out += "\",\"spoken\":[";
  for (std::size_t i = 0; i < description.spoken.size(); ++i) {
    if (i > 0) out.push_back(',');
    appendText(out, description.spoken[i]);
  }
  out += "],\"keys\":{";
  for (std::size_t i = 0; i < description.keys.size(); ++i) {
    const OfferedKey& key = description.keys[i];
    if (i > 0) out.push_back(',');
    out += "\"" + std::string(keyName(key.role)) + "\":[" +
           std::to_string(key.keystroke.character) + "," + std::to_string(key.keystroke.scanCode) +
           "]";
  }
  out += "},\"tap\":\"";
  out += tapName(description.tap);
  out += "\",\"sound\":";
  if (description.sound) {
    out += description.sound->on ? "{\"on\":true,\"text\":" : "{\"on\":false,\"text\":";
    appendText(out, description.sound->text);
    out += "}";
  } else {
    out += "null";
  }
  out += ",\"name\":";
  if (description.name) {
    appendText(out, *description.name);
  } else {
    out += "null";
  }
  out += "}";
  return out;
}

}  // namespace rimo
