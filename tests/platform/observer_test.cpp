// SPDX-License-Identifier: Apache-2.0
// The control observer: which setters tell a host, and that unchanged
// values and user edits stay quiet.
#include "TestSupport.h"

#include <functional>

using namespace test;
using pde::ControlChange;

namespace {

struct Recorder : pde::ControlObserver {
  std::vector<std::string> seen;
  void controlDidChange(pde::View &view, ControlChange change) override {
    seen.push_back(view.outletName() + ":" + pde::ControlChangeName(change));
  }
};

struct Observing {
  Recorder recorder;
  pde::ControlObserver *previous = pde::SetControlObserver(&recorder);
  ~Observing() { pde::SetControlObserver(previous); }
};

} // namespace

TEST(ControlObserver, SettersReportWhatChangedOnce) {
  struct Case {
    const char *name;
    std::function<void(pde::TextField &, pde::PopUpButton &, pde::Button &, pde::Window &)> act;
    std::vector<std::string> expected;
  } cases[] = {
      {"text, then the same text",
       [](auto &f, auto &, auto &, auto &) {
         f.setStringValue(pde::U("a"));
         f.setStringValue(pde::U("a"));
         f.setStringValue(std::nullopt);
       },
       {"f:text", "f:text"}},
      {"hidden and enabled",
       [](auto &f, auto &, auto &, auto &) {
         f.setHidden(false);
         f.setHidden(true);
         f.setEnabled(true);
         f.setEnabled(false);
       },
       {"f:hidden", "f:enabled"}},
      {"colour and origin",
       [](auto &f, auto &, auto &, auto &) {
         f.setTextColor(pde::Color::blackColor());
         f.setTextColor(pde::Color::grayColor());
         f.setFrameOrigin({0, 0});
         f.setFrameOrigin({3, 4});
       },
       {"f:color", "f:frame"}},
      {"pop-up items and selection",
       [](auto &, auto &p, auto &, auto &) {
         p.removeAllItems();
         p.addItem(pde::U("one"));
         p.addItem(pde::U("two"));
         p.selectItemAtIndex(0);
         p.selectItemAtIndex(1);
         p.userSelect(0);
         p.removeAllItems();
       },
       {"p:items", "p:items", "p:selection", "p:selection", "p:items"}},
      {"titles",
       [](auto &, auto &, auto &b, auto &w) {
         b.setTitle(pde::U("OK"));
         b.setTitle(pde::U("OK"));
         w.setTitle(pde::U("Confirm"));
       },
       {"b:title", "w:title"}},
      {"a user's edit is answered to its caller",
       [](auto &f, auto &, auto &, auto &) {
         f.userType(pde::U("abc"));
         f.userBackspace();
       },
       {}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    pde::TextField field;
    pde::PopUpButton popup;
    pde::Button button;
    pde::Window window;
    field.setNibIdentity("TextField", "f");
    popup.setNibIdentity("PopUpButton", "p");
    button.setNibIdentity("Button", "b");
    window.setNibIdentity("Window", "w");
    Observing o;
    c.act(field, popup, button, window);
    EXPECT_EQ(o.recorder.seen, c.expected);
  }
}

class ObservedPanel : public PanelTest {};

// What a host on a real screen must follow when the user picks the PIN-code
// account type: the groups swap and the PIN code group moves into place.
TEST_F(ObservedPanel, PickingThePINCodeTypeSwapsTheGroups) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  auto panel = shownPanel(ppd);
  auto *popup = PopUp(panel, "JobAccountTypePopUp").get();
  std::int64_t pin = -1;
  for (std::int64_t i = 0; i < popup->numberOfItems(); ++i)
    if (popup->items()[static_cast<size_t>(i)].title == pde::OptString(u"PIN Code")) pin = i;
  ASSERT_GE(pin, 0);
  Observing o;
  ASSERT_TRUE(popup->userSelect(pin));
  auto has = [&](const std::string &what) {
    return std::find(o.recorder.seen.begin(), o.recorder.seen.end(), what) != o.recorder.seen.end();
  };
  EXPECT_TRUE(has("AccountView:hidden"));
  EXPECT_TRUE(has("PINCodeView:hidden"));
  EXPECT_TRUE(ViewNamed(panel, "AccountView").isHidden());
  EXPECT_FALSE(ViewNamed(panel, "PINCodeView").isHidden());
}
