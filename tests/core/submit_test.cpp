// SPDX-License-Identifier: Apache-2.0
// The documents submit takes, what it sends for each account type, the
// password method it picks from what a queue lists, how it shows what the
// server says, and the wait's limit. (The job's way through a real
// scheduler is tests/core/cups_test.sh.)
#include "core/AccountValues.h"
#include "core/JobFollower.h"
#include "core/PrintRoad.h"
#include "core/Queue.h"
#include "core/Submit.h"
#include "core/Text.h"

#include <pde/Bundle.h>

#include "PPDSnippets.h"
#include "TempFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>

#include <algorithm>
#include <cups/cups.h>

TEST(Submit, OnlyTheKeysOfTheAccountTypeInForceGo) {
  // Settings that hold every key, as after the user switched types.
  std::map<std::string, std::string> settings = {
      {"AccountID", "{a b}"}, {"AccountPassword", "Stale9pw"}, {"ConfirmAcctPassword", "Stale9pw"}, {"PINCode", "4455"}};
  auto setting = [&](std::string_view key) -> std::optional<std::string> {
    auto it = settings.find(std::string(key));
    return it == settings.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  struct Case {
    const char *type;
    std::optional<std::string> id, password;
  } cases[] = {{"Accounting", "{a b}", "Stale9pw"}, {"", "{a b}", "Stale9pw"}, {"Ghost", "{a b}", "Stale9pw"},
               {"Pincode", std::nullopt, "4455"},   {"None", std::nullopt, std::nullopt}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.type);
    auto secret = [&](std::string_view key) -> std::optional<pde::SecretBytes> {
      auto value = setting(key);
      return value ? std::optional<pde::SecretBytes>(pde::SecretBytes(*value)) : std::nullopt;
    };
    auto values = pdecore::GatherAccountValues(ja::AccountTypeFor(c.type), setting, secret);
    EXPECT_EQ(values.accountID, c.id);
    EXPECT_EQ(values.secret ? std::optional<std::string>(std::string(values.secret->view())) : std::nullopt,
              c.password);
    std::vector<std::pair<std::string, std::string>> options;
    if (c.id) options.emplace_back("AccountID", *c.id);
    EXPECT_EQ(values.jobOptions, options);
  }
}

TEST(Submit, ThePasswordGoesWithTheStrongestMethodListed) {
  struct Case {
    std::vector<std::string> listed;
    const char *method;
  } cases[] = {
      {{}, "none"},
      {{"none"}, "none"}, // what cupsd 2.4.2 lists for a queue with *cupsJobPassword
      {{"none", "md5", "sha2-256"}, "sha2-256"},
      {{"sha2-224", "sha2-512", "sha"}, "sha2-512"},
      {{"md2", "md4"}, "none"}, // methods libcups cannot compute
  };
  for (auto &c : cases) EXPECT_EQ(pdecore::PasswordEncryption(c.listed), c.method);
}

TEST(Submit, ThroughASchedulerThePasswordGoesAsItStands) {
  // cupsd answers printer-type, which no printer's own service has; its IPP
  // backend rebuilds job-password from text, which would cut a digest at
  // its first NUL byte, so only a printer's own service gets a hash.
  struct Case {
    bool scheduler;
    std::vector<const char *> listed;
    const char *method;
  } cases[] = {
      {true, {"none"}, "none"},             // what cupsd 2.4.2 lists
      {true, {"none", "sha2-256"}, "none"}, // whatever a scheduler might list
      {false, {"none", "sha2-256"}, "sha2-256"},
      {false, {}, "none"},
  };
  for (auto &c : cases) {
    ipp_t *answer = ippNew();
    if (c.scheduler) ippAddInteger(answer, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", 4100);
    if (!c.listed.empty())
      ippAddStrings(answer, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "job-password-encryption-supported",
                    static_cast<int>(c.listed.size()), nullptr, c.listed.data());
    ippAddBoolean(answer, IPP_TAG_PRINTER, "job-accounting-user-id-supported", 1);
    pdecore::QueueCapabilities caps = pdecore::CapabilitiesFrom(answer);
    EXPECT_EQ(caps.passwordEncryption, c.method);
    EXPECT_EQ(caps.scheduler, c.scheduler);
    EXPECT_TRUE(caps.takesAccountingUserID);
    ippDelete(answer);
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

TEST(Submit, AQueueThatForwardsToAServerNeedsAPPDThatPassesPDFOn) {
  // The queue's device names another scheduler's queue; CUPS's IPP backend
  // passes a job's options on only with a PDF, an image or the file as the
  // job brought it, so a PPD whose filters make something else loses them.
  struct Case {
    const char *device;  ///< the queue's device-uri, or null for none said
    const char *filters; ///< the PPD's filter lines
    bool raw;
    bool forwards, passesPDF, refused;
  } cases[] = {
      {"ipps://print.example/printers/Office", "", false, true, false, true}, // a PostScript printer's PPD
      {"ipp://print.example:631/classes/Floor2", "*cupsFilter: \"application/vnd.cups-postscript 0 -\"\n", false,
       true, false, true},
      {"ipp://print.example/printers/Office", "*cupsFilter2: \"application/pdf application/pdf 0 -\"\n", false, true,
       true, false}, // what -m everywhere writes
      {"ipp://print.example/printers/Office", "*cupsFilter: \"application/pdf 0 -\"\n", false, true, true, false},
      // With cupsFilter2 lines the scheduler reads no cupsFilter line.
      {"ipp://print.example/printers/Office",
       "*cupsFilter2: \"text/plain application/vnd.cups-raw 0 gziptoany\"\n*cupsFilter: \"application/pdf 0 -\"\n",
       false, true, false, true},
      {"ipp://print.example/printers/Office", "*cupsFilter2: \"application/pdf application/pdf 0 pdftopdf\"\n", false,
       true, false, true},
      {"ipp://print.example/printers/Office", "", true, true, false, false}, // sent as it stands
      {"ipp://printer.example/ipp/print", "", false, false, false, false},     // a printer's own service
      {"socket://printer.example:9100", "", false, false, false, false},
      {nullptr, "", false, false, false, false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.device ? c.device : "(none)") + " | " + c.filters);
    ipp_t *answer = ippNew();
    ippAddInteger(answer, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", 4100);
    if (c.device) ippAddString(answer, IPP_TAG_PRINTER, IPP_TAG_URI, "device-uri", nullptr, c.device);
    pdecore::QueueCapabilities caps = pdecore::CapabilitiesFrom(answer);
    ippDelete(answer);
    EXPECT_EQ(!caps.forwardsTo.empty(), c.forwards);
    test::TempFile file(test::PPDHeader() + c.filters + test::kAccountIDOption, ".ppd");
    ppd_file_t *ppd = ppdOpenFile(file.c_str());
    ASSERT_NE(ppd, nullptr);
    EXPECT_EQ(pdecore::PPDPassesPDF(ppd), c.passesPDF);
    pdecore::AccountValues account;
    account.accountID = "dept 7";
    auto refusal = pdecore::OptionsNotForwarded(account, caps, pdecore::PPDPassesPDF(ppd), c.raw, "Office",
                                                "no job was made");
    EXPECT_EQ(refusal.has_value(), c.refused);
    if (refusal) {
      EXPECT_NE(refusal->find(std::string("print server's queue ") + c.device), std::string::npos) << *refusal;
      EXPECT_NE(refusal->find("; no job was made."), std::string::npos) << *refusal;
    }
    // Without values there is nothing to lose.
    EXPECT_FALSE(pdecore::OptionsNotForwarded(pdecore::AccountValues{}, caps, false, false, "Office", "x"));
    ppdClose(ppd);
  }
}

#pragma GCC diagnostic pop

TEST(Submit, TheAccountingUserIDGoesWhereTheQueueTakesOne) {
  // A queue without the panel (no account values) still gets the user's
  // login name where it takes one; values that carry one send theirs.
  struct Case {
    std::optional<std::string> carried;
    bool queueTakes;
    std::optional<std::string> sent;
  } cases[] = {{std::nullopt, false, std::nullopt}, {std::nullopt, true, std::string(cupsUser())},
               {"ann", false, "ann"}, {"ann", true, "ann"}};
  for (auto &c : cases) {
    pdecore::AccountValues account;
    account.accountingUserID = c.carried;
    pdecore::JobRequest r;
    r.document = "/tmp/report.pdf";
    r.account = &account;
    pdecore::QueueCapabilities caps;
    caps.takesAccountingUserID = c.queueTakes;
    ipp_t *req = pdecore::CreateJobRequest(r, caps, "ipp://localhost/printers/Q");
    ipp_attribute_t *user = ippFindAttribute(req, "job-accounting-user-id", IPP_TAG_NAME);
    EXPECT_EQ(user ? std::optional<std::string>(ippGetString(user, 0, nullptr)) : std::nullopt, c.sent);
    ippDelete(req);
  }
}

TEST(Submit, AJobsAccountingEndIsToldInTheBundlesLanguages) {
  // The texts are the plug-in bundle's, so every face that follows a job
  // (and the held-job window) says the same; each in English and German.
  std::unique_ptr<pde::Bundle> bundle = pde::Bundle::Open(PDE_BUNDLE_DIR);
  ASSERT_TRUE(bundle);
  for (const char *reason : {"account-info-needed", "account-closed", "account-limit-reached",
                             "account-authorization-failed", "job-password-wait"}) {
    SCOPED_TRACE(reason);
    EXPECT_TRUE(pdecore::IsAccountingReason(reason));
    pde::Bundle::SetPreferredLanguages({"en"});
    std::string en = pdecore::AccountingAdvice(*bundle, reason);
    pde::Bundle::SetPreferredLanguages({"de"});
    std::string de = pdecore::AccountingAdvice(*bundle, reason);
    EXPECT_GT(en.size(), 40u);
    EXPECT_GT(de.size(), 40u);
    EXPECT_NE(en, de); // not the development language's text for want of a German one
  }
  pde::Bundle::SetPreferredLanguages({"en"});
  for (const char *other : {"job-printing", "job-hold-until-specified", "Job Accounting", ""})
    EXPECT_EQ(pdecore::AccountingAdvice(*bundle, other), "") << other;
}

TEST(Submit, TheWaitTakesWholeSecondsUpToADay) {
  EXPECT_EQ(pdecore::ParseWaitSeconds("1"), 1);
  EXPECT_EQ(pdecore::ParseWaitSeconds("86400"), 86400);
  for (const char *bad : {"", "0", "-5", "86401", "10s", " 10", "99999999999999999999"})
    EXPECT_EQ(pdecore::ParseWaitSeconds(bad), std::nullopt) << bad;
}

TEST(Submit, WhatTheServerSaysIsShownAsOnePrintableLine) {
  struct Case {
    std::string from, shown;
  } cases[] = {
      {"Out of paper \xe2\x80\x93 tray 2", "Out of paper \xe2\x80\x93 tray 2"},
      {"\x1b]0;owned\x07line\nnext\x7f", "\\x1B]0;owned\\x07line\\nnext\\x7F"},
      {"Latin-1 caf\xe9", "Latin-1 caf\\xE9"},
      {"overlong \xc0\xaf, surrogate \xed\xa0\x80, cut \xe2\x80", "overlong \\xC0\\xAF, surrogate \\xED\\xA0\\x80, cut \\xE2\\x80"},
      {"\xf0\x9f\x96\xa8 printer", "\xf0\x9f\x96\xa8 printer"},
  };
  for (auto &c : cases) EXPECT_EQ(pdecore::TerminalText(c.from), c.shown);
}

TEST(Submit, OnlyANonEmptyRegularDocumentIsTakenBeforeAnythingIsSent) {
  char dir[] = "/tmp/pdesubmit-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string d = dir;
  ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
  { std::ofstream(d + "/empty"); }
  { std::ofstream(d + "/doc.txt") << "raw document\n"; }
  struct Case {
    std::string file, message;
    bool fromStandardInput = false; // a private copy, called standard input
  } cases[] = {
      {d, d + ": Is a directory; nothing was sent"},
      {d + "/fifo", d + "/fifo: not a regular file; nothing was sent"}, // and no wait for a writer
      {"/dev/zero", "/dev/zero: not a regular file; nothing was sent"},
      {d + "/empty", d + "/empty: the document is empty; nothing was sent"},
      {d + "/missing", d + "/missing: No such file or directory; nothing was sent"},
      {d + "/doc.txt", "cannot reach the print server 127.0.0.1:1: "}, // taken: on to the server
      {d + "/empty", "standard input: the document is empty; nothing was sent", true},
      {d + "/missing", "standard input: No such file or directory; nothing was sent", true},
  };
  for (auto &c : cases) {
    pdecore::JobRequest r;
    r.server = "127.0.0.1:1";
    r.destination = "Q";
    r.document = c.file;
    r.fromStandardInput = c.fromStandardInput;
    auto result = pdecore::SubmitJob(r);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message().substr(0, c.message.size()), c.message);
  }
  std::filesystem::remove_all(d);
}

// What Create-Job carries: the groups in order (operation, then job), the
// secret only as job-password, the account values typed as names and
// winning over the face's options of the same name.
TEST(Submit, TheCreateJobRequestIsTypedAndOrdered) {
  pdecore::AccountValues account;
  account.jobOptions = {{"AccountType", "Accounting"}, {"AccountID", "{a b}"}};
  account.accountID = "{a b}";
  account.secret = pde::SecretBytes("Zq9pw");
  account.accountingUserID = "ann";
  pdecore::JobRequest r;
  r.document = "/tmp/report.pdf";
  r.account = &account;
  r.faceOptions = {{"copies", "2"}, {"AccountType", "None"}, {"page-ranges", "1-3"}};
  for (const char *method : {"none", "sha2-256"}) {
    SCOPED_TRACE(method);
    pdecore::QueueCapabilities caps;
    caps.takesAccountID = true;
    caps.passwordEncryption = method;
    ipp_t *req = pdecore::CreateJobRequest(r, caps, "ipp://localhost/printers/Q");
    ASSERT_TRUE(req);
    std::vector<std::string> seen;
    ipp_tag_t last = IPP_TAG_OPERATION;
    for (ipp_attribute_t *a = ippFirstAttribute(req); a; a = ippNextAttribute(req)) {
      if (!ippGetName(a)) continue;
      ipp_tag_t group = ippGetGroupTag(a);
      EXPECT_FALSE(last == IPP_TAG_JOB && group == IPP_TAG_OPERATION) << ippGetName(a) << " after a job attribute";
      last = group;
      char value[256];
      ippAttributeString(a, value, sizeof value);
      seen.push_back(std::string(group == IPP_TAG_OPERATION ? "op " : "job ") + ippGetName(a) + "=" + value);
      if (std::string(ippGetName(a)) != "job-password") {
        EXPECT_EQ(std::string(value).find("Zq9pw"), std::string::npos) << ippGetName(a);
      }
    }
    auto has = [&](const std::string &line) { return std::find(seen.begin(), seen.end(), line) != seen.end(); };
    EXPECT_TRUE(has("op job-password-encryption=" + std::string(method)));
    EXPECT_EQ(has("op job-password=Zq9pw"), std::string(method) == "none"); // hashed otherwise
    for (const char *line : {"job AccountType=Accounting", "job AccountID={a b}", "job job-account-id={a b}",
                             "job job-accounting-user-id=ann", "job copies=2", "job page-ranges=1-3"})
      EXPECT_TRUE(has(line)) << line;
    EXPECT_FALSE(has("job AccountType=None"));
    ippDelete(req);
  }
  // The job's name: the document's own, or lp's for standard input.
  for (bool fromStandardInput : {false, true}) {
    r.fromStandardInput = fromStandardInput;
    ipp_t *req = pdecore::CreateJobRequest(r, pdecore::QueueCapabilities{}, "ipp://localhost/printers/Q");
    ASSERT_TRUE(req);
    const char *name = ippGetString(ippFindAttribute(req, "job-name", IPP_TAG_NAME), 0, nullptr);
    EXPECT_STREQ(name, fromStandardInput ? "(stdin)" : "report.pdf");
    ippDelete(req);
  }
}
