// The pictures of the panel and the window, checked by their structure.
#include "pdehost/Render.h"
#include "TestSupport.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace test;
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
    auto scene = BuildScene(*panel->pdeView.get());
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
  auto scene = BuildScene(*panel->pdeView.get());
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
  panel->EnterPWBox.get()->setStringValue(pde::OptString(u"Zq9pw"));
  panel->ConfirmPWBox.get()->setStringValue(pde::OptString(u"Zq9pwZq"));
  panel->UserIDBox.get()->setStringValue(pde::OptString(u""));
  auto scene = BuildScene(*panel->pdeView.get());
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
    drawn = panel->mywindow.get();
    scene = BuildScene(*drawn);
    panel->CancelButton.get()->performClick();
    return true;
  });
  panel->EnterPWBox.get()->setStringValue(pde::OptString(u""));
  panel->ConfirmPWBox.get()->setStringValue(pde::OptString(u""));
  EXPECT_TRUE(panel->shouldPrint());
  pde::Application::shared().setEventSource(nullptr);
  ASSERT_TRUE(drawn);
  auto t = texts(scene);
  EXPECT_EQ(t["mywindow"]->text, "Confirm Job Accounting");
  EXPECT_EQ(t["OKButton"]->text, "OK");
  EXPECT_EQ(t["p_UserIDTitle"]->text, "Account ID:");
}

TEST_F(Render, BadPathsAreAMessageAndFalse) {
  pdehost::Scene scene;
  scene.width = scene.height = 10;
  std::string error;
  EXPECT_FALSE(pdehost::RenderToFile(scene, "/tmp/picture.gif", &error));
  EXPECT_EQ(error, "/tmp/picture.gif: unknown picture type (use .svg or .png)");
  EXPECT_FALSE(pdehost::RenderToFile(scene, "/nonexistent/x.svg", &error));
  EXPECT_FALSE(pdehost::RenderToFile(scene, "/nonexistent/x.png", &error));
  EXPECT_NE(error.find("/nonexistent/x.png"), std::string::npos);
  TempFile path("", ".png");
  EXPECT_TRUE(pdehost::RenderToFile(scene, path.path(), &error)) << error;
  std::ifstream png(path.path(), std::ios::binary);
  char magic[4] = {};
  png.read(magic, 4);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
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
  std::string error;
  for (const char *name : {"/link.svg", "/link.PNG"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(pdehost::RenderToFile(scene, d + name, &error)) << error;
    struct stat st;
    ASSERT_EQ(lstat((d + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)); // the link itself was replaced
  }
  EXPECT_EQ(read(d + "/target.txt"), "keep");
  EXPECT_EQ(read(d + "/link.svg").rfind("<svg ", 0), 0u);
  EXPECT_EQ(read(d + "/link.PNG").substr(1, 3), "PNG");
  // Failed writes name the file and the system's reason, and leave nothing behind.
  EXPECT_FALSE(pdehost::RenderToFile(scene, d + "/folder.svg", &error));
  EXPECT_EQ(error, d + "/folder.svg: Is a directory");
  EXPECT_FALSE(pdehost::RenderToFile(scene, d + "/none/x.svg", &error));
  EXPECT_EQ(error, d + "/none/x.svg: No such file or directory");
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
