// SPDX-License-Identifier: Apache-2.0
// The dialog in which a GTK face asks the user for a print server's
// password: one of its own, modal, the text never shown, Cancel answering
// nothing.
#pragma once

#include "core/ServerPassword.h"

#include <functional>
#include <optional>
#include <string>

namespace pdegtk {

/// What the dialog tells a face's trace: "open" with the server and the
/// user, then "ok" or "cancel"; "fd" where --password-fd answers. Never
/// the password.
using PasswordTrace = std::function<void(const std::string &what, const pdecore::PasswordQuestion &question)>;

/// Asks in the dialog, on GTK's main thread: called there it runs the
/// dialog at once, from any other thread it hands the question to the main
/// loop and waits for the answer. The entry's text goes into secret storage
/// and the entry is emptied (GTK 3's entry buffer wipes what it lets go).
std::optional<pde::SecretBytes> AskPasswordInDialog(const pdecore::PasswordQuestion &question,
                                                    const PasswordTrace &trace = {});

/// The way a GTK face asks: from `passwordFd` (--password-fd) once when it
/// is open (>= 0), else in the dialog. Call it on GTK's thread: that is
/// where the dialog is made, whichever thread asks.
pdecore::PasswordAsker DialogPasswordAsker(int passwordFd, PasswordTrace trace = {});

/// Makes the calling thread the one the dialog runs on (DialogPasswordAsker does).
void AskOnThisThread();
} // namespace pdegtk
