// SPDX-License-Identifier: Apache-2.0
// The user account service: the user's names from the password database,
// and the host's override of the full name.
#include "pde/UserAccount.h"

#include <pwd.h>
#include <unistd.h>

#include <mutex>
#include <string>

namespace pde {

namespace {
struct NameOverride {
  bool active = false;
  OptString name;
};
std::mutex &OverrideMutex() {
  static std::mutex mutex;
  return mutex;
}
NameOverride &Override() {
  static NameOverride o;
  return o;
}

// The user's names from the password database, read once per process: the
// entry of the process's user does not change while it runs (the host's
// override is checked before it, on every call).
struct UserNames {
  OptString login, full;
};
const UserNames &Names() {
  static const UserNames names = [] {
    UserNames n;
    struct passwd pw, *result = nullptr;
    std::string buf(16384, '\0');
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) != 0 || !result) return n;
    n.login = StringWithCString(pw.pw_name, kUTF8StringEncoding);
    // The full name is the first comma-separated field of the GECOS entry.
    std::string gecos = pw.pw_gecos ? pw.pw_gecos : "";
    gecos = gecos.substr(0, gecos.find(','));
    if (gecos.empty()) n.full = n.login;
    else if (OptString name = StringWithBytes(gecos, kUTF8StringEncoding)) n.full = std::move(name);
    else n.full = StringWithBytes(gecos, kISOLatin1StringEncoding);
    return n;
  }();
  return names;
}
} // namespace

OptString CSCopyUserName(bool shortName) {
  if (!shortName) {
    std::lock_guard<std::mutex> lock(OverrideMutex());
    if (Override().active) return Override().name;
  }
  return shortName ? Names().login : Names().full;
}

void SetUserFullNameOverride(const OptString &name) {
  std::lock_guard<std::mutex> lock(OverrideMutex());
  Override() = {true, name};
}
void ClearUserFullNameOverride() {
  std::lock_guard<std::mutex> lock(OverrideMutex());
  Override() = {};
}

} // namespace pde
