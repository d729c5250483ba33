// A part's preview for the pages: binary glTF that the part reader makes from
// the part's mesh (with its colours where the file has them).
#ifndef LUSEARCH_SERVE_PREVIEW_H
#define LUSEARCH_SERVE_PREVIEW_H

#include <string>

namespace lusearch {
namespace serve {

/** The preview of the part file at `path`, read in the contained part reader within its limits;
 * false with a one-line `error` when the reader gives none. */
bool MakePreview(const std::string& path, std::string& glb, std::string& error);

}  // namespace serve
}  // namespace lusearch

#endif
