// Reading a part file (STEP, STL ASCII or binary) and deriving its light
// geometry: box, principal axes, section boxes, holes and triangulation.
#ifndef PartGeometry_h
#define PartGeometry_h

#include <string>

#include "derivation/DerivedPart.h"

namespace standalone_host {

/** Derives the part in the file at `path`; never throws. A preview that cannot be made leaves
 * `part.preview` empty and the derivation's result as it is. */
int DerivePart(const std::string& path, DerivedPart& part, const DeriveOptions& options = DeriveOptions());

/** Removes Open CASCADE's standard-output printer once: standard output holds only the
 * system's own lines. */
void SilenceOpenCascade();

}  // namespace standalone_host

#endif
