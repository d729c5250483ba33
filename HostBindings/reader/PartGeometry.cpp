// Deriving a part file: its format told from its bytes, then read as a STEP part or an STL mesh.
#include "PartGeometry.h"

#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_PrinterOStream.hxx>
#include <Standard_Failure.hxx>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <exception>
#include <fstream>
#include <mutex>
#include <string>

#include "Geometry.h"
#include "PartPreview.h"
#include "derivation/BinaryStl.h"

namespace standalone_host {

namespace {

using geometry::FileName;

enum class PartFormat { kNone, kStep, kBinaryStl, kAsciiStl };

// Tells a part file's format from its first bytes and its size, never by a reader's guess:
//  - STEP: the header "ISO-10303-21", after white space and an optional UTF-8 byte order mark;
//  - binary STL: exactly 84 + 50 x (the declared triangle count) bytes, plus at most
//    kStlPaddingBytes, whatever the 80 bytes of its header hold;
//  - STL text: "solid" after white space, with no NUL byte in the first bytes.
// Anything else is not a part file, named as precisely as the bytes allow.
PartFormat Recognise(const std::string& path, size_t& skip, uint64_t& stlTriangles, std::string& failure) {
  skip = 0;
  stlTriangles = 0;
  uint64_t size = 0;
  switch (geometry::StatPartFile(path, size)) {
    case geometry::PartFileKind::kMissing:
      failure = "the file cannot be found";
      return PartFormat::kNone;
    case geometry::PartFileKind::kNotRegular:
      failure = "not a part file (not a regular file)";
      return PartFormat::kNone;
    case geometry::PartFileKind::kUnreadable:
      failure = "the file cannot be opened";
      return PartFormat::kNone;
    case geometry::PartFileKind::kRegular:
      break;
  }
  std::ifstream file(FileName(path), std::ios::binary);
  if (!file) {
    failure = "the file cannot be opened";
    return PartFormat::kNone;
  }
  char buffer[512];
  file.read(buffer, sizeof buffer);
  const std::string head(buffer, static_cast<size_t>(file.gcount()));
  if (size == 0) {
    failure = "not a part file (the file is empty)";
    return PartFormat::kNone;
  }
  const bool utf8Mark = head.compare(0, 3, "\xEF\xBB\xBF") == 0;
  const size_t textStart = head.find_first_not_of(" \t\r\n", utf8Mark ? 3 : 0);
  // The size rule first: a text's bytes 80 to 83 declare hundreds of millions of triangles, so no
  // STEP file meets it, while a binary STL's header may hold any text, "ISO-10303-21" included.
  if (BinaryStlBySize(size, head, stlTriangles)) return PartFormat::kBinaryStl;
  if (textStart != std::string::npos && head.compare(textStart, 12, "ISO-10303-21") == 0) {
    skip = utf8Mark ? 3 : 0;
    return PartFormat::kStep;
  }
  if (utf8Mark) {
    failure = "not a part file (a text that starts with a UTF-8 byte order mark)";
    return PartFormat::kNone;
  }
  if (head.compare(0, 2, "\xFF\xFE") == 0 || head.compare(0, 2, "\xFE\xFF") == 0) {
    failure = "not a part file (a UTF-16 text)";
    return PartFormat::kNone;
  }
  if (textStart != std::string::npos && head.find('\0') == std::string::npos && head.size() >= textStart + 5) {
    std::string word = head.substr(textStart, 5);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool ends = head.size() == textStart + 5 || std::isspace(static_cast<unsigned char>(head[textStart + 5]));
    if (word == "solid" && ends) return PartFormat::kAsciiStl;
  }
  failure = "not a part file (neither a STEP file nor an STL mesh)";
  return PartFormat::kNone;
}
}  // namespace

void SilenceOpenCascade() {
  static std::once_flag once;
  std::call_once(once, [] {
    try {
      Message::DefaultMessenger()->RemovePrinters(STANDARD_TYPE(Message_PrinterOStream));
    } catch (const Standard_Failure&) {
    }
  });
}

int DerivePart(const std::string& path, DerivedPart& part, const DeriveOptions& options) {
  SilenceOpenCascade();
  part = DerivedPart();
  try {
    size_t skip = 0;
    uint64_t stlTriangles = 0;
    std::string failure;
    int code = kDeriveUnreadable;
    switch (Recognise(path, skip, stlTriangles, failure)) {
      case PartFormat::kStep:
        part.format = "STEP";
        code = geometry::DeriveStep(path, skip, part);
        break;
      case PartFormat::kBinaryStl:
        part.format = "STL";
        code = geometry::DeriveStl(path, true, stlTriangles, part);
        break;
      case PartFormat::kAsciiStl:
        part.format = "STL";
        code = geometry::DeriveStl(path, false, 0, part);
        break;
      case PartFormat::kNone:
        return geometry::Fail(part, kDeriveUnreadable, failure);
    }
    if (code == kDeriveOk && options.preview) {
      // The document's colours where the build reads them; the mesh just derived otherwise.
      const double diagonal = std::sqrt(part.boxSize[0] * part.boxSize[0] + part.boxSize[1] * part.boxSize[1] +
                                        part.boxSize[2] * part.boxSize[2]);
      if (!(part.format == "STEP" && MakeColouredStepPreview(path, skip, diagonal, part.preview)))
        MakeMeshPreview(part.meshes, part.preview);
    }
    return code;
  } catch (const Standard_Failure& error) {
    return geometry::Fail(part, kDeriveUnreadable,
                          std::string("the part reader failed (") + error.DynamicType()->Name() + ")");
  } catch (const std::exception&) {
    return geometry::Fail(part, kDeriveUnreadable, "the part reader ran out of memory or failed");
  }
}

}  // namespace standalone_host
