// SPDX-License-Identifier: Apache-2.0
// A host's session with the plug-in: the dialog's PPD (and the session's,
// when another), the choices marked before the dialog opens, the loaded
// bundle and its panel, the controls the user can reach, and the source of
// user events that feeds the panel's modal windows.
#pragma once

#include "core/HostCallback.h"
#include "core/Result.h"

#include <cups/ppd.h>

#include <pde/pde.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pdecore {

/// An open PPD, closed with the object.
struct PPDCloser {
  void operator()(ppd_file_t *ppd) const;
};
using PPDFile = std::unique_ptr<ppd_file_t, PPDCloser>;

/// Opens a PPD file and marks its defaults; fails naming the file (and the
/// line libcups stopped at). Refuses what is not a regular file (a folder,
/// a FIFO) with the system's reason, without waiting on it. Safe on any
/// thread.
Result<PPDFile> OpenPPDFile(const std::string &path);

struct SessionOptions {
  std::string ppd;        ///< the dialog printer's PPD
  std::string sessionPPD; ///< the PPD the print session reports; empty: the dialog's
  std::string plugin;     ///< the bundle; empty: DefaultPluginPath()
  std::optional<std::string> lang;
  std::vector<std::pair<std::string, std::string>> settings; ///< already in the print settings
  bool noSettings = false;
  std::vector<std::pair<std::string, std::string>> marks; ///< PPD choices marked first
  std::optional<std::string> userName;
  bool noConstraints = false;
};

class Session {
public:
  /// Opens the PPDs, marks the defaults and the requested choices, and loads
  /// the bundle; fails saying what could not be done (status 1 when the
  /// plug-in cannot be loaded).
  static Result<std::unique_ptr<Session>> Open(const SessionOptions &options);
  /// The same with the dialog's PPD already open (and marked as it is to
  /// be): `options.ppd` is not read.
  static Result<std::unique_ptr<Session>> Open(const SessionOptions &options, PPDFile ppd);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  ppd_file_t *ppd() const { return ppd_; }
  /// The plug-in's bundle: its strings serve the host too (a job's end in
  /// words, AccountingAdvice).
  pde::Bundle &bundle() { return plugin_->bundle(); }
  HostCallback &callback() { return *callback_; }

  /// Asks the factory for the panels of a type and keeps the first: their
  /// names, or nothing when the factory answers none at all.
  std::optional<std::vector<std::string>> openPanels(const std::string &type);
  pde::PDEPanel *panel() const { return panel_.get(); }
  /// Releases the panels.
  void closePanel();

  /// The host marks a choice itself (as a dialog's own option widgets do)
  /// and tells the open panel; fails when the PPD has no such choice. The
  /// marked choices in conflict afterwards (empty for none) are answered,
  /// for the face to tell the user before anything is sent.
  Result<std::vector<std::string>> hostChange(const std::string &option, const std::string &choice);

  /// The choice marked for an option of the dialog's PPD, or nothing.
  std::optional<std::string> markedChoice(const std::string &option) const;

  /// The loaded control of an outlet name (the newest interface file first).
  pde::View *findControl(const std::string &outlet) const;

  /// What the host's source did when a modal run asked for a user event.
  enum class UserEvent {
    Delivered,  ///< one event was handled
    EndOfInput, ///< the user has nothing more to say
    Stop,       ///< the host must stop: the run unwinds at once
  };
  /// Feeds modal runs from `next`; at the end of input `atEnd` is told and
  /// the running window is cancelled as its Cancel button would.
  void setEventSource(std::function<UserEvent()> next, std::function<void()> atEnd);

  /// The bundle to load when none is named: the first found in the folders
  /// of PDE_PLUGIN_PATH, the installed plug-in folder beside the program,
  /// the bundle built beside it; fails saying where it looked.
  static Result<std::string> DefaultPluginPath();

private:
  Session() = default;
  void release();

  ppd_file_t *ppd_ = nullptr;
  ppd_file_t *sessionPPD_ = nullptr;
  std::unique_ptr<pde::LoadedPlugIn> plugin_;
  std::shared_ptr<HostCallback> callback_;
  std::optional<pde::PDEPanelList> panels_;
  std::shared_ptr<pde::PDEPanel> panel_;
};

} // namespace pdecore
