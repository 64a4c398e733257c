// Scenes, SVG and PNG.
#include "pdehost/Render.h"

#include "core/InstallPaths.h"

#include <cerrno>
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

  void text(const std::string &t, double x, double baseline, const std::string &color, const std::string &outlet,
            bool centered = false, bool bold = false, double width = 0) {
    if (t.empty()) return;
    SceneItem item;
    item.kind = SceneItem::Kind::Text;
    item.x = x;
    item.y = baseline;
    item.width = width;
    item.text = t;
    item.fill = color;
    item.outlet = outlet;
    item.centered = centered;
    item.bold = bold;
    scene.items.push_back(item);
  }

  void box(double x, double y, double w, double h, const std::string &fill, const std::string &stroke,
           const std::string &outlet) {
    SceneItem item;
    item.x = x, item.y = y, item.width = w, item.height = h;
    item.fill = fill, item.stroke = stroke, item.outlet = outlet;
    scene.items.push_back(item);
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
      std::string shown = pde::ToUTF8(field->stringValue());
      if (field->isSecure() && !shown.empty()) shown = kBullets;
      std::string color = ColorOf(field->textColor(), enabled);
      if (field->isEditable()) {
        box(x, y, w, h, enabled ? "#ffffff" : "#f0f0f0", "#a0a0a0", outlet);
        text(shown, x + 4, baseline, color, outlet);
      } else {
        text(shown, x, baseline, color, outlet);
      }
    } else if (auto *popup = dynamic_cast<pde::PopUpButton *>(&v)) {
      box(x, y, w, h, enabled ? "#f8f8f8" : "#eeeeee", "#a0a0a0", outlet);
      const pde::MenuItem *item = popup->selectedItem();
      std::string title = item && item->title ? pde::ToUTF8(*item->title) : std::string();
      std::string color = enabled ? "#000000" : "#808080";
      text(title, x + 8, baseline, color, outlet);
      text("\u25be", x + w - 14, baseline, color, outlet);
    } else if (auto *button = dynamic_cast<pde::Button *>(&v)) {
      box(x, y, w, h, "#f4f4f4", "#909090", outlet);
      text(pde::ToUTF8(button->title()), x + w / 2, baseline, enabled ? "#000000" : "#808080", outlet, true, false, w);
    } else if (v.nibClass() == "ImageView") {
      box(x, y, w, h, "#1f4e8c", "", outlet);
      text("TAVREL", x + w / 2, baseline, "#ffffff", outlet, true, true, w);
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
    b.box(0, 0, w, b.scene.height, "#ececec", "#808080", root.outletName());
    b.box(0, 0, w, kTitleBar, "#d8d8d8", "#808080", root.outletName());
    b.text(pde::ToUTF8(window->title()), w / 2, 15, "#000000", root.outletName(), true, true, w);
    b.rootHeight = h;
    b.offsetY = kTitleBar;
    for (auto &sub : root.subviews()) b.visit(*sub, 0, 0);
    return b.scene;
  }
  // A panel: drawn inside the dialog area at its own origin.
  b.scene.width = w + root.frame().origin.x;
  b.scene.height = h + root.frame().origin.y;
  b.rootHeight = b.scene.height;
  b.box(0, 0, b.scene.width, b.scene.height, "#ececec", "", root.outletName());
  if (!root.isHidden())
    for (auto &sub : root.subviews()) b.visit(*sub, root.frame().origin.x, root.frame().origin.y);
  return b.scene;
}

std::string WriteSVG(const Scene &scene) {
  std::ostringstream out;
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Number(scene.width) << "\" height=\""
      << Number(scene.height) << "\" viewBox=\"0 0 " << Number(scene.width) << " " << Number(scene.height)
      << "\" font-family=\"DejaVu Sans, sans-serif\">\n";
  for (auto &item : scene.items) {
    std::string id = item.outlet.empty() ? "" : " data-outlet=\"" + Escape(item.outlet) + "\"";
    if (item.kind == SceneItem::Kind::Box) {
      out << "  <rect" << id << " x=\"" << Number(item.x) << "\" y=\"" << Number(item.y) << "\" width=\""
          << Number(item.width) << "\" height=\"" << Number(item.height) << "\" fill=\""
          << (item.fill.empty() ? "none" : item.fill) << "\"";
      if (!item.stroke.empty()) out << " stroke=\"" << item.stroke << "\"";
      out << "/>\n";
    } else {
      out << "  <text" << id << " x=\"" << Number(item.x) << "\" y=\"" << Number(item.y) << "\" font-size=\""
          << Number(item.fontSize) << "\" fill=\"" << item.fill << "\"";
      if (item.centered) out << " text-anchor=\"middle\"";
      if (item.bold) out << " font-weight=\"bold\"";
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
// Loaded once, on the first PNG, and kept.
using DrawPNG = bool (*)(const Scene &, int width, int height, double scale, int fd, std::string *error);

DrawPNG LoadPNGRenderer(std::string *error) {
  static DrawPNG draw = nullptr;
  static std::string failure;
  if (draw || !failure.empty()) {
    if (!draw && error) *error = failure;
    return draw;
  }
  std::string module = pdehost::ProgramDirectory() + "/" PDEHOST_PNG_MODULE;
  void *handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle) draw = reinterpret_cast<DrawPNG>(dlsym(handle, "pdehost_draw_png"));
  if (!draw) {
    failure = "PNG drawing is not available (" + std::string(handle ? "no entry point in " + module : dlerror()) + ")";
    if (handle) dlclose(handle);
    if (error) *error = failure;
  }
  return draw;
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

bool WritePNG(const Scene &scene, const std::string &path, std::string *error) {
  const double scale = 2; // crisp on high-density screens
  if (!(scene.width * scale >= 1 && scene.width * scale <= 16384 && scene.height * scale >= 1 &&
        scene.height * scale <= 16384)) {
    if (error) *error = path + ": nothing to draw";
    return false;
  }
  int w = static_cast<int>(scene.width * scale + 0.5), h = static_cast<int>(scene.height * scale + 0.5);
  DrawPNG draw = LoadPNGRenderer(error);
  if (!draw) return false;
  return WriteReplacing(path, [&](int fd, std::string *why) { return draw(scene, w, h, scale, fd, why); }, error);
}

bool RenderToFile(const Scene &scene, const std::string &path, std::string *error) {
  if (EndsWith(path, ".png")) return WritePNG(scene, path, error);
  if (!EndsWith(path, ".svg")) {
    if (error) *error = path + ": unknown picture type (use .svg or .png)";
    return false;
  }
  std::string svg = WriteSVG(scene);
  return WriteReplacing(path, [&](int fd, std::string *why) { return WriteText(fd, svg, why); }, error);
}

} // namespace pdehost
