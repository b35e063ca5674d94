// The desktop's users in memory: loaded from and saved to users.dat in the data directory,
// walked, looked up by ID and by name, and added with a unique ID and directory.
#pragma once

#include <cstdint>

#include "foundation/CBaseObject.h"
#include "foundation/CStr.h"
#include "users/CUser.h"
#include "users/CUserList.h"
#include "users/UserManagerStatus.h"

class CUserManager : public CBaseObject {
 public:
  static const char kUsersFile[];
  // How the files a save writes before it puts users.dat in place begin: each save writes one of
  // its own, and a leftover of a save that did not finish is removed by the next.
  static const char kUsersTempFile[];

  CUserManager();
  ~CUserManager() override;
  CUserManager(const CUserManager&) = delete;
  CUserManager& operator=(const CUserManager&) = delete;

  int Serialize(CObjArchive& ar) override;
  // 0, or 1 when memory ran out (out then stays as it was).
  virtual int MakeDirectoryName(CStr& out, const CStr& userName);
  virtual uint32_t NewUserId();
  virtual void RemoveAllUsers();
  // The list takes the user over when the answer is 0; otherwise the caller keeps it.
  virtual int AddUser(CUser* user);
  // A null out gives the same answer, handing nothing back.
  virtual int GetFirstUser(CUser** out);
  virtual int GetNextUser(CUser** out);
  virtual int FindUserById(uint32_t id, CUser** out);
  // The names are those of the list when it last changed: a record's name is read, never
  // changed in place, by those the records are handed to.
  virtual int FindUserByName(const CStr& name, CUser** out);
  virtual int GetUserCount() const;
  virtual int LoadUsers(const CStr& dir);
  virtual int SaveUsers();
  // LoadUsers, unless the list in memory is provably what users.dat in dir holds: it was read
  // whole from there, nothing has changed it since, and the file holds now the very bytes the
  // list was read from. The file is read at every refresh; only the parse is spared.
  int RefreshUsers(const CStr& dir);

  const CStr& DataPath() const { return dataPath; }
  // The latest LoadUsers left out something of a users.dat that is there (see loadIncomplete).
  bool LoadIncomplete() const { return loadIncomplete; }
  int Cursor() const { return cursor; }

 private:
  // dataPath followed by name, with the platform's separator between them when dataPath is
  // neither empty nor ends in one; false when memory ran out.
  bool PathTo(const char* name, CStr& out) const;
  // A candidate directory name that a user in the list holds (letter case ignored), that names
  // a device, or at which a file that is no directory stands.
  // *noMemory is set when the look for a file could not be made.
  bool DirectoryNameTaken(const char* name, bool* noMemory);

  CStr dataPath;
  int32_t cursor;
  CUserList users;
  // Set when the latest LoadUsers could not keep its directory: saving then has nowhere to go.
  bool dataPathLost;
  // Set when the latest LoadUsers left out something of a users.dat that is there: a file that
  // could not be opened, or records or texts that memory could not hold. Saving would then
  // overwrite what was not read, so it is refused until a load reads the file whole.
  bool loadIncomplete;
  // Set when the latest LoadUsers (or a save since) found users.dat. A save over a load that
  // found none makes the file and never replaces one that another program made meanwhile.
  bool fileFound;
  // LoadUsers once the list is empty: the file's users into the list, the flags and the bytes.
  int ReadUsersFile(const CStr& dir);
  // Everything that changes the list calls it: the kept bytes and the name table no longer hold.
  void ListChanged();
  // Fills nameIndex from the list; false when memory ran out (lookups then walk the list).
  bool BuildNameIndex();
  // users.dat at keptFile holds exactly keptBytes.
  bool FileHoldsKeptBytes();

  // Where the kept bytes were read from: users.dat in the data directory of the latest load.
  CStr keptFile;
  // The bytes of users.dat at `keptFile` that the list was read from, whole, while nothing
  // has changed the list since: a refresh that finds the same bytes there keeps the list, which
  // reading them again would build anew as it is. Null otherwise.
  char* keptBytes;
  uint32_t keptSize;
  // The directory whose leftovers of killed saves this manager has removed since its latest
  // failed save. Each manager does it at its first save there: a save that succeeds leaves no
  // file behind, one killed leaves its own, and its process removed those before it at its own
  // first save, so they never outnumber the processes saving at one time.
  CStr leftoversRemovedIn;
  // The list index of the first user of each name, by a hash of the name's bytes (open
  // addressing, -1 for a free slot), so that a list kept across calls is searched in constant
  // time. It is made at the third lookup since the list changed: a list read for one or two
  // lookups costs no more than their walks. nameSlots is a power of two, 0 without a table.
  int32_t* nameIndex;
  uint32_t nameSlots;
  uint32_t lookupsSinceChange;
};
