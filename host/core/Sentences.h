// SPDX-License-Identifier: Apache-2.0
// The hosts' own sentences about what became of a job (how following it
// ended, what the agent tells of a held job), in the languages the panel's
// bundle has, English and German: one table, so a sentence is never half
// in one language and half in another.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace pde {
class Bundle;
}

namespace pdecore {

enum class Language { English, German };

/// The language of the bundle's strings for the user (the advice on a
/// job's accounting comes from them); English without a bundle.
Language LanguageOf(pde::Bundle *bundle);
/// The first of the user's languages (most preferred first, "de_DE",
/// "de") that the table has; English when none is.
Language LanguageOf(const std::vector<std::string> &languages);

enum class Sentence {
  // How following a job ended ({1}: the job's id).
  JobCompleted,          ///< job 5 completed
  JobCanceled,           ///< {2}: the reasons, or empty
  JobAborted,            ///< likewise
  JobHeld,               ///< {2}: the reasons, or empty
  JobWaitsForPassword,   ///<
  QueueStopped,          ///< {2}: the queue, {3}: why, or empty
  JobTimeUp,             ///< {2}: seconds
  FollowingGone,         ///< {2}: what the server said
  FollowingNoAnswer,     ///< {2}: seconds
  // What the agent tells of a held job ({1}: the job as Called names it).
  Called,                ///< {1}: id, {2}: the job's name, or empty, {3}: the queue
  Printed,               ///< summary; PrintedText the message
  PrintedText,
  CanceledAtPrinter,     ///< summary
  CanceledAtPrinterText, ///< {2}: why, or empty
  AbortedAtPrinter,      ///< summary
  AbortedAtPrinterText,  ///< {2}: why, or empty
  HeldAgain,             ///< summary
  HeldAgainText,         ///< {2}: why, or empty
  OnItsWay,              ///< summary
  PrinterSaid,           ///< {1}: what the printer said
  MovedAsReleased,       ///< summary
  MovedAsReleasedText,   ///< {1}: id, {2}: the queue it was on, {3}: the one it is on
  MovedWhileOpen,        ///< summary, {2}: the queue
  MovedWhileOpenText,    ///< {2}: the queue
  Canceled,              ///< summary
  CanceledText,
  StaysHeld,             ///< summary
  StaysHeldClosed,       ///< {2}: the command that shows its window
  StillExposed,          ///< {1}: the attributes that carry a password
  NotReleased,           ///< summary
  NotReleasedText,       ///< {2}: why
  WindowCannotOpen,      ///< {2}: why, {3}: the command that shows its window
  LeftHeldByPolicy,      ///< summary: {1}: the queue
  StaysHeldByPolicy,     ///< {2}: the policy's advice
  PolicyAdvice,          ///< {1}: the queue, {2}: the requests that went through; the lines follow
  ChangedElsewhere,      ///< summary: {2}: what happened
  ChangedElsewhereText,  ///< {2}: what happened
  CanceledElsewhere,     ///< what happened (for ChangedElsewhere)
  EndedElsewhere,
  PrintedElsewhere,
  ReleasedElsewhere,
  HeldUntilElsewhere,    ///< {1}: the time, {2}: the cancel command
  Last = HeldUntilElsewhere,
};

/// The sentence in `language`, each {N} replaced by the Nth of `words`; an
/// optional part is left out with its word when that word is empty.
std::string Say(Language language, Sentence sentence, std::initializer_list<std::string_view> words = {});

/// A reason keyword (job-state-reasons, printer-state-reasons) in words.
std::string ReasonWords(Language language, const std::string &keyword);

} // namespace pdecore
