// SPDX-License-Identifier: Apache-2.0
// The platform layer: strings, strings files, interface files, controls,
// modal runs and the log.
#include "TempFile.h"

#include <pde/pde.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

using namespace pde;

TEST(String, EncodingsAnswerAbsentWhenTheyCannotConvert) {
  EXPECT_EQ(StringWithCString("caf\xc3\xa9", kUTF8StringEncoding), OptString(u"café"));
  EXPECT_EQ(StringWithCString("caf\xe9", kUTF8StringEncoding), std::nullopt);
  EXPECT_EQ(StringWithCString("caf\xe9", kISOLatin1StringEncoding), OptString(u"café"));
  EXPECT_EQ(StringWithCString("caf\xe9", kASCIIStringEncoding), std::nullopt);
  EXPECT_EQ(StringWithCString(nullptr, kUTF8StringEncoding), std::nullopt);
  EXPECT_EQ(CStringUsingEncoding(u"café", kASCIIStringEncoding), std::nullopt);
  EXPECT_EQ(CStringUsingEncoding(u"café", kISOLatin1StringEncoding), std::optional<std::string>("caf\xe9"));
  EXPECT_EQ(CStringUsingEncoding(String(1, char16_t(0xD800)), kUTF8StringEncoding), std::nullopt);
  EXPECT_EQ(StringWithCharset("\x82\xa0", "Shift_JIS"), OptString(u"あ"));
}

TEST(String, CanonicalEquivalenceAndFormatting) {
  EXPECT_TRUE(CanonicallyEqual(u"\u00e9", u"e\u0301"));
  EXPECT_FALSE(CanonicallyEqual(u"abc", u"ABC"));
  EXPECT_EQ(FormatString(u"%@:", {OptString(u"Account ID")}), u"Account ID:");
  EXPECT_EQ(FormatString(u"100%% %@", {std::nullopt}), u"100% (null)");
}

TEST(Log, FormatExpandsObjectsAndPrintfConversions) {
  Object object;
  std::string s = Format("%d-%s-%5.2f-%lld-%@-%%", 7, "x", 1.5, 1234567890123LL, &object);
  EXPECT_EQ(s.substr(0, 23), "7-x- 1.50-1234567890123");
  EXPECT_NE(s.find("<Object: 0x"), std::string::npos);
  EXPECT_EQ(s.substr(s.size() - 2), "-%");
}

TEST(StringsFile, ParsesEntriesCommentsAndEscapes) {
  StringsTable t = ParseStringsFile("/* a comment */\n"
                                    "// line comment\n"
                                    "\"Job Accounting\" = \"Kostenstellen\";\n"
                                    "\"esc\" = \"a\\\"b\\\\c\\n\\u00e9\\101\";\n"
                                    "bare = \"word\";\n"
                                    "\"alone\";\n");
  ASSERT_FALSE(t.error) << t.error->message;
  EXPECT_EQ(t.entries[u"Job Accounting"], u"Kostenstellen");
  EXPECT_EQ(t.entries[u"esc"], u"a\"b\\c\né" u"A");
  EXPECT_EQ(t.entries[u"bare"], u"word");
  EXPECT_EQ(t.entries[u"alone"], u"alone");
}

TEST(StringsFile, ReadsUTF16WithEitherByteOrder) {
  std::string le = "\xFF\xFE", be = "\xFE\xFF";
  for (char c : std::string("\"k\" = \"v\";")) {
    le += c, le += '\0';
    be += '\0', be += c;
  }
  for (const std::string &bytes : {le, be}) {
    StringsTable t = ParseStringsFile(bytes);
    ASSERT_FALSE(t.error) << t.error->message;
    EXPECT_EQ(t.entries[u"k"], u"v");
  }
}

TEST(StringsFile, ReportsTheLineOfAnError) {
  struct Case {
    const char *text;
    int line;
    const char *message;
  } cases[] = {
      {"\"a\" = \"b\";\n\"c\" = \"unterminated;\n", 2, "unterminated quoted string"},
      {"\"a\" = \"b\"\n\"c\" = \"d\";", 2, "expected ';' after the value"},
      {"\n\n\"a\" \"b\";", 3, "expected '=' after the key"},
      {"\"a\" = \"\\q\";", 1, "unknown escape sequence"},
      {"/* open\n\n", 1, "unterminated comment"},
      {"\"a\" = \"caf\xe9\";", 1, "the file is not valid UTF-8 (and has no UTF-16 byte-order mark)"},
      {"\xFF\xFE\x22", 1, "UTF-16 file with an odd number of bytes"},
  };
  for (auto &c : cases) {
    StringsTable t = ParseStringsFile(c.text, "x.strings");
    ASSERT_TRUE(t.error) << c.text;
    EXPECT_EQ(t.error->file, "x.strings") << c.text;
    EXPECT_EQ(t.error->line, c.line) << c.text;
    EXPECT_EQ(t.error->message, c.message) << c.text;
  }
  // Entries before the error are kept.
  EXPECT_EQ(ParseStringsFile("\"a\" = \"b\";\n\"c\" = ").entries.size(), 1u);
}

namespace {

// An owner with two outlets and one action, for the loader.
class Owner : public NibOwner {
public:
  bool connectOutlet(std::string_view name, View *object) override {
    if (name == "field") return (field = dynamic_cast<TextField *>(object)) != nullptr;
    if (name == "button") return (button = dynamic_cast<Button *>(object)) != nullptr;
    return false;
  }
  Action actionForSelector(std::string_view selector) override {
    if (selector == "press:") return [this](Object *) { ++presses; };
    return nullptr;
  }
  TextField *field = nullptr;
  Button *button = nullptr;
  int presses = 0;
};

std::string WriteTemp(const std::string &text) { return test::WriteTempFile(text, ".json"); }

struct LogCapture {
  LogCapture() {
    SetLogToStderr(false);
    id = AddLogSink([this](const std::string &l) { lines.push_back(l); });
  }
  ~LogCapture() { RemoveLogSink(id); }
  bool has(const std::string &part) const {
    for (auto &l : lines)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> lines;
  int id;
};

} // namespace

TEST(Nib, ConnectsOutletsActionsAndLogsWhatItCannot) {
  FormatterClassRegistration reg("TestFormatter", [] { return std::unique_ptr<Formatter>(); });
  std::string path = WriteTemp(R"({"objects": [{"class": "View", "outlet": "root", "frame": [1, 2, 3, 4],
    "subviews": [{"class": "TextField", "outlet": "field", "title": "hi", "formatter": "NoSuchFormatter"},
                 {"class": "Button", "outlet": "button", "title": "Go", "action": "press:"},
                 {"class": "Button", "outlet": "other", "action": "missing:"},
                 {"class": "Gadget"}]}]})");
  LogCapture log;
  Owner owner;
  auto loaded = Nib::Load(path, &owner);
  std::remove(path.c_str());
  ASSERT_TRUE(loaded) << FormatLoadError(loaded.error());
  std::shared_ptr<Nib> nib = *loaded;
  ASSERT_TRUE(owner.field && owner.button);
  EXPECT_EQ(owner.field->stringValue(), u"hi");
  EXPECT_EQ(owner.field->formatter(), nullptr);
  EXPECT_TRUE(owner.button->performClick());
  EXPECT_EQ(owner.presses, 1);
  EXPECT_EQ(nib->topLevelObjects()[0]->frame(), (Rect{{1, 2}, {3, 4}}));
  EXPECT_TRUE(log.has(path + ": objects[0].subviews[0]: unknown formatter class NoSuchFormatter"));
  EXPECT_TRUE(log.has(path + ": the owner has no outlet root that takes a View"));
  EXPECT_TRUE(log.has("the owner has no action missing:"));
  EXPECT_TRUE(log.has("unknown class Gadget"));
}

TEST(Nib, MalformedFilesLoadNothingAndNameTheFile) {
  struct Case {
    const char *text;
    int line; // where the JSON parser stopped; 0 for a well-formed file of the wrong shape
    const char *message;
  } cases[] = {
      {"{\"objects\": [", 1, "malformed interface file"},
      {"{\"objects\": [\n  {\"class\": \"View\"},\n  {\"class\" \"View\"}\n]}", 3, "malformed interface file"},
      {"{\"objects\": [\n\n", 3, "malformed interface file"},
      {"[]", 0, "an interface file is an object with a list \"objects\""},
      {R"({"objects": [{"class": "View", "hidden": "yes"}]})", 0, "objects[0]: \"hidden\" must be true or false"},
      {R"({"objects": [{"class": 3}]})", 0, "objects[0]: \"class\" must be a string"},
      {R"({"objects": [{"class": "View", "frame": [1, 2]}]})", 0, "objects[0]: \"frame\" must be [x, y, width, height]"},
      {R"({"objects": [{"class": "View", "subviews": {}}]})", 0, "objects[0]: \"subviews\" must be a list"},
      // A button's role: the line of the wrong value, found again in the file.
      {"{\"objects\": [{\"class\": \"Window\", \"subviews\": [\n  {\"class\": \"Button\",\n   \"role\": \"default\"}]}]}", 3,
       "objects[0].subviews[0]: \"role\" must be \"accept\" or \"cancel\""},
      {"{\"objects\": [\n{\"class\": \"Button\", \"role\": true}]}", 2, "objects[0]: \"role\" must be \"accept\" or \"cancel\""},
      {"{\"objects\": [{\"class\": \"Window\", \"subviews\": [\n  {\"class\": \"Button\", \"role\": \"accept\"},\n"
       "  {\"class\": \"View\", \"subviews\": [{\"class\": \"Button\", \"role\": \"accept\"}]}]}]}", 3,
       "objects[0].subviews[1].subviews[0]: the window already has its \"accept\" button (objects[0].subviews[0])"},
  };
  for (auto &c : cases) {
    std::string path = WriteTemp(c.text);
    Owner owner;
    auto nib = Nib::Load(path, &owner);
    ASSERT_FALSE(nib) << c.text;
    EXPECT_EQ(nib.error().file, path) << c.text;
    EXPECT_EQ(nib.error().line, c.line) << c.text;
    EXPECT_EQ(nib.error().message, c.message) << c.text;
    EXPECT_EQ(owner.field, nullptr);
    std::remove(path.c_str());
  }
  auto missing = Nib::Load("/nonexistent/x.json", nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(FormatLoadError(missing.error()), "/nonexistent/x.json: cannot read the interface file");
}

// The interface file marks which of a window's buttons accepts it and
// which cancels it; a role elsewhere is logged and has no effect.
TEST(Nib, ButtonRolesMarkTheWindowsDefaultAndCancelButtons) {
  std::string path = WriteTemp(R"({"objects": [
    {"class": "Window", "outlet": "window", "subviews": [
      {"class": "View", "subviews": [{"class": "Button", "outlet": "button", "title": "Cancel", "role": "cancel"}]},
      {"class": "Button", "outlet": "ok", "title": "OK", "role": "accept"},
      {"class": "TextField", "outlet": "field", "role": "accept"}]},
    {"class": "Button", "outlet": "loose", "role": "cancel"}]})");
  LogCapture log;
  Owner owner;
  auto loaded = Nib::Load(path, &owner);
  std::remove(path.c_str());
  ASSERT_TRUE(loaded) << FormatLoadError(loaded.error());
  auto *window = dynamic_cast<Window *>((*loaded)->topLevelObjects()[0].get());
  ASSERT_TRUE(window && owner.button);
  EXPECT_EQ(window->cancelButton(), owner.button); // inside a group of the window
  ASSERT_NE(window->defaultButton(), nullptr);
  EXPECT_EQ(window->defaultButton()->outletName(), "ok");
  EXPECT_EQ(dynamic_cast<Button *>((*loaded)->topLevelObjects()[1].get())->role(), ButtonRole::None);
  EXPECT_TRUE(log.has(path + ": objects[0].subviews[2]: a TextField cannot carry a role"));
  EXPECT_TRUE(log.has(path + ": objects[1]: a button outside a window has no role to play"));

  // The confirmation window of the plug-in marks its two buttons.
  auto popup = Nib::Load(PDE_SOURCE_DIR "/JobAccount2PDE/Resources/JACPopUp.json", nullptr);
  ASSERT_TRUE(popup) << FormatLoadError(popup.error());
  auto *confirm = dynamic_cast<Window *>((*popup)->topLevelObjects()[0].get());
  ASSERT_TRUE(confirm && confirm->defaultButton() && confirm->cancelButton());
  EXPECT_EQ(confirm->defaultButton()->outletName(), "OKButton");
  EXPECT_EQ(confirm->cancelButton()->outletName(), "CancelButton");
}

TEST(LoadError, ShowsFileLineAndMessage) {
  EXPECT_EQ(FormatLoadError({"a.json", 3, "malformed interface file"}), "a.json:3: malformed interface file");
  EXPECT_EQ(FormatLoadError({"a.json", 0, "cannot read"}), "a.json: cannot read");
  EXPECT_EQ(FormatLoadError({"", 0, "unterminated double quote"}), "unterminated double quote");
}

TEST(Nib, DeepNestingIsRefused) {
  std::string text = "{\"objects\": [";
  for (int i = 0; i < 40; ++i) text += "{\"class\": \"View\", \"subviews\": [";
  text += "{\"class\": \"View\"}";
  for (int i = 0; i < 40; ++i) text += "]}";
  text += "]}";
  std::string path = WriteTemp(text);
  auto nib = Nib::Load(path, nullptr);
  ASSERT_FALSE(nib);
  EXPECT_NE(nib.error().message.find("objects nested too deeply"), std::string::npos) << nib.error().message;
  std::remove(path.c_str());
}

TEST(Controls, PopUpSearchesAnswerTheToolkitsNotFound) {
  PopUpButton popup;
  Object a, b;
  popup.addItem(OptString(u"A"), &a);
  popup.addItem(OptString(u"B"), &b);
  EXPECT_EQ(popup.indexOfItemWithRepresentedObject(&b), 1);
  EXPECT_EQ(popup.indexOfItemWithRepresentedObject(nullptr), NSNotFound);
  EXPECT_EQ(popup.indexOfItemWithTitle(u"C"), NSNotFound);
  EXPECT_EQ(NSNotFound, INT64_MAX);
  popup.selectItemAtIndex(5);
  EXPECT_EQ(popup.indexOfSelectedItem(), -1);
  EXPECT_EQ(popup.selectedItem(), nullptr);
}

TEST(Controls, OutletsToAbsentControlsDoNothingAndAnswerNothing) {
  Outlet<TextField> field;
  field.setStringValue(OptString(u"x"));
  EXPECT_EQ(field.stringValue(), std::nullopt);
  EXPECT_FALSE(field.isEnabled());
  Outlet<PopUpButton> popup;
  EXPECT_EQ(popup.selectedItem(), nullptr);
  TextField real;
  field = &real;
  field.setStringValue(std::nullopt);
  EXPECT_EQ(field.stringValue(), OptString(u""));
}

namespace {
// Refuses any text holding "x", beeping.
class NoX : public Formatter {
public:
  bool getObjectValue(ObjectValue *, const String &, OptString *) override { return true; }
  OptString stringForObjectValue(const ObjectValue &) override { return std::nullopt; }
  bool isPartialStringValid(const String &partial, String *, OptString *) override {
    if (partial.find(u'x') == String::npos) return true;
    NSBeep();
    return false;
  }
};
} // namespace

TEST(Controls, EditsGoThroughTheFormatterAndKeepTextOnRefusal) {
  TextField field;
  field.setNibIdentity("TextField", "box");
  field.setFormatter(std::make_unique<NoX>());
  Journal::shared().clear();
  EXPECT_FALSE(field.userType(u"abxc"));
  EXPECT_EQ(field.stringValue(), u"abc");
  EXPECT_FALSE(field.userPaste(u"yx"));
  EXPECT_EQ(field.stringValue(), u"abc");
  EXPECT_TRUE(field.userBackspace(2));
  EXPECT_EQ(field.stringValue(), u"a");
  EXPECT_EQ(Journal::shared().events().size(), 2u);
  EXPECT_EQ(Journal::shared().events()[0].text, "box");
  field.setEnabled(false);
  EXPECT_FALSE(field.userClear());
  EXPECT_EQ(field.stringValue(), u"a");
}

TEST(Application, ModalRunEndsByStopByCloseOrAtEndOfInput) {
  Application &app = Application::shared();
  Window window;
  EXPECT_EQ(app.runModalForWindow(nullptr), 0);

  int events = 0;
  app.setEventSource([&] {
    if (++events == 2) app.stopModalWithCode(1);
    return true;
  });
  EXPECT_EQ(app.runModalForWindow(&window), 1);
  EXPECT_EQ(events, 2);

  window.close();
  app.setEventSource([&] {
    window.close(); // closed other than by a button: ends as Cancel
    return true;
  });
  EXPECT_EQ(app.runModalForWindow(&window), 0);

  app.setEventSource([] { return false; });
  EXPECT_EQ(app.runModalForWindow(&window), 0);
  EXPECT_FALSE(window.isVisible());
  app.setEventSource(nullptr);
}

// A host answers a running window through its own operations: accept
// presses the default button, cancel the cancelling one or, without one,
// closes the window as the end of input does.
TEST(Window, AcceptAndCancelPressTheMarkedButtonsOrClose) {
  struct Case {
    const char *what;
    bool marked, okEnabled, accept;
    bool answer;
    long code;
    const char *pressed;
  } cases[] = {
      {"accept", true, true, true, true, 1, "ok"},
      {"cancel", true, true, false, true, 2, "cancel"},
      {"accept, the default button disabled", true, false, true, false, 0, ""},
      {"accept without a default button", false, true, true, false, 0, ""},
      {"cancel without a cancelling button", false, true, false, true, 0, ""},
  };
  Application &app = Application::shared();
  for (auto &c : cases) {
    Window window;
    auto group = std::make_shared<View>();
    auto ok = std::make_shared<Button>(), cancel = std::make_shared<Button>();
    std::string pressed;
    ok->setAction([&](Object *) {
      pressed += "ok";
      app.stopModalWithCode(1);
    });
    cancel->setAction([&](Object *) {
      pressed += "cancel";
      app.stopModalWithCode(2);
    });
    ok->setEnabled(c.okEnabled);
    if (c.marked) {
      ok->setRole(ButtonRole::Accept);
      cancel->setRole(ButtonRole::Cancel);
    }
    group->addSubview(cancel);
    window.addSubview(group);
    window.addSubview(ok);
    EXPECT_EQ(window.defaultButton(), c.marked ? ok.get() : nullptr) << c.what;
    // The first event is the operation; the next is the end of input.
    int events = 0;
    std::optional<bool> answer;
    app.setEventSource([&] {
      if (events++) return false;
      answer = c.accept ? window.accept() : window.cancel();
      return true;
    });
    EXPECT_EQ(app.runModalForWindow(&window), c.code) << c.what;
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_EQ(pressed, c.pressed) << c.what;
    EXPECT_EQ(events, c.answer ? 1 : 2) << c.what; // a refused operation leaves the window running
    app.setEventSource(nullptr);
  }
  Window closed;
  EXPECT_FALSE(closed.cancel()); // nothing to close
}

TEST(Bundle, LanguagesFromLocale) {
  EXPECT_EQ(Bundle::LanguagesFromLocale("de_DE.UTF-8"), (std::vector<std::string>{"de_DE", "de"}));
  EXPECT_EQ(Bundle::LanguagesFromLocale("C.UTF-8"), std::vector<std::string>{});
  EXPECT_EQ(Bundle::LanguagesFromLocale("fr"), std::vector<std::string>{"fr"});
}

// LANGUAGE before the locale, as GNU gettext reads them (the rows that
// gettext was seen to answer so are noted in Bundle.cpp).
TEST(Bundle, LanguagesFromTheEnvironmentAsGettextReadsThem) {
  const char *const names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  struct Case {
    const char *what;
    const char *values[4]; // LANGUAGE, LC_ALL, LC_MESSAGES, LANG; nullptr: unset
    std::vector<std::string> languages;
  } cases[] = {
      {"the C locale ignores LANGUAGE", {"de:en", nullptr, nullptr, "C"}, {}},
      {"so does POSIX", {"de", "POSIX", nullptr, "fr_FR.UTF-8"}, {}},
      {"and no locale at all", {"de", nullptr, nullptr, nullptr}, {}},
      {"LC_MESSAGES=C wins over LANG", {"de", nullptr, "C", "fr_FR.UTF-8"}, {}},
      {"empty variables are passed over", {"de", "", "", "fr_FR.UTF-8"}, {"de"}},
      {"LANGUAGE before LANG", {"de:en", nullptr, nullptr, "fr_FR.UTF-8"}, {"de", "en"}},
      {"and before LC_ALL", {"fr:de", "de_DE.UTF-8", nullptr, nullptr}, {"fr", "de"}},
      {"C.UTF-8 is not C", {"de_DE", nullptr, nullptr, "C.UTF-8"}, {"de_DE", "de"}},
      {"each entry as a locale name", {"de_CH.UTF-8:de:fr@euro", nullptr, nullptr, "it_IT"}, {"de_CH", "de", "fr"}},
      {"empty entries", {"::de:", nullptr, nullptr, "fr_FR.UTF-8"}, {"de"}},
      {"the locale's language is not added after the list", {"it", nullptr, nullptr, "fr_FR.UTF-8"}, {"it"}},
      {"C ends the list", {"C:de", nullptr, nullptr, "fr_FR.UTF-8"}, {}},
      {"a list of nothing", {"::", nullptr, nullptr, "fr_FR.UTF-8"}, {}},
      {"an empty LANGUAGE is not set", {"", nullptr, nullptr, "fr_FR.UTF-8"}, {"fr_FR", "fr"}},
      {"without LANGUAGE, the locale", {nullptr, nullptr, "de_AT.UTF-8", "fr_FR.UTF-8"}, {"de_AT", "de"}},
  };
  std::optional<std::string> saved[4];
  for (int i = 0; i < 4; ++i)
    if (const char *v = std::getenv(names[i])) saved[i] = v;
  for (const Case &c : cases) {
    for (int i = 0; i < 4; ++i) c.values[i] ? setenv(names[i], c.values[i], 1) : unsetenv(names[i]);
    EXPECT_EQ(Bundle::LanguagesFromEnvironment(), c.languages) << c.what;
  }
  for (int i = 0; i < 4; ++i) saved[i] ? setenv(names[i], saved[i]->c_str(), 1) : unsetenv(names[i]);
}
