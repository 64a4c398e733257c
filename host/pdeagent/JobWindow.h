// One held job's window: what the job is (its name, queue and page count
// where known), the panel restored from the job with the same widgets,
// alerts, bell and confirmation window as the dialog's tab, and Print and
// Cancel Job. Print stores the panel's values and asks its print gate, then
// sets the committed values on the job and releases it; Cancel Job cancels
// it; closing the window leaves it held. What happens next (following the
// job, telling the user) is the agent's.
#pragma once

#include "core/HeldJobs.h"
#include "gtk/PanelFace.h"
#include "gtk/Trace.h"
#include "pdeagent/Options.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

namespace pdeagent {

class JobWindow {
public:
  enum class End {
    Released, ///< the values were set and the job released
    Canceled, ///< the user canceled the job
    Closed,   ///< the user closed the window; the job stays held
    Gone,     ///< the job was no longer held when Print came
    Moved,    ///< the job was on another queue when Print came (`why` names it)
  };
  /// Told once, when the window's part is over; the window may be destroyed from there.
  using Finished = std::function<void(End end, const std::string &why)>;

  JobWindow(const Options &options, const pdegtk::Trace &trace, pdehost::JobSession job, std::string user,
            Finished finished);
  ~JobWindow();
  JobWindow(const JobWindow &) = delete;
  JobWindow &operator=(const JobWindow &) = delete;

  const pdehost::JobInfo &job() const { return job_.info; }
  /// Names the attributes that hold an exposed secret (shown in the window).
  const std::vector<std::string> &exposed() const { return job_.restore.exposedSecrets; }
  /// Print or Cancel Job is at work, or a window of the panel's or an
  /// alert runs its own loop: the window cannot go now.
  bool busy() const;
  /// The job's session with its panel closed (its bundle's strings tell
  /// how a released job ends), once the window's part is over.
  std::unique_ptr<pdehost::Session> releaseSession();

private:
  void build();
  void print();
  void cancelJob();
  void finish(End end, const std::string &why);
  void showError(const std::string &primary, const std::string &secondary);
  std::string detail() const;
  void showChanges(const std::vector<pdehost::JobChange> &changes);

  const Options &opt_;
  const pdegtk::Trace &trace_;
  pdehost::JobSession job_;
  std::string user_;
  Finished finished_;
  GtkWidget *window_ = nullptr;
  GtkWidget *page_ = nullptr;
  GtkWidget *detail_ = nullptr, *changes_ = nullptr;
  GtkWidget *printButton_ = nullptr, *cancelButton_ = nullptr;
  std::unique_ptr<pdegtk::PanelFace> face_;
  bool working_ = false, done_ = false;
};

/// The window's title for a job ("Held job 12").
std::string JobWindowTitle(int jobID);

} // namespace pdeagent
