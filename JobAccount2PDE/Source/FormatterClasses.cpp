// SPDX-License-Identifier: Apache-2.0
// The bundle's formatter classes, registered by name for the interface
// files (the classes are in Formatters.cpp).
#include "Formatters.h"

namespace {

// Registered while the library is loaded, so interface files can make them.
const pde::FormatterClassRegistration kFormatterClasses[] = {
    {"JAPWFormatter2", [] { return std::make_unique<JAPWFormatter2>(); }},
    {"PINCodePWFormatter", [] { return std::make_unique<PINCodePWFormatter>(); }},
    {"JAIDFormatter2", [] { return std::make_unique<JAIDFormatter2>(); }},
    {"JobNameFormatter2", [] { return std::make_unique<JobNameFormatter2>(); }},
};

} // namespace
