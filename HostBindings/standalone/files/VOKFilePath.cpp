#include "VOKFilePath.h"

#include <cstring>

#include "platform/Platform.h"

VOKFilePath::VOKFilePath() = default;
VOKFilePath::VOKFilePath(const char* path) : _path(path ? path : "") {}
VOKFilePath::VOKFilePath(const VOKUnicodeString& path) : _path(path) {}
VOKFilePath::VOKFilePath(const VOKFilePath& other) = default;
VOKFilePath& VOKFilePath::operator=(const VOKFilePath& other) = default;
VOKFilePath& VOKFilePath::operator=(const VOKUnicodeString& path) {
  _path = path;
  return *this;
}
VOKFilePath::~VOKFilePath() = default;

VOKFilePath& VOKFilePath::operator+=(const VOKUnicodeString& name) {
  // A directory already ending with the separator gets no second one; an empty path becomes the name.
  size_t length = _path.GetLengthInByte();
  const size_t separatorLength = std::strlen(VOK_PATH_SEPARATOR);
  bool endsWithSeparator = length >= separatorLength && std::memcmp(_path.ConvertToChar() + length - separatorLength,
                                                                    VOK_PATH_SEPARATOR, separatorLength) == 0;
  if (length > 0 && !endsWithSeparator) _path.Append(VOK_PATH_SEPARATOR);
  _path.Append(name);
  return *this;
}

VOKFilePath& VOKFilePath::operator+=(const char* name) { return *this += VOKUnicodeString(name ? name : ""); }

bool VOKFilePath::operator==(const VOKFilePath& other) const { return _path == other._path; }
bool VOKFilePath::operator!=(const VOKFilePath& other) const { return _path != other._path; }
bool VOKFilePath::IsEmpty() const { return _path.IsEmpty(); }
const VOKUnicodeString& VOKFilePath::GetText() const { return _path; }
const char* VOKFilePath::ConvertToChar() const { return _path.ConvertToChar(); }
VOKFilePath::operator const char*() const { return _path.ConvertToChar(); }

HRESULT _VOKDeleteFile(const VOKFilePath& path) {
  if (path.IsEmpty()) return E_FAIL;
  return standalone_host::platform::RemoveFile(path.ConvertToChar()) ? S_OK : E_FAIL;
}
