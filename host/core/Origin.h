// SPDX-License-Identifier: Apache-2.0
// Which desktop a job came from: the names a scheduler gives a job that
// this machine sent (its job-originating-host-name), so that of the agents
// of a user's desktops that follow one server, only the one on the job's
// own desktop opens its window.
#pragma once

#include "core/Server.h"

#include <string>
#include <vector>

namespace pdecore {

/// The names the scheduler on the other end of `connection` gives the jobs
/// this machine sends; none where the scheduler is this machine. Measured
/// with cupsd 2.4.2: "localhost" for a client on its socket or on loopback,
/// but a loopback client's own job-originating-host-name is kept as it
/// sent it, so there the name proves nothing and every job is this
/// desktop's; for a client
/// elsewhere its address as the scheduler sees it, numeric, whatever the
/// client sent (a scheduler with HostNameLookups gives the name the address
/// resolves to). So: the address of this end of the connection, and the
/// machine's own names (its host name and the canonical name it resolves
/// to), for a scheduler that looks names up.
std::vector<std::string> DesktopNames(const Connection &connection);

/// Whether a job whose job-originating-host-name is `host` came from the
/// desktop `names` name (DesktopNames): compared without case, an IPv6
/// address with or without its brackets. With no names (the scheduler is
/// this machine) every job is this desktop's, and so is a job that shows
/// no host (an answer without it): a window too many is better than none.
bool CameFromHere(const std::string &host, const std::vector<std::string> &names);

} // namespace pdecore
