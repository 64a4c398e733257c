// SPDX-License-Identifier: Apache-2.0
// Drawing what the user would see: the loaded controls are turned once into
// a small scene of boxes and texts, fitted to its texts' widths, and written
// as SVG (with real text) or drawn into a PNG.
#pragma once

#include "core/Result.h"
#include "pdehost/Core.h"

#include <pde/Controls.h>

#include <functional>
#include <string>
#include <vector>

namespace pdehost {

struct SceneItem {
  enum class Kind { Box, Text };
  Kind kind = Kind::Box;
  double x = 0, y = 0, width = 0, height = 0; ///< top-left origin, y downwards; a text's y is its baseline
  std::string text;                         ///< UTF-8
  std::string fill, stroke;                 ///< "#rrggbb", or empty for none
  double fontSize = 12;
  bool bold = false;
  bool centered = false;
  std::string outlet; ///< the control it was drawn for

  // How a text meets its frame, as in GTK's dialog, where each control is
  // placed at a fixed position: a label is never cut but runs on to the
  // right past its frame, widening the picture; a pop-up's or a button's
  // title widens its box; a field's text is cut at its box's edges.
  int box = -1;         ///< a text's box (an index into the items), or -1 for a label
  double room = 0;      ///< the room the box keeps beside its text, both sides together
  double inset = -1;    ///< for a text at its box's right edge (the pop-up's arrow): its distance from it
  bool clipped = false; ///< a field's text: cut at its box rather than widening it
  bool spans = false;   ///< a background box: as wide as the picture
};

struct Scene {
  double width = 0, height = 0;
  std::vector<SceneItem> items;
};

/// The scene of a view tree: each visible control at its frame; hidden
/// views and what they hold are left out. Secure fields show eight bullets
/// whatever their length (none when empty), so no length is revealed. A
/// window gets its title bar.
Scene BuildScene(pde::View &root);

/// The width of a text at a font size, in the scene's units.
using TextMeasure = std::function<double(const std::string &text, double fontSize, bool bold)>;

/// The scene laid out for its texts as measured: boxes widened for their
/// titles, the picture widened for its labels (with the right margin the
/// interface files keep), the backgrounds with it, and each text's width
/// set to its measured one. A fitted scene fits again unchanged.
Scene FitScene(const Scene &scene, const TextMeasure &measure);

/// The widths an SVG is fitted to. An SVG cannot measure its text (the
/// viewer chooses the font among those it names), so this is an estimate
/// from DejaVu Sans, the font the SVG names first, by classes of
/// characters, with a margin: never narrower than DejaVu Sans draws the
/// samples' texts, and enough for most sans-serif fonts.
double EstimatedTextWidth(const std::string &text, double fontSize, bool bold);

/// The widths a PNG is fitted to: measured with pango in the font the PNG
/// draws with, through the PNG renderer module (a failure where it cannot
/// be loaded).
Result<TextMeasure> PNGTextMeasure();

/// Fitted with EstimatedTextWidth; a field's text is clipped to its box.
std::string WriteSVG(const Scene &scene);
/// Fitted with PNGTextMeasure and drawn with cairo and pango, through the
/// PNG renderer module that is loaded on the first PNG. The file holds the
/// pixels alone (no time or other chunk that varies between runs).
Status WritePNG(const Scene &scene, const std::string &path);
/// By the file's extension (.svg or .png, in any case); a failure naming
/// the file and the reason otherwise. The picture is written
/// to a new file that then replaces the path (a symbolic link there is
/// replaced, not followed).
Status RenderToFile(const Scene &scene, const std::string &path);

} // namespace pdehost
