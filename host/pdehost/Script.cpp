// SPDX-License-Identifier: Apache-2.0
// Splitting script lines into words.
#include "pdehost/Script.h"

#include "core/Text.h"
#include "pdehost/Core.h"

namespace pdehost {

pde::Expected<std::vector<std::string>> SplitWords(const std::string &line) {
  std::vector<std::string> words;
  size_t first = line.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || line[first] == '#') return words;
  // A word may be a password: the one buffer it is gathered in never grows
  // (growing would leave the old buffer behind unwiped), and it is wiped
  // however the line ends, with the words of a line refused.
  std::string word;
  word.reserve(line.size());
  struct WipeOnExit {
    std::string &word;
    std::vector<std::string> &words;
    bool keepWords = false;
    ~WipeOnExit() {
      Wipe(word);
      if (!keepWords)
        for (auto &w : words) Wipe(w);
    }
  } wipe{word, words};
  // The list grows by hand, so what a move leaves in the old array (a
  // short word is kept inside its string) is wiped before the array goes.
  auto add = [&] {
    if (words.size() == words.capacity()) {
      std::vector<std::string> bigger;
      bigger.reserve(words.capacity() < 4 ? 4 : 2 * words.capacity());
      for (auto &w : words) bigger.push_back(std::move(w));
      for (auto &w : words) Wipe(w);
      words.swap(bigger);
    }
    words.push_back(word);
    word.clear();
  };
  bool inWord = false;
  for (size_t i = first; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inWord) add(), inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\\') {
      if (++i >= line.size()) {
        return pde::LoadError{{}, 0, "a backslash at the end of the line"};
      }
      word.push_back(line[i]);
    } else if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        word.push_back(line[i]);
      }
      if (i >= line.size()) {
        return pde::LoadError{{}, 0, "unterminated double quote"};
      }
    } else if (c == '\'') {
      for (++i; i < line.size() && line[i] != '\''; ++i) word.push_back(line[i]);
      if (i >= line.size()) {
        return pde::LoadError{{}, 0, "unterminated single quote"};
      }
    } else {
      word.push_back(c);
    }
  }
  if (inWord) add();
  wipe.keepWords = true;
  return words;
}

} // namespace pdehost
