// Counting of live host objects, read by tests through StandaloneHost.h.
#ifndef HostObjectCount_h
#define HostObjectCount_h

namespace standalone_host {
void ObjectCreated();
void ObjectDestroyed();
}  // namespace standalone_host

#endif
