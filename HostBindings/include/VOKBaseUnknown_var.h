// Smart handles holding one reference on a host object.
#ifndef VOKBaseUnknown_var_h
#define VOKBaseUnknown_var_h

#include "VOKBaseUnknown.h"
#include "VOKListVal.h"

/** Reports a call through a null handle. The call cannot go on: the process stops. */
[[noreturn]] HB_API void ThrowErrorNullVar(const char* className);

class HB_API VOKBaseUnknown_var {
 public:
  VOKBaseUnknown_var();
  /** Takes a reference of its own on `object`. */
  VOKBaseUnknown_var(VOKBaseUnknown* object);
  VOKBaseUnknown_var(const VOKBaseUnknown_var& other);
  VOKBaseUnknown_var(VOKBaseUnknown_var&& other) noexcept;
  ~VOKBaseUnknown_var();
  VOKBaseUnknown_var& operator=(const VOKBaseUnknown_var& other);
  VOKBaseUnknown_var& operator=(VOKBaseUnknown_var&& other) noexcept;
  VOKBaseUnknown_var& operator=(VOKBaseUnknown* object);

  VOKBaseUnknown* operator->() const;
  operator VOKBaseUnknown*() const;
  int operator!() const;
  bool operator==(const VOKBaseUnknown_var& other) const;
  bool operator!=(const VOKBaseUnknown_var& other) const;
  VOKBaseUnknown* GetPointer() const;

 protected:
  /** Takes over a reference already owned (as given by QueryInterface). */
  void Adopt(VOKBaseUnknown* object);
  VOKBaseUnknown* _pointer;
};

/** A handle on interface I: building it from an object asks the object for I. */
template <class I>
class VOKTypedVar : public VOKBaseUnknown_var {
 public:
  VOKTypedVar() = default;
  VOKTypedVar(VOKBaseUnknown* object) { Adopt(__CastTo(object)); }
  VOKTypedVar(const VOKBaseUnknown_var& other) { Adopt(__CastTo(other.GetPointer())); }
  VOKTypedVar(const VOKTypedVar& other) : VOKBaseUnknown_var(other) {}
  VOKTypedVar(VOKTypedVar&& other) noexcept : VOKBaseUnknown_var(std::move(other)) {}
  VOKTypedVar& operator=(const VOKTypedVar& other) {
    VOKBaseUnknown_var::operator=(other);
    return *this;
  }
  VOKTypedVar& operator=(VOKTypedVar&& other) noexcept {
    VOKBaseUnknown_var::operator=(std::move(other));
    return *this;
  }
  VOKTypedVar& operator=(VOKBaseUnknown* object) {
    VOKTypedVar fresh(object);
    return *this = std::move(fresh);
  }
  VOKTypedVar& operator=(const VOKBaseUnknown_var& other) { return *this = other.GetPointer(); }

  I* operator->() const {
    if (!_pointer) ThrowErrorNullVar(I::ClassName());
    return static_cast<I*>(_pointer);
  }
  I* Get() const { return static_cast<I*>(_pointer); }

  /** `object` as I with a new reference, or null when it does not offer I. */
  static I* __CastTo(VOKBaseUnknown* object) {
    if (!object) return nullptr;
    void* found = nullptr;
    if (FAILED(object->QueryInterface(I::ClassId(), &found)) || !found) return nullptr;
    return static_cast<I*>(static_cast<VOKBaseUnknown*>(found));
  }
};

typedef VOKListVal<VOKBaseUnknown_var> VOKListValVOKBaseUnknown_var;

/** Holds one reference that was handed over, by the creator (`new`) or by a query that gives
 * an object through an out-pointer, and releases it when it goes, on every path. It takes no
 * reference of its own, and moves but does not copy. */
template <class T>
class VOKOwnedRef {
 public:
  VOKOwnedRef() noexcept = default;
  /** Adopts the reference that comes with `object` (may be null). */
  explicit VOKOwnedRef(T* object) noexcept : _object(object) {}
  VOKOwnedRef(const VOKOwnedRef&) = delete;
  VOKOwnedRef& operator=(const VOKOwnedRef&) = delete;
  VOKOwnedRef(VOKOwnedRef&& other) noexcept : _object(other.Detach()) {}
  VOKOwnedRef& operator=(VOKOwnedRef&& other) noexcept {
    if (this != &other) Reset(other.Detach());
    return *this;
  }
  ~VOKOwnedRef() { Reset(); }

  T* Get() const noexcept { return _object; }
  T* operator->() const noexcept { return _object; }
  explicit operator bool() const noexcept { return _object != nullptr; }
  bool operator!() const noexcept { return _object == nullptr; }

  /** The out-pointer for a query that hands out a reference; what was held is released first. */
  T*& Out() noexcept {
    Reset();
    return _object;
  }
  /** Releases what is held and adopts `object` instead. */
  void Reset(T* object = nullptr) noexcept {
    T* held = _object;
    _object = object;
    if (held) held->Release();
  }
  /** Gives up the reference to the caller, who releases it. */
  T* Detach() noexcept {
    T* held = _object;
    _object = nullptr;
    return held;
  }

 private:
  T* _object = nullptr;
};

#endif
