// The pages of lusearch serve (HTML, styles, scripts, three.js), built into the program.
#ifndef LUSEARCH_SERVE_PAGES_H
#define LUSEARCH_SERVE_PAGES_H

#include <cstddef>

namespace lusearch {
namespace pages {

/** The bytes of the page file `name` ("search.html", "style.css", "three.min.js" ...). */
bool Find(const char* name, const unsigned char*& bytes, size_t& size);

}  // namespace pages
}  // namespace lusearch

#endif
