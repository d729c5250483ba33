#include "VOKPLMID.h"

#include <cstring>
#include <new>

VOKOmxBaseVector::VOKOmxBaseVector() = default;
VOKOmxBaseVector::VOKOmxBaseVector(const VOKOmxBaseVector& other) = default;
VOKOmxBaseVector::VOKOmxBaseVector(VOKOmxBaseVector&& other) noexcept : _bytes(std::move(other._bytes)) {}
VOKOmxBaseVector& VOKOmxBaseVector::operator=(const VOKOmxBaseVector& other) = default;
VOKOmxBaseVector& VOKOmxBaseVector::operator=(VOKOmxBaseVector&& other) noexcept {
  _bytes = std::move(other._bytes);
  return *this;
}
VOKOmxBaseVector::~VOKOmxBaseVector() = default;

int VOKOmxBaseVector::Size() const { return static_cast<int>(_bytes.size()); }
const unsigned char* VOKOmxBaseVector::Data() const { return _bytes.data(); }

bool VOKOmxBaseVector::Assign(const unsigned char* bytes, size_t length) {
  try {
    _bytes.assign(bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

VOKPLMID::VOKPLMID() = default;
VOKPLMID::VOKPLMID(const char* text) {
  if (text) Assign(reinterpret_cast<const unsigned char*>(text), std::strlen(text));
}
VOKPLMID::~VOKPLMID() = default;

VOKUnicodeString VOKPLMID::ToText() const {
  VOKUnicodeString text;
  text.BuildFromUTF8(reinterpret_cast<const char*>(_bytes.data()), _bytes.size());
  return text;
}

bool VOKPLMID::operator==(const VOKPLMID& other) const { return _bytes == other._bytes; }
bool VOKPLMID::operator!=(const VOKPLMID& other) const { return _bytes != other._bytes; }

HRESULT VOKPLMID::GetPLMIDFromAdpIdentificator(VOKIAdpPLMIdentificator* identificator, VOKPLMID& plmID) {
  if (!identificator) return E_FAIL;
  VOKUnicodeString physicalId;
  if (FAILED(identificator->GetPhysicalId(physicalId))) return E_FAIL;
  const char* bytes = physicalId.ConvertToChar();
  if (!plmID.Assign(reinterpret_cast<const unsigned char*>(bytes), physicalId.GetLengthInByte())) return E_OUTOFMEMORY;
  return S_OK;
}
