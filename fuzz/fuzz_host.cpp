// pdehost's command path driven by arbitrary script text, in both output
// modes, on a few PPDs. Every line of JSON output must be one JSON object
// and every line of text output valid UTF-8 without raw control characters.
// The first byte picks the mode and the PPD; the rest is the script.
#include "core/Text.h"
#include "pdehost/Host.h"
#include "pdehost/Script.h"

#include <dlfcn.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

const char *const kPPDs[] = {
    PDE_SOURCE_DIR "/samples/ppd/JobAccounting.ppd",        PDE_SOURCE_DIR "/samples/ppd/JobAccounting-Pincode.ppd",
    PDE_SOURCE_DIR "/samples/ppd/JobAccounting-Latin1.ppd", PDE_SOURCE_DIR "/samples/ppd/JobAccounting-None.ppd",
    PDE_SOURCE_DIR "/tests/data/bad-bytes.ppd",
};

// Lines that write files (render) or reach a print server (submit) are
// left out; everything else runs.
std::string Runnable(const std::string &text) {
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto words = pdehost::SplitWords(line);
    if (words && !words->empty() && ((*words)[0] == "render" || (*words)[0] == "submit")) continue;
    out += line + "\n";
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Keeps the bundle's executable loaded between inputs (each session loads
  // and releases it).
  dlopen(PDE_BUNDLE_DIR "/Contents/Linux/JobAccount2PDE.so", RTLD_NOW);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  pdehost::Options opt;
  opt.json = data[0] & 1;
  opt.session.ppd = kPPDs[(data[0] >> 1) % (sizeof kPPDs / sizeof kPPDs[0])];
  opt.session.plugin = PDE_BUNDLE_DIR;
  opt.session.userName = "Fuzz User";
  opt.session.lang = "en";
  opt.server = "/nonexistent/socket";
  std::istringstream in(Runnable(std::string(reinterpret_cast<const char *>(data) + 1, size - 1)));

  char *text = nullptr;
  size_t length = 0;
  std::FILE *out = open_memstream(&text, &length);
  std::FILE *err = std::fopen("/dev/null", "w");
  {
    pdehost::Host host(opt, out, err);
    (void)host.run(in, "fuzz", false);
  }
  std::fclose(out);
  std::fclose(err);

  std::istringstream lines(std::string(text, length));
  std::free(text);
  for (std::string line; std::getline(lines, line);) {
    if (opt.json) {
      auto parsed = nlohmann::json::parse(line, nullptr, false);
      if (parsed.is_discarded() || !parsed.is_object()) __builtin_trap();
    } else if (pdehost::TerminalText(line) != line) {
      __builtin_trap(); // a byte that is not UTF-8, or a raw control character
    }
  }
  return 0;
}
