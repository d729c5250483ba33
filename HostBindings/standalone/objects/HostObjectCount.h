// Counting of live host objects, read by tests through StandaloneHost.h.
#ifndef HostObjectCount_h
#define HostObjectCount_h

namespace vok_standalone {
void ObjectCreated();
void ObjectDestroyed();
}  // namespace vok_standalone

#endif
