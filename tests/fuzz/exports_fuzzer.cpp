// Fuzzes sequences of export calls: each input becomes up to 24 calls of the 33 exports with
// arguments drawn from tables (users by name and ID, slots, indexes, names made of separators,
// dots, colons, drive letters and 0x5C trail bytes, null pointers, sizes of 0, -1, small and
// huge) against a scratch desktop. After each call the answer must be one of the library's,
// nothing may have been written outside the buffers given, and nothing outside the users'
// directories may have been created, changed, moved or deleted.
#include <deque>

#include "fuzz_desktop.h"

namespace {

namespace fs = std::filesystem;
using fuzz::Fail;
using fuzz::Guarded;
using fuzz::Input;

// The library stays attached for the whole run, as in a program of the suite: every call reads
// users.dat and the settings afresh, and attaching anew for each input would take most of the
// time.
fuzz::Desktop& TheDesktop() {
  static fuzz::Desktop* desktop = [] {
    auto* d = new fuzz::Desktop("exports_fuzz");
    ProcessAttach(plat::OwnModule());
    return d;
  }();
  return *desktop;
}

// Everything a call was given, kept alive until it returns.
struct Args {
  explicit Args(Input& input, fuzz::Desktop& desktop) : in(input), d(desktop) {}
  Input& in;
  fuzz::Desktop& d;
  std::deque<std::string> texts;  // a deque, so that earlier texts stay where they are

  const char* Text(std::string s) {
    texts.push_back(std::move(s));
    return texts.back().c_str();
  }
  // A user by name: the two users (in any case), no one, the empty name, or a made-up name.
  const char* User() {
    switch (in.Pick(8)) {
      case 0:
        return nullptr;
      case 1:
        return "";
      case 2:
        return "john smith";
      case 3:
        return "Bob";
      case 4:
        return Text(fuzz::MakeName(in));
      default:
        return "John Smith";
    }
  }
  uint32_t UserId() {
    switch (in.Pick(6)) {
      case 0:
        return 0;
      case 1:
        return 0xFFFFFFFFu;
      case 2:
        return in.Word();
      case 3:
        return d.Id(1);
      default:
        return d.Id(0);
    }
  }
  int32_t Slot() {
    static const int32_t kSlots[] = {1, 2, 0, -1, 3, INT32_MIN, INT32_MAX, 1, 2};
    return in.PickOf(kSlots);
  }
  uint32_t Index() {
    static const uint32_t kIndexes[] = {0, 1, 2, 3, 0xFFFFFFFFu, 0x80000000u, 0x10000u};
    return in.PickOf(kIndexes);
  }
  // A file to queue: the desktop's sources, a directory, a missing file, a file outside, or a
  // made-up path.
  const char* Source() {
    static const char* const kSources[] = {"a.oap", "b.prc", "c.txt", "x.oap",   "d",
                                           ".oap",  "e.OAP", "dir",   "none.oap"};
    switch (in.Pick(8)) {
      case 0:
        return nullptr;
      case 1:
        return Text(fuzz::MakeName(in));
      case 2:
        return Text(d.Root() + "/outside/keep.oap");
      case 3:
        return Text(d.UserDir(0) + "/Install/" + fuzz::MakeName(in));
      default:
        return Text(d.Root() + "/src/" + in.PickOf(kSources));
    }
  }
  // A file name, pattern or destination: null or made of the name parts.
  const char* Name() { return in.Pick(10) == 0 ? nullptr : Text(fuzz::MakeName(in)); }
};

// A buffer and its size, with the size pointer sometimes null.
struct Out16 {
  explicit Out16(Input& in) : choice(fuzz::PickSize16(in)), g(choice.real, in.Pick(10) == 0) {
    size = static_cast<int16_t>(choice.claimed);
    nullSize = in.Pick(10) == 0;
  }
  int16_t* Size() { return nullSize ? nullptr : &size; }
  fuzz::SizeChoice choice;
  Guarded g;
  int16_t size;
  bool nullSize;
};
struct Out32 {
  explicit Out32(Input& in) : choice(fuzz::PickSize32(in)), g(choice.real, in.Pick(10) == 0) {
    size = static_cast<int32_t>(choice.claimed);
    nullSize = in.Pick(10) == 0;
  }
  int32_t* Size() { return nullSize ? nullptr : &size; }
  fuzz::SizeChoice choice;
  Guarded g;
  int32_t size;
  bool nullSize;
};
// A number the call hands out, behind guards, or null.
struct OutNumber {
  explicit OutNumber(Input& in) : g(4, in.Pick(8) == 0) {}
  uint32_t* Ptr() { return reinterpret_cast<uint32_t*>(g.Data()); }
  Guarded g;
};
struct OutRecord {
  explicit OutRecord(Input& in) {
    static const uint32_t kSizes[] = {840, 0, 1, 839, 841, 0xFFFFFFFFu};
    size = in.PickOf(kSizes);
    g = std::make_unique<Guarded>(size == 0xFFFFFFFFu ? sizeof(ConduitInfo) : size,
                                  in.Pick(10) == 0);
  }
  ConduitInfo* Ptr() { return reinterpret_cast<ConduitInfo*>(g->Data()); }
  uint32_t size;
  std::unique_ptr<Guarded> g;
};

void CheckText(int32_t r, const Guarded& g, const char* call) {
  fuzz::CheckStatus(r, call);
  g.Check(call);
}

// One call, chosen by the input; answers the export's name.
const char* OneCall(Args& a) {
  Input& in = a.in;
  switch (in.Pick(33)) {
    case 0: {
      OutNumber major(in), minor(in);
      fuzz::CheckStatus(OrbGetLibVersion(reinterpret_cast<int32_t*>(major.Ptr()),
                                         reinterpret_cast<int32_t*>(minor.Ptr())),
                        "OrbGetLibVersion");
      major.g.Check("OrbGetLibVersion");
      minor.g.Check("OrbGetLibVersion");
      return "OrbGetLibVersion";
    }
    case 1: {
      static const uint32_t kKinds[] = {1, 2, 3, 0, 4, 0x10001u, 0xFFFFFFFFu};
      Out16 o(in);
      CheckText(TrnGetPath(in.PickOf(kKinds), o.g.Data(), o.Size()), o.g, "TrnGetPath");
      return "TrnGetPath";
    }
    case 2: {
      // The data path is the desktop's own: set only to itself or refused; the others freely.
      static const uint32_t kKinds[] = {2, 3, 0, 4, 0x10002u, 0xFFFFFFFFu};
      const uint32_t kind = in.Pick(4) == 0 ? 1 : in.PickOf(kKinds);
      const char* path = kind == 1 ? (in.Pick(2) ? a.d.Desk().c_str() : nullptr) : a.Name();
      fuzz::CheckStatus(TrnSetPath(kind, path), "TrnSetPath");
      return "TrnSetPath";
    }
    case 3: {
      Out32 o(in);
      CheckText(TrnGetInstallFileFilter(o.g.Data(), o.Size()), o.g, "TrnGetInstallFileFilter");
      return "TrnGetInstallFileFilter";
    }
    case 4: {
      const char* user = a.User();
      Out32 o(in);
      CheckText(TrnGetInstallFileFilterForUser(user, o.g.Data(), o.Size()), o.g,
                "TrnGetInstallFileFilterForUser");
      return "TrnGetInstallFileFilterForUser";
    }
    case 5:
      fuzz::CheckStatus(TrnGetFileTypesCount(), "TrnGetFileTypesCount");
      return "TrnGetFileTypesCount";
    case 6: {
      const int32_t index = static_cast<int32_t>(a.Index());
      Out32 o(in);
      CheckText(TrnGetFileTypeExtension(index, o.g.Data(), o.Size()), o.g,
                "TrnGetFileTypeExtension");
      return "TrnGetFileTypeExtension";
    }
    case 7:
      fuzz::CheckStatus(TrnGetInstallConduitCount(), "TrnGetInstallConduitCount");
      return "TrnGetInstallConduitCount";
    case 8: {
      const int32_t index = static_cast<int32_t>(a.Index());
      OutRecord o(in);
      CheckText(TrnGetInstallConduitInfo(index, o.Ptr(), in.Pick(10) ? &o.size : nullptr), *o.g,
                "TrnGetInstallConduitInfo");
      return "TrnGetInstallConduitInfo";
    }
    case 9: {
      static const uint32_t kCreators[] = {0x4F524249u, 0x65727473u, 0, 0xFFFFFFFFu};
      const uint32_t creator = in.Pick(4) ? in.PickOf(kCreators) : in.Word();
      OutRecord o(in);
      CheckText(TrnGetInstallCreatorInfo(creator, o.Ptr(), in.Pick(10) ? &o.size : nullptr), *o.g,
                "TrnGetInstallCreatorInfo");
      return "TrnGetInstallCreatorInfo";
    }
    case 10: {
      const int32_t index = static_cast<int32_t>(a.Index());
      Out32 o(in);
      CheckText(TrnGetRegistryPath(index, o.g.Data(), o.Size()), o.g, "TrnGetRegistryPath");
      return "TrnGetRegistryPath";
    }
    case 11:
      fuzz::CheckStatus(TrnSetInstallRegistry(), "TrnSetInstallRegistry");
      return "TrnSetInstallRegistry";
    case 12:
      fuzz::CheckStatus(TrnGetUserCount(), "TrnGetUserCount");
      return "TrnGetUserCount";
    case 13: {
      const uint32_t index = a.Index();
      Out16 o(in);
      CheckText(TrnGetUser(index, o.g.Data(), o.Size()), o.g, "TrnGetUser");
      return "TrnGetUser";
    }
    case 14: {
      const uint32_t id = a.UserId();
      Out16 o(in);
      CheckText(OrbGetUserNameFromID(id, o.g.Data(), o.Size()), o.g, "OrbGetUserNameFromID");
      return "OrbGetUserNameFromID";
    }
    case 15: {
      const char* user = a.User();
      OutNumber id(in);
      CheckText(OrbGetUserIDFromName(user, id.Ptr()), id.g, "OrbGetUserIDFromName");
      return "OrbGetUserIDFromName";
    }
    case 16:
      fuzz::CheckStatus(TrnIsUserProfile(a.User()), "TrnIsUserProfile");
      return "TrnIsUserProfile";
    case 17: {
      const char* user = a.User();
      Out32 o(in);
      CheckText(TrnGetUserDirectory(user, o.g.Data(), o.Size()), o.g, "TrnGetUserDirectory");
      return "TrnGetUserDirectory";
    }
    case 18: {
      const char* user = a.User();
      fuzz::CheckStatus(TrnInstallFile(user, a.Source()), "TrnInstallFile");
      return "TrnInstallFile";
    }
    case 19: {
      const char* user = a.User();
      const char* source = a.Source();
      fuzz::CheckStatus(TrnInstallFileToDest(user, source, a.Name()), "TrnInstallFileToDest");
      return "TrnInstallFileToDest";
    }
    case 20: {
      const char* user = a.User();
      fuzz::CheckStatus(TrnRemoveInstallFile(user, in.Pick(2) ? a.Source() : a.Name()),
                        "TrnRemoveInstallFile");
      return "TrnRemoveInstallFile";
    }
    case 21: {
      const char* user = a.User();
      fuzz::CheckStatus(TrnGetFileCount(user, a.Name()), "TrnGetFileCount");
      return "TrnGetFileCount";
    }
    case 22: {
      const char* user = a.User();
      const uint32_t index = a.Index() % 4;
      const char* pattern = a.Name();
      Out16 o(in);
      CheckText(TrnGetFileName(user, index, pattern, o.g.Data(), o.Size()), o.g, "TrnGetFileName");
      return "TrnGetFileName";
    }
    case 23: {
      const char* user = a.User();
      const uint32_t index = a.Index() % 4;
      const char* pattern = a.Name();
      Out16 o(in);
      OutNumber size(in);
      CheckText(TrnGetFileInfo(user, index, pattern, o.g.Data(), o.Size(), size.Ptr()), o.g,
                "TrnGetFileInfo");
      size.g.Check("TrnGetFileInfo");
      return "TrnGetFileInfo";
    }
    case 24: {
      const uint32_t id = a.UserId();
      const int32_t slot = a.Slot();
      OutNumber count(in);
      CheckText(OrbSlotGetFileCount(id, slot, count.Ptr()), count.g, "OrbSlotGetFileCount");
      return "OrbSlotGetFileCount";
    }
    case 25: {
      const uint32_t id = a.UserId();
      const int32_t slot = a.Slot();
      const uint32_t index = a.Index() % 4;
      Out32 o(in);
      OutNumber size(in);
      CheckText(OrbSlotGetFileInfo(id, slot, index, o.g.Data(), o.Size(), size.Ptr()), o.g,
                "OrbSlotGetFileInfo");
      size.g.Check("OrbSlotGetFileInfo");
      return "OrbSlotGetFileInfo";
    }
    case 26: {
      const uint32_t id = a.UserId();
      const int32_t slot = a.Slot();
      fuzz::CheckStatus(OrbSlotInstallFile(id, slot, a.Source()), "OrbSlotInstallFile");
      return "OrbSlotInstallFile";
    }
    case 27: {
      const uint32_t id = a.UserId();
      const int32_t slot = a.Slot();
      fuzz::CheckStatus(OrbSlotRemoveInstallFile(id, slot, in.Pick(2) ? a.Source() : a.Name()),
                        "OrbSlotRemoveInstallFile");
      return "OrbSlotRemoveInstallFile";
    }
    case 28: {
      const uint32_t id = a.UserId();
      const int32_t from = a.Slot();
      const char* path = a.Name();
      fuzz::CheckStatus(OrbSlotMoveInstallFile(id, from, path, a.Slot()), "OrbSlotMoveInstallFile");
      return "OrbSlotMoveInstallFile";
    }
    case 29: {
      const uint32_t id = a.UserId();
      const char* path = a.Name();
      fuzz::CheckStatus(OrbMoveInstallFileToSlot(id, path, a.Slot()), "OrbMoveInstallFileToSlot");
      return "OrbMoveInstallFileToSlot";
    }
    case 30: {
      const uint32_t id = a.UserId();
      const int32_t slot = a.Slot();
      fuzz::CheckStatus(OrbMoveInstallFileToHandheld(id, slot, a.Name()),
                        "OrbMoveInstallFileToHandheld");
      return "OrbMoveInstallFileToHandheld";
    }
    case 31: {
      const char* user = a.User();
      fuzz::CheckStatus(TrnIsInstallMaskSet(user, in.Pick(2) ? 0xFFFFFFFFu : in.Word()),
                        "TrnIsInstallMaskSet");
      return "TrnIsInstallMaskSet";
    }
    default: {
      const char* user = a.User();
      fuzz::CheckStatus(TrnResetInstallMask(user, in.Pick(2) ? 0xFFFFFFFFu : in.Word()),
                        "TrnResetInstallMask");
      return "TrnResetInstallMask";
    }
  }
}

// A sync.ini of the input's own for the second user now and then: slot directories that try to
// lead elsewhere.
void MaybeSecondSyncIni(Input& in, fuzz::Desktop& d) {
  if (in.Pick(4) != 0) return;
  std::string text = "[ExpansionSlots]\r\nNumberOfSlots=" + std::to_string(in.Pick(4)) + "\r\n";
  for (int slot = 1; slot <= 2; ++slot) {
    text += "[Slot" + std::to_string(slot) + "]\r\nInstallDirName=" + fuzz::MakeName(in) + "\r\n";
  }
  std::error_code ec;
  fs::create_directories(d.UserDir(1), ec);
  fuzz::WriteAll(d.UserDir(1) + "/sync.ini", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Desktop& d = TheDesktop();
  Input in(data, size);
  d.StartInput();
  MaybeSecondSyncIni(in, d);
  for (int call = 0; call < 24 && in.More(); ++call) {
    const auto before = d.Outside();
    Args args(in, d);
    const char* name = OneCall(args);
    d.CheckOutside(before, name);
  }
  d.Reset();
  return 0;
}
