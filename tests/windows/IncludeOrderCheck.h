// What each include-order unit checks, as that unit sees it: the host's result
// type, codes and identifiers are the platform's own, and the host's classes
// name nothing that the platform's macros turn into another symbol.
#ifndef LUU_INCLUDE_ORDER_CHECK_H
#define LUU_INCLUDE_ORDER_CHECK_H

#include <windows.h>

#include <cstring>
#include <type_traits>

#include "IncludeOrderCases.h"
#include "VOKMetaClass.h"
#include "VOKTypes.h"

static_assert(std::is_same<HRESULT, LONG>::value, "HRESULT is the platform's");
static_assert(std::is_same<ULONG, unsigned long>::value, "ULONG is the platform's");
static_assert(std::is_same<IID, GUID>::value, "IID is the platform's GUID");
static_assert(std::is_same<CLSID, GUID>::value, "CLSID is the platform's GUID");

// Internal to each unit: the macros are read with that unit's include order.
static const char* LuuIncludeOrderFailure() {
  if (S_OK != 0) return "S_OK";
  if (S_FALSE != 1) return "S_FALSE";
  if (E_FAIL != static_cast<HRESULT>(0x80004005L)) return "E_FAIL";
  if (E_UNEXPECTED != static_cast<HRESULT>(0x8000FFFFL)) return "E_UNEXPECTED";
  if (E_NOINTERFACE != static_cast<HRESULT>(0x80004002L)) return "E_NOINTERFACE";
  if (E_OUTOFMEMORY != static_cast<HRESULT>(0x8007000EL)) return "E_OUTOFMEMORY";
  if (E_INVALIDARG != static_cast<HRESULT>(0x80070057L)) return "E_INVALIDARG";
  if (E_NOTIMPL != static_cast<HRESULT>(0x80004001L)) return "E_NOTIMPL";
  if (!SUCCEEDED(S_FALSE) || FAILED(S_OK) || !FAILED(E_FAIL)) return "SUCCEEDED/FAILED";
  const IID a = {0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
  IID b = a;
  if (!(a == b) || a != b || !IsEqualGUID(a, b)) return "IID equality";
  b.Data4[7] = 9;
  if (a == b || !(a != b)) return "IID difference";
  if (std::strcmp(VOK_PATH_SEPARATOR, "\\") != 0) return "VOK_PATH_SEPARATOR";
  return nullptr;
}

static const char* LuuMetaClassName(const VOKMetaClass& meta) { return meta.GetClassName(); }

#define LUU_INCLUDE_ORDER_CHECK(header, order)                                                         \
  namespace {                                                                                          \
  const bool luuIncludeOrderRegistered =                                                               \
      luutest::RegisterIncludeOrderCase({header, order, LuuIncludeOrderFailure(), &LuuMetaClassName}); \
  }

#endif
