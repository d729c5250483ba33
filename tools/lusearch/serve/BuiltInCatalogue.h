// The built-in catalogue of lusearch serve: part files of the project's own
// part families, made at build time and built into the program.
#ifndef LUSEARCH_SERVE_BUILT_IN_CATALOGUE_H
#define LUSEARCH_SERVE_BUILT_IN_CATALOGUE_H

#include <cstddef>

namespace lusearch {
namespace builtin {

/** The number of built-in part files. */
size_t Count();
/** The built-in part file `index` (its file name and bytes); false out of range. */
bool At(size_t index, const char*& name, const unsigned char*& bytes, size_t& size);
/** The bytes of the built-in part file `name`. */
bool Find(const char* name, const unsigned char*& bytes, size_t& size);

}  // namespace builtin
}  // namespace lusearch

#endif
