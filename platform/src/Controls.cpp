// Views and controls.
#include "pde/Controls.h"

#include "platform-private.h"

#include "pde/Application.h"
#include "pde/Formatter.h"
#include "pde/Journal.h"

#include <algorithm>

namespace pde {

thread_local const TextField *detail::gEditingField = nullptr;

View::View() = default;

View::~View() {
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
  for (View *v = this; v; v = v->superview_)
    if (v == view.get()) return; // would make a cycle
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

TextField::TextField() = default;
TextField::~TextField() = default;

void TextField::setFormatter(std::unique_ptr<Formatter> formatter) { formatter_ = std::move(formatter); }

bool TextField::userEdit(const String &proposed) {
  if (&proposed != &proposed_) proposed_.assign(proposed);
  return judgeProposed();
}

bool TextField::judgeProposed() {
  bool ok = false;
  if (!isEnabled() || !editable_) {
    // refused: the text stays
  } else if (!formatter_) {
    text_.swap(proposed_);
    ok = true;
  } else {
    accepted_.assign(proposed_);
    OptString error;
    const TextField *outer = detail::gEditingField;
    detail::gEditingField = this;
    ok = formatter_->isPartialStringValid(proposed_, &accepted_, &error);
    detail::gEditingField = outer;
    if (ok) text_.swap(accepted_);
  }
  // The working buffers of a secure field would otherwise keep an earlier
  // or a refused secret; they are zeroed in place (no allocation).
  if (isSecure()) {
    for (String *buffer : {&proposed_, &accepted_}) {
      std::fill(buffer->begin(), buffer->end(), u'\0');
      buffer->clear();
    }
  }
  return ok;
}

bool TextField::userType(const String &text) {
  bool all = true;
  for (size_t i = 0; i < text.size();) {
    size_t n = (i + 1 < text.size() && (text[i] & 0xFC00) == 0xD800 && (text[i + 1] & 0xFC00) == 0xDC00) ? 2 : 1;
    proposed_.assign(text_).append(text, i, n);
    if (!judgeProposed()) all = false;
    i += n;
  }
  return all;
}

bool TextField::userPaste(const String &text) {
  proposed_.assign(text_).append(text);
  return judgeProposed();
}

bool TextField::userBackspace(int count) {
  bool all = true;
  for (int k = 0; k < count && !text_.empty(); ++k) {
    size_t n = (text_.size() >= 2 && (text_.back() & 0xFC00) == 0xDC00 && (text_[text_.size() - 2] & 0xFC00) == 0xD800)
                   ? 2
                   : 1;
    proposed_.assign(text_, 0, text_.size() - n);
    if (!judgeProposed()) all = false;
  }
  return all;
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
  std::int64_t selected = (index >= 0 && index < numberOfItems()) ? index : -1;
  if (selected == selected_) return;
  selected_ = selected;
  detail::ControlDidChange(*this, ControlChange::Selection);
}

const MenuItem *PopUpButton::selectedItem() const {
  return selected_ >= 0 && selected_ < numberOfItems() ? &items_[static_cast<size_t>(selected_)] : nullptr;
}

std::int64_t PopUpButton::indexOfItemWithTitle(const String &title) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].title && *items_[i].title == title) return static_cast<std::int64_t>(i);
  return NSNotFound;
}

std::int64_t PopUpButton::indexOfItemWithRepresentedObject(const Object *object) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].representedObject == object) return static_cast<std::int64_t>(i);
  return NSNotFound;
}

bool PopUpButton::userSelect(std::int64_t index) {
  if (!isEnabled() || index < 0 || index >= numberOfItems()) return false;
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
  if (visible_) Application::shared().windowDidClose(this);
}

void Window::orderFront() {
  if (visible_) return;
  visible_ = true;
  Journal::shared().record(JournalEvent::Kind::WindowOpen, ToUTF8(title_));
}

void Window::close() {
  if (!visible_) return;
  visible_ = false;
  Journal::shared().record(JournalEvent::Kind::WindowClose, ToUTF8(title_));
  Application::shared().windowDidClose(this);
}

// Observing changes.

namespace {
ControlObserver *gControlObserver = nullptr;
} // namespace

ControlObserver::~ControlObserver() = default;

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
