// SPDX-License-Identifier: Apache-2.0
// Interface files are parsed once per version: a changed file is read
// again, and every load of one parse builds objects of its own.
#include "TestSupport.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace pde;

namespace {

// Takes the file's text field and button, whatever their outlet names, and
// counts the presses of any action.
class Owner : public NibOwner {
public:
  bool connectOutlet(std::string_view, View *object) override {
    if (auto *f = dynamic_cast<TextField *>(object)) field = f;
    else if (auto *b = dynamic_cast<Button *>(object)) button = b;
    return true;
  }
  Action actionForSelector(std::string_view) override {
    return [this](Object *) { ++presses; };
  }
  TextField *field = nullptr;
  Button *button = nullptr;
  int presses = 0;
};

std::string Interface(const std::string &title) {
  return R"({"objects": [{"class": "View", "outlet": "root", "subviews": [
    {"class": "TextField", "outlet": "field", "title": ")" + title + R"("},
    {"class": "Button", "outlet": "button", "title": "Go", "action": "press:"}]}]})";
}

void Write(const std::string &path, const std::string &text) {
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// Sets the modification time to `secondsAgo` seconds before now (whole
// seconds, so two calls with one value give one time).
void SetModified(const std::string &path, time_t secondsAgo) {
  static const time_t base = time(nullptr);
  timespec times[2] = {{base - secondsAgo, 0}, {base - secondsAgo, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::string TempPath() { return test::WriteTempFile("", ".json"); }

// The parse a load was built from, told by where its names live.
// A load that must succeed here; nothing (and a failed expectation) if not.
std::shared_ptr<Nib> Loaded(const std::string &path, NibOwner *owner) {
  auto nib = Nib::Load(path, owner);
  EXPECT_TRUE(nib) << FormatLoadError(nib.error());
  return nib ? *nib : nullptr;
}

const std::string *ParseOf(const std::shared_ptr<Nib> &nib) { return &nib->topLevelObjects()[0]->nibClass(); }

} // namespace

TEST(NibCache, AChangedFileIsReadAgain) {
  struct Case {
    const char *what;
    void (*edit)(const std::string &path); // leaves the title "changed"
  } cases[] = {
      {"same size, newer modification time",
       [](const std::string &p) { Write(p, Interface("CHANGE")), SetModified(p, 50); }},
      {"other size, same modification time",
       [](const std::string &p) { Write(p, Interface("changed")), SetModified(p, 100); }},
      {"replaced by another file of the same size and time", [](const std::string &p) {
         std::string other = TempPath();
         Write(other, Interface("CHANGE"));
         SetModified(other, 100);
         ASSERT_EQ(std::rename(other.c_str(), p.c_str()), 0);
       }},
  };
  SetLogToStderr(false);
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = TempPath();
    Write(path, Interface("before"));
    SetModified(path, 100);
    Owner first, second, third;
    auto a = Loaded(path, &first);
    auto b = Loaded(path, &second);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(ParseOf(a), ParseOf(b)); // read once
    EXPECT_EQ(second.field->stringValue(), u"before");
    c.edit(path);
    auto d = Loaded(path, &third);
    ASSERT_TRUE(d);
    EXPECT_NE(ParseOf(d), ParseOf(a));
    EXPECT_NE(third.field->stringValue(), u"before");
    EXPECT_EQ(first.field->stringValue(), u"before"); // what was built stays
    std::remove(path.c_str());
  }
}

TEST(NibCache, AFileRewrittenWithinItsTimestampIsReadAgain) {
  // Two writes within the file system's timestamp granularity leave the
  // same identity: a recently modified file is compared byte for byte.
  std::string path = TempPath();
  Write(path, Interface("AAAA"));
  SetModified(path, 0);
  Owner first, second, third;
  auto a = Loaded(path, &first);
  Write(path, Interface("BBBB"));
  SetModified(path, 0);
  auto b = Loaded(path, &second), c = Loaded(path, &third);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(first.field->stringValue(), u"AAAA");
  EXPECT_EQ(second.field->stringValue(), u"BBBB");
  EXPECT_EQ(ParseOf(c), ParseOf(b)); // the same bytes: the same parse
  std::remove(path.c_str());
}

TEST(NibCache, KeepsABoundedNumberOfFilesDroppingTheOldest) {
  std::vector<std::string> paths;
  std::vector<std::shared_ptr<Nib>> first;
  for (int i = 0; i < 40; ++i) {
    paths.push_back(TempPath());
    Write(paths.back(), Interface("file"));
    SetModified(paths.back(), 100);
    first.push_back(Loaded(paths.back(), nullptr));
    ASSERT_TRUE(first.back());
  }
  auto newest = Loaded(paths.back(), nullptr), oldest = Loaded(paths.front(), nullptr);
  EXPECT_EQ(ParseOf(newest), ParseOf(first.back()));
  EXPECT_NE(ParseOf(oldest), ParseOf(first.front())); // dropped, read again
  for (auto &p : paths) std::remove(p.c_str());
}

TEST(NibCache, TwoLoadsOfOneParseAreIndependent) {
  std::string path = TempPath();
  Write(path, Interface("text"));
  SetModified(path, 100);
  Owner first, second;
  auto a = Loaded(path, &first), b = Loaded(path, &second);
  std::remove(path.c_str());
  ASSERT_TRUE(a && b);
  ASSERT_EQ(ParseOf(a), ParseOf(b));
  ASSERT_TRUE(first.field && second.field && first.button && second.button);
  EXPECT_NE(first.field, second.field);

  first.field->userType(u"!");
  first.button->setTitle(u"Stop");
  a->topLevelObjects()[0]->setHidden(true);
  a->topLevelObjects()[0]->addSubview(std::make_shared<View>());
  EXPECT_EQ(second.field->stringValue(), u"text");
  EXPECT_EQ(second.button->title(), u"Go");
  EXPECT_FALSE(b->topLevelObjects()[0]->isHidden());
  EXPECT_EQ(b->topLevelObjects()[0]->subviews().size(), 2u);
  EXPECT_EQ(second.field->superview(), b->topLevelObjects()[0].get());

  second.button->performClick();
  EXPECT_EQ(first.presses, 0);
  EXPECT_EQ(second.presses, 1);
  // The names outlive the files' loads and the cache's entry.
  a.reset();
  EXPECT_EQ(second.field->outletName(), "field");
}

TEST(NibCache, ThreadsLoadingWhileTheFileChangesEachGetAWholeFile) {
  std::string path = TempPath();
  Write(path, Interface("AAAA"));
  SetModified(path, 100);
  SetLogToStderr(false);
  std::vector<std::thread> threads;
  std::atomic<int> whole{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        Owner owner;
        if (Loaded(path, &owner) && owner.field &&
            (owner.field->stringValue() == u"AAAA" || owner.field->stringValue() == u"BBBB"))
          ++whole;
      }
    });
  // Replaced by rename, so a reader sees the old file or the new one.
  for (int i = 0; i < 20; ++i) {
    std::string next = TempPath();
    Write(next, Interface(i % 2 ? "AAAA" : "BBBB"));
    SetModified(next, 100 - i);
    std::rename(next.c_str(), path.c_str());
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(whole, 800);
  std::remove(path.c_str());
}

class NibCachePanels : public test::PanelTest {};

TEST_F(NibCachePanels, TwoPanelsOfOneInterfaceFileAreIndependent) {
  test::PPD ppd = test::PPD::FromFile(test::SamplePPD("JobAccounting.ppd"));
  auto one = shownPanel(ppd), two = shownPanel(ppd);
  ASSERT_TRUE(test::Field(one, "UserIDBox") && test::Field(two, "UserIDBox"));
  EXPECT_NE(test::Field(one, "UserIDBox").get(), test::Field(two, "UserIDBox").get());
  EXPECT_NE(one->panelView(), two->panelView());
  test::Field(one, "UserIDBox").get()->userClear();
  test::Field(one, "UserIDBox").get()->userType(u"abc");
  test::ViewNamed(one, "AccountView").setHidden(true);
  EXPECT_NE(test::Field(two, "UserIDBox").get()->stringValue(), u"abc");
  EXPECT_FALSE(test::ViewNamed(two, "AccountView").isHidden());
  ASSERT_NE(test::Field(two, "UserIDBox").get()->formatter(), nullptr);
  EXPECT_NE(test::Field(one, "UserIDBox").get()->formatter(), test::Field(two, "UserIDBox").get()->formatter());
}
