// SPDX-License-Identifier: Apache-2.0
// Reading the PPD's texts: its attributes by name, the text encoding the
// panel records, and the decoding every text the panel shows goes through.
#pragma once

#include <pde/String.h>

#include <cups/ppd.h>

#include <memory>

/// The value text of the attribute of that name, inside the PPD: the first
/// with exactly that name, else the first that matches it without regard to
/// case. Every attribute the panel reads is found through this.
const char *GetCFStrFromPPD(ppd_file_t *ppd, const char *name);

/// Keeps what GetCFStrFromPPD and the decoding below find in `ppd` (each
/// attribute and the *LanguageEncoding looked up once) for as long as
/// `owner` lives: the host's callback object that names the PPD, which a
/// host keeps no longer than the PPD is open. A new owner of a PPD at the
/// same address (a PPD opened where a closed one was) starts afresh; a PPD
/// without a live owner is read afresh on every call.
void RememberPPDAttributes(ppd_file_t *ppd, const std::shared_ptr<const void> &owner);

/// The PPD text encoding recorded for a PPD: UTF-8 when its language
/// encoding is exactly "UTF-8", else ISO Latin-1 (also for no PPD).
pde::StringEncoding PPDTextEncoding(const ppd_file_t *ppd);

/// Decoding of PPD texts, the one place every reader goes through. libcups
/// hands over option and choice texts (and keywords) as UTF-8 whatever the
/// file's encoding; attribute values stay in the encoding the file
/// declares with *LanguageEncoding, and are decoded exactly as libcups
/// decodes the option texts of the same file (ISO Latin-1 when it declares
/// none, UTF-8 for a name libcups does not know).
pde::OptString DecodePPDText(const char *text);
pde::OptString DecodePPDAttrValue(ppd_file_t *ppd, const char *value);

/// The same texts as the user is shown them: what decodes, with U+FFFD for
/// each byte that does not; absent only for a null pointer. Every label,
/// title, hint and alert the panel shows goes through these; a value the
/// panel reads as a limit or a keyword is decoded exactly, above.
pde::OptString ShownPPDText(const char *text);
pde::OptString ShownPPDAttrValue(ppd_file_t *ppd, const char *value);
