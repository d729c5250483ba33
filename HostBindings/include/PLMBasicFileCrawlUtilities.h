// File existence test of the indexing framework.
#ifndef PLMBasicFileCrawlUtilities_h
#define PLMBasicFileCrawlUtilities_h

#include "VOKUnicodeString.h"

class HB_API PLMBasicFileCrawlUtilities {
 public:
  /** True when `path` names an existing regular file. */
  static bool IsFileExisting(const VOKUnicodeString& path);
};

#endif
