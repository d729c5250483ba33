// The flows of lusearch that more than one subcommand runs (the demo runs them all).
#ifndef LUSEARCH_FLOWS_H
#define LUSEARCH_FLOWS_H

#include <string>

#include "VOKPLMMerkatImportNotif.h"
#include "VOKUnicodeString.h"

namespace lusearch {

/** Delivers the archive `hex` (the page's hexadecimal text) for part `id` through the import
 * notification as the web viewer does, waits for completion and unpacks it; gives the model
 * file's path, or false and a one-line `error` naming `input`. */
bool ImportArchiveText(VOKUnicodeString&& hex, const std::string& id, VOKPLMMerkatExtension::Enum kind,
                       const std::string& input, bool fromArchive, std::string& modelPath, std::string& error);

}  // namespace lusearch

#endif
