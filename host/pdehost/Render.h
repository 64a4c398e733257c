// Drawing what the user would see: the loaded controls are turned once into
// a small scene of boxes and texts, written as SVG (with real text) or
// drawn into a PNG.
#pragma once

#include <pde/Controls.h>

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

std::string WriteSVG(const Scene &scene);
/// Draws with cairo and pango, through the PNG renderer module that is
/// loaded on the first PNG.
bool WritePNG(const Scene &scene, const std::string &path, std::string *error);
/// By the file's extension (.svg or .png, in any case); false with a
/// message naming the file and the reason otherwise. The picture is written
/// to a new file that then replaces the path (a symbolic link there is
/// replaced, not followed).
bool RenderToFile(const Scene &scene, const std::string &path, std::string *error);

} // namespace pdehost
