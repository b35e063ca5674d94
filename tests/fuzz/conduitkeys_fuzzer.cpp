// Fuzzes the conduit keys of the settings store: each input becomes a few keys below the conduit
// key prefix (and beside it) holding values of any type, length and name; the library is then
// attached and every conduit query runs over what it read, with guard bytes around each buffer,
// and files are queued, listed and removed for a user, which must touch nothing outside the
// user's directory whatever the conduits' directories say.
#include "fuzz_desktop.h"

namespace {

using fuzz::Fail;
using fuzz::Guarded;
using fuzz::Input;

fuzz::Desktop& TheDesktop() {
  static fuzz::Desktop* desktop = new fuzz::Desktop("conduitkeys_fuzz");
  return *desktop;
}

const char* const kFieldNames[] = {"Directory", "Extensions", "Name",          "Module",
                                   "Mask",      "CreatorID",  "Prerequisites", "",
                                   "directory", "MASK",       "Extension"};

const uint32_t kTypes[] = {plat::kStoreText,
                           plat::kStoreNumber,
                           plat::kStoreBinary,
                           plat::kStoreNone,
                           2 /* expandable text */,
                           7 /* several texts */,
                           11 /* 64-bit number */};

const size_t kLengths[] = {0, 1, 2, 3, 4, 5, 8, 63, 64, 65, 255, 256, 257, 259, 260, 261, 1000};

// Texts a field may hold: names of the scratch desktop's directories and files, patterns, and
// the parts of names that try to lead elsewhere.
std::string FieldText(Input& in) {
  switch (in.Pick(4)) {
    case 0:
      return fuzz::MakeName(in);
    case 1:
      return "*." + fuzz::MakeName(in);
    case 2:
      return std::to_string(static_cast<int32_t>(in.Word()));
    default:
      return in.Bytes(in.PickOf(kLengths));
  }
}

void WriteValue(Input& in, plat::StoreKey key) {
  std::string name;
  if (in.Pick(4) == 0) {
    name = in.Bytes(in.PickOf(kLengths));
    name = name.c_str();
  } else {
    name = in.PickOf(kFieldNames);
  }
  const uint32_t type = in.PickOf(kTypes);
  std::string data;
  if (type == plat::kStoreNumber && in.Pick(4) != 0) {
    const uint32_t v = in.Word();
    data.assign(reinterpret_cast<const char*>(&v), 4);
  } else {
    data = FieldText(in);
    if (type == plat::kStoreText && in.Pick(4) != 0) data += '\0';
    if (in.Pick(8) == 0) data.resize(in.PickOf(kLengths), 'v');
  }
  plat::StoreSetValue(key, name.c_str(), type, data.data(), static_cast<uint32_t>(data.size()));
}

// The key's path below the suite root: mostly numbered conduit keys, sometimes with a key below
// them, a prefix spelled in another case, or a name of the input's own.
std::string KeyName(Input& in) {
  const std::string prefix = "Tandem Manager\\InstallConduit";
  switch (in.Pick(6)) {
    case 0:
      return prefix + std::to_string(in.Pick(12)) + "\\" + fuzz::MakeName(in);
    case 1:
      return "Tandem Manager\\installconduit" + std::to_string(in.Pick(4));
    case 2:
      return prefix + fuzz::MakeName(in);
    case 3:
      return "Tandem Manager\\" + fuzz::MakeName(in);
    default:
      return prefix + std::to_string(in.Pick(12));
  }
}

// The keys go in as one update of the store, as another program might write them, and in a
// fraction of the time that a transaction for each value takes.
void WriteKeys(Input& in) {
  const bool update = plat::StoreBeginUpdate() == plat::StoreResult::Ok;
  const size_t keys = 1 + in.Pick(4);
  for (size_t k = 0; k < keys; ++k) {
    const std::string path = std::string(kSuiteRoot) + KeyName(in);
    plat::StoreKey key = nullptr;
    bool created = false;
    if (plat::StoreCreateKey(path.c_str(), &key, &created) != plat::StoreResult::Ok) continue;
    const size_t values = in.Pick(10);
    for (size_t v = 0; v < values; ++v) WriteValue(in, key);
    plat::StoreCloseKey(key);
  }
  if (update && plat::StoreEndUpdate(true) != plat::StoreResult::Ok) Fail("the keys were not kept");
}

// One ConduitInfo behind guards, with a capacity from the table.
void CheckRecord(int32_t r, Guarded& g, uint32_t size, const char* call) {
  fuzz::CheckStatus(r, call);
  g.Check(call);
  if (r < 0 || size < sizeof(ConduitInfo) || !g.Data()) return;
  ConduitInfo info;
  std::memcpy(&info, g.Data(), sizeof info);
  if (!std::memchr(info.directory, 0, sizeof info.directory) ||
      !std::memchr(info.filter, 0, sizeof info.filter) ||
      !std::memchr(info.module, 0, sizeof info.module) ||
      !std::memchr(info.name, 0, sizeof info.name)) {
    Fail("a conduit record holds an unterminated text:", call);
  }
  if (info.mask == 0) fuzz::Fail("a conduit without a mask was handed out:", call);
}

void QueryConduits(Input& in) {
  const int32_t count = TrnGetInstallConduitCount();
  if (count < 0) fuzz::Fail("the conduit count is negative");
  static const uint32_t kRecordSizes[] = {0, 1, 839, 840, 841, 4096, 0xFFFFFFFFu};
  for (int32_t i = -1; i <= count && i < 12; ++i) {
    const uint32_t claimed = in.PickOf(kRecordSizes);
    Guarded g(claimed == 0xFFFFFFFFu ? sizeof(ConduitInfo) : claimed, in.Pick(8) == 0);
    uint32_t size = claimed;
    CheckRecord(TrnGetInstallConduitInfo(i, reinterpret_cast<ConduitInfo*>(g.Data()), &size), g,
                claimed, "TrnGetInstallConduitInfo");
    const fuzz::SizeChoice s = fuzz::PickSize32(in);
    Guarded path(s.real, in.Pick(8) == 0);
    int32_t pathSize = static_cast<int32_t>(s.claimed);
    fuzz::CheckStatus(TrnGetRegistryPath(i, path.Data(), &pathSize), "TrnGetRegistryPath");
    path.Check("TrnGetRegistryPath");
  }
  {
    const uint32_t claimed = in.PickOf(kRecordSizes);
    Guarded g(claimed == 0xFFFFFFFFu ? sizeof(ConduitInfo) : claimed, false);
    uint32_t size = claimed;
    static const uint32_t kCreators[] = {0, 1, 0x4F524249u, 0x65727473u, 0xFFFFFFFFu};
    const uint32_t creator = in.Pick(2) ? in.PickOf(kCreators) : in.Word();
    CheckRecord(TrnGetInstallCreatorInfo(creator, reinterpret_cast<ConduitInfo*>(g.Data()), &size),
                g, claimed, "TrnGetInstallCreatorInfo");
  }
  for (int user = 0; user < 2; ++user) {
    const fuzz::SizeChoice s = fuzz::PickSize32(in);
    Guarded g(s.real, false);
    int32_t size = static_cast<int32_t>(s.claimed);
    const int32_t r = user == 0 ? TrnGetInstallFileFilter(g.Data(), &size)
                                : TrnGetInstallFileFilterForUser("John Smith", g.Data(), &size);
    fuzz::CheckStatus(r, "TrnGetInstallFileFilter");
    g.Check("TrnGetInstallFileFilter");
    if (r >= 0 && s.real > 0 && !g.Terminated()) Fail("a filter was handed out unterminated");
  }
  const int32_t types = TrnGetFileTypesCount();
  fuzz::CheckStatus(types, "TrnGetFileTypesCount");
  for (int32_t i = -1; i <= types && i < 40; ++i) {
    const fuzz::SizeChoice s = fuzz::PickSize32(in);
    Guarded g(s.real, in.Pick(8) == 0);
    int32_t size = static_cast<int32_t>(s.claimed);
    const int32_t r = TrnGetFileTypeExtension(i, g.Data(), &size);
    fuzz::CheckStatus(r, "TrnGetFileTypeExtension");
    g.Check("TrnGetFileTypeExtension");
    if (r >= 0 && s.real > 0 && g.Data() && !g.Terminated()) {
      Fail("a file type was handed out unterminated");
    }
  }
}

// Files queued for the first user, whatever conduit takes them, then listed and removed: all
// within the user's directory.
void QueueFiles(Input& in, fuzz::Desktop& d) {
  static const char* const kSources[] = {"a.oap", "b.prc", "c.txt", "d", ".oap", "e.OAP"};
  const size_t calls = 1 + in.Pick(4);
  for (size_t c = 0; c < calls; ++c) {
    const auto before = d.Outside();
    const std::string source = d.Root() + "/src/" + in.PickOf(kSources);
    const char* user = in.Pick(2) ? "John Smith" : "Bob";
    int32_t r;
    const char* call;
    switch (in.Pick(4)) {
      case 0:
        call = "TrnInstallFileToDest";
        r = TrnInstallFileToDest(user, source.c_str(), fuzz::MakeName(in).c_str());
        break;
      case 1:
        call = "OrbSlotInstallFile";
        r = OrbSlotInstallFile(d.Id(in.Pick(2)), static_cast<int32_t>(in.Pick(4)), source.c_str());
        break;
      case 2:
        call = "TrnRemoveInstallFile";
        r = TrnRemoveInstallFile(user, source.c_str());
        break;
      default:
        call = "TrnInstallFile";
        r = TrnInstallFile(user, source.c_str());
        break;
    }
    fuzz::CheckStatus(r, call);
    d.CheckOutside(before, call);
  }
  const int32_t n = TrnGetFileCount("John Smith", "*.*");
  fuzz::CheckStatus(n, "TrnGetFileCount");
  for (int32_t i = 0; i <= n && i < 8; ++i) {
    Guarded g(260, false);
    int16_t size = 260;
    uint32_t fileSize = 0;
    fuzz::CheckStatus(
        TrnGetFileInfo("John Smith", static_cast<uint32_t>(i), "*", g.Data(), &size, &fileSize),
        "TrnGetFileInfo");
    g.Check("TrnGetFileInfo");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Desktop& d = TheDesktop();
  Input in(data, size);
  d.StartInput();
  WriteKeys(in);
  ProcessAttach(plat::OwnModule());
  QueryConduits(in);
  QueueFiles(in, d);
  ProcessDetach();
  d.Reset();
  return 0;
}
