// SPDX-License-Identifier: Apache-2.0
// The host's road with a secret, in this process: pdehost reads a script
// (from a pipe, as from a terminal or a file) that types a password pair
// into the panel, stores it, passes the print gate and its confirmation
// window and dumps the state; the job request is built from the values as
// submit builds it; the panel is released and the host goes. After that,
// neither a six- nor a forty-character password is anywhere in this
// process's memory, in UTF-16 or UTF-8.
#include "PPDSnippets.h"
#include "SecretForms.h"
#include "TempFile.h"

#include "core/AccountValues.h"
#include "core/Submit.h"
#include "pdehost/Host.h"

#include <pde/pde.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

using namespace test;

namespace {

// ASCII, as the password field admits, and free of the script's quotes.
constexpr auto kSix = Mask(u"Zq7#pX");
constexpr auto kForty = Mask(u"Kx9wQ!mR2vTbN7cZ4&hLp0sYe3uJaG8dFkMn5Vr1");
static_assert(kSix.size() == 6 && kForty.size() == 40);

// A panel that takes passwords of up to 64 characters and confirms them.
std::string PPDText() {
  return PPDHeader() + kAccountIDOption + kAccountingTypeOption +
         "*AccountMaxLength: \"64\"\n*AccountMinLength: \"0\"\n"
         "*OpenUI *JACPopupEnable: PickOne\n*DefaultJACPopupEnable: True\n*JACPopupEnable True: \"\"\n"
         "*CloseUI: *JACPopupEnable\n";
}

// The script, written into a pipe a byte at a time from the masked secret,
// so the only copies are the host's.
template <class M> int ScriptPipe(const M &masked) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  auto put = [&](std::string_view text) {
    for (char c : text) (void)!write(fds[1], &c, 1);
  };
  auto secret = [&] {
    for (size_t i = 0; i < masked.size(); ++i) {
      char c = static_cast<char>(masked[i]);
      (void)!write(fds[1], &c, 1);
      c = 0;
    }
  };
  put("open\nclear UserIDBox\ntype UserIDBox ann\ntype EnterPWBox ");
  secret();
  put("\ntype ConfirmPWBox ");
  secret();
  put("\nsave\nprint\nclick OKButton\nstate\nsettings\ncontrols\nsummary\n");
  close(fds[1]);
  return fds[0];
}

template <class M> std::string HostRoad(const M &masked, const std::string &ppd) {
  MemorySearch search;
  AddForms(search, masked);
  {
    pdehost::Options opt;
    opt.session.ppd = ppd;
    opt.session.plugin = PDE_BUNDLE_DIR;
    opt.session.userName = "Test User";
    opt.session.lang = "en";
    int script = ScriptPipe(masked);
    opt.script = "/dev/fd/" + std::to_string(script);
    char *text = nullptr;
    size_t length = 0;
    std::FILE *out = open_memstream(&text, &length);
    std::FILE *err = std::fopen("/dev/null", "w");
    {
      pdehost::Host host(opt, out, err);
      auto status = host.run();
      EXPECT_TRUE(status && *status == 0);
      // What submit would send.
      pdecore::AccountValues values =
          pdecore::GatherAccountValues(host.session().ppd(), host.session().callback().printSettings());
      EXPECT_TRUE(values.secret && values.secret->size() == masked.size());
      pdecore::JobRequest request;
      request.destination = "Q";
      request.document = "doc.txt";
      request.account = &values;
      ipp_t *ipp = pdecore::CreateJobRequest(request, pdecore::QueueCapabilities{}, "ipp://localhost/printers/Q");
      EXPECT_TRUE(ipp);
      pdecore::DeleteRequest(ipp);
      host.session().closePanel();
    }
    close(script);
    std::fclose(out);
    std::fclose(err);
    std::string shown(text, length);
    std::free(text);
    EXPECT_NE(shown.find("EnterPW = ********"), std::string::npos) << shown;
  }
  return Found(search.find());
}

} // namespace

TEST(HostSecrets, NothingOfAPasswordIsLeftOnceTheHostGoes) {
  pde::SetLogToStderr(false);
  TempFile ppd(PPDText(), ".ppd");
  EXPECT_EQ(HostRoad(kSix, ppd.path()), "") << "six characters";
  EXPECT_EQ(HostRoad(kForty, ppd.path()), "") << "forty characters";
}
