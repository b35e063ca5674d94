// The three install conduits the library knows without any conduit key in the settings store,
// with their file filters taken from the string resources at run time.
#pragma once

#include "config/CInstallConduit.h"
#include "porter.h"

// The rows as stored, the last one (mask 0) ending the table.
constexpr int kBuiltinConduitRows = 4;
extern const ConduitInfo kBuiltinConduits[kBuiltinConduitRows];

// String resources that replace the stored filters of rows 0, 1 and 2.
constexpr unsigned kBuiltinFilterResources[] = {61235, 61236, 61237};

// Whether row n ends the table (its mask is 0). A row outside the table ends it too, so a walk
// n = 0, 1, ... always stops.
bool IsBuiltinEnd(int row);

// A new record from row n, with the filter of the row's string resource (rows 0 to 2) and, for
// the card-install row, Prerequisites 1. A filter resource that the resource module lacks
// leaves the filter empty. Null when memory runs out, or for a row outside the table.
CInstallConduit* ConduitFromBuiltin(int row);
