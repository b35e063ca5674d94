// The user queries: the users of users.dat by index, name and ID, profiles and user directories.
// PLACEHOLDER: answers kStatusNoUsers until the family is written.
#include "api/CInstallCore.h"
#include "porter.h"

int32_t CInstallCore::TrnGetUserCount() { return kStatusNoUsers; }
int32_t CInstallCore::TrnGetUser(uint32_t /*index*/, char* /*buffer*/, int16_t* /*size*/) { return kStatusNoUsers; }
int32_t CInstallCore::OrbGetUserNameFromID(uint32_t /*userId*/, char* /*buffer*/, int16_t* /*size*/) { return kStatusNoUsers; }
int32_t CInstallCore::OrbGetUserIDFromName(const char* /*user*/, uint32_t* /*userId*/) { return kStatusNoUsers; }
int32_t CInstallCore::TrnIsUserProfile(const char* /*user*/) { return kStatusNoUsers; }
int32_t CInstallCore::TrnGetUserDirectory(const char* /*user*/, char* /*buffer*/, int32_t* /*size*/) { return kStatusNoUsers; }
