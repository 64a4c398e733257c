// SPDX-License-Identifier: Apache-2.0
// The formatter base class, the beep and the formatter class registry.
#include "pde/Formatter.h"

#include "platform-private.h"

#include "pde/Controls.h"
#include "pde/Journal.h"

#include <map>
#include <mutex>
#include <vector>

namespace pde {

bool Formatter::isPartialStringValid(const String &partial, String *newString, OptString *) {
  if (newString) *newString = partial;
  return true;
}

namespace {
// The plain strings a formatter of plain strings judges a secret in: kept
// for the thread, so that a keystroke allocates nothing once they have
// grown, and wiped after every use.
struct PlainScratch {
  String text, kept;
  bool busy = false; // a formatter judging a secret inside another's check
};
thread_local PlainScratch gScratch;
} // namespace

bool Formatter::isPartialSecretValid(SecretView partial, SecretString *newString, OptString *error) {
  PlainScratch local;
  PlainScratch &s = gScratch.busy ? local : gScratch;
  s.busy = true;
  detail::FillPlain(s.text, partial);
  // As long as the proposed text, so that accepting it by copying it into
  // `kept` writes into this storage.
  detail::FillPlain(s.kept, newString ? newString->view() : partial);
  bool ok = isPartialStringValid(s.text, newString ? &s.kept : nullptr, error);
  if (ok && newString) newString->assign(s.kept);
  detail::WipePlain(s.text);
  detail::WipePlain(s.kept);
  detail::ClearVectorRegisters();
  s.busy = false;
  return ok;
}

void NSBeep() {
  const TextField *field = detail::gEditingField;
  Journal::shared().record(JournalEvent::Kind::Beep, field ? field->outletName() : std::string());
}

namespace {
// Each class name keeps every registration made for it, newest last, so a
// second copy of a plug-in that is loaded and unloaded again leaves the
// first copy's classes in place.
struct Registered {
  const FormatterClassRegistration *owner;
  FormatterFactory factory;
};
std::map<std::string, std::vector<Registered>, std::less<>> &Registry() {
  static std::map<std::string, std::vector<Registered>, std::less<>> registry;
  return registry;
}
// Guards the registry: a plug-in may be loaded while another thread loads
// an interface file.
std::mutex &RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
} // namespace

std::unique_ptr<Formatter> MakeFormatter(const std::string &className) {
  FormatterFactory factory;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(className);
    if (it == Registry().end() || it->second.empty()) return nullptr;
    factory = it->second.back().factory;
  }
  return factory();
}

bool IsFormatterClassRegistered(const std::string &className) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = Registry().find(className);
  return it != Registry().end() && !it->second.empty();
}

FormatterClassRegistration::FormatterClassRegistration(std::string className, FormatterFactory factory)
    : className_(std::move(className)) {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry()[className_].push_back({this, std::move(factory)});
}

FormatterClassRegistration::~FormatterClassRegistration() {
  std::lock_guard<std::mutex> lock(RegistryMutex());
  auto it = Registry().find(className_);
  if (it == Registry().end()) return;
  std::erase_if(it->second, [this](const Registered &r) { return r.owner == this; });
  if (it->second.empty()) Registry().erase(it);
}

} // namespace pde
