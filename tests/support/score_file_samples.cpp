#include "support/score_file_samples.h"

#include <vector>

#include "console/screen.h"
#include "game/score_file/score_file.h"

namespace rimo::test {

std::string randomScoreFile(std::mt19937& random, int entries) {
  const std::vector<std::string> oddNames = {"",     " A", "\tB", "C ",       "\"Q\"", "a,b",
                                             "x\"y", "-1", "  ",  "\xe4\xf6", "N\nM"};
  const std::vector<std::string> oddScores = {" 057 ", "57",    "  57  ",    "-5 ",        "1E39",
                                              "",      "abc",   "1 2",       " 12345678 ", "-0 ",
                                              " 0 ",   " 1.5 ", "  9999999", " 3,4 "};
  const std::vector<std::string> oddEnds = {"\n", "\r", "\r\r\n", ",", "\r\n\r\n"};
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> score(0, 9'999'999);
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  auto lineEnd = [&] { return percent(random) < 2 ? pick(oddEnds) : std::string("\r\n"); };
  std::string bytes;
  for (int i = 0; i < entries; ++i) {
    bytes += percent(random) < 3
                 ? pick(oddNames)
                 : "Pelaaja" + std::string(percent(random) % 10, 'x') + std::to_string(i);
    bytes += lineEnd();
    bytes += percent(random) < 3 ? pick(oddScores) : numberText(static_cast<float>(score(random)));
    bytes += lineEnd();
  }
  if (percent(random) < 20) bytes.insert(bytes.size() * 3 / 4, kEndOfData);
  return bytes;
}

std::string longName(char first) {
  std::string name(3 * kBoundedNameBytes, 'N');
  for (std::size_t i = 0; i < name.size(); i += 997) name[i] = static_cast<char>(first + i % 7);
  return name;
}

}  // namespace rimo::test
