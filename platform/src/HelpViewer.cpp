// SPDX-License-Identifier: Apache-2.0
// The help viewer: registered help books and the pages opened in them.
#include "pde/HelpViewer.h"

#include "platform-private.h"

#include "pde/Bundle.h"
#include "pde/Journal.h"

#include <map>
#include <memory>

namespace pde {

namespace {
struct HelpBook {
  std::unique_ptr<Bundle> bundle;
  std::string folder; // relative to the bundle's resources
};
std::map<String, HelpBook> &HelpBooks() { // by book name
  static std::map<String, HelpBook> books;
  return books;
}
} // namespace

int AHRegisterHelpBook(const std::string &bundlePath) {
  auto bundle = Bundle::Open(bundlePath);
  if (!bundle) return kAHBookNotFound;
  std::string name = bundle->infoValue("HelpBookName");
  std::string folder = bundle->infoValue("HelpBookFolder");
  if (name.empty() || folder.empty() || !detail::StaysBelow(folder)) return kAHBookNotFound;
  HelpBooks()[U(name)] = HelpBook{std::move(bundle), folder};
  return kAHNoError;
}

// A page is looked for in the book's copy for the user's language first
// (Resources/<lang>.lproj/<folder>/<page>), then in the book's own folder.
int AHGotoPage(const String &bookName, const OptString &path, const OptString &anchor) {
  auto it = HelpBooks().find(bookName);
  if (it == HelpBooks().end()) return kAHBookNotFound;
  std::string relative = it->second.folder + "/" + (path ? ToUTF8(*path) : std::string("index.html"));
  if (!detail::StaysBelow(relative)) return kAHBookNotFound;
  std::string page = it->second.bundle->localizedResourcePath(relative);
  if (anchor) page += "#" + ToUTF8(*anchor);
  Journal::shared().record(JournalEvent::Kind::Help, page);
  return kAHNoError;
}

void AHResetHelpBooks() { HelpBooks().clear(); }

} // namespace pde
