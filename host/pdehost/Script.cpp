// Splitting script lines into words.
#include "pdehost/Script.h"

namespace pdehost {

pde::Expected<std::vector<std::string>> SplitWords(const std::string &line) {
  std::vector<std::string> words;
  size_t first = line.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || line[first] == '#') return words;
  std::string word;
  bool inWord = false;
  for (size_t i = first; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inWord) words.push_back(word), word.clear(), inWord = false;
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
  if (inWord) words.push_back(word);
  return words;
}

} // namespace pdehost
