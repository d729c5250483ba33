// A vector of bytes, the base of the platform's binary identifiers.
#ifndef VOKOmxBaseVector_h
#define VOKOmxBaseVector_h

#include <vector>

#include "VOKTypes.h"

class HB_API VOKOmxBaseVector {
 public:
  VOKOmxBaseVector();
  VOKOmxBaseVector(const VOKOmxBaseVector& other);
  VOKOmxBaseVector(VOKOmxBaseVector&& other) noexcept;
  VOKOmxBaseVector& operator=(const VOKOmxBaseVector& other);
  VOKOmxBaseVector& operator=(VOKOmxBaseVector&& other) noexcept;
  virtual ~VOKOmxBaseVector();

  /** Number of bytes; 0 for an empty vector. */
  int Size() const;
  const unsigned char* Data() const;

 protected:
  /** Replaces the content; gives false (content unchanged) when memory runs out. */
  bool Assign(const unsigned char* bytes, size_t length);
  std::vector<unsigned char> _bytes;
};

#endif
