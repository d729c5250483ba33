// Buffers that the host hands out allocated with malloc: owned here until freed.
#ifndef LUHostBuffer_h
#define LUHostBuffer_h

#include <cstdlib>
#include <memory>

namespace lu_host {

struct FreeDeleter {
  void operator()(char* buffer) const { std::free(buffer); }
};

/** A host buffer, released with free on every path. */
using HostBuffer = std::unique_ptr<char, FreeDeleter>;

}  // namespace lu_host

#endif
