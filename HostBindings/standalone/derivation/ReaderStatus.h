// The exit statuses of the part reader program (reader/PartReaderMain.cpp), which
// the host (PartReaderRun.cpp) tells apart. 0 means an answer was written.
#ifndef ReaderStatus_h
#define ReaderStatus_h

namespace standalone_host {

enum ReaderStatus {
  kReaderAnswered = 0,
  kReaderBadUsage = 64,
  kReaderOutOfMemory = 65,  // an allocation was refused at the memory limit
  kReaderAnswerLost = 66,   // the answer could not be written
  kReaderNotConfined = 67,  // the reader could not confine itself before reading the part
  kReaderOrphaned = 68,     // the host had ended before the reader could tie its end to the host's
};

}  // namespace standalone_host

#endif
