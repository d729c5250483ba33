#include "VOKPLMMerkatDownloadServices.h"

#include <climits>
#include <memory>
#include <new>

#include "LUHexText.h"
#include "LUPrint.h"
#include "PLMBasicFileCrawlUtilities.h"
#include "PLMBasicFileUtilities.h"
#include "PLMFileCrawlUtilities.h"
#include "VOKDirectory.h"
#include "VOKListVal.h"
#include "VOKPrivateFile.h"
#include "VOKSysZipFile.h"

namespace {

const char kImportNotificationClass[] = "VOKPLMMerkatImportNotif";
const char kWorkingDirectory[] = "DataRepository";
// The archive is decoded and written in pieces of this many bytes (from twice as many characters).
constexpr size_t kPieceBytes = size_t(4) << 20;

}  // namespace

// ---- names ----

const char* VOKPLMMerkatDownloadServices::ArchiveName(VOKPLMMerkatExtension::Enum kind) {
  switch (kind) {
    case VOKPLMMerkatExtension::NativePart:
      return "VOKPart.zip";
    case VOKPLMMerkatExtension::OtherCAD:
      return "KRBPrt.zip";
    case VOKPLMMerkatExtension::STEP:
      return "STEP.zip";
    default:
      return nullptr;
  }
}

const char* VOKPLMMerkatDownloadServices::ModelExtension(VOKPLMMerkatExtension::Enum kind) {
  switch (kind) {
    case VOKPLMMerkatExtension::NativePart:
      return "VOKPart";
    case VOKPLMMerkatExtension::OtherCAD:
      return "KRBPRT";
    case VOKPLMMerkatExtension::None:
      return nullptr;
    default:
      return "stp";
  }
}

const char* VOKPLMMerkatDownloadServices::WorkingDirectoryName() { return kWorkingDirectory; }

// ---- meta data ----

VOKMetaClass* VOKPLMMerkatDownloadServices::meta_object = nullptr;

VOKMetaClass* VOKPLMMerkatDownloadServices::MetaObject() {
  if (!meta_object)
    meta_object = fct_RetrieveMetaObject("VOKPLMMerkatDownloadServices", 1, VOKEventSubscriber::MetaObject(), "VOKNull",
                                         "LumenSearch", sizeof(VOKPLMMerkatDownloadServices));
  return meta_object;
}

const IID& VOKPLMMerkatDownloadServices::ClassId() { return MetaObject()->GetClassId(); }
const char* VOKPLMMerkatDownloadServices::ClassName() { return MetaObject()->GetClassName(); }
VOKBaseUnknown* VOKPLMMerkatDownloadServices::CreateItself() { return nullptr; }
VOKMetaClass* VOKPLMMerkatDownloadServices::GetMetaObject() const { return MetaObject(); }
const char* VOKPLMMerkatDownloadServices::IsA() const { return MetaObject()->GetClassName(); }
int VOKPLMMerkatDownloadServices::IsAKindOf(const char* className) const { return MetaObject()->IsAKindOf(className); }

// ---- life cycle ----

VOKPLMMerkatDownloadServices::VOKPLMMerkatDownloadServices(VOKStateCommand* command)
    : VOKEventSubscriber(), _command(command), _notification(nullptr), _merkatID(), _requestedExtensions() {}

VOKPLMMerkatDownloadServices::VOKPLMMerkatDownloadServices(const VOKPLMMerkatDownloadServices& other)
    : VOKEventSubscriber(other),
      _command(other._command),
      _notification(other._notification),
      _merkatID(other._merkatID),
      _requestedExtensions(other._requestedExtensions) {
  if (_notification) _notification->AddRef();
}

VOKPLMMerkatDownloadServices& VOKPLMMerkatDownloadServices::operator=(const VOKPLMMerkatDownloadServices& other) {
  if (this == &other) return *this;
  VOKEventSubscriber::operator=(other);
  _command = other._command;
  // Take the new reference before dropping the old: both may be the same notification.
  if (other._notification) other._notification->AddRef();
  if (_notification) _notification->Release();
  _notification = other._notification;
  _merkatID = other._merkatID;
  _requestedExtensions = other._requestedExtensions;
  return *this;
}

VOKPLMMerkatDownloadServices::~VOKPLMMerkatDownloadServices() {
  if (_notification) _notification->Release();
  _notification = nullptr;
  _command = nullptr;
  _requestedExtensions.clear();
}

// ---- download ----

HRESULT VOKPLMMerkatDownloadServices::Download(const VOKUnicodeString& merkatID,
                                               const VOKPLMMerkatExtension::Enum& kind) {
  if (merkatID.IsEmpty()) return E_FAIL;
  // Only these kinds have an archive of their own to wait for.
  if (kind != VOKPLMMerkatExtension::NativePart && kind != VOKPLMMerkatExtension::OtherCAD &&
      kind != VOKPLMMerkatExtension::STEP)
    return E_FAIL;
  _merkatID = merkatID;
  _requestedExtensions.insert(kind);
  if (_command)
    ::AddCallback(this, _command, kImportNotificationClass,
                  VOK_SUBSCRIBER_METHOD(&VOKPLMMerkatDownloadServices::onDownloadFiles), nullptr);
  return S_OK;
}

void VOKPLMMerkatDownloadServices::onDownloadFiles(const char*, void*, VOKNotification* notification, void*, int) {
  if (!notification) return;
  (void)Download(notification);
}

HRESULT VOKPLMMerkatDownloadServices::Download(VOKNotification* notification) {
  if (!notification) return E_FAIL;

  // Every notification that reaches the component becomes the held one.
  notification->AddRef();
  if (_notification) _notification->Release();
  _notification = notification;

  // The callback mechanism delivers by class name: anything else cannot be an import.
  if (!notification->IsAKindOf(kImportNotificationClass)) return E_FAIL;
  const VOKPLMMerkatImportNotif* import = static_cast<const VOKPLMMerkatImportNotif*>(notification);

  VOKUnicodeString merkatID;
  if (FAILED(import->GetMerkatID(merkatID))) return E_FAIL;
  if (merkatID != _merkatID) return E_FAIL;

  // The text is lent, not copied: the archive passes through memory twice, as text and as bytes.
  const VOKUnicodeString* hexText = nullptr;
  if (FAILED(import->GetURLText(hexText)) || !hexText) return E_FAIL;
  VOKPLMMerkatExtension::Enum kind = VOKPLMMerkatExtension::None;
  if (FAILED(import->GetFileExtension(kind))) return E_FAIL;

  if (_requestedExtensions.find(kind) == _requestedExtensions.end()) return S_OK;

  // A text longer than the decoder's length can count is refused before anything is decoded.
  // The text is ASCII when it is hexadecimal: its length is taken in bytes, without a scan.
  const size_t textBytes = hexText->GetLengthInByte();
  if (textBytes > static_cast<size_t>(INT_MAX)) return E_FAIL;
  if (!lu_hex::UsableLength(static_cast<long long>(textBytes))) return E_FAIL;
  const size_t byteCount = textBytes / 2;
  // Decoded and written piece by piece, through one buffer: the archive is never held whole.
  const size_t pieceBytes = byteCount < kPieceBytes ? byteCount : kPieceBytes;
  std::unique_ptr<unsigned char[]> piece(new (std::nothrow) unsigned char[pieceBytes]);
  if (!piece) return E_FAIL;

  // On failure the host still gives the path it tried when only the directory is unusable.
  VOKUnicodeString directory;
  const bool haveDirectory = SUCCEEDED(PLMBasicFileUtilities::getTemporaryDirectory(kWorkingDirectory, directory));
  VOKFilePath path(directory);
  if (const char* name = ArchiveName(kind)) path += name;

  if (haveDirectory && PLMBasicFileCrawlUtilities::IsFileExisting(path.GetText())) (void)_VOKDeleteFile(path);

  // Without its working directory the path would be relative to wherever the process runs.
  VOKPrivateFile file;
  VOKPrivateFile::Result written = VOKPrivateFile::Result::NotOpened;
  if (haveDirectory && file.Open(path.ConvertToChar())) {
    const char* text = hexText->ConvertToChar();
    for (size_t done = 0; done < byteCount;) {
      const size_t count = byteCount - done < pieceBytes ? byteCount - done : pieceBytes;
      lu_hex::DecodePairs(text + 2 * done, count, piece.get());
      if (!file.Append(piece.get(), count)) break;
      done += count;
    }
    // A piece that could not be written leaves no file: the close says so.
    written = file.Close();
  }
  piece.reset();
  if (written == VOKPrivateFile::Result::NotOpened) {
    LUPrint("Impossible to open file: %s\n", path.ConvertToChar());
    // An older archive that could not be deleted is still at the path: completing would hand
    // it on as this part. The kind stays awaited, as after a partial write.
    if (haveDirectory && PLMBasicFileCrawlUtilities::IsFileExisting(path.GetText())) return E_FAIL;
  } else if (written == VOKPrivateFile::Result::NotWritten) {
    // Nothing usable was written: the kind stays awaited, as after a bad text.
    return E_FAIL;
  }

  _requestedExtensions.erase(kind);
  if (_requestedExtensions.empty()) {
    ::RemoveSubscriberCallbacks(this, _command);
    // Last thing done: a subscriber may end this component.
    ::DispatchCallbacks(this, _notification);
  }
  return S_OK;
}

// ---- unpacking ----

HRESULT VOKPLMMerkatDownloadServices::UnzipAndReturnFile(const VOKFilePath& archive,
                                                         const VOKPLMMerkatExtension::Enum& kind,
                                                         VOKFilePath& modelFile) {
  const VOKUnicodeString& archiveText = archive.GetText();
  if (archiveText.IsEmpty() || kind == VOKPLMMerkatExtension::None) return E_FAIL;

  const VOKUnicodeString sought(ModelExtension(kind));

  VOKUnicodeString digest;
  PLMBasicFileUtilities::computeMD5FromString(archiveText, digest);

  VOKSysZipFile zip(0);
  if (FAILED(zip.OpenZip(archiveText, VOKSysZipOpenRead, 0))) return E_FAIL;

  // A directory that cannot be used as ours (a link, another user's) is neither emptied nor filled.
  VOKUnicodeString directory;
  if (FAILED(PLMBasicFileUtilities::getTemporaryDirectory(digest, directory))) return E_FAIL;
  // What an earlier extraction left and could not be removed would be listed as this archive's.
  if (FAILED(PLMFileCrawlUtilities::removeDirectoryContent(directory))) return E_FAIL;

  if (FAILED(zip.ExtractAll(directory, 1, nullptr))) return E_FAIL;

  VOKListValVOKUnicodeString entries;
  PLMFileCrawlUtilities::getAllFilesAndDirectories(directory, entries);

  // The listing holds directories too, but only a regular file can be the model file.
  int found = 0;
  for (int i = 1; i <= entries.Size(); ++i) {
    VOKUnicodeString extension;
    PLMFileCrawlUtilities::getExtension(entries[i], extension);
    VOKFileInfo info;
    if (extension.Compare(sought) > 0 &&
        VOKGetFileInfo((directory + VOK_PATH_SEPARATOR + entries[i]).ConvertToChar(), &info) == 0 &&
        (info.mode & VOK_MODE_TYPE) == VOK_MODE_REGULAR) {
      if (found) return E_UNEXPECTED;
      found = i;
    }
  }
  if (!found) return E_FAIL;

  modelFile = VOKFilePath(directory + VOK_PATH_SEPARATOR + entries[found]);
  return S_OK;
}
