// The desktop configuration: the data path, the install conduits in offer order, the selected
// user and the filter user, and from them install directories, file filters and the
// pending-install masks kept in the settings store.
#pragma once

#include <cstdint>

#include "config/CInstallConduit.h"
#include "config/CSelectedUser.h"
#include "foundation/CBaseObject.h"
#include "foundation/CPtrArray.h"
#include "foundation/CStr.h"

class CUserManager;

class CDesktopConfig : public CBaseObject {
 public:
  CDesktopConfig();
  ~CDesktopConfig() override;
  CDesktopConfig(const CDesktopConfig&) = delete;
  CDesktopConfig& operator=(const CDesktopConfig&) = delete;

  // Stores the user manager, reads the data path and builds the conduit list, once.
  void Init(CUserManager* users);

  virtual const CStr& RefreshDataPath();
  virtual bool GetExtension(const CStr& fileName, CStr& out);
  virtual bool FindConduitForExtension(const CStr& extension, CInstallConduit** out);
  virtual int GetConduitCount();
  virtual CInstallConduit* GetConduit(int index);
  virtual int32_t IsInstallMaskSet(uint32_t bits);
  // Clears the bits in the selected user's stored mask (deleting a value left at 0): 0, or
  // kStatusSettingsWriteFailed when the store did not take the change.
  virtual int ResetInstallMask(uint32_t bits);
  virtual void GetUserPath(const char* userName, CStr& out);
  virtual void LoadConduits();
  virtual bool ArePrerequisitesMet(const CInstallConduit& conduit);
  virtual void GetSyncManagerKeyPath(CStr& out);
  // The offered conduits' filter texts, each followed by "|", and one more "|"; empty when
  // memory did not allow the whole filter.
  virtual void BuildInstallFilter(CStr& out);
  virtual void SelectUserById(uint32_t id);
  virtual void SelectUserByName(const CStr& userName);
  virtual void SetFilterUser(const char* userName);
  virtual void BuildInstallDirectory(const CStr& fileName, CStr& out, const char* destination);
  virtual int GetWildcardDirectory(CStr& out);
  virtual void GetConduitDirectory(const CStr& fileName, CStr& out);
  // Sets the bit of the conduit for the file (or the card conduit's); 0, kConfigNoConduit (also
  // left in lastStatus) or kStatusSettingsWriteFailed when the store refused the mask.
  virtual int32_t MarkInstallPending(const CStr& fileName, bool toCard);
  virtual bool FindConduitByCreator(int32_t creatorId, CInstallConduit** out);
  // Writes the built-in rows as keys InstallConduit1, 2, 3 below the sync manager's key: 0, or
  // kStatusSettingsWriteFailed when any value could not be written (the others still are).
  virtual int WriteBuiltinConduits();
  virtual int GetConduitMaskForFile(const CStr& fileName, int32_t* out);

  int32_t LastStatus() const { return lastStatus; }
  // False when memory ran out while the conduit list was built, so that a conduit may be
  // missing or the wildcard conduit not last.
  bool ConduitsWhole() const { return conduitsWhole; }
  const CSelectedUser* SelectedUser() const { return selectedUser; }
  const CStr& FilterUser() const { return filterUser; }
  const CStr& DataPath() const { return dataPath; }

 private:
  // The text after the file name's last dot (empty when there is none); kStrNoMemory when it
  // could not be held.
  int ExtensionOf(const CStr& fileName, CStr& out);
  // Replaces the selection when `found` is a user; false (selection kept) otherwise.
  bool Select(const char* name, uint32_t id, const char* directoryName);
  // The selected user's stored mask, 0 when missing or unreadable.
  uint32_t StoredMask(CStr& valueName);

  CUserManager* userManager = nullptr;
  CStr dataPath;
  CSelectedUser* selectedUser = nullptr;
  CPtrArray conduits;
  CStr filterUser;
  int32_t lastStatus = 0;
  bool conduitsWhole = true;
};
