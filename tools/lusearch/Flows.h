// The flows of lusearch that more than one subcommand runs (the demo runs them all).
#ifndef LUSEARCH_FLOWS_H
#define LUSEARCH_FLOWS_H

#include <nlohmann/json.hpp>
#include <string>

#include "VOKPLMMerkatImportNotif.h"
#include "VOKUnicodeString.h"

namespace lusearch {

/** Delivers the archive `hex` (the page's hexadecimal text) for part `id` through the import
 * notification as the web viewer does, waits for completion and unpacks it; gives the model
 * file's path, or false and a one-line `error` naming `input`. */
bool ImportArchiveText(VOKUnicodeString&& hex, const std::string& id, VOKPLMMerkatExtension::Enum kind,
                       const std::string& input, bool fromArchive, std::string& modelPath, std::string& error);

/** Derives `part` as the selected part of a search in application `app` ("lumen", "merkat"),
 * writes its upload message under `out`, and gives what `lusearch query --json` prints.
 * Gives the exit status; on failure `error` is the one line to show. */
int QueryPart(const std::string& part, const std::string& app, const std::string& out, nlohmann::json& report,
              std::string& error);

}  // namespace lusearch

#endif
