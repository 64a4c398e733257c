// SPDX-License-Identifier: Apache-2.0
// Mending a queue's PPD.
#include "core/MendPPD.h"

#include <algorithm>
#include <strings.h>

namespace pdecore {

namespace {

constexpr std::string_view kMandatoryKey = "*cupsMandatory:";

// The line starting at `at`, without its end, and where the next begins.
std::string_view LineAt(std::string_view text, size_t at, size_t *next) {
  size_t end = text.find('\n', at);
  *next = end == std::string_view::npos ? text.size() : end + 1;
  std::string_view line = text.substr(at, (end == std::string_view::npos ? text.size() : end) - at);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool OddQuotes(std::string_view line) { return std::count(line.begin(), line.end(), '"') % 2 == 1; }

// Whether a value still open at the end of its first line, whose next line
// starts at `next`, runs on (as libcups reads it: to the end of the first
// line that closes the quote) over a line that begins a key.
bool SwallowsAKey(std::string_view text, size_t next) {
  while (next < text.size()) {
    size_t after = 0;
    std::string_view line = LineAt(text, next, &after);
    if (!line.empty() && line[0] == '*') return true;
    if (OddQuotes(line)) return false; // the value ends with this line
    next = after;
  }
  return false;
}

// The names of the broken value: its text without quotes, the commas CUPS
// wrote between them turned into spaces, as the scheduler writes them.
std::string Names(std::string_view value) {
  std::string names;
  bool space = false;
  for (char c : value) {
    if (c == '"') continue;
    if (c == ',' || c == ' ' || c == '\t') {
      space = !names.empty();
      continue;
    }
    if (space) names += ' ';
    space = false;
    names += c;
  }
  return names;
}

} // namespace

std::optional<std::string> MendMandatoryLine(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    size_t next = 0;
    std::string_view line = LineAt(text, at, &next);
    if (line.size() >= kMandatoryKey.size() &&
        !strncasecmp(line.data(), kMandatoryKey.data(), kMandatoryKey.size()) && OddQuotes(line) &&
        SwallowsAKey(text, next)) {
      std::string mended(text.substr(0, at));
      mended += "*cupsMandatory: " + Names(line.substr(kMandatoryKey.size()));
      mended += text.substr(at + line.size());
      return mended;
    }
    at = next;
  }
  return std::nullopt;
}

} // namespace pdecore
