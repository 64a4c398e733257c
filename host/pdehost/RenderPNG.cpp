// SPDX-License-Identifier: Apache-2.0
// The PNG renderer module: draws a scene with cairo and pango into an open
// file. pdehost loads it (and with it cairo, pango and their many
// libraries) only when a PNG is drawn; see LoadPNGRenderer in Render.cpp.
#include "pdehost/Render.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

void SetColor(cairo_t *cr, const std::string &hex) {
  unsigned r = 0, g = 0, b = 0;
  std::sscanf(hex.c_str(), "#%02x%02x%02x", &r, &g, &b);
  cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0);
}

struct Sink {
  int fd;
  int error = 0;
};

cairo_status_t WriteAll(void *closure, const unsigned char *data, unsigned int length) {
  auto *sink = static_cast<Sink *>(closure);
  while (length > 0) {
    ssize_t n = write(sink->fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sink->error = n < 0 ? errno : EIO;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += n;
    length -= static_cast<unsigned>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

// A text's layout in the font the pictures draw with.
PangoLayout *TextLayout(cairo_t *cr, const std::string &text, double fontSize, bool bold) {
  PangoLayout *layout = pango_cairo_create_layout(cr);
  PangoFontDescription *font = pango_font_description_from_string("DejaVu Sans");
  pango_font_description_set_absolute_size(font, fontSize * PANGO_SCALE * 0.92);
  if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  pango_layout_set_text(layout, text.c_str(), -1);
  return layout;
}

double LogicalWidth(PangoLayout *layout) {
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return logical.width / static_cast<double>(PANGO_SCALE);
}

} // namespace

// A text's width in scene units, laid out as pdehost_draw_png lays it out
// at the same scale (hinting rounds to the pixels drawn).
extern "C" __attribute__((visibility("default"))) double pdehost_measure_png(const std::string &text, double fontSize,
                                                                              bool bold, double scale) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t *cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  PangoLayout *layout = TextLayout(cr, text, fontSize, bold);
  double width = LogicalWidth(layout);
  g_object_unref(layout);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return width;
}

extern "C" __attribute__((visibility("default"))) bool
pdehost_draw_png(const pdehost::Scene &scene, int width, int height, double scale, int fd, std::string *error) {
  cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_t *cr = cairo_create(surface);
  cairo_scale(cr, scale, scale);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  for (auto &item : scene.items) {
    if (item.kind == pdehost::SceneItem::Kind::Box) {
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
      cairo_new_path(cr);
      continue;
    }
    PangoLayout *layout = TextLayout(cr, item.text, item.fontSize, item.bold);
    double textW = LogicalWidth(layout);
    double baseline = pango_layout_get_baseline(layout) / static_cast<double>(PANGO_SCALE);
    double x = item.centered ? item.x - textW / 2.0 : item.x;
    cairo_save(cr);
    if (item.clipped && item.box >= 0 && static_cast<size_t>(item.box) < scene.items.size()) {
      // A field's text is cut at its box, inside the frame line.
      const pdehost::SceneItem &box = scene.items[static_cast<size_t>(item.box)];
      cairo_rectangle(cr, box.x + 1, box.y + 1, box.width - 2, box.height - 2);
      cairo_clip(cr);
    }
    SetColor(cr, item.fill);
    cairo_move_to(cr, x, item.y - baseline);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    g_object_unref(layout);
  }
  cairo_destroy(cr);
  Sink sink{fd};
  cairo_status_t status = cairo_surface_write_to_png_stream(surface, WriteAll, &sink);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    if (error) *error = sink.error ? std::strerror(sink.error) : cairo_status_to_string(status);
    return false;
  }
  return true;
}
