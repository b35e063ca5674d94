// The root object: nothing to destroy and nothing to serialize.
#include "foundation/CBaseObject.h"

CBaseObject::~CBaseObject() {}

int CBaseObject::Serialize(CObjArchive&) { return 0; }
