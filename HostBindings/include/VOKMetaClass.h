// The host's run-time class record and the meta-class lookup.
#ifndef VOKMetaClass_h
#define VOKMetaClass_h

#include <cstddef>
#include <string>

#include "VOKTypes.h"

/** Type-of-class values of the object modeler. */
enum VOKTypeOfClass {
  VOKTypeComponent = 1,  // an implementation made by its constructor or by name
  VOKTypeExtension = 2,  // an extension added to objects of its late type
  VOKTypeInterface = 8   // an interface
};

class HB_API VOKMetaClass {
 public:
  /** The meta class of an interface (or of a class with a fixed identifier). */
  VOKMetaClass(const IID* classId, const char* className, VOKMetaClass* baseMeta, VOKMetaClass* secondMeta,
               int typeOfClass);
  VOKMetaClass(const VOKMetaClass&) = delete;
  VOKMetaClass& operator=(const VOKMetaClass&) = delete;
  ~VOKMetaClass();

  const IID& GetClassId() const;
  // Inline: on Windows the platform's headers make GetClassName a macro that
  // names it GetClassNameA or GetClassNameW after the caller's UNICODE setting,
  // which an exported symbol could match for one setting only.
  const char* GetClassName() const { return _className.c_str(); }
  VOKMetaClass* GetBaseMeta() const;
  VOKMetaClass* GetSecondMeta() const;
  int GetTypeOfClass() const;
  const char* GetLateType() const;
  void SetLateType(const char* lateType);
  const char* GetFWname() const;
  void SetFWname(const char* framework);
  size_t GetInstanceSize() const;
  void SetInstanceSize(size_t size);

  /** 1 when this class, or a class of its base chain, is named `className`. */
  int IsAKindOf(const char* className) const;
  /** 1 when this class, or a class of its base chain, has the identifier `classId`. */
  int IsAKindOf(const IID& classId) const;

 private:
  IID _classId;
  std::string _className;
  VOKMetaClass* _baseMeta;
  VOKMetaClass* _secondMeta;
  int _typeOfClass;
  std::string _lateType;
  std::string _framework;
  size_t _instanceSize = 0;
};

/** The meta class of `className`, made on the first call and kept for the process. */
HB_API VOKMetaClass* fct_RetrieveMetaObject(const char* className, int typeOfClass, VOKMetaClass* baseMeta,
                                            const char* lateType, const char* framework, size_t instanceSize);

/** Class id under which meta classes are entered in the dictionary. */
extern HB_API const CLSID CLSID_VOKMetaClass;

#endif
