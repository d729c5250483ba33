// The flows of lusearch that more than one subcommand runs (the demo runs them all).
#ifndef LUSEARCH_FLOWS_H
#define LUSEARCH_FLOWS_H

#include <nlohmann/json.hpp>
#include <string>

#include "StandaloneHost.h"
#include "VOKPLMMerkatImportNotif.h"
#include "VOKUnicodeString.h"

namespace lusearch {

/** Delivers the archive `hex` (the page's hexadecimal text) for part `id` through the import
 * notification as the web viewer does, waits for completion, unpacks it and copies the unpacked
 * part into a new directory of its own under `out` (CopyPartOut); gives the model file's path in
 * that copy, or false and a one-line `error` naming `input`. */
bool ImportArchiveText(VOKUnicodeString&& hex, const std::string& id, VOKPLMMerkatExtension::Enum kind,
                       const std::string& input, bool fromArchive, const std::string& out, std::string& modelPath,
                       std::string& error);

/** The one-line error of a flow whose hold of the temporary area failed: the host's line when
 * another run held the area for the whole wait, else `what` and the host's reason. */
std::string AreaFailure(const VOKStandalone::TemporaryAreaLock& hold, const std::string& what);

/** Copies the part tree that holds `model` (the model file in its extraction directory of the
 * temporary area, which the caller holds) into a new owner-only directory under `out`, named
 * after the part `id`, that no other run ever writes or empties; gives the model file's path in
 * the copy, or false and a one-line `error` (the new directory is then removed). */
bool CopyPartOut(const std::string& model, const std::string& out, const std::string& id, std::string& copiedModel,
                 std::string& error);

/** Derives `part` as the selected part of a search in application `app` ("lumen", "merkat"),
 * writes its upload message under `out`, and gives what `lusearch query --json` prints.
 * On failure the one-line error is already written; gives the exit status. */
int QueryPart(const std::string& part, const std::string& app, const std::string& out, nlohmann::json& report);

}  // namespace lusearch

#endif
