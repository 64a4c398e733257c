// SPDX-License-Identifier: Apache-2.0
// The panel as a host reaches it: its controls by the outlet names of its
// interface files and its state by the names of the host's dump, never
// through its members.
#pragma once

#include <pde/pde.h>

#include <cstdint>
#include <memory>
#include <string_view>

class JobAccountingPDE2;

namespace test {

/// A panel, however the caller holds it.
struct PanelRef {
  PanelRef(const JobAccountingPDE2 &p) : panel(&p) {}
  PanelRef(const JobAccountingPDE2 *p) : panel(p) {}
  template <class P> PanelRef(const std::shared_ptr<P> &p) : panel(p.get()) {}
  const JobAccountingPDE2 *panel;
};

/// The control with this outlet name as an outlet of its class: absent
/// before its file is loaded (or where the control is of another class),
/// so a message to it does nothing, as the panel's own would.
template <class T> pde::Outlet<T> Named(PanelRef panel, std::string_view outlet);
inline pde::Outlet<pde::TextField> Field(PanelRef p, std::string_view outlet) { return Named<pde::TextField>(p, outlet); }
inline pde::Outlet<pde::SecureTextField> SecureField(PanelRef p, std::string_view outlet) {
  return Named<pde::SecureTextField>(p, outlet);
}
inline pde::Outlet<pde::PopUpButton> PopUp(PanelRef p, std::string_view outlet) { return Named<pde::PopUpButton>(p, outlet); }
inline pde::Outlet<pde::View> ViewNamed(PanelRef p, std::string_view outlet) { return Named<pde::View>(p, outlet); }
inline pde::Outlet<pde::Button> ButtonNamed(PanelRef p, std::string_view outlet) { return Named<pde::Button>(p, outlet); }
inline pde::Outlet<pde::Window> WindowNamed(PanelRef p, std::string_view outlet) { return Named<pde::Window>(p, outlet); }

/// A value of the panel's state as the host's dump names it: absent where
/// the dump says "(null)" (or has no such name); a secret's own text.
const pde::OptString State(PanelRef panel, std::string_view name);
/// A YES/NO value of the dump.
bool Flag(PanelRef panel, std::string_view name);
/// A number of the dump.
std::int64_t Number(PanelRef panel, std::string_view name);

pde::View *ControlNamed(PanelRef panel, std::string_view outlet);
template <class T> pde::Outlet<T> Named(PanelRef panel, std::string_view outlet) {
  pde::Outlet<T> found;
  found = dynamic_cast<T *>(ControlNamed(panel, outlet));
  return found;
}

} // namespace test
