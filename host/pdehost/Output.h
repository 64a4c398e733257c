// SPDX-License-Identifier: Apache-2.0
// What pdehost prints on standard output, as text for a person or as one
// JSON object a line for a program; both behind one interface so the
// commands never ask which.
#pragma once

#include <pde/Journal.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace pdehost {

using json = nlohmann::ordered_json;
/// A command's answer; nothing for a call that answers nothing.
using Answer = std::optional<json>;

class Output {
public:
  virtual ~Output() = default;
  /// A script line starts; `echo` is the line as it may be shown.
  virtual void beginLine(int line, const std::string &echo) = 0;
  /// The line's answer. `nested`: other lines (a modal window's) ran
  /// inside it, so the answer comes after theirs.
  virtual void endLine(int line, const std::string &call, const Answer &result, bool nested) = 0;
  /// A line that was refused (its message also goes to standard error);
  /// `begun`: after its beginLine.
  virtual void refusedLine(int line, const std::string &message, bool begun) = 0;
  /// What the user saw: an alert, a beep, a window, a help page, a log line.
  virtual void event(const pde::JournalEvent &event) = 0;
  /// What the host itself says about a line: `kind` "refused" (a user's
  /// event the host or the toolkit turned away) or "conflict" (the PPD's
  /// marked choices conflict).
  virtual void hostEvent(const char *kind, const std::string &text) = 0;
  /// A line about a job on its way ("job 12 completed").
  virtual void job(const std::string &text) = 0;
  /// The input ended while a window ran.
  virtual void endOfInputInWindow() = 0;
  /// What happened before the first line (loading the plug-in).
  virtual void flushPreamble() = 0;
  /// Shows what is held back (a run of identical events), before anything
  /// else reaches the terminal.
  virtual void flush() = 0;
};

/// `interactive`: the user's own lines are already on the screen.
std::unique_ptr<Output> MakeTextOutput(std::FILE *out, bool interactive);
std::unique_ptr<Output> MakeJSONOutput(std::FILE *out);

} // namespace pdehost
