// SPDX-License-Identifier: Apache-2.0
// What a shared object of this system shows to others. libpdeplatform and
// the plug-in bundles are built with hidden visibility: only declarations
// marked PDE_EXPORT (the platform's public classes and functions, a bundle's
// entry point and log functions) are seen from outside the object.
#pragma once

#define PDE_EXPORT __attribute__((visibility("default")))
