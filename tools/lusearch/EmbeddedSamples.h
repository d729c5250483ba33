// The sample data that lusearch demo runs on, built into the program.
#ifndef LUSEARCH_EMBEDDED_SAMPLES_H
#define LUSEARCH_EMBEDDED_SAMPLES_H

#include <cstddef>

namespace lusearch {
namespace samples {

/** The bytes of the sample `name` ("plate-with-holes.stp", "catalogue-part.zip"). */
bool Find(const char* name, const unsigned char*& bytes, size_t& size);

}  // namespace samples
}  // namespace lusearch

#endif
