// Shared by the conduit and sync.ini tests: the library's own resources as the resource module,
// a switch to code page 932, and values of any kind written straight into the settings store.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/codepage.h"
#include "platform/module.h"
#include "platform/store.h"
#include "settings/LanguageLibrary.h"
#include "settings/SuiteReg.h"
#include "support/test_env.h"

namespace conduit_test {

// A fresh store and data directory, with string resources from the library's own table.
class ResourceTest : public porter_test::PorterTest {
 protected:
  void SetUp() override {
    PorterTest::SetUp();
    saved_ = GetResourceModule();
    SetResourceModule(plat::OwnModule());
  }
  void TearDown() override {
    SetResourceModule(saved_);
    PorterTest::TearDown();
  }

 private:
  plat::Module saved_ = nullptr;
};

// Switches a POSIX process to another locale for one test; Windows keeps the code page it
// started with, so a test checks Active() and skips when it did not get the one it needs.
class CodePageSwitch {
 public:
  CodePageSwitch(const char* locale, unsigned codePage) : codePage_(codePage) {
#if !defined(_WIN32)
    const char* old = std::getenv("LC_ALL");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv("LC_ALL", locale, 1);
    plat::ResetCodePage();
#else
    (void)locale;
#endif
  }
  ~CodePageSwitch() {
#if !defined(_WIN32)
    if (hadOld_) {
      setenv("LC_ALL", old_.c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
    plat::ResetCodePage();
#endif
  }
  bool Active() const { return plat::CodePage() == codePage_; }

 private:
  unsigned codePage_;
  bool hadOld_ = false;
  std::string old_;
};

struct CodePage932 : CodePageSwitch {
  CodePage932() : CodePageSwitch("ja_JP.UTF-8", 932) {}
};
struct CodePage1252 : CodePageSwitch {
  CodePage1252() : CodePageSwitch("C", 1252) {}
};

// Writes a value of any type and name length below the suite root, as another program might.
inline bool PutRawValue(const std::string& key, const std::string& name, uint32_t type,
                        const std::string& data) {
  plat::StoreKey k = nullptr;
  bool created = false;
  if (plat::StoreCreateKey((std::string(kSuiteRoot) + key).c_str(), &k, &created) !=
      plat::StoreResult::Ok) {
    return false;
  }
  bool ok = plat::StoreSetValue(k, name.c_str(), type, data.data(),
                                static_cast<uint32_t>(data.size())) == plat::StoreResult::Ok;
  plat::StoreCloseKey(k);
  return ok;
}

}  // namespace conduit_test
