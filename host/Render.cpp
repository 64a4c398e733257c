// Scenes, SVG and PNG.
#include "Render.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace pdehost {

namespace {

constexpr double kTitleBar = 22;
// Always eight bullets, so a picture does not show how long the hidden text is.
constexpr char kBullets[] = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

// Only "gray" is told apart; every other colour name is drawn black while the control is enabled.
std::string ColorOf(const pde::Color &c, bool enabled) {
  if (!enabled || c.name == "gray") return "#808080";
  return "#000000";
}

// Collects items in paint order, later ones over earlier ones. `rootHeight` and the offsets must
// be set before the first `visit`, because `place` flips y against them.
struct Builder {
  Scene scene;
  double rootHeight = 0, offsetX = 0, offsetY = 0;

  // Converts a frame in its superview (origin bottom-left, y up) at the
  // superview's absolute position into scene coordinates.
  void place(const pde::View &v, double absX, double absY, double *x, double *y) const {
    *x = offsetX + absX + v.frame().origin.x;
    *y = offsetY + rootHeight - (absY + v.frame().origin.y + v.frame().size.height);
  }

  // `x` is the left edge, or the middle when `centered`; `baseline` already counts downwards in
  // scene coordinates. Empty text adds no item, so callers need not check for it.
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

  // Leaves `kind` at its default, which both writers have to see as a box. An empty fill or stroke
  // means that part is not drawn.
  void box(double x, double y, double w, double h, const std::string &fill, const std::string &stroke,
           const std::string &outlet) {
    SceneItem item;
    item.x = x, item.y = y, item.width = w, item.height = h;
    item.fill = fill, item.stroke = stroke, item.outlet = outlet;
    scene.items.push_back(item);
  }

  // `absX` and `absY` are the superview's absolute origin, still with y up. A hidden view returns
  // before its subviews are reached, so its whole subtree is left out.
  void visit(pde::View &v, double absX, double absY) {
    if (v.isHidden()) return;
    double x, y;
    // In a window 100 high with the 22 title bar, a top-level view at y 10 and 20 high gets its
    // top at 22 + 100 - (10 + 20) = 92.
    place(v, absX, absY, &x, &y);
    double w = v.frame().size.width, h = v.frame().size.height;
    double baseline = y + h / 2 + 4;
    const std::string &outlet = v.outletName();
    auto *control = dynamic_cast<pde::Control *>(&v);
    bool enabled = !control || control->isEnabled();
    if (auto *field = dynamic_cast<pde::TextField *>(&v)) {
      std::string shown = pde::ToUTF8(field->stringValue());
      // Replaced before anything is added to the scene, so neither output format can hold the real
      // text. An empty field stays empty and can be told from a filled one.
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
      // With no selection, or an item without a title, the string is empty and `text` drops it;
      // the frame and arrow are still drawn.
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
    // Subview frames are relative to this view, so its origin is added on the way down. Coming
    // after the view's own items, the subviews paint over it.
    for (auto &sub : v.subviews()) visit(*sub, absX + v.frame().origin.x, absY + v.frame().origin.y);
  }
};

// Works byte by byte, which leaves UTF-8 sequences whole, as their bytes never equal these ASCII
// characters. The single quote needs no case because `WriteSVG` quotes attributes with double
// quotes.
std::string Escape(const std::string &s) {
  std::string out;
  for (char c : s) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out.push_back(c);
    }
  }
  return out;
}

std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// Components that do not parse stay 0, so a malformed colour comes out black or partly black.
void SetColor(cairo_t *cr, const std::string &hex) {
  unsigned r = 0, g = 0, b = 0;
  std::sscanf(hex.c_str(), "#%02x%02x%02x", &r, &g, &b);
  cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0);
}

} // namespace

// A window gets a frame and a title bar above its content, while any other root is drawn as a
// panel. A 300 x 200 window makes a 300 x 222 scene.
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
  // The origin counts as a margin at the left and bottom: a 200 high panel at y 20 gives 220, and
  // a subview at its y 0 ends at 200, 20 above the scene's lower edge.
  b.scene.height = h + root.frame().origin.y;
  b.rootHeight = b.scene.height;
  b.box(0, 0, b.scene.width, b.scene.height, "#ececec", "", root.outletName());
  // A hidden panel still yields its background, so the scene is never without an item.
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
      // "none" has to be written out, since SVG fills a rectangle black when the attribute is
      // missing.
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

bool WritePNG(const Scene &scene, const std::string &path, std::string *error) {
  const double scale = 2; // crisp on high-density screens
  int w = static_cast<int>(scene.width * scale + 0.5), h = static_cast<int>(scene.height * scale + 0.5);
  // Checked in pixels after scaling, so the largest side is 8192 scene units. It also keeps empty
  // scenes away from cairo.
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
    if (error) *error = "nothing to draw";
    return false;
  }
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t *cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  // A new cairo surface starts zeroed, which is black in RGB24, so it is painted white first.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  for (auto &item : scene.items) {
    if (item.kind == SceneItem::Kind::Box) {
      // The half-unit inset keeps the one-unit stroke inside the box: for x 0 and width 10 the
      // path runs from 0.5 to 9.5 and the stroke covers 0 to 10.
      cairo_rectangle(cr, item.x + 0.5, item.y + 0.5, item.width - 1, item.height - 1);
      if (!item.fill.empty()) {
        SetColor(cr, item.fill);
        cairo_fill_preserve(cr);
      }
      if (!item.stroke.empty()) {
        SetColor(cr, item.stroke);
        cairo_set_line_width(cr, 1);
        cairo_stroke_preserve(cr);
      }
      // The `_preserve` calls keep the path so that fill and stroke can share it; it must be
      // dropped here or the next rectangle would be added to it.
      cairo_new_path(cr);
      continue;
    }
    PangoLayout *layout = pango_cairo_create_layout(cr);
    PangoFontDescription *font = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(font, item.fontSize * PANGO_SCALE * 0.92);
    if (item.bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, item.text.c_str(), -1);
    int textW = 0, textH = 0;
    pango_layout_get_pixel_size(layout, &textW, &textH);
    double baseline = pango_layout_get_baseline(layout) / static_cast<double>(PANGO_SCALE);
    // Pango has no anchor like SVG's, so the measured width does the centring: text 40 wide around
    // x 150 starts at 130.
    double x = item.centered ? item.x - textW / 2.0 : item.x;
    SetColor(cr, item.fill);
    // Pango draws from the layout's top, while items hold the baseline, hence the subtraction.
    cairo_move_to(cr, x, item.y - baseline);
    pango_cairo_show_layout(cr, layout);
    pango_font_description_free(font);
    g_object_unref(layout);
  }
  cairo_destroy(cr);
  // A surface that could not be created is reported here too: cairo hands back an error surface
  // instead of null, drawing on it does nothing, and the write returns its status.
  cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    if (error) *error = path + ": " + cairo_status_to_string(status);
    return false;
  }
  return true;
}

// The ending picks the format, is case-sensitive and needs something before it: "a.PNG" and a bare
// ".svg" are both refused.
bool RenderToFile(const Scene &scene, const std::string &path, std::string *error) {
  auto ends = [&](const char *ext) {
    std::string e(ext);
    return path.size() > e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
  };
  if (ends(".png")) return WritePNG(scene, path, error);
  if (!ends(".svg")) {
    if (error) *error = path + ": unknown picture type (use .svg or .png)";
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out << WriteSVG(scene);
  // The flush brings out write errors still held back by buffering, such as a full disk, before
  // success is returned.
  if (!out || !out.flush()) {
    if (error) *error = path + ": cannot write the file";
    return false;
  }
  return true;
}

} // namespace pdehost
