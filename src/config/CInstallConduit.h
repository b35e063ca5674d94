// An install conduit as the library sees it: which files it takes, where they wait below a user's
// directory and which bit of the pending-install mask stands for it; made from a conduit key of
// the settings store or from a built-in row, and laid out as a ConduitInfo for callers.
#pragma once

#include <cstdint>

#include "foundation/CBaseObject.h"
#include "foundation/CStr.h"
#include "porter.h"

class CInstallConduit : public CBaseObject {
 public:
  // An empty record: no texts, every number 0.
  CInstallConduit();
  ~CInstallConduit() override;
  CInstallConduit(const CInstallConduit&) = delete;
  CInstallConduit& operator=(const CInstallConduit&) = delete;

  // A new record from the six fields it is made with (onDemand and Prerequisites 0), or null
  // when memory runs out. A null text counts as empty.
  static CInstallConduit* Create(const char* directory, const char* extensions, int32_t mask,
                                 const char* name, int32_t creatorId, const char* module);
  // A new record with all eight fields and the key path of this one, or null when memory runs
  // out.
  CInstallConduit* Clone() const;

  // Set the six fields a record is made with, leaving onDemand and Prerequisites alone. Answer
  // kStrOk, or the string's status when a text could not be stored.
  int Assign(const char* directory, const char* extensions, int32_t mask, const char* name,
             int32_t creatorId, const char* module);
  // All eight fields and the key path.
  int CopyFrom(const CInstallConduit& other);
  // The six fields of a record laid out for callers. Each text is read no further than its
  // field, so a field without a terminator cannot run into the next.
  int AssignFromInfo(const ConduitInfo& info);
  // Fills the record's six fields. Each text goes with its terminator; one too long for its
  // field is cut to the whole characters that fit before the terminator. The bytes after a
  // terminator, and anything past the record, stay as they were.
  void CopyToInfo(ConduitInfo* info) const;

  // Whether "*." and the extension, letter case ignored, occur anywhere in the filter: oap
  // matches (*.OAP), o matches every filter with a pattern beginning *.o, and "*" asks whether
  // this is the wildcard conduit (its filter holds "*.*").
  bool MatchesExtension(const CStr& extension) const;
  bool HasCreatorID(int32_t id) const { return CreatorID == id; }

  CStr Directory;   // below a user's directory, e.g. Install
  CStr Extensions;  // description|pattern|description|pattern...
  int32_t Mask;     // the conduit's bit(s) in a pending-install mask; never 0 in a valid record
  CStr Name;
  int32_t CreatorID;
  CStr Module;
  int32_t onDemand;       // 1: added only as the fallback wildcard conduit, left out of filters
  int32_t Prerequisites;  // bit 0: needs expansion-card slots on the handheld
  // The settings key the record was read from, relative to the suite root; empty for a built-in
  // conduit. Key numbers come in the store's order (1, 10, 11, 2...), so a conduit's place in
  // the list says nothing about its key.
  CStr keyPath;
};

// The conduit described by the values of a key below the suite root (the relative path the tree
// enumeration gives), or null when they do not make a valid conduit or memory runs out. Only
// the seven fields decide: any other value, and a field that cannot be read, is passed over.
// `noMemory`, when given, tells the second kind of null from the first.
CInstallConduit* ConduitFromRegistryKey(const char* keyPath, bool* noMemory = nullptr);
