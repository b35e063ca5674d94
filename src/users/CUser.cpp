// The user record of users.dat.
#include "users/CUser.h"

#include <cstring>

#include "foundation/CObjArchive.h"

// The strings start without a block: a load gives them the size their text needs.
CUser::CUser() : userId(0), userName(""), directoryName(""), auxWord(0), auxDataLength(0) {
  std::memset(auxData, 0, sizeof auxData);
}

CUser::~CUser() {
  syncPreferences2.RemoveAll();
  syncPreferences1.RemoveAll();
}

void CUser::Reset() {
  userId = 0;
  userName.Assign("");
  directoryName.Assign("");
  syncPreferences2.RemoveAll();
  syncPreferences1.RemoveAll();
  std::memset(auxData, 0, sizeof auxData);
  auxWord = 0;
  auxDataLength = 0;
}

int CUser::Serialize(CObjArchive& ar) {
  CBaseObject::Serialize(ar);
  if (ar.IsStoring()) {
    if (ar.WriteClassTag("CUser", false) < 0) return 0;
    ar << userId;
    ar.PutString(userName.Text());
    ar.PutString(directoryName.Text());
    ar << auxWord;
    // Nothing past the block is ever written: a length beyond it goes out as the block.
    int32_t length = auxDataLength > kAuxDataSize ? kAuxDataSize : auxDataLength;
    ar << length;
    if (length > 0) ar.WriteBytes(auxData, length);
  } else {
    CStr tag("");
    if (ar.ReadClassTag(tag) < 0) return 0;
    ar >> userId;
    ar.GetString(userName);
    ar.GetString(directoryName);
    ar >> auxWord;
    ar >> auxDataLength;
    if (auxDataLength > 0) {
      int size = kAuxDataSize;
      if (auxDataLength > kAuxDataSize) {
        // The block keeps the first 32 bytes; the rest are read past, so that what follows is
        // read where it lies.
        ar.ReadBytes(auxData, &size, kAuxDataSize);
        ar.SkipBytes(static_cast<uint32_t>(auxDataLength - kAuxDataSize));
        auxDataLength = kAuxDataSize;
      } else {
        ar.ReadBytes(auxData, &size, auxDataLength);
      }
    }
  }
  syncPreferences2.Serialize(ar);
  syncPreferences1.Serialize(ar);
  return 0;
}
