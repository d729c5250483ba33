// A part's archive as a catalogue delivers it: the part file alone in a zip archive.
#ifndef LUSEARCH_SERVE_PART_ARCHIVE_H
#define LUSEARCH_SERVE_PART_ARCHIVE_H

#include <string>

namespace lusearch {
namespace serve {

/** The zip archive (in memory) that holds the file at `path` under the name `name`; false with a
 * one-line `error` when the file cannot be read or packed. */
bool PackPartArchive(const std::string& path, const std::string& name, std::string& archive, std::string& error);

}  // namespace serve
}  // namespace lusearch

#endif
