// SPDX-License-Identifier: Apache-2.0
// Views and controls.
#include "pde/Controls.h"

#include "platform-private.h"

#include "pde/Application.h"
#include "pde/Formatter.h"
#include "pde/Journal.h"

#include <algorithm>
#include <string_view>

namespace pde {

// Implements the view tree, the editable and clickable controls, and windows that report to the
// journal and to modal runs. A user's edit is built in proposed_, judged by the formatter if there
// is one, and swapped into the field only on acceptance; the secure field follows the same path
// with secret buffers and a plain copy made on demand. Changes made by the program reach the
// single observer through ControlDidChange, while a user's text edits are not reported. This
// pointer names the field being judged on the current thread.
thread_local const TextField *detail::gEditingField = nullptr;

View::View() = default;

View::~View() {
  // Subviews are shared and may outlive this view, so their back pointers must not keep pointing
  // at it.
  for (auto &sub : subviews_) sub->superview_ = nullptr;
}

void View::setNibIdentity(std::string nibClass, std::string outletName) {
  identity_ = std::make_shared<const NibIdentity>(NibIdentity{std::move(nibClass), std::move(outletName)});
}

const std::string &View::NoName() {
  static const std::string empty;
  return empty;
}

bool View::isHiddenOrHasHiddenAncestor() const {
  for (const View *v = this; v; v = v->superview_)
    if (v->hidden_) return true;
  return false;
}

void View::addSubview(const std::shared_ptr<View> &view) {
  if (!view || view.get() == this) return;
  // Only adding this view's own ancestor can close a loop, so walking up from here is enough.
  for (View *v = this; v; v = v->superview_)
    if (v == view.get()) return; // would make a cycle
  // `view` may refer to an element of the old parent's list, which the removal erases; this copy
  // keeps the view alive. Adding a view to its present parent moves it to the end.
  std::shared_ptr<View> keep = view;
  keep->removeFromSuperview();
  keep->superview_ = this;
  subviews_.push_back(std::move(keep));
}

void View::removeFromSuperview() {
  View *super = superview_;
  if (!super) return;
  superview_ = nullptr;
  auto &list = super->subviews_;
  // The erase may drop the last reference to this view, so superview_ is cleared beforehand and no
  // member is touched afterwards.
  list.erase(std::remove_if(list.begin(), list.end(), [this](const auto &v) { return v.get() == this; }), list.end());
}

void View::forEachView(const std::function<void(View &)> &visit) {
  visit(*this);
  // By index, each subview held while it is visited: a visit may change the list.
  for (size_t i = 0; i < subviews_.size(); ++i) {
    std::shared_ptr<View> sub = subviews_[i];
    sub->forEachView(visit);
  }
}

void Control::sendAction() {
  if (action_) {
    Action action = action_; // the action may reload the interface file
    action(this);
  }
}

namespace {

std::u16string_view ViewOf(const String &text) { return text; }
std::u16string_view ViewOf(const SecretString &text) { return text.view(); }

// The top six bits tell the surrogate halves apart: 0xD83D & 0xFC00 is 0xD800, a lead, and 0xDE00
// & 0xFC00 is 0xDC00, a trail.
bool IsLead(char16_t c) { return (c & 0xFC00) == 0xD800; }
bool IsTrail(char16_t c) { return (c & 0xFC00) == 0xDC00; }

// A user's edits at the end of a field, over the type that holds its text
// (a plain or a secret string): each builds in `proposed` the text the edit
// would leave and has `judge` rule on it, which on acceptance puts it into
// `text`.
template <class Text, class Judge>
bool TypeEach(const Text &text, Text &proposed, std::u16string_view typed, Judge judge) {
  // `text` is the field's live text, so each step builds on what was accepted before. A refused
  // character is skipped and the rest still tried: typing "1a2" where only digits pass leaves "12"
  // and returns false.
  bool all = true;
  for (size_t i = 0; i < typed.size();) {
    // A surrogate pair is typed as one character, so the formatter is not shown half of it.
    size_t n = i + 1 < typed.size() && IsLead(typed[i]) && IsTrail(typed[i + 1]) ? 2 : 1;
    proposed.assign(text).append(typed.substr(i, n));
    if (!judge()) all = false;
    i += n;
  }
  return all;
}

template <class Text, class Judge> bool Paste(const Text &text, Text &proposed, std::u16string_view pasted, Judge judge) {
  // Pasted text is judged once as a whole, so a refusal inserts none of it.
  proposed.assign(text).append(pasted);
  return judge();
}

template <class Text, class Judge> bool BackspaceEach(const Text &text, Text &proposed, int count, Judge judge) {
  bool all = true;
  for (int k = 0; k < count && !text.empty(); ++k) {
    // The view must be taken afresh each round, because an accepted edit swaps the storage under
    // it.
    std::u16string_view now = ViewOf(text);
    size_t n = now.size() >= 2 && IsTrail(now.back()) && IsLead(now[now.size() - 2]) ? 2 : 1;
    proposed.assign(now.substr(0, now.size() - n));
    if (!judge()) all = false;
  }
  return all;
}

// Names the field whose edit a formatter is judging, for the beep.
class EditingField {
public:
  // Saving the outer field lets edits nest: if judging one field edits another, the first is named
  // again when the inner edit ends.
  explicit EditingField(const TextField *field) : outer_(detail::gEditingField) { detail::gEditingField = field; }
  ~EditingField() { detail::gEditingField = outer_; }
  EditingField(const EditingField &) = delete;
  EditingField &operator=(const EditingField &) = delete;

private:
  const TextField *outer_;
};

} // namespace

TextField::TextField() = default;
TextField::~TextField() = default;

void TextField::setFormatter(std::unique_ptr<Formatter> formatter) { formatter_ = std::move(formatter); }

bool TextField::userEdit(std::u16string_view proposed) {
  // When the view already is the whole of proposed_, copying it onto itself is skipped.
  if (proposed.data() != proposed_.data() || proposed.size() != proposed_.size()) proposed_.assign(proposed);
  return judgeProposed();
}

bool TextField::judgeProposed() {
  if (!takesEdits()) return false; // refused: the text stays
  if (!formatter_) {
    text_.swap(proposed_);
    return true;
  }
  // The formatter gets accepted_ as a writable copy, and what it leaves there, not proposed_,
  // becomes the text.
  accepted_.assign(proposed_);
  OptString error;
  EditingField editing(this);
  if (!formatter_->isPartialStringValid(proposed_, &accepted_, &error)) return false;
  text_.swap(accepted_);
  return true;
}

bool TextField::userType(std::u16string_view text) {
  return TypeEach(text_, proposed_, text, [this] { return judgeProposed(); });
}

bool TextField::userPaste(std::u16string_view text) {
  return Paste(text_, proposed_, text, [this] { return judgeProposed(); });
}

bool TextField::userBackspace(int count) {
  return BackspaceEach(text_, proposed_, count, [this] { return judgeProposed(); });
}

SecureTextField::SecureTextField() = default;

SecureTextField::~SecureTextField() { detail::WipePlain(plain_); }

void SecureTextField::setSecretValue(SecretView text) {
  // An unchanged value returns early, with no notification and the plain copy kept. The length is
  // compared first, since the comparison reads that many bytes from both: 4 code units are 8
  // bytes.
  if (secret_.size() == text.size() && detail::SecretEqual(secret_.data(), text.data(), text.size() * sizeof(char16_t)))
    return;
  secret_.assign(text);
  textChanged(true);
}

// The plain copy is made on the first read after a change and reused until the next one, which
// wipes it; a caller should not hold the reference across a change.
const String &SecureTextField::stringValue() const {
  if (!plainCurrent_) {
    detail::FillPlain(plain_, secret_.view());
    plainCurrent_ = true;
  }
  return plain_;
}

void SecureTextField::setStringValue(const OptString &text) { setSecretValue(text ? SecretView(*text) : SecretView()); }

void SecureTextField::textChanged(bool notify) {
  // The stale copy goes before the observer is told, so an observer that reads stringValue() gets
  // the new text.
  if (plainCurrent_) {
    detail::WipePlain(plain_);
    plainCurrent_ = false;
  }
  if (notify) detail::ControlDidChange(*this, ControlChange::Text);
}

bool SecureTextField::userEdit(std::u16string_view proposed) {
  proposed_.assign(proposed);
  return judgeSecret();
}

bool SecureTextField::userType(std::u16string_view text) {
  return TypeEach(secret_, proposed_, text, [this] { return judgeSecret(); });
}

bool SecureTextField::userPaste(std::u16string_view text) {
  return Paste(secret_, proposed_, text, [this] { return judgeSecret(); });
}

bool SecureTextField::userBackspace(int count) {
  return BackspaceEach(secret_, proposed_, count, [this] { return judgeSecret(); });
}

bool SecureTextField::judgeSecret() {
  bool ok = false;
  if (!takesEdits()) {
    // refused: the text stays
  } else if (!formatter()) {
    secret_.swap(proposed_);
    ok = true;
  } else {
    accepted_.assign(proposed_.view());
    OptString error;
    EditingField editing(this);
    ok = formatter()->isPartialSecretValid(proposed_.view(), &accepted_, &error);
    // On success the swap leaves the previous secret in accepted_, and on refusal the rejected
    // text is still in proposed_; both are cleared below.
    if (ok) secret_.swap(accepted_);
  }
  // Neither an earlier nor a refused secret stays in the working buffers;
  // their storage is kept for the next keystroke.
  proposed_.clear();
  accepted_.clear();
  if (ok) textChanged(false); // a user's edit is not reported, as in a plain field
  return ok;
}

void PopUpButton::removeAllItems() {
  if (items_.empty() && selected_ < 0) return;
  items_.clear();
  selected_ = -1;
  detail::ControlDidChange(*this, ControlChange::Items);
}

void PopUpButton::addItem(const OptString &title, Object *representedObject) {
  items_.push_back(MenuItem{title, representedObject});
  if (selected_ < 0) selected_ = 0; // a pop-up shows its first item until told otherwise
  detail::ControlDidChange(*this, ControlChange::Items);
}

void PopUpButton::selectItemAtIndex(std::int64_t index) {
  // An index out of range clears the selection: with 3 items, index 3 gives -1. The observer is
  // told only when the result differs.
  std::int64_t selected = (index >= 0 && index < numberOfItems()) ? index : -1;
  if (selected == selected_) return;
  selected_ = selected;
  detail::ControlDidChange(*this, ControlChange::Selection);
}

// The pointer goes into items_, so adding or removing items may invalidate it.
const MenuItem *PopUpButton::selectedItem() const {
  return selected_ >= 0 && selected_ < numberOfItems() ? &items_[static_cast<size_t>(selected_)] : nullptr;
}

std::int64_t PopUpButton::indexOfItemWithTitle(const String &title) const {
  // Titles match code unit for code unit and the first of any duplicates wins; an item with an
  // absent title never matches.
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].title && *items_[i].title == title) return static_cast<std::int64_t>(i);
  return NSNotFound;
}

std::int64_t PopUpButton::indexOfItemWithRepresentedObject(const Object *object) const {
  // Pointers are compared, so a null `object` finds the first item that has no represented object.
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].representedObject == object) return static_cast<std::int64_t>(i);
  return NSNotFound;
}

bool PopUpButton::userSelect(std::int64_t index) {
  if (!isEnabled() || index < 0 || index >= numberOfItems()) return false;
  // The selection is set before the action runs, so the action sees the new item. Choosing the
  // item already selected still sends the action.
  selectItemAtIndex(index);
  sendAction();
  return true;
}

bool Button::performClick() {
  if (!isEnabled()) return false;
  sendAction();
  return true;
}

Window::~Window() {
  // A window destroyed while visible must leave any modal run that points to it; the run then ends
  // with code 0 unless already stopped.
  if (visible_) Application::shared().windowDidClose(this);
}

namespace {
// The first button below `view` (in the interface file's order) with the role.
Button *FindButton(const View &view, ButtonRole role) {
  for (const auto &sub : view.subviews()) {
    // The search goes depth first: a button is tested before its own subviews, and those before
    // its next sibling.
    if (auto *button = dynamic_cast<Button *>(sub.get()); button && button->role() == role) return button;
    if (Button *found = FindButton(*sub, role)) return found;
  }
  return nullptr;
}
} // namespace

Button *Window::defaultButton() const { return FindButton(*this, ButtonRole::Accept); }

Button *Window::cancelButton() const { return FindButton(*this, ButtonRole::Cancel); }

bool Window::accept() {
  Button *button = defaultButton();
  return button && button->performClick();
}

bool Window::cancel() {
  // A disabled cancel button makes this return false and leaves the window open; closing directly
  // is only for windows without such a button.
  if (Button *button = cancelButton()) return button->performClick();
  if (!visible_) return false;
  close();
  return true;
}

void Window::orderFront() {
  if (visible_) return;
  visible_ = true;
  Journal::shared().record(JournalEvent::Kind::WindowOpen, ToUTF8(title_));
}

void Window::close() {
  if (!visible_) return;
  // Cleared first, so a second close() returns at once and the closing is journaled once.
  visible_ = false;
  Journal::shared().record(JournalEvent::Kind::WindowClose, ToUTF8(title_));
  Application::shared().windowDidClose(this);
}

// Observing changes.

namespace {
ControlObserver *gControlObserver = nullptr;
} // namespace

ControlObserver::~ControlObserver() = default;

// Returns the previous observer so that a caller can put it back; null turns reporting off. The
// observer is not owned here and must be unset before it is destroyed.
ControlObserver *SetControlObserver(ControlObserver *observer) {
  ControlObserver *old = gControlObserver;
  gControlObserver = observer;
  return old;
}

void detail::ControlDidChange(View &view, ControlChange change) {
  if (gControlObserver) gControlObserver->controlDidChange(view, change);
}

const char *ControlChangeName(ControlChange change) {
  switch (change) {
  case ControlChange::Text: return "text";
  case ControlChange::Title: return "title";
  case ControlChange::Items: return "items";
  case ControlChange::Selection: return "selection";
  case ControlChange::Hidden: return "hidden";
  case ControlChange::Enabled: return "enabled";
  case ControlChange::Color: return "color";
  case ControlChange::Frame: return "frame";
  }
  return "?";
}

} // namespace pde
