// The result codes of LUIndexing's operations besides 0, success: those of the page address
// and its discovery on the application server, and of the upload message.
#ifndef LUIndexingResults_h
#define LUIndexingResults_h

namespace LUIndexingResult {

/** getDefaultURL: the platform login failed. */
constexpr int kNoPlatformConnection = 10000;
/** getDefaultURL: no search application is set. */
constexpr int kNoSearchApplication = 10001;
/** getGETPOSTMessage, ConvertDocToMessage: the derived file cannot be read. */
constexpr int kDerivedFileUnreadable = 10002;

// Discovery of the page address on the application server, step by step.
/** No application server address. */
constexpr int kNoAppServer = 10004;
/** The request cannot be opened, sent or closed. */
constexpr int kRequestNotOpened = 10005;
constexpr int kRequestNotSent = 10006;
constexpr int kRequestNotClosed = 10007;
/** The status header, the raw headers or the unchunked body cannot be had. */
constexpr int kStatusHeaderUnavailable = 10008;
constexpr int kRawHeadersUnavailable = 10009;
constexpr int kBodyUnavailable = 10010;
/** The service's quoted name is not in the service list. */
constexpr int kServiceAbsent = 10011;
/** No "url" key after the service's name. */
constexpr int kServiceURLAbsent = 10012;
/** No search application to choose the service by. */
constexpr int kNoApplicationForDiscovery = 10013;
/** The service's address is not enclosed in two double quotes. */
constexpr int kServiceURLUnquoted = 10030;

}  // namespace LUIndexingResult

#endif
