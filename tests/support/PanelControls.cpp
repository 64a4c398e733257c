// SPDX-License-Identifier: Apache-2.0
// The panel's controls by outlet name and its state by the dump's names.
#include "PanelControls.h"

#include "JobAccountingPDE2.h"

#include <string>

namespace test {

pde::View *ControlNamed(PanelRef panel, std::string_view outlet) {
  return panel.panel ? panel.panel->controlNamed(outlet) : nullptr;
}

const pde::OptString State(PanelRef panel, std::string_view name) {
  if (!panel.panel) return std::nullopt;
  for (const pde::PDEDebugField &f : panel.panel->debugState()) {
    if (f.name != name) continue;
    if (f.secret && f.value.empty()) return pde::U(std::string(f.secretValue.view()));
    if (f.value == "(null)") return std::nullopt;
    return pde::U(f.value);
  }
  return std::nullopt;
}

bool Flag(PanelRef panel, std::string_view name) { return State(panel, name) == pde::OptString(u"YES"); }

std::int64_t Number(PanelRef panel, std::string_view name) {
  pde::OptString value = State(panel, name);
  return value ? std::stoll(pde::ToUTF8(*value)) : 0;
}

} // namespace test
