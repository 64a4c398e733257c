// SPDX-License-Identifier: Apache-2.0
// Scenes, SVG and PNG.
#include "pdehost/Render.h"

#include "core/InstallPaths.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdehost {

namespace {

constexpr double kTitleBar = 22;
// What a box keeps beside its text: a pop-up its title's left margin, the
// gap and its arrow; a button or the logo a margin each side.
constexpr double kPopUpRoom = 8 + 6 + 14, kArrowInset = 14, kButtonRoom = 16;
// The margin right of the rightmost text or box when the picture widens:
// what the interface files keep right of their range hints (480 - 472).
constexpr double kRightMargin = 8;
constexpr char kBullets[] = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

std::string ColorOf(const pde::Color &c, bool enabled) {
  if (!enabled || c.name == "gray") return "#808080";
  return "#000000";
}

struct Builder {
  Scene scene;
  double rootHeight = 0, offsetX = 0, offsetY = 0;

  // Converts a frame in its superview (origin bottom-left, y up) at the
  // superview's absolute position into scene coordinates.
  void place(const pde::View &v, double absX, double absY, double *x, double *y) const {
    *x = offsetX + absX + v.frame().origin.x;
    *y = offsetY + rootHeight - (absY + v.frame().origin.y + v.frame().size.height);
  }

  // A text; `box` is the index of the box it sits in (-1: a label, which
  // runs on past its frame), `room` what that box keeps beside it.
  void text(const std::string &t, double x, double baseline, const std::string &color, const std::string &outlet,
            int box = -1, double room = 0, bool centered = false, bool bold = false) {
    if (t.empty()) return;
    SceneItem item;
    item.kind = SceneItem::Kind::Text;
    item.x = x;
    item.y = baseline;
    item.text = t;
    item.fill = color;
    item.outlet = outlet;
    item.box = box;
    item.room = room;
    item.centered = centered;
    item.bold = bold;
    scene.items.push_back(item);
  }

  // A box; answers its index, for the texts that sit in it.
  int box(double x, double y, double w, double h, const std::string &fill, const std::string &stroke,
          const std::string &outlet, bool spans = false) {
    SceneItem item;
    item.x = x, item.y = y, item.width = w, item.height = h;
    item.fill = fill, item.stroke = stroke, item.outlet = outlet;
    item.spans = spans;
    scene.items.push_back(item);
    return static_cast<int>(scene.items.size()) - 1;
  }

  void visit(pde::View &v, double absX, double absY) {
    if (v.isHidden()) return;
    double x, y;
    place(v, absX, absY, &x, &y);
    double w = v.frame().size.width, h = v.frame().size.height;
    double baseline = y + h / 2 + 4;
    const std::string &outlet = v.outletName();
    auto *control = dynamic_cast<pde::Control *>(&v);
    bool enabled = !control || control->isEnabled();
    if (auto *field = dynamic_cast<pde::TextField *>(&v)) {
      auto *secure = dynamic_cast<pde::SecureTextField *>(field);
      std::string shown = !secure ? pde::ToUTF8(field->stringValue())
                          : secure->secretValue().empty() ? std::string()
                                                          : std::string(kBullets);
      std::string color = ColorOf(field->textColor(), enabled);
      if (field->isEditable()) {
        int b = box(x, y, w, h, enabled ? "#ffffff" : "#f0f0f0", "#a0a0a0", outlet);
        text(shown, x + 4, baseline, color, outlet, b);
        if (!shown.empty()) scene.items.back().clipped = true; // an entry shows what fits, from the start
      } else {
        text(shown, x, baseline, color, outlet);
      }
    } else if (auto *popup = dynamic_cast<pde::PopUpButton *>(&v)) {
      int b = box(x, y, w, h, enabled ? "#f8f8f8" : "#eeeeee", "#a0a0a0", outlet);
      const pde::MenuItem *item = popup->selectedItem();
      std::string title = item && item->title ? pde::ToUTF8(*item->title) : std::string();
      std::string color = enabled ? "#000000" : "#808080";
      text(title, x + 8, baseline, color, outlet, b, kPopUpRoom);
      text("\u25be", x + w - kArrowInset, baseline, color, outlet, b);
      scene.items.back().inset = kArrowInset;
    } else if (auto *button = dynamic_cast<pde::Button *>(&v)) {
      int b = box(x, y, w, h, "#f4f4f4", "#909090", outlet);
      text(pde::ToUTF8(button->title()), x + w / 2, baseline, enabled ? "#000000" : "#808080", outlet, b, kButtonRoom,
           true);
    } else if (v.nibClass() == "ImageView") {
      int b = box(x, y, w, h, "#1f4e8c", "", outlet);
      text("TAVREL", x + w / 2, baseline, "#ffffff", outlet, b, kButtonRoom, true, true);
    }
    for (auto &sub : v.subviews()) visit(*sub, absX + v.frame().origin.x, absY + v.frame().origin.y);
  }
};

// Text for XML content and attributes: the markup characters as entities,
// tab, newline and return as character references (kept in attributes too),
// and the other C0 controls, which XML does not allow at all, left out.
std::string Escape(const std::string &s) {
  std::string out;
  for (char c : s) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\t': out += "&#9;"; break;
    case '\n': out += "&#10;"; break;
    case '\r': out += "&#13;"; break;
    default:
      if (static_cast<unsigned char>(c) >= 0x20) out.push_back(c);
    }
  }
  return out;
}

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

} // namespace

Scene BuildScene(pde::View &root) {
  Builder b;
  auto *window = dynamic_cast<pde::Window *>(&root);
  double w = root.frame().size.width, h = root.frame().size.height;
  if (window) {
    b.scene.width = w;
    b.scene.height = h + kTitleBar;
    b.box(0, 0, w, b.scene.height, "#ececec", "#808080", root.outletName(), true);
    int bar = b.box(0, 0, w, kTitleBar, "#d8d8d8", "#808080", root.outletName(), true);
    b.text(pde::ToUTF8(window->title()), w / 2, 15, "#000000", root.outletName(), bar, kButtonRoom, true, true);
    b.rootHeight = h;
    b.offsetY = kTitleBar;
    for (auto &sub : root.subviews()) b.visit(*sub, 0, 0);
    return b.scene;
  }
  // A panel: drawn inside the dialog area at its own origin.
  b.scene.width = w + root.frame().origin.x;
  b.scene.height = h + root.frame().origin.y;
  b.rootHeight = b.scene.height;
  b.box(0, 0, b.scene.width, b.scene.height, "#ececec", "", root.outletName(), true);
  if (!root.isHidden())
    for (auto &sub : root.subviews()) b.visit(*sub, root.frame().origin.x, root.frame().origin.y);
  return b.scene;
}

Scene FitScene(const Scene &scene, const TextMeasure &measure) {
  Scene fitted = scene;
  auto &items = fitted.items;
  auto boxOf = [&](const SceneItem &text) -> SceneItem * {
    bool valid = text.box >= 0 && static_cast<size_t>(text.box) < items.size() &&
                 items[static_cast<size_t>(text.box)].kind == SceneItem::Kind::Box;
    return valid ? &items[static_cast<size_t>(text.box)] : nullptr;
  };
  // Each text measured; a box widens to the right for the text it holds.
  for (auto &item : items) {
    if (item.kind != SceneItem::Kind::Text) continue;
    item.width = measure(item.text, item.fontSize, item.bold);
    SceneItem *box = boxOf(item);
    if (box && !item.clipped && item.inset < 0) box->width = std::max(box->width, item.width + item.room);
  }
  // The picture widens for what now runs past it: a label's whole text, a
  // widened box (the window's title bar too); a background spans the
  // picture's width.
  double right = fitted.width;
  for (auto &item : items) {
    double end = item.kind == SceneItem::Kind::Box ? item.x + item.width
                 : item.clipped || item.box >= 0 ? 0
                                                 : item.x + (item.centered ? item.width / 2 : item.width);
    if (end > fitted.width) right = std::max(right, end + (item.spans ? 0 : kRightMargin)); // a title's bar has its room
  }
  fitted.width = std::ceil(right);
  for (auto &item : items)
    if (item.spans) item.width = fitted.width;
  // The texts in a box follow it: centred in it, or at its right edge.
  for (auto &item : items) {
    SceneItem *box = item.kind == SceneItem::Kind::Text ? boxOf(item) : nullptr;
    if (!box) continue;
    if (item.centered) item.x = box->x + box->width / 2;
    else if (item.inset >= 0) item.x = box->x + box->width - item.inset;
  }
  return fitted;
}

double EstimatedTextWidth(const std::string &text, double fontSize, bool bold) {
  // DejaVu Sans' advances in ems, each class at its widest character: the
  // narrow marks and letters (up to 0.42), the wide ones (1), the other
  // small letters and digits (0.63), the rest (capitals up to 0.79). A
  // letter of two UTF-8 bytes counts as a capital, one of three or four
  // (wide scripts, symbols, the bullets) as a whole em. Bold draws up to a
  // fifth wider.
  static constexpr char kNarrow[] = " !'(),-./:;I[\\]fijlrt|", kWide[] = "#%&+<=>@MW^mw~";
  double ems = 0;
  for (unsigned char c : text) {
    if (c >= 0x80) ems += c >= 0xe0 ? 1.0 : c >= 0xc0 ? 0.8 : 0; // lead bytes; continuation bytes add nothing
    else if (c && std::strchr(kNarrow, c)) ems += 0.42;
    else if (c && std::strchr(kWide, c)) ems += 1.0;
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) ems += 0.63;
    else ems += 0.8;
  }
  return ems * fontSize * (bold ? 1.2 : 1.0);
}

std::string WriteSVG(const Scene &unfitted) {
  Scene scene = FitScene(unfitted, EstimatedTextWidth);
  std::ostringstream out;
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Number(scene.width) << "\" height=\""
      << Number(scene.height) << "\" viewBox=\"0 0 " << Number(scene.width) << " " << Number(scene.height)
      << "\" font-family=\"DejaVu Sans, sans-serif\">\n";
  for (size_t i = 0; i < scene.items.size(); ++i) {
    const SceneItem &item = scene.items[i];
    std::string id = item.outlet.empty() ? "" : " data-outlet=\"" + Escape(item.outlet) + "\"";
    if (item.kind == SceneItem::Kind::Box) {
      out << "  <rect" << id << " x=\"" << Number(item.x) << "\" y=\"" << Number(item.y) << "\" width=\""
          << Number(item.width) << "\" height=\"" << Number(item.height) << "\" fill=\""
          << (item.fill.empty() ? "none" : item.fill) << "\"";
      if (!item.stroke.empty()) out << " stroke=\"" << item.stroke << "\"";
      out << "/>\n";
    } else {
      std::string clip;
      if (item.clipped && item.box >= 0 && static_cast<size_t>(item.box) < scene.items.size()) {
        const SceneItem &box = scene.items[static_cast<size_t>(item.box)];
        clip = "clip" + std::to_string(i);
        out << "  <clipPath id=\"" << clip << "\"><rect x=\"" << Number(box.x) << "\" y=\"" << Number(box.y)
            << "\" width=\"" << Number(box.width) << "\" height=\"" << Number(box.height) << "\"/></clipPath>\n";
      }
      out << "  <text" << id << " x=\"" << Number(item.x) << "\" y=\"" << Number(item.y) << "\" font-size=\""
          << Number(item.fontSize) << "\" fill=\"" << item.fill << "\"";
      if (item.centered) out << " text-anchor=\"middle\"";
      if (item.bold) out << " font-weight=\"bold\"";
      if (!clip.empty()) out << " clip-path=\"url(#" << clip << ")\"";
      out << ">" << Escape(item.text) << "</text>\n";
    }
  }
  out << "</svg>\n";
  return out.str();
}

namespace {

// The PNG renderer module lives in lib/pdehost beside the directory of the
// running program, in the build tree (build/host/pdehost,
// build/lib/pdehost) as in an installation (bin/pdehost, lib/pdehost).
// Loaded once, on the first PNG (or measure), and kept.
using DrawPNG = bool (*)(const Scene &, int width, int height, double scale, int fd, std::string *error);
using MeasurePNG = double (*)(const std::string &text, double fontSize, bool bold, double scale);

struct PNGRenderer {
  DrawPNG draw = nullptr;
  MeasurePNG measure = nullptr;
};

// Drawn at twice the scene's size, crisp on high-density screens; the
// texts are measured at the same scale, as hinting rounds to its pixels.
constexpr double kPNGScale = 2;

const PNGRenderer *LoadPNGRenderer(std::string *error) {
  static PNGRenderer renderer;
  static std::string failure;
  if (renderer.draw || !failure.empty()) {
    if (!renderer.draw && error) *error = failure;
    return renderer.draw ? &renderer : nullptr;
  }
  std::string module = pdecore::ProgramDirectory() + "/" PDEHOST_PNG_MODULE;
  void *handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle) {
    renderer.draw = reinterpret_cast<DrawPNG>(dlsym(handle, "pdehost_draw_png"));
    renderer.measure = reinterpret_cast<MeasurePNG>(dlsym(handle, "pdehost_measure_png"));
    if (!renderer.measure) renderer.draw = nullptr;
  }
  if (!renderer.draw) {
    failure = "PNG drawing is not available (" + std::string(handle ? "no entry point in " + module : dlerror()) + ")";
    if (handle) dlclose(handle);
    if (error) *error = failure;
    return nullptr;
  }
  return &renderer;
}

// Writes a new file through `write` into a private temporary file in the
// destination's directory, then renames it over the destination: a
// symbolic link there is replaced, never written through, and a failed
// write leaves what was there.
bool WriteReplacing(const std::string &path, const std::function<bool(int fd, std::string *why)> &write,
                    std::string *error) {
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string temp = dir + "/." + base + ".XXXXXX";
  auto failed = [&](const std::string &why) {
    if (error) *error = path + ": " + why;
    return false;
  };
  if (base.empty()) return failed(std::strerror(EISDIR));
  int fd = mkstemp(temp.data());
  if (fd < 0) return failed(std::strerror(errno));
  mode_t mask = umask(0);
  umask(mask);
  std::string why;
  bool ok = true;
  if (fchmod(fd, 0666 & ~mask) != 0) ok = false, why = std::strerror(errno); // as a new file would be made
  ok = ok && write(fd, &why);
  if (ok && fsync(fd) != 0) ok = false, why = std::strerror(errno); // whole on disk before it replaces anything
  if (close(fd) != 0 && ok) ok = false, why = std::strerror(errno);
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false, why = std::strerror(errno);
  if (!ok) {
    unlink(temp.c_str());
    return failed(why);
  }
  return true;
}

bool WriteText(int fd, const std::string &text, std::string *why) {
  for (size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return *why = std::strerror(n < 0 ? errno : EIO), false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool EndsWith(const std::string &path, const char *ext) {
  size_t n = std::strlen(ext);
  return path.size() > n && strcasecmp(path.c_str() + path.size() - n, ext) == 0;
}

} // namespace

Result<TextMeasure> PNGTextMeasure() {
  std::string error;
  const PNGRenderer *renderer = LoadPNGRenderer(&error);
  if (!renderer) return Fail(error);
  MeasurePNG measure = renderer->measure;
  return TextMeasure([measure](const std::string &text, double fontSize, bool bold) {
    return measure(text, fontSize, bold, kPNGScale);
  });
}

Status WritePNG(const Scene &unfitted, const std::string &path) {
  std::string error;
  const PNGRenderer *renderer = LoadPNGRenderer(&error);
  if (!renderer) return Fail(error);
  MeasurePNG measure = renderer->measure;
  Scene scene = FitScene(unfitted, [measure](const std::string &text, double fontSize, bool bold) {
    return measure(text, fontSize, bold, kPNGScale);
  });
  const double scale = kPNGScale;
  if (!(scene.width * scale >= 1 && scene.width * scale <= 16384 && scene.height * scale >= 1 &&
        scene.height * scale <= 16384))
    return FailIn(path, 0, "nothing to draw");
  int w = static_cast<int>(scene.width * scale + 0.5), h = static_cast<int>(scene.height * scale + 0.5);
  if (!WriteReplacing(
          path, [&](int fd, std::string *why) { return renderer->draw(scene, w, h, scale, fd, why); }, &error))
    return Fail(error);
  return OK();
}

Status RenderToFile(const Scene &scene, const std::string &path) {
  if (EndsWith(path, ".png")) return WritePNG(scene, path);
  if (!EndsWith(path, ".svg")) return FailIn(path, 0, "unknown picture type (use .svg or .png)");
  std::string svg = WriteSVG(scene), error;
  if (!WriteReplacing(path, [&](int fd, std::string *why) { return WriteText(fd, svg, why); }, &error))
    return Fail(error);
  return OK();
}

} // namespace pdehost
