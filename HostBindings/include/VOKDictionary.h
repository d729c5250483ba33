// The dictionary of the object modeler: which interfaces an implementation
// offers through extensions, how those extensions are made, and components
// created by name.
#ifndef VOKDictionary_h
#define VOKDictionary_h

#include "VOKBaseUnknown.h"

/** Makes an extension object for `implementation` (`outer` is the object asked). */
typedef VOKBaseUnknown* (*VOKCreateBOAFunction)(VOKBaseUnknown* implementation, VOKBaseUnknown* outer);
/** Allocates and constructs one instance of an extension class. */
typedef VOKBaseUnknown* (*VOKMakeInstanceFunction)();
/** Makes one instance of a component, carrying one reference. */
typedef VOKBaseUnknown* (*VOKComponentFactory)();

/** Enters the meta class `meta` of interface `classId` under `clsid`, with its name and accessor name. */
HB_API void AddDictionary(const IID& classId, const CLSID& clsid, const char* name, const char* accessorName,
                          VOKMetaClass* meta);
/** The meta class entered under `name`, or null. */
HB_API VOKMetaClass* VOKFindMetaByName(const char* name);
/** The meta class entered under the identifier, or null. */
HB_API VOKMetaClass* VOKFindMetaById(const IID& classId);

/** A dictionary entry made by a static object at library load and removed at unload. */
class HB_API VOKFillDictionary {
 public:
  /** Objects of the implementation's late type offer `interfaceMeta` through extensions made by `create`. */
  VOKFillDictionary(VOKMetaClass* implementationMeta, VOKMetaClass* interfaceMeta, VOKCreateBOAFunction create,
                    VOKCreateBOAFunction second, int value);
  /** The interface's meta class can be found by its identifier. */
  VOKFillDictionary(const IID& classId, const CLSID& clsid, VOKMetaClass* interfaceMeta);
  ~VOKFillDictionary();
  VOKFillDictionary(const VOKFillDictionary&) = delete;
  VOKFillDictionary& operator=(const VOKFillDictionary&) = delete;

 private:
  int _entry;
};

/** Creates an extension object that is itself the asked interface, bound to `implementation`. */
HB_API VOKBaseUnknown* ToCreateBOA(VOKBaseUnknown* implementation, VOKBaseUnknown* outer,
                                   VOKMetaClass* implementationMeta, const IID& interfaceId,
                                   VOKMakeInstanceFunction makeInstance);

/** The interface `interfaceId` of `object`: the object itself, a kept extension, or one made now
 * from the dictionary. No reference is added. Null when the object does not offer it. */
HB_API VOKBaseUnknown* VOKFindInterface(VOKBaseUnknown* object, const IID& interfaceId);

/** Creates the component registered under `className` and gives it as `interfaceId` in `out`. */
HB_API HRESULT VOKInstantiateComponent(const char* className, const IID& interfaceId, void** out);

/** Registers a component factory under `className` (the host does this for its components), in place
 * of any registered before (a null factory: none is registered); gives the one it replaced (null
 * when there was none), so that whoever stands in for a component can put it back. */
HB_API VOKComponentFactory VOKRegisterComponent(const char* className, VOKComponentFactory factory);
HB_API void VOKUnregisterComponent(const char* className);

#endif
