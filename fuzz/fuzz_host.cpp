// SPDX-License-Identifier: Apache-2.0
// pdehost's command path driven by arbitrary script text, in both output
// modes, on a few PPDs. Every line of JSON output must be one JSON object
// and every line of text output valid UTF-8 without raw control characters.
// A render writes into a private folder; after the script, the job request
// the panel's values would make is built (as submit builds it) and must
// carry the secret only as job-password, its groups in order. The first
// byte picks the mode and the PPD, the second the queue's capabilities;
// the rest is the script.
#include "core/AccountValues.h"
#include "core/Submit.h"
#include "core/Text.h"
#include "pdehost/Host.h"
#include "pdehost/Script.h"

#include <cups/cups.h>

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

// Every render goes to one file in a private folder, as SVG (the PNG
// module is the same scene drawn by cairo); submit would reach a print
// server, so it is left out and its request built afterwards instead.
std::string Runnable(const std::string &text, const std::string &renderTo) {
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto words = pdehost::SplitWords(line);
    if (words && !words->empty() && (*words)[0] == "submit") continue;
    if (words && !words->empty() && (*words)[0] == "render")
      line = words->size() > 1 && (*words)[1] == "--window" ? "render --window " + renderTo : "render " + renderTo;
    out += line + "\n";
  }
  return out;
}

// The request submit would send with the session's values: the secret, if
// any, only in job-password.
void BuildJobRequest(pdecore::Session &session, uint8_t caps) {
  if (!session.panel()) return;
  pdecore::AccountValues account = pdecore::GatherAccountValues(session.ppd(), session.callback().printSettings());
  pdecore::JobRequest request;
  request.destination = "Q";
  request.document = "doc.txt";
  request.account = &account;
  request.faceOptions = {{"copies", "2"}, {"AccountType", "None"}, {"media", "A4"}};
  pdecore::QueueCapabilities queue;
  queue.takesAccountID = caps & 1;
  queue.passwordEncryption = caps & 2 ? "sha2-256" : "none";
  ipp_t *req = pdecore::CreateJobRequest(request, queue, "ipp://localhost/printers/Q");
  if (!req) return;
  ipp_tag_t last = IPP_TAG_OPERATION;
  for (ipp_attribute_t *a = ippFirstAttribute(req); a; a = ippNextAttribute(req)) {
    const char *name = ippGetName(a);
    if (name && last == IPP_TAG_JOB && ippGetGroupTag(a) == IPP_TAG_OPERATION) __builtin_trap(); // groups out of order
    if (name) last = ippGetGroupTag(a);
    if (!name || ippGetGroupTag(a) != IPP_TAG_JOB || !account.secret || account.secret->empty()) continue;
    for (int i = 0; i < ippGetCount(a); ++i)
      if (const char *v = ippGetString(a, i, nullptr); v && account.secret->view() == v) __builtin_trap();
  }
  if (ippLength(req) == 0) __builtin_trap();
  pdecore::DeleteRequest(req);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // Keeps the bundle's executable loaded between inputs (each session loads
  // and releases it).
  dlopen(PDE_BUNDLE_DIR "/Contents/Linux/JobAccount2PDE.so", RTLD_NOW);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 64 * 1024) return 0;
  static const std::string folder = [] {
    char pattern[] = "/tmp/fuzz_host-XXXXXX";
    return std::string(mkdtemp(pattern) ? pattern : "/tmp");
  }();
  pdehost::Options opt;
  opt.json = data[0] & 1;
  opt.session.ppd = kPPDs[(data[0] >> 1) % (sizeof kPPDs / sizeof kPPDs[0])];
  opt.session.plugin = PDE_BUNDLE_DIR;
  opt.session.userName = "Fuzz User";
  opt.session.lang = "en";
  opt.server = "/nonexistent/socket";
  std::istringstream in(Runnable(std::string(reinterpret_cast<const char *>(data) + 2, size - 2), folder + "/out.svg"));

  char *text = nullptr;
  size_t length = 0;
  std::FILE *out = open_memstream(&text, &length);
  std::FILE *err = std::fopen("/dev/null", "w");
  {
    pdehost::Host host(opt, out, err);
    (void)host.run(in, "fuzz", false);
    if (host.hasSession()) BuildJobRequest(host.session(), data[1]);
  }
  std::fclose(out);
  std::fclose(err);

  std::istringstream lines(std::string(text, length));
  std::free(text);
  for (std::string line; std::getline(lines, line);) {
    if (opt.json) {
      auto parsed = nlohmann::json::parse(line, nullptr, false);
      if (parsed.is_discarded() || !parsed.is_object()) __builtin_trap();
    } else if (pdecore::TerminalText(line) != line) {
      __builtin_trap(); // a byte that is not UTF-8, or a raw control character
    }
  }
  return 0;
}
