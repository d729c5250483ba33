// Root class of every host object: reference counted, with interface queries
// by identifier and by name and a run-time class record.
//
// A new object carries one reference, its creator's. An extension (an object
// made by the dictionary for another object, its implementation) shares the
// implementation's count and lives as long as the implementation does.
#ifndef VOKBaseUnknown_h
#define VOKBaseUnknown_h

#include <type_traits>
#include <vector>

#include "VOKMetaClass.h"
#include "VOKTypes.h"

extern HB_API const IID IID_VOKBaseUnknown;

class HB_API VOKBaseUnknown {
 public:
  VOKBaseUnknown();
  // Copies never copy the count, the implementation or the extensions.
  VOKBaseUnknown(const VOKBaseUnknown& other);
  VOKBaseUnknown(VOKBaseUnknown&& other) noexcept;
  VOKBaseUnknown& operator=(const VOKBaseUnknown& other);
  VOKBaseUnknown& operator=(VOKBaseUnknown&& other) noexcept;

  // The virtual operations, in slot order.
  virtual HRESULT QueryInterface(const IID& interfaceId, void** object);
  virtual ULONG AddRef();
  virtual ULONG Release();
  virtual HRESULT GetTypeInfoCount(unsigned int* count);
  virtual HRESULT GetTypeInfo(unsigned int index, unsigned long locale, void** typeInfo);
  virtual HRESULT GetIDsOfNames(const IID& interfaceId, char** names, unsigned int count, unsigned long locale,
                                long* ids);
  virtual HRESULT Invoke(long id, const IID& interfaceId, unsigned long locale, unsigned short flags, void* parameters,
                         void* result, void* exception, unsigned int* argumentError);
  virtual HRESULT QueryInterface(const char* interfaceName, void** object);
  virtual ~VOKBaseUnknown();
  virtual VOKMetaClass* GetMetaObject() const;
  virtual const char* IsA() const;
  virtual int IsAKindOf(const char* className) const;
  virtual VOKBaseUnknown* GetImpl(int flag = 0) const;
  virtual void SetImpl(VOKBaseUnknown* implementation);
  virtual int IsNull() const;
  virtual int IsEqual(VOKBaseUnknown* other) const;
  virtual HRESULT ChangeComponentState(int fromState, int toState, const void* data = nullptr);

  static VOKMetaClass* MetaObject();
  static const IID& ClassId();
  static const char* ClassName();

  /** Extension bookkeeping of the dictionary: the extensions made for this object. */
  VOKBaseUnknown* FindExtension(const IID& interfaceId) const;
  void AdoptExtension(VOKBaseUnknown* extension);

 private:
  ULONG _refCount;
  VOKBaseUnknown* _implementation;
  std::vector<VOKBaseUnknown*> _extensions;
};

// Meta data of a class: declared in the class, defined once in its source file.
#define VOK_DECLARE_META(Class)                        \
 public:                                               \
  static VOKMetaClass* MetaObject();                   \
  static const IID& ClassId();                         \
  static const char* ClassName();                      \
  VOKMetaClass* GetMetaObject() const override;        \
  const char* IsA() const override;                    \
  int IsAKindOf(const char* className) const override; \
                                                       \
 private:

#define VOK_DEFINE_META_COMMON_(Class)                                    \
  const IID& Class::ClassId() { return MetaObject()->GetClassId(); }      \
  const char* Class::ClassName() { return MetaObject()->GetClassName(); } \
  VOKMetaClass* Class::GetMetaObject() const { return MetaObject(); }     \
  const char* Class::IsA() const { return MetaObject()->GetClassName(); } \
  int Class::IsAKindOf(const char* className) const { return MetaObject()->IsAKindOf(className); }

/** An interface with its identifier, deriving from Base. */
#define VOK_DEFINE_INTERFACE_META(Class, Base, interfaceId)                                      \
  static_assert(std::is_base_of<Base, Class>::value, #Class " must derive from " #Base);         \
  VOKMetaClass* Class::MetaObject() {                                                            \
    static VOKMetaClass* meta =                                                                  \
        new VOKMetaClass(&(interfaceId), #Class, Base::MetaObject(), nullptr, VOKTypeInterface); \
    return meta;                                                                                 \
  }                                                                                              \
  VOK_DEFINE_META_COMMON_(Class)

/** An implementation class deriving from Base; lateType names the objects it extends, or "VOKNull". */
#define VOK_DEFINE_CLASS_META(Class, Base, typeOfClass, lateType, framework)                                 \
  static_assert(std::is_base_of<Base, Class>::value, #Class " must derive from " #Base);                     \
  VOKMetaClass* Class::MetaObject() {                                                                        \
    static VOKMetaClass* meta =                                                                              \
        fct_RetrieveMetaObject(#Class, typeOfClass, Base::MetaObject(), lateType, framework, sizeof(Class)); \
    return meta;                                                                                             \
  }                                                                                                          \
  VOK_DEFINE_META_COMMON_(Class)

#endif
