// Download of parts picked in the Merkat catalogue: waits for the web viewer's
// import notifications on a command, writes each awaited archive into the
// "DataRepository" working directory, tells its own subscribers when every
// awaited kind has arrived, and unpacks an archive to hand back its model file.
#ifndef VOKPLMMerkatDownloadServices_h
#define VOKPLMMerkatDownloadServices_h

#include <set>

#include "LUUtilitiesExport.h"
#include "VOKEventSubscriber.h"
#include "VOKFilePath.h"
#include "VOKPLMMerkatImportNotif.h"
#include "VOKStateCommand.h"
#include "VOKUnicodeString.h"

class LU_API VOKPLMMerkatDownloadServices : public VOKEventSubscriber {
 public:
  /** Watches the import notifications of `command` (null: watches nothing). */
  explicit VOKPLMMerkatDownloadServices(VOKStateCommand* command);
  VOKPLMMerkatDownloadServices(const VOKPLMMerkatDownloadServices& other);
  VOKPLMMerkatDownloadServices& operator=(const VOKPLMMerkatDownloadServices& other);
  ~VOKPLMMerkatDownloadServices() override;

  // ---- meta data ----
  static VOKMetaClass* meta_object;
  static VOKMetaClass* MetaObject();
  static const IID& ClassId();
  static const char* ClassName();
  /** Null: the component is only made by its constructor. */
  static VOKBaseUnknown* CreateItself();
  VOKMetaClass* GetMetaObject() const override;
  const char* IsA() const override;
  int IsAKindOf(const char* className) const override;

  /** Awaits the archive of `kind` (0 to 2) for the part `merkatID`. */
  HRESULT Download(const VOKUnicodeString& merkatID, const VOKPLMMerkatExtension::Enum& kind);
  /** Handles one import notification; the last awaited kind's arrival is dispatched to this
   * component's subscribers. */
  HRESULT Download(VOKNotification* notification);
  /** Unpacks `archive` into its own working directory and gives the one model file of `kind`.
   * What an earlier extraction left there that cannot be removed (a file held open by another
   * program, a read-only one) stays, and the archive is unpacked into a fresh directory beside
   * it ("<directory>-<n>"), which the model file's path names; fresh directories that can go
   * whole are removed. E_ACCESSDENIED when no directory can be used (the working directory is a
   * link, not a directory or another user's, or nothing can be emptied); the host says why. */
  HRESULT UnzipAndReturnFile(const VOKFilePath& archive, const VOKPLMMerkatExtension::Enum& kind,
                             VOKFilePath& modelFile);

  // ---- names, for callers that compose the archive path themselves ----
  /** The archive name that Download writes for `kind` ("VOKPart.zip", "KRBPrt.zip", "STEP.zip"),
   * or null for a kind without one. */
  static const char* ArchiveName(VOKPLMMerkatExtension::Enum kind);
  /** The model file extension, without the dot, that UnzipAndReturnFile seeks for `kind`
   * ("VOKPart", "KRBPRT", else "stp"), or null for VOKPLMMerkatExtension::None. */
  static const char* ModelExtension(VOKPLMMerkatExtension::Enum kind);
  /** The name of the working directory, in the host's temporary area, that Download writes
   * the archives into: "DataRepository". */
  static const char* WorkingDirectoryName();

 private:
  void onDownloadFiles(const char* name, void* publisher, VOKNotification* notification, void* clientData,
                       int callbackId);

  VOKStateCommand* _command;       // not owned
  VOKNotification* _notification;  // one counted reference, the last notification received
  VOKUnicodeString _merkatID;
  std::set<VOKPLMMerkatExtension::Enum> _requestedExtensions;  // the kinds still awaited
};

#endif
