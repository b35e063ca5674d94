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
    saved_ = plat::ResourceModule();
    plat::SetResourceModule(plat::OwnModule());
  }
  void TearDown() override {
    plat::SetResourceModule(saved_);
    PorterTest::TearDown();
  }

 private:
  plat::Module saved_ = nullptr;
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
