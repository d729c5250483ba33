/*
 * Packs one part file into a zip archive held entirely in memory. The file is read whole, added as
 * the single entry of an archive that libzip writes into a growing buffer source, and the finished
 * bytes are read back from that source once the archive is closed. Each step that fails leaves
 * `archive` empty and says why in `error`.
 */
#include "PartArchive.h"

#include <zip.h>

#include <fstream>
#include <iterator>

#include "Command.h"
#include "Platform.h"

namespace lusearch {
namespace serve {

namespace {

// The largest part a delivery may hold: its hexadecimal text must stay within an int.
const std::streamoff kMostPartBytes = (1ll << 30) - (1ll << 20);

// Gives back this code's own reference to the source on whichever return ends the packing.
struct ZipSource {
  zip_source_t* source = nullptr;
  ~ZipSource() {
    if (source) zip_source_free(source);
  }
};

}  // namespace

bool PackPartArchive(const std::string& path, const std::string& name, std::string& archive, std::string& error) {
  archive.clear();
  // Opened at its end, so that tellg gives the size before any memory is taken.
  std::ifstream in(platform::Path(path), std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size < 0) {
    error = "cannot read the part file " + Quote(path);
    return false;
  }
  // At the limit of 1,072,693,248 bytes, two digits a byte make 2,145,386,496 characters, just
  // under the int maximum of 2,147,483,647.
  if (size > kMostPartBytes) {
    error = "the part file " + Quote(path) + " is too large to deliver";
    return false;
  }
  in.seekg(0);
  std::string content(static_cast<size_t>(size), '\0');
  if (size > 0 && !in.read(&content[0], size)) {
    error = "cannot read the part file " + Quote(path);
    return false;
  }

  zip_error_t zipError;
  zip_error_init(&zipError);
  ZipSource buffer;
  buffer.source = zip_source_buffer_create(nullptr, 0, 0, &zipError);
  zip_t* zip = buffer.source ? zip_open_from_source(buffer.source, ZIP_TRUNCATE, &zipError) : nullptr;
  if (!zip) {
    zip_error_fini(&zipError);
    error = "cannot make the part's archive";
    return false;
  }
  zip_source_keep(buffer.source);  // the archive's bytes stay in it after zip_close
  // The last argument 0 leaves the bytes owned by `content`, which must live until zip_close has
  // read them.
  zip_source_t* file = zip_source_buffer(zip, content.data(), content.size(), 0);
  if (!file || zip_file_add(zip, name.c_str(), file, ZIP_FL_ENC_UTF_8) < 0) {
    // A source that was not added still belongs to the caller; once added, the archive frees it.
    if (file) zip_source_free(file);
    zip_discard(zip);
    error = "cannot add " + Quote(name) + " to the part's archive";
    return false;
  }
  if (zip_close(zip) != 0) {
    // A failed zip_close leaves the archive open, so it still has to be discarded.
    zip_discard(zip);
    error = "cannot make the part's archive";
    return false;
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(buffer.source, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
      zip_source_open(buffer.source) != 0) {
    error = "cannot read the part's archive back";
    return false;
  }
  archive.resize(static_cast<size_t>(stat.size));
  const zip_int64_t read = archive.empty() ? 0 : zip_source_read(buffer.source, &archive[0], archive.size());
  zip_source_close(buffer.source);
  if (read != static_cast<zip_int64_t>(archive.size())) {
    archive.clear();
    error = "cannot read the part's archive back";
    return false;
  }
  return true;
}

}  // namespace serve
}  // namespace lusearch
