// Point and number reading: the point syntax "(x;y;z)", numbers read with "%le",
// the box and orientation read from property lists, and bracketed lists.
//
// Each reading is compared with what the text says when cut by hand: the pieces
// between the brackets and separators, each scanned on its own.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "LUIndexing.h"
#include "LUIndexingInspector.h"
#include "VOKListVal.h"
#include "VOKMathPoint.h"
#include "VOKMathTransformation.h"
#include "VOKUnicodeString.h"

namespace {

using luufuzz::Check;
using luufuzz::Same;

LUIndexing& Indexing() {
  static LUIndexing* indexing = new LUIndexing();
  return *indexing;
}

VOKUnicodeString Text(const std::string& bytes) {
  VOKUnicodeString text;
  text.BuildFromUTF8(bytes.data(), bytes.size());
  return text;
}

// What "%le" reads from a piece; 0 when it reads nothing.
double Scan(const std::string& piece) {
  double value = 0;
  if (std::sscanf(piece.c_str(), "%le", &value) != 1) value = 0;
  return value;
}

// The piece [from, to) of `text`, empty when the range is empty or starts outside.
std::string Cut(const std::string& text, long from, long to) {
  if (from < 0) from = 0;
  if (to <= from || static_cast<size_t>(from) >= text.size()) return std::string();
  return text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

long Find(const std::string& text, char c, long from) {
  size_t at = text.find(c, static_cast<size_t>(from < 0 ? 0 : from));
  return at == std::string::npos ? -1 : static_cast<long>(at);
}

// The point as the text says: spaces dropped, then the pieces between "(", ";", ";" and ")".
// The delimiters are ASCII, so cutting the bytes cuts the same characters.
void ExpectedPoint(const std::string& bytes, double& x, double& y, double& z) {
  std::string point;
  for (char c : bytes)
    if (c != ' ') point.push_back(c);
  long open = Find(point, '(', 0);
  long first = Find(point, ';', 0);
  long second = Find(point, ';', first + 1);
  long close = Find(point, ')', 0);
  x = Scan(Cut(point, open + 1, first));
  y = Scan(Cut(point, first + 1, second));
  z = Scan(Cut(point, second + 1, close));
}

void CheckPoint(const std::string& bytes) {
  VOKUnicodeString text = Text(bytes);
  double x = 1.5, y = 2.5, z = 3.5;
  LUIndexingInspector::ExtractComponents(Indexing(), text, x, y, z);
  double ex, ey, ez;
  ExpectedPoint(bytes, ex, ey, ez);
  Check(Same(x, ex) && Same(y, ey) && Same(z, ez), "extractComponents differs from the pieces of the text");
  Check(text == Text(bytes), "extractComponents changed its text");
}

void CheckNumber(const std::string& bytes) {
  VOKUnicodeString text = Text(bytes);
  for (double sentinel : {-7.25, 1e300}) {
    double value = sentinel;
    int read = text.ConvertToNum(&value, "%le");
    double expected = 0;
    int expectedRead = std::sscanf(bytes.c_str(), "%le", &expected) == 1 ? 1 : 0;
    Check(read == expectedRead, "ConvertToNum reports another outcome than the scan");
    if (read)
      Check(Same(value, expected), "ConvertToNum read another number");
    else
      Check(value == sentinel, "ConvertToNum changed its target without reading");
  }
  int whole = -12345;
  if (!text.ConvertToNum(&whole, "%d")) Check(whole == -12345, "ConvertToNum (int) changed its target");
}

// Numbers from the raw bytes, written as the metadata writer writes them, read back exactly.
void CheckRoundTrip(const uint8_t* data, size_t size) {
  if (size < 24) return;
  double v[3];
  std::memcpy(v, data, sizeof v);
  for (double d : v)
    if (!std::isfinite(d)) return;
  char buffer[256];
  // Spaces around every number and separator read as if absent.
  std::snprintf(buffer, sizeof buffer, " ( %.17g ; %.17g ;%.17g ) ", v[0], v[1], v[2]);
  VOKUnicodeString text(buffer);
  double x, y, z;
  LUIndexingInspector::ExtractComponents(Indexing(), text, x, y, z);
  Check(x == v[0] && y == v[1] && z == v[2], "a written point does not read back");
  std::snprintf(buffer, sizeof buffer, "%.17g", v[0]);
  double back = 0;
  Check(VOKUnicodeString(buffer).ConvertToNum(&back, "%le") == 1 && back == v[0],
        "a written number does not read back");
}

// Pieces of `text` between ";", as the list reading expects them; none for an empty text.
std::vector<std::string> Pieces(const std::string& text) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(';', start);
    if (at == std::string::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// The characters of a text without its first and last one, as bytes.
std::string Inner(const VOKUnicodeString& text) {
  int length = text.GetLengthInChar();
  VOKUnicodeString inner = text.SubString(1, length - 2);
  return std::string(inner.ConvertToChar(), inner.GetLengthInByte());
}

void CheckBracketedList(const std::string& bytes) {
  VOKUnicodeString text = Text(bytes);
  VOKListValVOKUnicodeString list;
  list.Append("kept");
  LUIndexing::strToArray(text, list);
  Check(list.Size() >= 1 && list[1] == "kept", "strToArray dropped what the list held");
  std::vector<std::string> expected;
  if (text.GetLengthInChar() >= 2) expected = Pieces(Inner(text));
  Check(list.Size() == static_cast<int>(expected.size()) + 1, "strToArray gave another number of pieces");
  for (size_t i = 0; i < expected.size(); ++i) {
    const VOKUnicodeString& piece = list[static_cast<int>(i) + 2];
    Check(std::string(piece.ConvertToChar(), piece.GetLengthInByte()) == expected[i], "strToArray gave another piece");
  }
}

// Property lists from the input, one line a property: a first character 0 to 3 picks a
// name read by the box and orientation readers, any other first character makes the line
// itself the name; a "!" after it leaves the property without a value (shorter values list).
const char* const kNames[] = {"_BoundingBoxOrigin", "_BoundingBox", "_OptimizedOrientation", "_SectionBoundingBoxOx"};

void BuildLists(const std::string& bytes, VOKListValVOKUnicodeString& names, VOKListValVOKUnicodeString& values,
                std::vector<std::string>& valueBytes) {
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    std::string value;
    if (line[0] >= '0' && line[0] <= '3') {
      names.Append(kNames[line[0] - '0']);
      value = line.substr(1);
    } else {
      names.Append(Text(line));
    }
    if (!value.empty() && value[0] == '!') continue;
    values.Append(Text(value));
    valueBytes.push_back(value);
  }
}

int Locate(const VOKListValVOKUnicodeString& names, const char* name) {
  for (int i = 1; i <= names.Size(); ++i)
    if (names[i] == name) return i;
  return 0;
}

void CheckLists(const std::string& bytes) {
  VOKListValVOKUnicodeString names, values;
  std::vector<std::string> valueBytes;
  BuildLists(bytes, names, values, valueBytes);
  const VOKListValVOKUnicodeString namesBefore = names, valuesBefore = values;

  LUIndexing& indexing = Indexing();
  const double* keptOrigin = LUIndexingInspector::BBOrigin(indexing);
  const double* keptSize = LUIndexingInspector::BBSize(indexing);
  const double before[2][3] = {{keptOrigin[0], keptOrigin[1], keptOrigin[2]}, {keptSize[0], keptSize[1], keptSize[2]}};

  VOKMathPoint origin(-1, -2, -3), size(-4, -5, -6);
  Check(indexing.getBoundingBox(names, values, origin, size) == 0, "getBoundingBox did not return 0");
  const VOKMathPoint* points[2] = {&origin, &size};
  const VOKMathPoint start[2] = {VOKMathPoint(-1, -2, -3), VOKMathPoint(-4, -5, -6)};
  const double* kept[2] = {keptOrigin, keptSize};
  for (int k = 0; k < 2; ++k) {
    int p = Locate(names, kNames[k]);
    double e[3];
    if (p != 0 && p <= values.Size()) {
      ExpectedPoint(valueBytes[static_cast<size_t>(p - 1)], e[0], e[1], e[2]);
      Check(Same(points[k]->GetX(), e[0]) && Same(points[k]->GetY(), e[1]) && Same(points[k]->GetZ(), e[2]),
            "getBoundingBox read another point");
      Check(Same(kept[k][0], e[0]) && Same(kept[k][1], e[1]) && Same(kept[k][2], e[2]),
            "getBoundingBox kept another point");
    } else {
      Check(*points[k] == start[k], "getBoundingBox changed a point it could not read");
      for (int i = 0; i < 3; ++i) Check(Same(kept[k][i], before[k][i]), "getBoundingBox changed a kept point");
    }
  }

  double marker[12];
  for (int i = 0; i < 12; ++i) marker[i] = 100 + i;
  VOKMathTransformation transformation;
  transformation.SetCoefficients(marker, 12);
  Check(indexing.getOptimizedTransformation(names, values, transformation) == 0,
        "getOptimizedTransformation did not return 0");
  double expected[12];
  std::memcpy(expected, marker, sizeof expected);
  int p = Locate(names, kNames[2]);
  if (p != 0 && p <= values.Size() && !values[p].IsEmpty()) {
    std::vector<std::string> pieces = Pieces(Inner(values[p]));
    if (pieces.size() == 12)
      for (int i = 0; i < 12; ++i) expected[i] = Scan(pieces[static_cast<size_t>(i)]);
  }
  double got[12];
  transformation.GetCoefficients(got);
  for (int i = 0; i < 12; ++i) Check(Same(got[i], expected[i]), "getOptimizedTransformation set other coefficients");

  Check(names.Size() == namesBefore.Size() && values.Size() == valuesBefore.Size(), "a reader changed its lists");
  for (int i = 1; i <= names.Size(); ++i) Check(names[i] == namesBefore[i], "a reader changed a name");
  for (int i = 1; i <= values.Size(); ++i) Check(values[i] == valuesBefore[i], "a reader changed a value");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  luufuzz::SilenceStandardOutput();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  CheckPoint(bytes);
  CheckNumber(bytes);
  CheckRoundTrip(data, size);
  CheckBracketedList(bytes);
  CheckLists(bytes);
  return 0;
}
