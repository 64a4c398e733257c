// SPDX-License-Identifier: Apache-2.0
// The platform layer, whole.
#pragma once

#include "pde/Application.h"
#include "pde/Bundle.h"
#include "pde/ControlObserver.h"
#include "pde/Controls.h"
#include "pde/Formatter.h"
#include "pde/HelpViewer.h"
#include "pde/HostInterface.h"
#include "pde/Journal.h"
#include "pde/Log.h"
#include "pde/Nib.h"
#include "pde/Object.h"
#include "pde/Outlet.h"
#include "pde/PrintSettings.h"
#include "pde/Secret.h"
#include "pde/String.h"
#include "pde/StringsFile.h"
#include "pde/UserAccount.h"
