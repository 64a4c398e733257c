// SPDX-License-Identifier: Apache-2.0
// The PPD choice model.
#include "JAPDEChoice2.h"

#include "JobAccountingRules.h"
#include "PPDText.h"

#include <cstdio>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

// Wraps the choices of a PPD option in objects that decode their titles on first request and keep
// them. ArrayFromPPDOption builds the owning list, InitPopUpFromArray ties its elements to pop-up
// items by plain pointer, and FindChoiceForString leads from a keyword back to its element. The
// elements point into the option's own choice array, so the PPD must stay open while the list is
// in use, and the list must outlive the pointers handed out from it.
std::unique_ptr<JAPDEChoice2> JAPDEChoice2::choiceWithChoice(ppd_choice_t *choice) {
  return std::make_unique<JAPDEChoice2>(choice);
}

const pde::OptString &JAPDEChoice2::userTitle() {
  // Computed on every request, even when the title is already kept; a kept title is not decoded
  // again.
  ppd_encoding = PPDTextEncoding(externppd);
  if (!userTitle_ && choice_) userTitle_ = ShownPPDText(choice_->text);
  return userTitle_;
}

const pde::OptString &JAPDEChoice2::ppdTitle() {
  ppd_encoding = PPDTextEncoding(externppd);
  if (!ppdTitle_ && choice_) ppdTitle_ = DecodePPDText(choice_->choice);
  return ppdTitle_;
}

// A title not requested yet is decoded for this text only and not kept, so describing an element
// leaves it unchanged.
pde::String JAPDEChoice2::description() const {
  int position = 0, count = 0;
  bool marked = false;
  if (choice_) {
    marked = choice_->marked != 0;
    if (ppd_option_t *option = choice_->option) {
      count = option->num_choices;
      // Pointer distance within the option's array, counted from 1: the element at index 2 of five
      // reads "3 of 5", and a choice without an option "0 of 0".
      position = static_cast<int>(choice_ - option->choices) + 1;
    }
  }
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void *>(this));
  return pde::FormatString(pde::U("<%@ %@ userTitle:\"%@\" ppdTitle:\"%@\" marked:%@ choice:%@ of %@>"),
                           {pde::U(className()), pde::U(address), userTitle_ ? userTitle_ : DecodePPDText(choice_ ? choice_->text : nullptr),
                            ppdTitle_ ? ppdTitle_ : DecodePPDText(choice_ ? choice_->choice : nullptr),
                            pde::U(marked ? "YES" : "NO"), pde::U(std::to_string(position)),
                            pde::U(std::to_string(count))});
}

std::unique_ptr<JAPDEChoiceList> ArrayFromPPDOption(ppd_option_t *option) {
  if (!option) return nullptr;
  auto list = std::make_unique<JAPDEChoiceList>();
  // A negative count must not reach the cast, where it would become a huge size.
  list->reserve(static_cast<size_t>(option->num_choices > 0 ? option->num_choices : 0));
  for (int i = 0; i < option->num_choices; ++i) list->push_back(JAPDEChoice2::choiceWithChoice(&option->choices[i]));
  return list;
}

JAPDEChoice2 *FindChoiceForString(const pde::OptString &ppdTitle, const JAPDEChoiceList *list) {
  if (!ppdTitle || !list) return nullptr;
  for (auto &element : *list) {
    const pde::OptString &title = element->ppdTitle();
    if (title && *title == *ppdTitle) return element.get();
  }
  return nullptr;
}

void InitPopUpFromArray(pde::PopUpButton *popUp, const JAPDEChoiceList *list) {
  if (!popUp) return;
  popUp->removeAllItems();
  if (!list) return;
  for (auto &element : *list) {
    // An item without a text shows the choice's keyword.
    pde::OptString title = element->userTitle();
    if (!title) title = element->ppdTitle();
    popUp->addItem(title.value_or(pde::String()), element.get());
  }
}

#pragma GCC diagnostic pop
