// The formatter base class, the beep and the formatter class registry.
#include "pde/Formatter.h"

#include "pde/Controls.h"
#include "pde/Journal.h"

#include <map>

namespace pde {

namespace detail {
extern thread_local const TextField *gEditingField;
}

bool Formatter::isPartialStringValid(const String &partial, String *newString, OptString *) {
  if (newString) *newString = partial;
  return true;
}

void NSBeep() {
  const TextField *field = detail::gEditingField;
  Journal::shared().record(JournalEvent::Kind::Beep, field ? field->outletName() : std::string());
}

namespace {
std::map<std::string, FormatterFactory> &Registry() {
  static std::map<std::string, FormatterFactory> registry;
  return registry;
}
} // namespace

std::unique_ptr<Formatter> MakeFormatter(const std::string &className) {
  auto it = Registry().find(className);
  return it == Registry().end() ? nullptr : it->second();
}

bool IsFormatterClassRegistered(const std::string &className) { return Registry().count(className) != 0; }

FormatterClassRegistration::FormatterClassRegistration(std::string className, FormatterFactory factory)
    : className_(std::move(className)) {
  Registry()[className_] = std::move(factory);
}

FormatterClassRegistration::~FormatterClassRegistration() { Registry().erase(className_); }

} // namespace pde
