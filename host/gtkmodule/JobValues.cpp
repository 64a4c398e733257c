// SPDX-License-Identifier: Apache-2.0
// Putting committed values into the job GTK sends.
#include "JobValues.h"

#include "core/Submit.h"
#include "core/Text.h"

#include <cups/cups.h>
#include <gtk/gtkunixprint.h>

#include <strings.h>

#include <cstring>

namespace jagtk {

namespace {

constexpr char kHoldKey[] = "cups-job-hold-until";
constexpr char kSecretKey[] = "cups-job-password";

struct Waiting {
  JobValues values;
  gint64 until = 0; ///< g_get_monotonic_time() past which they are not given
};

std::optional<Waiting> &waiting() {
  static std::optional<Waiting> w;
  return w;
}

const pdegtk::Trace *trace = nullptr;

// Wipes a value of GTK's settings in place before GTK frees it: the
// settings hold their own copy of every value.
void WipeSetting(GtkPrintSettings *settings, const char *key) {
  if (const gchar *value = gtk_print_settings_get(settings, key))
    pde::SecureZero(const_cast<gchar *>(value), std::strlen(value));
  gtk_print_settings_unset(settings, key);
}

// GTK's CUPS backend builds its request from the job's settings while the
// status changes to "sending data"; the copy of the secret there goes as
// soon as that is done.
gboolean WipeJobSecret(gpointer job) {
  if (GtkPrintSettings *settings = gtk_print_job_get_settings(GTK_PRINT_JOB(job))) WipeSetting(settings, kSecretKey);
  g_object_unref(job);
  return G_SOURCE_REMOVE;
}

void Give(GtkPrintJob *job, Waiting &w) {
  GtkPrintSettings *settings = gtk_print_job_get_settings(job);
  if (!settings) return;
  pdegtk::json options = pdegtk::json::object();
  for (auto &[name, value] : w.values.options) {
    gtk_print_settings_set(settings, ("cups-" + name).c_str(), value.c_str());
    options[name] = value;
  }
  // The user's own hold (the Job tab's "Print at") stands; otherwise the
  // job is printed now, whatever the queue's hold default: its accounting
  // is done.
  if (!gtk_print_settings_get(settings, kHoldKey)) {
    gtk_print_settings_set(settings, kHoldKey, "no-hold");
    options["job-hold-until"] = "no-hold";
  }
  bool secret = w.values.secret && w.values.secret->size();
  if (secret) {
    pde::SecretBytes terminated(*w.values.secret);
    terminated.push_back('\0');
    gtk_print_settings_set(settings, kSecretKey, terminated.data());
    g_idle_add_full(G_PRIORITY_HIGH, WipeJobSecret, g_object_ref(job), nullptr);
  }
  if (trace)
    (*trace)({{"event", "job-values"},
              {"printer", w.values.printer},
              {"options", options},
              {"password", secret ? pdegtk::json(pdecore::kSecretMask) : pdegtk::json(nullptr)}});
}

gboolean StatusChanged(GSignalInvocationHint *, guint count, const GValue *params, gpointer) {
  try {
    if (count < 1 || !G_VALUE_HOLDS_OBJECT(&params[0])) return TRUE;
    auto *job = GTK_PRINT_JOB(g_value_get_object(&params[0]));
    if (!job || gtk_print_job_get_status(job) != GTK_PRINT_STATUS_SENDING_DATA) return TRUE;
    auto &w = waiting();
    if (!w) return TRUE;
    if (g_get_monotonic_time() > w->until) {
      Forget();
      return TRUE;
    }
    GtkPrinter *printer = gtk_print_job_get_printer(job);
    if (!printer || w->values.printer != gtk_printer_get_name(printer)) return TRUE;
    Give(job, *w);
    Forget();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "jobaccounting-gtk-module: the job goes without its account values: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "jobaccounting-gtk-module: the job goes without its account values\n");
  }
  return TRUE; // the hook stays for the next job
}

} // namespace

JobValues ValuesFor(const std::string &printer, const pdecore::AccountValues &account,
                    const pdecore::QueueCapabilities &caps, bool ppdTakesAccountID) {
  JobValues v;
  v.printer = printer;
  // The attributes our own road would put into its Create-Job, read back:
  // one rule for what goes, whichever face sends the job.
  ipp_t *request = ippNew();
  pdecore::AddAccountAttributes(request, IPP_TAG_OPERATION, account, caps, ppdTakesAccountID);
  for (ipp_attribute_t *a = ippFirstAttribute(request); a; a = ippNextAttribute(request)) {
    const char *name = ippGetName(a);
    // The secret goes apart; its job-password-encryption (none: the
    // scheduler takes it as typed) goes with the other values.
    if (!name || !std::strcmp(name, "job-password")) continue;
    if (const char *value = ippGetString(a, 0, nullptr)) v.options.emplace_back(name, value);
  }
  pdecore::DeleteRequest(request);
  if (account.secret && !account.secret->empty()) v.secret = *account.secret;
  return v;
}

std::optional<std::string> ChangedByGtk(const JobValues &values) {
  // Compared in place: the secret is never copied out of its storage.
  auto changed = [](std::string_view value) {
    auto is = [&](std::string_view word) {
      return value.size() == word.size() && !strncasecmp(value.data(), word.data(), word.size());
    };
    return is("true") || is("false") || value.find(',') != std::string_view::npos;
  };
  for (auto &[name, value] : values.options)
    if (changed(value))
      return "\"" + value + "\" (" + name + ") cannot be sent as it stands from this program's print dialog: GTK " +
             "sends true and false as yes-or-no values and splits a value at each comma. Change it, or print " +
             "with pdedialog";
  if (values.secret && changed(std::string_view(values.secret->data(), values.secret->size())))
    return std::string("the password cannot be sent as it stands from this program's print dialog: GTK sends true ") +
           "and false as yes-or-no values and splits a value at each comma. Change it, or print with pdedialog";
  return std::nullopt;
}

void Commit(JobValues values) {
  Forget();
  waiting() = Waiting{std::move(values), g_get_monotonic_time() + kValuesWaitSeconds * G_USEC_PER_SEC};
}

void Forget() {
  auto &w = waiting();
  if (w && w->values.secret) w->values.secret->reset();
  w.reset();
}

void WatchJobs(const pdegtk::Trace &t) {
  static bool watching = false;
  if (watching) return;
  watching = true;
  trace = &t;
  // Class-referenced for good: the hook is on its signal.
  g_type_class_ref(GTK_TYPE_PRINT_JOB);
  guint signal = g_signal_lookup("status-changed", GTK_TYPE_PRINT_JOB);
  if (signal) g_signal_add_emission_hook(signal, 0, StatusChanged, nullptr, nullptr);
}

} // namespace jagtk
