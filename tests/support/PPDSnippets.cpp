// SPDX-License-Identifier: Apache-2.0
// Pieces of test PPDs.
#include "PPDSnippets.h"

namespace test {

// Each piece ends with a newline, so option blocks such as kAccountIDOption can be appended
// straight to the result.
std::string PPDHeader(const std::string &encoding) {
  std::string text = "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
                     "*LanguageVersion: English\n";
  // The value goes in as given, without quotes: "UTF-8" yields the line *LanguageEncoding: UTF-8.
  if (!encoding.empty()) text += "*LanguageEncoding: " + encoding + "\n";
  text += "*PCFileName: \"TEST.PPD\"\n*Manufacturer: \"Test\"\n*Product: \"(Test)\"\n*ModelName: \"Test\"\n"
          "*ShortNickName: \"Test\"\n*NickName: \"Test\"\n*PSVersion: \"(3010.000) 0\"\n";
  return text;
}

} // namespace test
