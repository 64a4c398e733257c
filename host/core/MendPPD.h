// SPDX-License-Identifier: Apache-2.0
// Mending what CUPS writes wrong into a queue's PPD, in the host's copy,
// before libcups reads it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pdecore {

/// The PPD's text with a broken *cupsMandatory line mended, or nothing
/// when it has none. For a driverless printer that names mandatory job
/// attributes, CUPS 2.4.2 writes `*cupsMandatory: ""job-account-id,job-password"`:
/// the quoted value does not end on its line, so libcups reads the lines
/// after it into the value, up to the end of a line that closes a quote.
/// The keys on those lines go missing (the queue's *cupsJobPassword among
/// them, so no panel), or libcups refuses the file at the first swallowed
/// line that does not begin with an asterisk. A line is broken when its
/// value would swallow a key that way; it is mended to the form the
/// scheduler itself rewrites it to once a job has reached the printer,
/// `*cupsMandatory: job-account-id job-password`. A quoted value that runs
/// over lines without taking in a key is left as it stands, and so is
/// every other line: the line numbers libcups reports do not change.
std::optional<std::string> MendMandatoryLine(std::string_view text);

} // namespace pdecore
