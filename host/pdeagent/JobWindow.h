// SPDX-License-Identifier: Apache-2.0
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

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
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

  JobWindow(const Options &options, const pdegtk::Trace &trace, pdecore::JobSession job, std::string user,
            Finished finished);
  ~JobWindow();
  JobWindow(const JobWindow &) = delete;
  JobWindow &operator=(const JobWindow &) = delete;

  const pdecore::JobInfo &job() const { return job_.info; }
  /// Names the attributes that hold an exposed secret (shown in the window).
  const std::vector<std::string> &exposed() const { return job_.restore.exposedSecrets; }
  /// Print or Cancel Job is at work, or a window of the panel's or an
  /// alert runs its own loop: the window cannot go now.
  bool busy() const;
  /// The job's session with its panel closed (its bundle's strings tell
  /// how a released job ends), once the window's part is over.
  std::unique_ptr<pdecore::Session> releaseSession();

private:
  void build();
  void print();
  void cancelJob();
  void finish(End end, const std::string &why);
  void showError(const std::string &primary, const std::string &secondary);
  /// The print server is being asked (Print, Cancel Job, off the main
  /// thread): the window stays drawn and answering, its controls wait.
  void asking(bool on);
  /// The print server has not answered for a while: the window says so.
  void waiting();
  std::string detail() const;
  void showChanges(const std::vector<pdecore::JobChange> &changes);

  const Options &opt_;
  const pdegtk::Trace &trace_;
  pdecore::JobSession job_;
  std::string user_;
  Finished finished_;
  GtkWidget *window_ = nullptr;
  GtkWidget *page_ = nullptr;
  GtkWidget *detail_ = nullptr, *changes_ = nullptr;
  GtkWidget *printButton_ = nullptr, *cancelButton_ = nullptr;
  std::unique_ptr<pdegtk::PanelFace> face_;
  GtkWidget *status_ = nullptr; ///< what the window waits for, while it waits
  bool working_ = false, done_ = false;
  /// A question to the print server is out: its thread reads the job's
  /// session, so the window does not go before it has ended.
  struct Out {
    std::mutex mutex;
    std::condition_variable ended;
    bool out = false;
  };
  std::shared_ptr<Out> out_ = std::make_shared<Out>();
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  template <class T> void ask(std::function<T()> work, std::function<void(T)> answer);
};

/// The window's title for a job ("Held job 12").
std::string JobWindowTitle(int jobID);

/// How many characters of a job's text (its name, the printer's words) the
/// agent shows: a job may be named with hundreds.
inline constexpr size_t kJobTextChars = 80;
/// A job's text as the agent's words show it: shortened, and isolated so
/// that its direction cannot turn theirs.
std::string JobText(const std::string &text);

} // namespace pdeagent
