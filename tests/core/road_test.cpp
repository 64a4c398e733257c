// SPDX-License-Identifier: Apache-2.0
// The road's own rules, without a scheduler: the checks before sending in
// one order and one wording for every face, what counts as a secret's key,
// and the kinds of failure a face branches on.
#include "core/HeldJobs.h"
#include "core/PrintRoad.h"
#include "core/Submit.h"

#include <ja/AccountTypes.h>

#include <cups/cups.h>
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups's PPD calls, measured

namespace {

using pdecore::AccountValues;
using pdecore::QueueAccounting;
using pdecore::QueueCapabilities;

TEST(Road, TheChecksBeforeSendingHaveOneOrderAndOneWording) {
  const std::string longText(300, 'x');
  QueueCapabilities scheduler; // a CUPS queue that says nothing of accounting
  scheduler.scheduler = true;
  QueueCapabilities limited = scheduler;
  limited.takesAccountID = true, limited.passwordLimit = 6;
  QueueCapabilities printer; // the printer's own service
  QueueCapabilities found = scheduler; // a queue made for a printer found on the network
  found.temporary = true;
  QueueAccounting vendor, ipp;
  ipp.ippAccounting = true;
  struct Case {
    const char *name;
    AccountValues account;
    QueueAccounting accounting;
    const QueueCapabilities *caps;
    std::string refusal; ///< its start; the undone part follows; empty: the values may go
  } cases[] = {
      {"an option's value longer than IPP allows, before the queue is asked",
       {{{"AccountID", longText}}, std::nullopt, std::nullopt, std::nullopt},
       vendor,
       nullptr,
       "AccountID is longer than 255 bytes; it is not sent cut short, so "},
      {"a password longer than IPP allows comes before the queue's own limit",
       {{}, "ann", pde::SecretBytes(longText), std::nullopt},
       vendor,
       &limited,
       "the password is longer than 255 bytes; it is not sent cut short, so "},
      {"what the scheduler would not pass on comes before the queue's limit",
       {{}, "ann", pde::SecretBytes("1234567"), std::nullopt},
       ipp,
       &scheduler,
       "the print server does not say the queue P takes the account ID and the PIN code its PPD asks for"},
      {"a password longer than the queue takes",
       {{}, "ann", pde::SecretBytes("1234567"), std::nullopt},
       ipp,
       &limited,
       "the queue P takes passwords of up to 6 bytes; this one is longer, so "},
      {"the vendor's accounting is not the scheduler's to pass on",
       {{}, "ann", pde::SecretBytes("123"), std::nullopt},
       vendor,
       &scheduler,
       ""},
      {"a printer's own service reads its own accounting",
       {{}, "ann", pde::SecretBytes("123"), std::nullopt},
       ipp,
       &printer,
       ""},
      {"a printer found on the network gets no account, with the vendor's keys or IPP's",
       {{}, "ann", std::nullopt, std::nullopt},
       vendor,
       &found,
       "the printer P was found on the network and has no queue set up on this system"},
      {"before the queue is asked, only the sizes are known",
       {{}, "ann", pde::SecretBytes("1234567"), std::nullopt},
       ipp,
       nullptr,
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The same entries get the same words on the new-job and held-job roads.
    for (const char *undone : {"no job was made", "nothing was set"}) {
      auto refusal = pdecore::CheckBeforeSending(c.account, c.accounting, c.caps, "P", undone);
      if (c.refusal.empty()) {
        EXPECT_FALSE(refusal) << *refusal;
        continue;
      }
      ASSERT_TRUE(refusal);
      EXPECT_EQ(refusal->substr(0, c.refusal.size()), c.refusal);
      EXPECT_NE(refusal->find(undone), std::string::npos) << *refusal;
    }
  }
}

// libcups finds options and PPD options whatever the case of their names,
// and sends a name in the case it is given: a secret's key in another case
// reaches the printer's option all the same, so it is a secret's key too.
TEST(Road, SecretKeysInAnyCaseAsLibcupsReadsThem) {
  cups_option_t *options = nullptr;
  int count = cupsAddOption(ja::kPasswordSetting, "s", 0, &options);
  EXPECT_STREQ(cupsGetOption("accountpassword", count, options), "s");
  cupsFreeOptions(count, options);
  options = nullptr;
  count = cupsAddOption("accountpassword", "s", 0, &options);
  ipp_t *request = ippNew();
  cupsEncodeOptions2(request, count, options, IPP_TAG_JOB);
  EXPECT_STREQ(ippGetName(ippFirstAttribute(request)), "accountpassword");
  ippDelete(request);
  cupsFreeOptions(count, options);
  ppd_file_t *ppd = ppdOpenFile(PDE_SOURCE_DIR "/samples/ppd/JobAccounting.ppd");
  ASSERT_TRUE(ppd);
  ppd_option_t *found = ppdFindOption(ppd, "ACCOUNTPASSWORD");
  ASSERT_TRUE(found);
  EXPECT_STREQ(found->keyword, ja::kPasswordSetting);
  ppdClose(ppd);

  struct Case {
    const char *key;
    bool secret, option; ///< IsSecretSetting; IsSecretOption (a face's option)
  } cases[] = {
      {"AccountPassword", true, true},     {"accountpassword", true, true}, {"CONFIRMACCTPASSWORD", true, true},
      {"PINCode", true, true},             {"pincode", true, true},         {"job-password", false, true},
      {"Job-Password", false, true},       {"AccountID", false, false},     {"AccountPasswor", false, false},
      {"AccountPasswordX", false, false},  {"", false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ja::IsSecretSetting(c.key), c.secret) << c.key;
    EXPECT_EQ(pdecore::IsSecretOption(c.key), c.option) << c.key;
  }
}

// The kinds a face branches on: a server that cannot be reached, or that
// went away under an open connection (libcups words that "Service
// Unavailable"), is waited for; an answer or a mistake is not.
TEST(Road, AFailureSaysWhetherTheServerWasThere) {
  using Kind = pdecore::Failure::Kind;
  EXPECT_EQ(pdecore::Fail("bad").kind, Kind::Input);
  EXPECT_EQ(pdecore::Fail("refused", pdecore::kExitRefused).kind, Kind::Refused);
  EXPECT_EQ(pdecore::FailIn("f", 1, "no plug-in", pdecore::kExitPlugIn).kind, Kind::PlugIn);
  auto none = pdecore::Connection::Open("127.0.0.1:1");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, Kind::Unreachable);
  EXPECT_EQ(pdecore::Connection::Open("no such:host:x").error().kind, Kind::Input);

  // A listener that takes the connection and then goes.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  auto connection = pdecore::Connection::Open("127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
  ASSERT_TRUE(connection) << connection.error().message();
  int accepted = accept(listener, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  close(accepted);
  close(listener);
  auto jobs = pdecore::ListJobs(*connection, "ann");
  ASSERT_FALSE(jobs);
  EXPECT_EQ(jobs.error().kind, Kind::Unreachable) << jobs.error().message();
}

} // namespace
