// The web viewer's import notification: a part picked in the catalogue, its
// archive as hexadecimal text and the kind of model file the archive holds.
#ifndef VOKPLMMerkatImportNotif_h
#define VOKPLMMerkatImportNotif_h

#include "VOKEventSubscriber.h"
#include "VOKUnicodeString.h"

/** The kind of a downloadable catalogue file. */
struct HB_API VOKPLMMerkatExtension {
  // A fixed underlying type: a value from outside the four is still a value, and is refused.
  enum Enum : int { NativePart = 0, OtherCAD = 1, STEP = 2, None = 3 };
};

class HB_API VOKPLMMerkatImportNotif : public VOKNotification {
  VOK_DECLARE_META(VOKPLMMerkatImportNotif)
 public:
  /** Which accessor a staged notification makes fail (the web viewer never does; tests do). */
  enum class Accessor { None, MerkatID, URL, FileExtension };

  VOKPLMMerkatImportNotif(const VOKUnicodeString& merkatID, const VOKUnicodeString& hexText,
                          VOKPLMMerkatExtension::Enum kind);
  /** Takes the hexadecimal text over without copying it (an archive's text is twice its size). */
  VOKPLMMerkatImportNotif(const VOKUnicodeString& merkatID, VOKUnicodeString&& hexText,
                          VOKPLMMerkatExtension::Enum kind);
  ~VOKPLMMerkatImportNotif() override;

  HRESULT GetMerkatID(VOKUnicodeString& merkatID) const;
  /** The archive content as hexadecimal text. */
  HRESULT GetURL(VOKUnicodeString& hexText) const;
  /** The same text, lent rather than copied (an archive's text is twice its size): valid while
   * the notification lives. Fails when GetURL fails. */
  HRESULT GetURLText(const VOKUnicodeString*& hexText) const;
  HRESULT GetFileExtension(VOKPLMMerkatExtension::Enum& kind) const;

  /** Makes `accessor` give E_FAIL from now on (Accessor::None: every accessor answers). */
  void SetFailingAccessor(Accessor accessor);

 private:
  VOKUnicodeString _merkatID;
  VOKUnicodeString _hexText;
  VOKPLMMerkatExtension::Enum _kind;
  Accessor _failing = Accessor::None;
};

#endif
