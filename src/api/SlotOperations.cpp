// The expansion-card slot operations: files waiting for the card in a slot of a user's handheld.
// PLACEHOLDER: answers kStatusNoUsers until the family is written.
#include "api/CInstallCore.h"
#include "porter.h"

int32_t CInstallCore::OrbSlotGetFileCount(uint32_t /*userId*/, int32_t /*slot*/, uint32_t* /*count*/) { return kStatusNoUsers; }
int32_t CInstallCore::OrbSlotGetFileInfo(uint32_t /*userId*/, int32_t /*slot*/, uint32_t /*index*/, char* /*buffer*/, int32_t* /*size*/, uint32_t* /*fileSize*/) { return kStatusNoUsers; }
int32_t CInstallCore::OrbSlotInstallFile(uint32_t /*userId*/, int32_t /*slot*/, const char* /*source*/) { return kStatusNoUsers; }
int32_t CInstallCore::OrbSlotRemoveInstallFile(uint32_t /*userId*/, int32_t /*slot*/, const char* /*path*/) { return kStatusNoUsers; }
int32_t CInstallCore::OrbSlotMoveInstallFile(uint32_t /*userId*/, int32_t /*fromSlot*/, const char* /*path*/, int32_t /*toSlot*/) { return kStatusNoUsers; }
int32_t CInstallCore::OrbMoveInstallFileToSlot(uint32_t /*userId*/, const char* /*path*/, int32_t /*slot*/) { return kStatusNoUsers; }
int32_t CInstallCore::OrbMoveInstallFileToHandheld(uint32_t /*userId*/, int32_t /*slot*/, const char* /*path*/) { return kStatusNoUsers; }
int32_t CInstallCore::GetSlotDirectory(uint32_t /*userId*/, int32_t /*slot*/, CStr& /*out*/) { return kStatusNoUsers; }
int32_t CInstallCore::ResolveMovePaths(uint32_t /*userId*/, const char* /*path*/, int32_t /*slot*/, CStr& /*handheldPath*/, CStr& /*slotPath*/) { return kStatusNoUsers; }
