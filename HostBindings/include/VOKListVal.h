// The host's value lists. Positions count from 1: operator[](1) is the first entry.
#ifndef VOKListVal_h
#define VOKListVal_h

#include <vector>

#include "VOKString.h"
#include "VOKUnicodeString.h"

template <class T>
class VOKListVal {
 public:
  VOKListVal() = default;
  VOKListVal(const VOKListVal&) = default;
  VOKListVal(VOKListVal&&) noexcept = default;
  VOKListVal& operator=(const VOKListVal&) = default;
  VOKListVal& operator=(VOKListVal&&) noexcept = default;
  virtual ~VOKListVal() = default;

  void Append(const T& value) { _items.push_back(value); }
  void Append(T&& value) { _items.push_back(std::move(value)); }
  void Append(const VOKListVal& other) { _items.insert(_items.end(), other._items.begin(), other._items.end()); }
  int Size() const { return static_cast<int>(_items.size()); }

  /** Entry `position` (from 1); the caller keeps to 1..Size(). */
  T& operator[](int position) { return _items[static_cast<size_t>(position - 1)]; }
  const T& operator[](int position) const { return _items[static_cast<size_t>(position - 1)]; }

  /** Position (from 1) of the first entry equal to `value` at or after `start`, or 0. */
  int Locate(const T& value, int start = 1) const {
    if (start < 1) start = 1;
    for (size_t i = static_cast<size_t>(start - 1); i < _items.size(); ++i)
      if (_items[i] == value) return static_cast<int>(i + 1);
    return 0;
  }
  /** Removes the first entry equal to `value`; returns its position, or 0. */
  int RemoveValue(const T& value) {
    int position = Locate(value, 1);
    if (position) _items.erase(_items.begin() + (position - 1));
    return position;
  }
  /** Removes entry `position` (from 1) when it exists. */
  void RemovePosition(int position) {
    if (position >= 1 && position <= Size()) _items.erase(_items.begin() + (position - 1));
  }
  void RemoveAll() { _items.clear(); }
  void Reserve(int count) { _items.reserve(count > 0 ? static_cast<size_t>(count) : 0); }

 private:
  std::vector<T> _items;
};

typedef VOKListVal<VOKUnicodeString> VOKListValVOKUnicodeString;
typedef VOKListVal<VOKString> VOKListValVOKString;

#endif
