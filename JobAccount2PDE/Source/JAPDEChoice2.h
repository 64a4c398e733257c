// SPDX-License-Identifier: Apache-2.0
// One PPD choice with its display titles, and the choice lists built from a
// PPD option.
#pragma once

#include <pde/Controls.h>
#include <pde/String.h>

#include <cups/ppd.h>

#include <memory>
#include <vector>

/// One choice of a PPD option with the text shown to the user and the
/// keyword the PPD uses. The titles are made on first request and kept.
class JAPDEChoice2 : public pde::Object {
public:
  static std::unique_ptr<JAPDEChoice2> choiceWithChoice(ppd_choice_t *choice);
  /// initWithChoice: both titles absent; the encoding is not computed yet.
  explicit JAPDEChoice2(ppd_choice_t *choice) : choice_(choice) {}

  const char *className() const override { return "JAPDEChoice2"; }
  /// The choice's text as shown (a byte that does not decode as U+FFFD).
  const pde::OptString &userTitle();
  /// The choice's keyword; absent while it does not decode.
  const pde::OptString &ppdTitle();
  ppd_choice_t *choice() const { return choice_; }
  pde::String description() const override;

  /// The PPD text encoding as last computed by a title request (0 before).
  pde::StringEncoding ppd_encoding = 0;

private:
  pde::OptString userTitle_;
  pde::OptString ppdTitle_;
  ppd_choice_t *choice_;
};

/// The choices of one option, in the PPD's order; the list owns them.
using JAPDEChoiceList = std::vector<std::unique_ptr<JAPDEChoice2>>;

/// A new list with one element per choice of the option; absent for an
/// absent option.
std::unique_ptr<JAPDEChoiceList> ArrayFromPPDOption(ppd_option_t *option);
/// The first element whose PPD title equals the string exactly.
JAPDEChoice2 *FindChoiceForString(const pde::OptString &ppdTitle, const JAPDEChoiceList *list);
/// Fills the pop-up with one item per element, carrying the element.
void InitPopUpFromArray(pde::PopUpButton *popUp, const JAPDEChoiceList *list);
