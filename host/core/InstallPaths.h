// SPDX-License-Identifier: Apache-2.0
// Where a host finds the files it did not compile in: its own folder, and
// from there the installed plug-in folder and samples (the build tree keeps
// the same relative places), or the folders a search-path variable names.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace pdecore {

/// The environment variable naming folders (colon-separated) that hold
/// plug-in bundles; they are searched first.
inline constexpr char kPluginPathVariable[] = "PDE_PLUGIN_PATH";

/// The folder of the running program; empty when the system cannot say.
std::string ProgramDirectory();

/// The folders searched, in order, for a bundle the user did not name: those
/// of PDE_PLUGIN_PATH, the plug-in folder installed beside the program (in
/// the multiarch library folder, then lib/pde/Plugins outside it), and the
/// folder a build puts the bundle in (the parent of the program's).
std::vector<std::string> PluginFolders();

/// The bundle `name` in the first of `folders` that holds it.
std::optional<std::string> FindBundle(const std::string &name, const std::vector<std::string> &folders);

/// A file of the samples installed with the program (which may be missing).
std::string SamplePath(const std::string &name);

} // namespace pdecore
