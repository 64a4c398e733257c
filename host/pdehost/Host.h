// pdehost's run: reading script lines (or a prompt's), running each through
// the command table, and showing what happened.
#pragma once

#include "core/Failure.h"
#include "core/Session.h"
#include "pdehost/Options.h"
#include "pdehost/Output.h"

#include <pde/pde.h>

#include <cstdio>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pdehost {

class Host {
public:
  explicit Host(Options options, std::FILE *out = stdout);
  ~Host();

  /// Runs the script the options name (or standard input); throws a Failure
  /// that ends the run.
  int run();
  /// Runs the lines of `in`, named `name` in messages.
  int run(std::istream &in, const std::string &name, bool interactive);

  // For the commands.
  const Options &opt() const { return opt_; }
  Session &session() { return *session_; }
  Output &out() { return *out_; }
  bool interactive() const { return interactive_; }
  /// The open panel (the table refuses a line that needs one when none is).
  pde::PDEPanel &panel();
  /// A control the user can reach now: while the confirmation window runs,
  /// only the window's own controls answer.
  template <class T> T &control(const std::string &outlet) {
    auto *typed = dynamic_cast<T *>(session_->findControl(outlet));
    if (!typed) throw Failure{2, "no such control: " + outlet};
    checkReachable(*typed);
    return *typed;
  }
  /// A value as it may be shown: a secret masked unless revealed.
  std::string shown(const std::string &value, bool secret) const;
  /// Whether the last "print" answered YES (only then may a job be sent).
  bool printed = false;

private:
  void checkReachable(const pde::View &view) const;
  bool nextLine(std::string &line);
  void execute(const std::string &line);
  std::string echoLine(const std::vector<std::string> &words, const std::string &line) const;
  std::string where(int line) const { return scriptName_ + ":" + std::to_string(line) + ": "; }

  Options opt_;
  std::FILE *outFile_;
  std::unique_ptr<Output> out_;
  std::unique_ptr<Session> session_;
  std::istream *in_ = nullptr;
  std::string scriptName_;
  int lineNo_ = 0;
  bool interactive_ = false;
  std::optional<Failure> pendingFailure_;
};

} // namespace pdehost
