// The install queue: files copied into a user's install directories, counted, listed and removed.
// PLACEHOLDER: answers kStatusNoUsers until the family is written.
#include "api/CInstallCore.h"
#include "porter.h"

int32_t CInstallCore::TrnInstallFile(const char* /*user*/, const char* /*source*/) { return kStatusNoUsers; }
int32_t CInstallCore::TrnInstallFileToDest(const char* /*user*/, const char* /*source*/, const char* /*destination*/) { return kStatusNoUsers; }
int32_t CInstallCore::TrnRemoveInstallFile(const char* /*user*/, const char* /*path*/) { return kStatusNoUsers; }
int32_t CInstallCore::TrnGetFileCount(const char* /*user*/, const char* /*pattern*/) { return kStatusNoUsers; }
int32_t CInstallCore::TrnGetFileName(const char* /*user*/, uint32_t /*index*/, const char* /*pattern*/, char* /*buffer*/, int16_t* /*size*/) { return kStatusNoUsers; }
int32_t CInstallCore::TrnGetFileInfo(const char* /*user*/, uint32_t /*index*/, const char* /*pattern*/, char* /*buffer*/, int16_t* /*size*/, uint32_t* /*fileSize*/) { return kStatusNoUsers; }
void CInstallCore::SplitSourcePath(const char* /*path*/) {}
void CInstallCore::CreateDirectoryChain(const CStr& /*path*/) {}
int32_t CInstallCore::CountFilesInTree(const CStr& /*directory*/, const CStr& /*pattern*/) { return kStatusNoUsers; }
int32_t CInstallCore::FindFileInTree(uint32_t /*index*/, uint32_t* /*counter*/, const CStr& /*directory*/, const CStr& /*pattern*/, char* /*buffer*/, int16_t* /*size*/, uint32_t* /*fileSize*/) { return kStatusNoUsers; }
int32_t CInstallCore::InstallSequence(const CStr& /*directory*/, PendingMark /*mark*/, uint32_t /*userId*/) { return kStatusNoUsers; }
bool CInstallCore::FileNameIsEntry() const { return false; }
