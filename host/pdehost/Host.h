// SPDX-License-Identifier: Apache-2.0
// pdehost's run: reading script lines (or a prompt's), running each through
// the command table, and showing what happened.
#pragma once

#include "core/Result.h"
#include "core/ServerPassword.h"
#include "core/Session.h"
#include "pdehost/Core.h"
#include "pdehost/Commands.h"
#include "pdehost/Input.h"
#include "pdehost/Options.h"
#include "pdehost/Output.h"

#include <pde/pde.h>

#include <cstddef>
#include <cstdio>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pdehost {

class Host {
public:
  explicit Host(Options options, std::FILE *out = stdout, std::FILE *err = stderr);
  ~Host();

  /// Runs the script the options name (or standard input): the exit
  /// status, or the failure that ends the run.
  Result<int> run();
  /// Runs the lines of `in`, named `name` in messages.
  Result<int> run(std::istream &in, const std::string &name, bool interactive);

  // For the commands.
  const Options &opt() const { return opt_; }
  Session &session() { return *session_; }
  bool hasSession() const { return session_ != nullptr; }
  Output &out() { return *out_; }
  bool interactive() const { return interactive_; }
  /// The open panel: only for a command the table runs with a panel open.
  pde::PDEPanel &panel() { return *session_->panel(); }
  /// A control of the kind a command works on, or a failure naming its
  /// kind. Null, with the reason shown as a refusal, when the user could not
  /// reach it now: hidden, disabled, in a window that is not open, or behind
  /// the running confirmation window.
  template <class T> Result<T *> control(const std::string &outlet, const char *kind) {
    pde::View *view = session_->findControl(outlet);
    auto *typed = dynamic_cast<T *>(view);
    if (!typed) return Fail(notA(view, outlet, kind));
    return reachable(*typed) ? typed : nullptr;
  }
  /// A value as it may be shown: a secret masked unless revealed.
  std::string shown(const std::string &value, bool secret) const;
  /// A secret (UTF-8) as it may be shown: masked, empty for none, its text
  /// only where secrets are revealed.
  std::string shownSecret(const pde::SecretBytes &secret) const;
  /// A field's text as it may be shown.
  std::string shownText(const pde::TextField &field) const;
  /// A message on standard error, made safe for the terminal.
  void warn(const std::string &message);
  /// Sends what has been printed to the reader now, not when the command
  /// ends (for a command that reports as it goes).
  void flushOutput();

  /// The dialog's Print button: a job may be sent only after a save and
  /// then a print that answered YES, with nothing changed since.
  void savedValues(bool yes);
  void printedJob(bool yes, bool unchangedSinceSave);
  /// What is missing before a job may be sent; empty when nothing is.
  std::string missingStepBeforeSubmit();
  /// A digest of every field's text, pop-up selection and marked choice.
  size_t stateDigest();
  /// The digest when the last save answered YES, and when a print after it did.
  std::optional<size_t> savedDigest, printedDigest;

  /// A submit made no job, or the job it followed ended canceled or
  /// aborted: a script that runs to its end then ends with kExitRefused
  /// (at a prompt the refusal is only said).
  void jobNotPrinted() { jobNotPrinted_ = true; }

  /// Reads a secret from the terminal with echo off (the prompt names the
  /// field); nothing at the end of input.
  std::optional<pde::SecretBytes> readSecret(const std::string &field);

private:
  /// The session on the --ppd file, or on the --printer queue's PPD.
  Result<std::unique_ptr<Session>> openSession();
  bool reachable(const pde::View &view);
  std::string notA(const pde::View *view, const std::string &outlet, const char *kind) const;
  bool nextLine(std::string &line);
  /// Runs one line; a refused line has been shown when it throws Reported.
  void execute(std::string &line);
  Result<Answer> runCommand(const std::string &name, const Args &args, int line, const std::string &echo, bool &begun);
  /// Runs one line of a modal window's user events, or reports and drops
  /// it at a prompt.
  Session::UserEvent windowEvent();
  void refuse(const Failure &failure, int line, bool begun);

  std::string echoLine(const std::vector<std::string> &words, const std::string &line) const;
  /// The user's password for a print server that asks: from --password-fd,
  /// else typed at the terminal with echo off.
  std::optional<pde::SecretBytes> askPassword(const PasswordQuestion &question);

  Options opt_;
  std::FILE *outFile_, *errFile_;
  std::unique_ptr<Output> out_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<Input> input_;
  std::string scriptName_;
  bool interactive_ = false;
  /// A script line inside a modal run failed: the run unwinds, then the
  /// script stops.
  bool pendingStop_ = false;
  /// The line just read was longer than kMaxLineBytes.
  bool tooLong_ = false;
  /// The last print answered YES but the values had changed after the save.
  bool printChangedAfterSave_ = false;
  bool jobNotPrinted_ = false;
};

} // namespace pdehost
