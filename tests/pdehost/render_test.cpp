// SPDX-License-Identifier: Apache-2.0
// The pictures of the panel and the window, checked by their structure.
#include "pdehost/Render.h"
#include "TestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace test;

// Drawing text loads fontconfig, which keeps its configuration and font
// caches to the end of the process where LeakSanitizer finds no pointer to
// them. They are fontconfig's own allocations; one of ours that leaks has
// no fontconfig frame on its stack and is still reported.
extern "C" const char *__lsan_default_suppressions();
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

using pdehost::BuildScene;
using pdehost::SceneItem;

class Render : public PanelTest {
protected:
  // The texts drawn, with their positions, by outlet.
  static std::map<std::string, const SceneItem *> texts(const pdehost::Scene &scene) {
    std::map<std::string, const SceneItem *> out;
    for (auto &item : scene.items)
      if (item.kind == SceneItem::Kind::Text && !out.count(item.outlet)) out[item.outlet] = &item;
    return out;
  }
};

TEST_F(Render, EachLayoutDrawsItsVisibleGroupOnly) {
  struct Case {
    const char *sample;
    bool accountShown, pinShown;
  } cases[] = {{"JobAccounting.ppd", true, false}, {"JobAccounting-Pincode.ppd", false, true},
               {"JobAccounting-None.ppd", true, false}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.sample);
    PPD ppd = PPD::FromFile(SamplePPD(c.sample));
    auto panel = shownPanel(ppd);
    auto scene = BuildScene(*ViewNamed(panel, "pdeView").get());
    auto t = texts(scene);
    EXPECT_EQ(t.count("UserIDTitle"), c.accountShown ? 1u : 0u);
    EXPECT_EQ(t.count("PINcodeBoxTitle"), c.pinShown ? 1u : 0u);
    ASSERT_TRUE(t.count("JobAccountTypeTitle"));
    EXPECT_EQ(t["JobAccountTypeTitle"]->text, "Account Type:");
    EXPECT_EQ(t["JobAccountTypeTitle"]->x, 20);
    std::string svg = pdehost::WriteSVG(scene);
    EXPECT_NE(svg.find(">Account Type:</text>"), std::string::npos);
  }
}

TEST_F(Render, PlacementAndColoursFollowTheControls) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting-None.ppd")); // no extended accounting: shifted by 20
  auto panel = shownPanel(ppd);
  auto scene = BuildScene(*ViewNamed(panel, "pdeView").get());
  EXPECT_EQ(scene.height, 260);
  auto t = texts(scene);
  // Account ID label: y 108 + height 17 in a 240 high view shifted up by 20.
  ASSERT_TRUE(t.count("UserIDTitle"));
  EXPECT_EQ(t["UserIDTitle"]->y, 260 - 20 - 125 + 17 / 2.0 + 4);
  EXPECT_EQ(t["UserIDTitle"]->fill, "#808080"); // the no-account layout greys it
  EXPECT_EQ(t["tavrelLogoView"]->x, 180 + 60); // the logo moved to (180, 20), its text centred
}

TEST_F(Render, SecretsAreBulletsOfOneLengthAndEmptyTextDrawsNothing) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  auto panel = shownPanel(ppd);
  SecureField(panel, "EnterPWBox").get()->setStringValue(pde::OptString(u"Zq9pw"));
  SecureField(panel, "ConfirmPWBox").get()->setStringValue(pde::OptString(u"Zq9pwZq"));
  Field(panel, "UserIDBox").get()->setStringValue(pde::OptString(u""));
  auto scene = BuildScene(*ViewNamed(panel, "pdeView").get());
  auto t = texts(scene);
  EXPECT_EQ(t["EnterPWBox"]->text, t["ConfirmPWBox"]->text);
  EXPECT_EQ(t.count("UserIDBox"), 0u);
  EXPECT_EQ(pdehost::WriteSVG(scene).find("Zq9pw"), std::string::npos);
}

TEST_F(Render, TheWindowHasItsTitleBarAndButtons) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  auto panel = shownPanel(ppd);
  pde::Window *drawn = nullptr;
  pdehost::Scene scene;
  pde::Application::shared().setEventSource([&] {
    drawn = WindowNamed(panel, "mywindow").get();
    scene = BuildScene(*drawn);
    ButtonNamed(panel, "CancelButton").get()->performClick();
    return true;
  });
  SecureField(panel, "EnterPWBox").get()->setStringValue(pde::OptString(u""));
  SecureField(panel, "ConfirmPWBox").get()->setStringValue(pde::OptString(u""));
  EXPECT_TRUE(panel->shouldPrint());
  pde::Application::shared().setEventSource(nullptr);
  ASSERT_TRUE(drawn);
  auto t = texts(scene);
  EXPECT_EQ(t["mywindow"]->text, "Confirm Job Accounting");
  EXPECT_EQ(t["OKButton"]->text, "OK");
  EXPECT_EQ(t["p_UserIDTitle"]->text, "Account ID:");
}

// What GTK's dialog does with controls at fixed positions: a label gets
// its whole width and runs on past its frame, a pop-up or a button widens
// for its title, an entry shows what fits. Measured here at 10 a character.
TEST_F(Render, FittingWidensForLabelsAndTitlesAndCutsFieldTexts) {
  pdehost::Scene scene;
  scene.width = 100, scene.height = 40;
  auto add = [&](SceneItem item) {
    scene.items.push_back(item);
    return static_cast<int>(scene.items.size()) - 1;
  };
  SceneItem background;
  background.width = 100, background.height = 40, background.spans = true;
  add(background);
  SceneItem box;
  box.x = 10, box.width = 50, box.height = 20;
  int popup = add(box), field = add(box), button = add(box);
  auto text = [&](const char *s, double x, int in) {
    SceneItem item;
    item.kind = SceneItem::Kind::Text;
    item.text = s, item.x = x, item.box = in;
    return item;
  };
  SceneItem title = text("abcdefgh", 18, popup), arrow = text("v", 46, popup), typed = text("abcdefghij", 14, field),
           label = text("abcdefghi", 70, -1), ok = text("abcdef", 35, button);
  title.room = 28, arrow.inset = 14, typed.clipped = true, ok.room = 16, ok.centered = true;
  for (auto &item : {title, arrow, typed, label, ok}) add(item);
  auto fitted = pdehost::FitScene(scene, [](const std::string &s, double, bool) { return 10.0 * s.size(); });
  auto &items = fitted.items;
  EXPECT_EQ(items[popup].width, 80 + 28);
  EXPECT_EQ(items[4].x, 18);               // the title stays where it starts
  EXPECT_EQ(items[5].x, 10 + 108 - 14);    // the arrow at the widened box's right edge
  EXPECT_EQ(items[field].width, 50);       // the field keeps its width ...
  EXPECT_TRUE(items[6].clipped);           // ... and cuts its text
  EXPECT_EQ(items[button].width, 60 + 16); // the button widens, its title centred in it
  EXPECT_EQ(items[8].x, 10 + 76 / 2.0);
  EXPECT_EQ(fitted.width, 160 + 8); // the label's end and the right margin
  EXPECT_EQ(items[0].width, fitted.width);
  EXPECT_EQ(items[7].width, 90);
  // Fitted again, nothing moves.
  auto again = pdehost::FitScene(fitted, [](const std::string &s, double, bool) { return 10.0 * s.size(); });
  EXPECT_EQ(again.width, fitted.width);
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(again.items[i].x + again.items[i].width, items[i].x + items[i].width);
  // A window's title wider than the window widens it, title bar and all.
  pdehost::Scene window;
  window.width = 100, window.height = 40;
  window.items = {background, background, text("abcdefghijklmnopq", 50, 1)};
  window.items[2].centered = true, window.items[2].room = 16;
  auto wide = pdehost::FitScene(window, [](const std::string &s, double, bool) { return 10.0 * s.size(); });
  EXPECT_EQ(wide.width, 170 + 16);
  EXPECT_EQ(wide.items[0].width, 186);
  EXPECT_EQ(wide.items[1].width, 186);
  EXPECT_EQ(wide.items[2].x, 93);
  // An SVG cuts the field's text at its box.
  std::string svg = pdehost::WriteSVG(scene);
  EXPECT_NE(svg.find("<clipPath id=\"clip6\"><rect x=\"10\" y=\"0\" width=\"50\" height=\"20\"/></clipPath>"),
            std::string::npos) << svg;
  EXPECT_NE(svg.find("clip-path=\"url(#clip6)\">abcdefghij</text>"), std::string::npos) << svg;
}

// No text of the samples' panels and window is cut: a label ends inside the
// picture, a title inside its box; as the PNG measures it (pango, DejaVu
// Sans) and as the SVG estimates it, and the estimate is never short of
// what DejaVu Sans draws at the SVG's size.
TEST_F(Render, NoSampleTextIsCut) {
  auto measured = pdehost::PNGTextMeasure();
  ASSERT_TRUE(measured) << measured.error().text();
  pdehost::TextMeasure png = *measured;
  const double kPNGTextSize = 0.92; // the PNG draws its text at this part of the SVG's size
  struct Case {
    const char *sample, *lang;
    bool window;
  } cases[] = {{"JobAccounting-Pincode.ppd", "en", false}, {"JobAccounting-Latin1.ppd", "en", false},
               {"JobAccounting-Latin1.ppd", "de", false},  {"JobAccounting-Latin1.ppd", "en", true},
               {"JobAccounting-Latin1.ppd", "de", true},   {"JobAccounting.ppd", "de", true}};
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.sample) + " " + c.lang + (c.window ? " window" : " panel"));
    pde::Bundle::SetPreferredLanguages({c.lang});
    PPD ppd = PPD::FromFile(SamplePPD(c.sample));
    auto panel = shownPanel(ppd);
    pdehost::Scene scene;
    if (c.window) {
      pde::Application::shared().setEventSource([&] {
        scene = BuildScene(*WindowNamed(panel, "mywindow").get());
        ButtonNamed(panel, "CancelButton").get()->performClick();
        return true;
      });
      Field(panel, "UserIDBox").get()->setStringValue(pde::OptString(u"alex"));
      SecureField(panel, "EnterPWBox").get()->setStringValue(pde::OptString(u"abcde"));
      SecureField(panel, "ConfirmPWBox").get()->setStringValue(pde::OptString(u"abcde"));
      EXPECT_TRUE(panel->shouldPrint());
      pde::Application::shared().setEventSource(nullptr);
      ASSERT_FALSE(scene.items.empty());
    } else {
      scene = BuildScene(*ViewNamed(panel, "pdeView").get());
    }
    for (const pdehost::TextMeasure &measure : {png, pdehost::TextMeasure(pdehost::EstimatedTextWidth)}) {
      auto fitted = pdehost::FitScene(scene, measure);
      for (auto &item : fitted.items) {
        if (item.kind != SceneItem::Kind::Text || item.clipped) continue;
        SCOPED_TRACE(item.outlet + " \"" + item.text + "\"");
        double left = item.centered ? item.x - item.width / 2 : item.x, right = left + item.width;
        EXPECT_GE(left, 0);
        EXPECT_LE(right, fitted.width);
        if (item.box >= 0 && item.inset < 0) {
          const SceneItem &box = fitted.items[static_cast<size_t>(item.box)];
          EXPECT_LE(right, box.x + box.width);
        }
        EXPECT_GE(pdehost::EstimatedTextWidth(item.text, item.fontSize, item.bold),
                  png(item.text, item.fontSize, item.bold) / kPNGTextSize);
      }
    }
  }
}

TEST_F(Render, BadPathsAreAMessageAndFalse) {
  pdehost::Scene scene;
  scene.width = scene.height = 10;
  auto gif = pdehost::RenderToFile(scene, "/tmp/picture.gif");
  ASSERT_FALSE(gif);
  EXPECT_EQ(gif.error().text(), "/tmp/picture.gif: unknown picture type (use .svg or .png)");
  EXPECT_FALSE(pdehost::RenderToFile(scene, "/nonexistent/x.svg"));
  auto nowhere = pdehost::RenderToFile(scene, "/nonexistent/x.png");
  ASSERT_FALSE(nowhere);
  EXPECT_NE(nowhere.error().text().find("/nonexistent/x.png"), std::string::npos);
  TempFile path("", ".png");
  auto drawn = pdehost::RenderToFile(scene, path.path());
  EXPECT_TRUE(drawn) << (drawn ? "" : drawn.error().text());
  std::ifstream png(path.path(), std::ios::binary);
  char magic[4] = {};
  png.read(magic, 4);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
}

// The tracked pictures are redrawn and compared: the same scene must give
// the same bytes, with no chunk that records a time or other metadata.
TEST_F(Render, APNGIsTheSameBytesEachTimeAndCarriesNoMetadata) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  auto panel = shownPanel(ppd);
  auto scene = BuildScene(*ViewNamed(panel, "pdeView").get());
  TempFile first("", ".png"), second("", ".png");
  ASSERT_TRUE(pdehost::RenderToFile(scene, first.path()));
  ASSERT_TRUE(pdehost::RenderToFile(scene, second.path()));
  auto read = [](const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::string png = read(first.path());
  EXPECT_EQ(png, read(second.path()));
  std::vector<std::string> chunks;
  for (size_t at = 8; at + 8 <= png.size();) {
    auto byte = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(png[at + i])); };
    uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    std::string type = png.substr(at + 4, 4);
    if (chunks.empty() || chunks.back() != type) chunks.push_back(type);
    at += 12 + length;
  }
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.front(), "IHDR");
  EXPECT_EQ(chunks.back(), "IEND");
  for (const char *varying : {"tIME", "tEXt", "zTXt", "iTXt", "eXIf"})
    EXPECT_EQ(std::count(chunks.begin(), chunks.end(), varying), 0) << varying;
}

TEST_F(Render, APictureReplacesItsPathAndNeverWritesThroughALink) {
  char dir[] = "/tmp/pderender-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string d = dir;
  auto read = [](const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  { std::ofstream(d + "/target.txt") << "keep"; }
  ASSERT_EQ(symlink("target.txt", (d + "/link.svg").c_str()), 0);
  ASSERT_EQ(symlink("target.txt", (d + "/link.PNG").c_str()), 0);
  ASSERT_EQ(mkdir((d + "/folder.svg").c_str(), 0755), 0);
  pdehost::Scene scene;
  scene.width = scene.height = 10;
  for (const char *name : {"/link.svg", "/link.PNG"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(pdehost::RenderToFile(scene, d + name));
    struct stat st;
    ASSERT_EQ(lstat((d + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)); // the link itself was replaced
  }
  EXPECT_EQ(read(d + "/target.txt"), "keep");
  EXPECT_EQ(read(d + "/link.svg").rfind("<svg ", 0), 0u);
  EXPECT_EQ(read(d + "/link.PNG").substr(1, 3), "PNG");
  // Failed writes name the file and the system's reason, and leave nothing behind.
  for (const std::string &why : {d + "/folder.svg: Is a directory", d + "/none/x.svg: No such file or directory"}) {
    auto failed = pdehost::RenderToFile(scene, why.substr(0, why.find(": ")));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), why);
  }
  int entries = 0;
  for (auto &e : std::filesystem::directory_iterator(d)) {
    ++entries;
    EXPECT_NE(e.path().filename().string()[0], '.') << "temporary file left: " << e.path();
  }
  EXPECT_EQ(entries, 4);
  std::filesystem::remove_all(d);
}

TEST_F(Render, ControlCharactersNeverReachTheSVG) {
  pdehost::Scene scene;
  scene.width = scene.height = 10;
  SceneItem item;
  item.kind = SceneItem::Kind::Text;
  item.text = std::string("a\x01" "b\x1f\tc\n<&>\x7f", 11);
  item.outlet = "x\x02y";
  item.fill = "#000000";
  scene.items.push_back(item);
  std::string svg = pdehost::WriteSVG(scene);
  EXPECT_NE(svg.find(">ab&#9;c&#10;&lt;&amp;&gt;\x7f</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("data-outlet=\"xy\""), std::string::npos) << svg;
  for (char c : svg) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
}

TEST_F(Render, InterfaceFramesOutsideSaneSizesAreRefusedOnLoad) {
  const char *frames[] = {"[0, 0, 1e300, 10]", "[0, 0, -5, 10]", "[-1e9, 0, 5, 10]", "[0, 0, 5, 1e999]"};
  for (const char *frame : frames) {
    SCOPED_TRACE(frame);
    TempFile file(std::string(R"({"objects": [{"class": "View", "frame": )") + frame + "}]}", ".json");
    ASSERT_TRUE(file);
    EXPECT_FALSE(pde::Nib::Load(file.path(), nullptr));
  }
}
