// The built-in conduit table and the records made from it.
#include "config/BuiltinConduits.h"

#include "foundation/CStr.h"
#include "platform/module.h"

const ConduitInfo kBuiltinConduits[kBuiltinConduitRows] = {
    {"Install",
     "Orbis Applications (*.oap)|*.oap|Orbis Databases (*.odb)|*.odb|"
     "Orbis Query Applications (*.oqa)|*.oqa",
     1, "qfiles.dll", 0, "Install"},
    {"TCP",
     "Orbis Network Configuration Files (*.onc)|*.onc|Orbis Network Script Files (*.scp)|*.scp", 2,
     "lanlink.dll", 1, "TCP"},
    {"SlotPut", "All files (*.*)|*.*", 4, "slotput.dll", 2, "Expansion Card Install"},
    {"", "", 0, "", 0, ""},
};

namespace {

// The card-install row: the wildcard conduit, and the only one that needs expansion slots.
constexpr int kCardInstallRow = 2;

bool InTable(int row) { return row >= 0 && row < kBuiltinConduitRows; }

// Whether the resource module holds the string at all, to tell a missing resource from a load
// that ran out of memory.
bool ResourceExists(unsigned id) {
  plat::Module m = plat::ResourceModule();
  char probe[8];
  return m && plat::ModuleLoadString(m, id, probe, sizeof probe) > 0;
}

}  // namespace

bool IsBuiltinEnd(int row) { return !InTable(row) || kBuiltinConduits[row].mask == 0; }

CInstallConduit* ConduitFromBuiltin(int row) {
  if (!InTable(row)) return nullptr;
  const ConduitInfo& info = kBuiltinConduits[row];
  CInstallConduit* record = plat::New<CInstallConduit>();
  if (!record) return nullptr;
  if (record->AssignFromInfo(info) != kStrOk) {
    plat::Delete(record);
    return nullptr;
  }
  // Loaded anew at every call: the filters are the resource module's, in the code page of the
  // moment.
  if (row < static_cast<int>(sizeof kBuiltinFilterResources / sizeof kBuiltinFilterResources[0])) {
    const unsigned id = kBuiltinFilterResources[row];
    CStr filter("");
    if (!filter.LoadResourceText(id) && ResourceExists(id)) {
      plat::Delete(record);
      return nullptr;
    }
    if (record->Extensions.Assign(filter) != kStrOk) {
      plat::Delete(record);
      return nullptr;
    }
  }
  if (row == kCardInstallRow) record->Prerequisites = 1;
  return record;
}
