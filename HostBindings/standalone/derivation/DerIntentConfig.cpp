// The derivation operator of the standalone host: derives a part file into
// "<index repository>/<key>/" (metadata.xml, rep.vxr), zips the repository
// beside itself, and streams its metadata (with any superseded specs).
#include "DerIntentConfig.h"

#include <libxml/xmlwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "LULightSpecs.h"
#include "PLMBasicFileUtilities.h"
#include "PLMFileIndexingStream.h"
#include "StandaloneHost.h"
#include "VOKDocument.h"
#include "VOKRep.h"
#include "archives/IndexArchive.h"
#include "common/StandaloneInternal.h"
#include "derivation/DerivedPart.h"
#include "derivation/PartReader.h"
#include "derivation/RepFile.h"
#include "objects/HostObjectCount.h"
#include "platform/Platform.h"

namespace {

// Failure codes of run(), distinct so that a caller's report says what went wrong.
enum RunResult {
  // Zero is left out because run() returns it for success. The codes 2 and 3 come from the part
  // reader and pass through run() unchanged, so a new code here must collide with neither.
  kRunNoDocument = 1,
  kRunUnreadablePart = standalone_host::kDeriveUnreadable,  // 2
  kRunNoGeometry = standalone_host::kDeriveNoGeometry,      // 3
  kRunWriteFailed = 4,
  kRunBadKey = 5
};

// What the output describes: the last successful run, with the specs superseded since.
struct Output {
  // While this is false, streamXMLOutput writes nothing. A successful run or a call of
  // supersedeSpecs sets it.
  bool present = false;
  // run() starts from a fresh Output, so a later successful run puts this back to false.
  bool superseded = false;
  std::string format;
  std::string runArgument;
  std::vector<std::string> intents;
  bool hasBox = false;
  double boxOrigin[3] = {0, 0, 0};
  double boxSize[3] = {0, 0, 0};
  bool hasOrientation = false;
  double orientation[12] = {};
  // Each flag tells whether the row of `section` with the same index holds values; a row without
  // its flag is not written.
  bool hasSection[3] = {false, false, false};
  double section[3][4] = {};
  // Separates holes that were not determined from a part that has none. Both give a document
  // without a specs element.
  bool holesKnown = false;
  std::vector<standalone_host::DerivedHole> holes;
};

std::string Number(double value) {
  // The longest result takes 24 characters: sign, 17 digits, point, and an exponent such as
  // "e-308". Seventeen significant digits let a reader get back exactly the same double, so 0.1 is
  // written as 0.10000000000000001.
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value + 0.0);  // + 0.0: no "-0"
  return text;
}

// The values 1, 0 and 2.5 give "(1;0;2.5)"; a count of 0 gives "()".
std::string List(const double* values, int count) {
  std::string text = "(";
  for (int i = 0; i < count; ++i) {
    if (i) text += ";";
    text += Number(values[i]);
  }
  return text + ")";
}

// XML 1.0 text: well-formed UTF-8 without the control characters XML cannot hold. Anything else
// becomes U+FFFD, so that the valid part of a text is always kept.
std::string XmlSafe(const std::string& in) {
  std::string out;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(in.data());
  const size_t n = in.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    // The lead byte gives the length of the sequence; a stray continuation byte (0x80 to 0xBF) or
    // a byte from 0xF8 up gives 0 and is refused. For the bytes C3 A9, C3 >> 5 is 6, so the length
    // is 2.
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the text is refused here, before the loop below could read
    // past it.
    bool ok = length > 0 && i + length <= n;
    uint32_t code = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
    // Each continuation byte adds its low six bits. For C3 A9 the code starts as 3 and becomes (3
    // << 6) | 0x29 = 0xE9.
    for (size_t k = 1; ok && k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      code = (code << 6) | (s[i + k] & 0x3F);
    }
    if (ok) {
      // The smallest code that needs each length, indexed by length. It refuses overlong forms: C0
      // 80 decodes to 0, below the 0x80 that two bytes require. Surrogates and control characters
      // other than tab, line feed and carriage return are refused as well.
      static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
      ok = code >= kMin[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF) &&
           !(code < 0x20 && code != 0x9 && code != 0xA && code != 0xD) && code != 0xFFFE && code != 0xFFFF;
    }
    if (ok) {
      out.append(in, i, length);
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so decoding resumes at the very next one: C3 followed by "A"
      // gives U+FFFD and then keeps the "A".
      i += 1;
    }
  }
  return out;
}

struct WriterDeleter {
  void operator()(xmlTextWriter* writer) const { xmlFreeTextWriter(writer); }
};
struct BufferDeleter {
  void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// Writes one <p k="..." v="..."/> element. The writer's calls return a negative number on failure,
// and the chain stops at the first one.
bool Property(xmlTextWriter* w, const char* key, const std::string& value) {
  return xmlTextWriterStartElement(w, X("p")) >= 0 && xmlTextWriterWriteAttribute(w, X("k"), X(key)) >= 0 &&
         xmlTextWriterWriteAttribute(w, X("v"), X(value.c_str())) >= 0 && xmlTextWriterEndElement(w) >= 0;
}

// The metadata document: a top-level property group with the part's geometry and, when holes
// are known, one hole feature per hole.
bool MetadataXml(const Output& o, std::string& xml) {
  // The buffer is declared before the writer, so on an early return the writer, which still refers
  // to the buffer, is freed first.
  std::unique_ptr<xmlBuffer, BufferDeleter> buffer(xmlBufferCreate());
  if (!buffer) return false;
  std::unique_ptr<xmlTextWriter, WriterDeleter> owner(xmlNewTextWriterMemory(buffer.get(), 0));
  if (!owner) return false;
  xmlTextWriter* w = owner.get();
  xmlTextWriterSetIndent(w, 1);
  xmlTextWriterSetIndentString(w, X("  "));
  bool ok = xmlTextWriterStartDocument(w, "1.0", "UTF-8", nullptr) >= 0 &&
            xmlTextWriterStartElement(w, X("DerivedData")) >= 0 &&
            xmlTextWriterWriteAttribute(w, X("format"), X(o.format.c_str())) >= 0 &&
            xmlTextWriterWriteAttribute(w, X("runArgument"), X(XmlSafe(o.runArgument).c_str())) >= 0 &&
            xmlTextWriterWriteAttribute(w, X("superseded"), X(o.superseded ? "1" : "0")) >= 0 &&
            xmlTextWriterStartElement(w, X("intents")) >= 0;
  // Once `ok` is false, the && skips the remaining writes here and below, so a single test at the
  // end is enough.
  for (const std::string& intent : o.intents)
    ok = ok && xmlTextWriterStartElement(w, X("intent")) >= 0 &&
         xmlTextWriterWriteAttribute(w, X("name"), X(XmlSafe(intent).c_str())) >= 0 && xmlTextWriterEndElement(w) >= 0;
  ok = ok && xmlTextWriterEndElement(w) >= 0 && xmlTextWriterStartElement(w, X("nprop")) >= 0;
  if (o.hasBox)
    ok = ok && Property(w, "_BoundingBoxOrigin", List(o.boxOrigin, 3)) &&
         Property(w, "_BoundingBox", List(o.boxSize, 3));
  if (o.hasOrientation) ok = ok && Property(w, "_OptimizedOrientation", List(o.orientation, 12));
  static const char* const kSections[3] = {"_SectionBoundingBoxOx", "_SectionBoundingBoxOy", "_SectionBoundingBoxOz"};
  for (int axis = 0; axis < 3; ++axis)
    if (o.hasSection[axis]) ok = ok && Property(w, kSections[axis], List(o.section[axis], 4));
  ok = ok && xmlTextWriterEndElement(w) >= 0;
  if (o.holesKnown && !o.holes.empty()) {
    ok = ok && xmlTextWriterStartElement(w, X("specs")) >= 0;
    for (const standalone_host::DerivedHole& h : o.holes)
      ok = ok && xmlTextWriterStartElement(w, X("spec")) >= 0 &&
           xmlTextWriterWriteAttribute(w, X("ntype"), X("BRepHole")) >= 0 &&
           xmlTextWriterStartElement(w, X("nprop")) >= 0 && Property(w, "_Depth", Number(h.depth)) &&
           Property(w, "_Diameter", Number(h.diameter)) && Property(w, "_Posi", List(h.position, 3)) &&
           Property(w, "_Dir", List(h.direction, 3)) && xmlTextWriterEndElement(w) >= 0 &&
           xmlTextWriterEndElement(w) >= 0;
    ok = ok && xmlTextWriterEndElement(w) >= 0;
  }
  // DerivedData is still open at this point; ending the document closes it.
  ok = ok && xmlTextWriterEndDocument(w) >= 0;
  owner.reset();  // flushes into the buffer
  if (!ok) return false;
  // The text is copied out because the buffer is freed on return. The content may only be read
  // after the writer has been flushed above.
  xml.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
             static_cast<size_t>(xmlBufferLength(buffer.get())));
  return true;
}

struct RepDestroyer {
  void operator()(VOKRep* rep) const {
    if (rep) rep->Destroy();
  }
};

// The triangulation as a representation: one 3D representation, or a bag of one per solid.
bool RepBytes(std::vector<standalone_host::DerivedMesh>& meshes, const part_views::PartViews& views,
              std::string& bytes) {
  // Coordinates and indices are moved out of `meshes`, so the caller must not use the meshes
  // afterwards. Exactly one mesh gives a bare representation; any other number, zero included,
  // gives a bag.
  std::unique_ptr<VOKRep, RepDestroyer> rep;
  if (meshes.size() == 1) {
    rep.reset(VOK3DRep::Create(std::move(meshes[0].coordinates), std::move(meshes[0].indices)));
  } else {
    std::unique_ptr<VOK3DBagRep, RepDestroyer> bag(VOK3DBagRep::Create());
    if (!bag) return false;
    for (standalone_host::DerivedMesh& mesh : meshes) {
      VOKRep* child = VOK3DRep::Create(std::move(mesh.coordinates), std::move(mesh.indices));
      if (!child) return false;
      bag->AddChild(child);
    }
    // Ownership passes to the base-class pointer, so that both branches end in one `rep` to
    // encode.
    rep.reset(bag.release());
  }
  return rep && standalone_host::EncodeRep(*rep, views, bytes);
}

bool IsPlainName(const std::string& name) {
  // The key becomes a directory name directly under the repository. A separator or ".." would lead
  // elsewhere, and the backslash is refused on every platform, not just where it separates.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// The key directory is the document's own: owner-only, never a link, whoever made it before.
bool PrivateKeyDirectory(const std::string& root, const std::string& name) {
  return standalone_host::EnsurePrivateSubdirectory(root, name);
}

// The cause of the last run's failure in this process, for the program that reports it.
struct LastFailure {
  std::mutex lock;
  std::string text;
};
LastFailure& TheLastFailure() {
  // One record serves every DerIntentConfig object in the process, which is why it has its own
  // lock.
  static LastFailure* last = new LastFailure;  // never destroyed: usable until the process ends
  return *last;
}

// Returns `code`, so that a caller can record the cause and leave in one statement. Success goes
// through here too, with 0 and an empty text, which clears the cause of an earlier failure.
int Failed(int code, const std::string& cause) {
  LastFailure& last = TheLastFailure();
  std::lock_guard<std::mutex> guard(last.lock);
  last.text = cause;
  return code;
}

// A path in a one-line message: control characters do not break the line.
std::string Shown(const std::string& path) {
  std::string out = "'";
  // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative, count
  // as below 0x20 and turn UTF-8 letters into question marks.
  for (char c : path) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return out + "'";
}

// The system's reason for the failure just seen, if it gave one: ": Not a directory".
std::string Reason() { return errno != 0 ? std::string(": ") + std::strerror(errno) : std::string(); }

}  // namespace

// Gives a copy made under the lock. It describes the latest run of any object in the process, and
// is empty when that run succeeded.
std::string VOKStandalone::LastDerivationFailure() {
  LastFailure& last = TheLastFailure();
  std::lock_guard<std::mutex> guard(last.lock);
  return last.text;
}

class DerIntentConfigData {
 public:
  Output output;
};

DerIntentConfig::DerIntentConfig() : _data(new DerIntentConfigData) { standalone_host::ObjectCreated(); }

DerIntentConfig::~DerIntentConfig() {
  delete _data;
  standalone_host::ObjectDestroyed();
}

// Derives the part, composes both files in memory, then writes and zips them under the area's
// lock. The object's output is replaced only at the very end, so after a failed run
// streamXMLOutput still gives the previous result.
int DerIntentConfig::run(VOKDocument* document, VOKUnicodeString& key, VOKUnicodeString& runArgument,
                         VOKListValVOKUnicodeString& intents) {
  if (!document) return Failed(kRunNoDocument, "there is no document to derive");
  try {
    const std::string name = key.ConvertToChar();
    if (!IsPlainName(name)) return Failed(kRunBadKey, "the document key " + Shown(name) + " is not a plain name");

    standalone_host::DerivedPart part;
    // Read in the part reader's own process: a hostile file cannot take the host down. A program
    // that derives many parts may have had it read ahead.
    int derived = standalone_host::DeriveReadAhead(document->GetPath().ConvertToChar(), part);
    if (derived != standalone_host::kDeriveOk)
      return Failed(derived, part.failure.empty() ? "the part cannot be derived" : part.failure);

    Output output;
    output.present = true;
    output.format = part.format;
    output.runArgument = runArgument.ConvertToChar();
    // The list counts from 1, unlike the vector it is copied into.
    for (int i = 1; i <= intents.Size(); ++i) output.intents.push_back(intents[i].ConvertToChar());
    output.hasBox = true;
    output.hasOrientation = true;
    for (int k = 0; k < 3; ++k) {
      output.boxOrigin[k] = part.boxOrigin[k];
      output.boxSize[k] = part.boxSize[k];
      output.hasSection[k] = part.hasSection[k];
      for (int j = 0; j < 4; ++j) output.section[k][j] = part.section[k][j];
    }
    for (int i = 0; i < 12; ++i) output.orientation[i] = part.orientation[i];
    output.holesKnown = part.holesKnown;
    output.holes = part.holes;

    // Both contents are composed before the disk is touched, so a failure to compose leaves the
    // repository as it was.
    std::string xml, rep;
    if (!MetadataXml(output, xml)) return Failed(kRunWriteFailed, "the metadata document could not be composed");
    if (!RepBytes(part.meshes, part.views, rep))
      return Failed(kRunWriteFailed, "the derived representation could not be composed");

    VOKUnicodeString repository;
    if (FAILED(PLMBasicFileUtilities::getIndexRepository(repository)) || repository.IsEmpty())
      return Failed(kRunWriteFailed, "there is no index repository to write the derived data into");
    const std::string root = repository.ConvertToChar();
    const std::string directory = root + VOK_PATH_SEPARATOR + name;
    // The repository is zipped whole: another process of the user must not change it meanwhile.
    standalone_host::AreaStepLock step;
    // `step` lives until the end of the try block, so the one hold covers the directory, both
    // files and the zip.
    if (!step.Held())
      return Failed(kRunWriteFailed, "the derived data cannot be written: " + VOKStandalone::TemporaryAreaError());
    // Cleared before each step that may fail, because Reason() would otherwise report an error
    // left over from an earlier call.
    errno = 0;
    if (!PrivateKeyDirectory(root, name))
      return Failed(kRunWriteFailed, "the derived data cannot be written: the directory " + Shown(directory) +
                                         " cannot be made a private directory of this user" + Reason());
    // The files are written one after the other, metadata first; if the second fails, the new
    // metadata.xml stays in the directory.
    for (const auto& file : {std::make_pair("metadata.xml", &xml), std::make_pair("rep.vxr", &rep)}) {
      const std::string path = directory + VOK_PATH_SEPARATOR + file.first;
      errno = 0;
      if (!standalone_host::platform::WriteFileAtomically(path, *file.second))
        return Failed(kRunWriteFailed, "the derived data cannot be written to " + Shown(path) + Reason());
    }
    errno = 0;
    // The archive lies beside the repository, not in it, so it never becomes part of what is
    // zipped.
    if (!standalone_host::ZipDirectory(root, root + ".zip"))
      return Failed(kRunWriteFailed, "the index repository cannot be zipped into " + Shown(root + ".zip") + Reason());

    _data->output = std::move(output);
    return Failed(0, "");
  } catch (const std::exception&) {
    return Failed(kRunWriteFailed, "the derivation ran out of memory");
  }
}

// The document is composed anew from the stored output on each call, so it shows superseded specs
// that the metadata.xml on disk does not hold.
void DerIntentConfig::streamXMLOutput(PLMFileIndexingStream& stream) {
  if (!_data->output.present) return;
  try {
    std::string xml;
    if (MetadataXml(_data->output, xml)) stream.write(xml.data(), xml.size());
  } catch (const std::exception&) {
    // nothing streamed: the stream keeps what it held
  }
}

// Changes the stored output in place: geometry and holes are replaced, while the format, run
// argument and intents of the last run stay. Nothing is written to the repository. It also works
// without an earlier run; those three are then empty.
int DerIntentConfig::supersedeSpecs(LULightSpecs& specs) {
  try {
    Output& o = _data->output;
    o.present = true;
    o.superseded = true;
    const VOKMathBox& box = specs.getBB();
    // With an empty box the old origin and size stay in the fields, but the cleared flag keeps
    // them out of the document.
    o.hasBox = !box.IsEmpty();
    if (o.hasBox) {
      double low[3], high[3];
      box.GetLow().GetCoord(low[0], low[1], low[2]);
      box.GetHigh().GetCoord(high[0], high[1], high[2]);
      for (int k = 0; k < 3; ++k) {
        o.boxOrigin[k] = low[k];
        // The size is stored, not the upper corner: a box from (1, 2, 3) to (4, 6, 8) gives origin
        // (1;2;3) and size (3;4;5).
        o.boxSize[k] = high[k] - low[k];
      }
    }
    o.hasOrientation = true;
    specs.getRepositionMatrix().GetCoefficients(o.orientation);
    for (int axis = 0; axis < 3; ++axis) o.hasSection[axis] = specs.getSectionBox(axis, o.section[axis]);
    const VOKListValPLMHoleSpec& holes = specs.getHoleConfig().getHoleList();
    o.holesKnown = true;
    // The given holes replace the derived ones instead of adding to them, so an empty list removes
    // the specs element from the document.
    o.holes.clear();
    for (int i = 1; i <= holes.Size(); ++i) {
      const PLMHoleSpec& h = holes[i];
      standalone_host::DerivedHole d;
      d.position[0] = h._positionX;
      d.position[1] = h._positionY;
      d.position[2] = h._positionZ;
      d.direction[0] = h._directionX;
      d.direction[1] = h._directionY;
      d.direction[2] = h._directionZ;
      d.diameter = h._diameter;
      d.depth = h._depth;
      o.holes.push_back(d);
    }
    return 0;
  } catch (const std::exception&) {
    return E_FAIL;
  }
}
