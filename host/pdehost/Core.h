// SPDX-License-Identifier: Apache-2.0
// The host core's names read unqualified in pdehost's own namespace: the
// program is the core's script face, and its files name the core's results,
// failures and session as their own.
#pragma once

namespace pdecore {}

namespace pdehost {
using namespace pdecore;
}  // namespace pdehost
