// The root of every object that can be deleted through a base pointer and written to or read
// from an archive.
#pragma once

class CObjArchive;

class CBaseObject {
 public:
  CBaseObject() = default;
  virtual ~CBaseObject();
  // Writes the object to, or reads it from, the archive, as the archive's direction says. The
  // base has nothing to write; the answer is a status of the object's own family.
  virtual int Serialize(CObjArchive& ar);
};
