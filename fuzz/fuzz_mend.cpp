// SPDX-License-Identifier: Apache-2.0
// The mend of a broken *cupsMandatory line: any text in, and a mended text
// out only with the same lines but one, which is a *cupsMandatory line with
// no quote (so libcups's line numbers still name the lines of the queue's
// PPD).
#include "core/MendPPD.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (size_t at = 0;;) {
    size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return lines;
    at = end + 1;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  auto mended = pdecore::MendMandatoryLine(text);
  if (!mended) return 0;
  auto before = Lines(text), after = Lines(*mended);
  if (before.size() != after.size()) std::abort();
  int changed = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    ++changed;
    if (after[i].rfind("*cupsMandatory: ", 0) != 0 || after[i].find('"') != std::string_view::npos) std::abort();
  }
  if (changed != 1) std::abort();
  return 0;
}
