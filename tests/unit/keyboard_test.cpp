#include "console/keyboard.h"

#include <gtest/gtest.h>

#include "platform/headless/headless_platform.h"

namespace rimo {
namespace {

struct KeyboardTest : ::testing::Test {
  KeyboardTest() { platform.connectKeys(keyboard); }
  HeadlessPlatform platform;
  Keyboard keyboard{platform};
};

TEST_F(KeyboardTest, EmptyPollReturnsNothingAfterOneBriefRest) {
  // It rests, so that a waiting loop does not spin, and no longer than once.
  EXPECT_TRUE(keyboard.pollKey().empty());
  EXPECT_EQ(platform.nowNs(), kPollRestNs);
}

TEST_F(KeyboardTest, KeyArrivingDuringTheRestEndsItAndIsReturned) {
  platform.pressAt(300'000, characterKey('a'));
  EXPECT_EQ(keyboard.pollKey(), KeyValue::character('a'));
  EXPECT_EQ(platform.nowNs(), 300'000u);
}

TEST_F(KeyboardTest, KeysComeOneAPollInTheOrderTyped) {
  platform.press(characterKey('x'));
  platform.press(extendedKey(kScanLeft));
  platform.press(characterKey(kEnterCharacter));
  EXPECT_EQ(keyboard.pollKey(), KeyValue::character('x'));
  EXPECT_EQ(keyboard.pollKey(), kLeftKey);
  EXPECT_EQ(keyboard.pollKey(), kEnterKey);
  EXPECT_TRUE(keyboard.pollKey().empty());
}

TEST_F(KeyboardTest, QueueHoldsFifteenAndDropsFurtherKeysWhileFull) {
  for (int i = 0; i < 20; ++i) platform.press(characterKey(static_cast<std::uint8_t>('a' + i)));
  for (int i = 0; i < kKeyQueueCapacity; ++i)
    EXPECT_EQ(keyboard.pollKey(), KeyValue::character(static_cast<std::uint8_t>('a' + i)));
  EXPECT_TRUE(keyboard.pollKey().empty());
  platform.press(characterKey('z'));  // room again once read
  EXPECT_EQ(keyboard.pollKey(), KeyValue::character('z'));
}

TEST_F(KeyboardTest, UnlistedExtendedKeysAreDroppedAndThePollGoesOn) {
  platform.press(extendedKey(152));  // Alt+Up
  platform.press(extendedKey(28));   // Alt+Enter
  platform.press(extendedKey(59));   // F1
  EXPECT_EQ(keyboard.pollKey(), KeyValue::extended(59));
  platform.press(extendedKey(141));  // Ctrl+Up
  EXPECT_TRUE(keyboard.pollKey().empty());
}

TEST_F(KeyboardTest, ControlCIsJustTheByteThree) {
  platform.press(characterKey(3));
  EXPECT_EQ(keyboard.pollKey(), KeyValue::character(3));
}

TEST(ScanCodeTable, ListsExactlyTheKeysThatGiveTwoBytes) {
  struct Case {
    int first, last;
    bool listed;
  };
  // clang-format off
  const Case cases[] = {
      {1, 2, false},    {3, 3, true},     {4, 14, false},   {15, 25, true},
      {26, 29, false},  {30, 38, true},
      {39, 43, false},  {44, 50, true},   {51, 58, false},  {59, 68, true},
      {69, 70, false},  {71, 73, true},   {74, 74, false},  {75, 75, true},
      {76, 76, false},  {77, 77, true},   {78, 78, false},  {79, 83, true},
      {84, 140, true},  {141, 255, false},
  };
  // clang-format on
  for (const Case& c : cases)
    for (int scan = c.first; scan <= c.last; ++scan)
      EXPECT_EQ(isListedScanCode(static_cast<std::uint8_t>(scan)), c.listed) << scan;
}

TEST(KeyValueOrder, ComparesAsByteTexts) {
  EXPECT_LT(KeyValue::extended(75), KeyValue::character(' '));  // leading 0 byte
  EXPECT_LT(KeyValue::character(' '), KeyValue::character(0xA5));
  EXPECT_LT(KeyValue::character(0xA5), KeyValue::character(0xA6));  // unsigned bytes
  EXPECT_LT(KeyValue(), KeyValue::character(0));                    // shorter is lower
  EXPECT_LT(KeyValue::character(0), KeyValue::extended(0));
}

}  // namespace
}  // namespace rimo
