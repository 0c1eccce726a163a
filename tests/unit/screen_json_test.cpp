// The screen's description as the page reads it.
#include "platform/shared/screen_json.h"

#include <gtest/gtest.h>

#include "console/code_page.h"

namespace rimo {
namespace {

TEST(ScreenJson, KeysSoundAndTextsInUtf8) {
  ScreenDescription game(ScreenKind::game, {{ShellKey::left, {0, 75}}, {ShellKey::sound, {32, 0}}},
                         PictureTap::arrowHalves);
  game.say(cp437("  Äänet päällä "));
  game.sound = SoundSwitch{true, cp437("Äänet päällä")};
  EXPECT_EQ(screenDescriptionJson(game),
            "{\"screen\":\"game\",\"spoken\":[\"Äänet päällä\"],"
            "\"keys\":{\"left\":[0,75],\"sound\":[32,0]},\"tap\":\"halves\","
            "\"sound\":{\"on\":true,\"text\":\"Äänet päällä\"},\"name\":null}");
}

// A name may hold any byte the editor takes: quotes and backslashes are
// escaped, and the glyph bytes below 32 come out as their characters.
TEST(ScreenJson, ANameOfAnyBytes) {
  ScreenDescription name(ScreenKind::nameEntry, {{ShellKey::erase, {8, 0}}}, PictureTap::nameField);
  name.name = std::string("a\"b\\c\x84\x01", 7);
  EXPECT_EQ(screenDescriptionJson(name),
            "{\"screen\":\"name\",\"spoken\":[],\"keys\":{\"erase\":[8,0]},\"tap\":\"name\","
            "\"sound\":null,\"name\":\"a\\\"b\\\\c\xC3\xA4\xE2\x98\xBA\"}");
  EXPECT_EQ(screenDescriptionJson(ScreenDescription{}),
            "{\"screen\":\"none\",\"spoken\":[],\"keys\":{},\"tap\":\"nothing\","
            "\"sound\":null,\"name\":null}");
}

}  // namespace
}  // namespace rimo
