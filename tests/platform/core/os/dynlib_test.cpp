/*
 * Exercises loading shared libraries and binding functions by plain or decorated name. A bare name
 * is looked for beside the executable and then by the system's search, while LoadBesideExecutable
 * stays in that folder. The tests need os_testlib.so next to the test program.
 */
#include "platform/core/dynlib.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/core/paths.h"

namespace {

constexpr const char* kLib = "os_testlib.so";

TEST(Library, BareNameLoadsFromExecutableFolderAndBindsDecoratedNames) {
  plat::Library lib;
  ASSERT_TRUE(lib.Load(kLib)) << lib.Error();
  EXPECT_EQ(lib.Path(), plat::JoinPath(plat::ExecutableFolder(), kLib));
  // The exports have plain names; "_Name@bytes" is reduced to "Name" for the lookup. The caller
  // must give the right function type, as the cast is not checked.
  auto open = lib.Function<int (*)()>("_OsTestOpen@0");
  auto twice = lib.Function<int (*)(int)>("_OsTestTwice@4");
  ASSERT_NE(open, nullptr);
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(open(), 7);
  EXPECT_EQ(twice(21), 42);
  EXPECT_EQ(lib.Symbol("OsTestTwice"), reinterpret_cast<void*>(twice));
  EXPECT_EQ(lib.Symbol("HiddenHelper"), nullptr);
  EXPECT_EQ(lib.Symbol("_Missing@8"), nullptr);
  // Loaded locally: its symbols do not join the global scope.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "OsTestTwice"), nullptr);
  lib.Free();
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_EQ(lib.Symbol("OsTestOpen"), nullptr);
}

TEST(Library, BesideExecutableOnlyTakesPlainNamesFromThatFolder) {
  plat::Library lib;
  EXPECT_TRUE(lib.LoadBesideExecutable("OS_TestLib.SO")) << lib.Error();  // the name's case does not matter
  EXPECT_FALSE(lib.LoadBesideExecutable("../bin/os_testlib.so"));
  // The library loaded first is gone as well: a failed load leaves the object empty and does not
  // keep the previous library.
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_FALSE(lib.LoadBesideExecutable("libm.so.6"));  // on the system path only
  EXPECT_FALSE(lib.Error().empty());
  EXPECT_FALSE(lib.LoadBesideExecutable(""));
}

TEST(Library, FullPathAndSystemSearch) {
  plat::Library lib;
  ASSERT_TRUE(lib.Load(plat::JoinPath(plat::ExecutableFolder(), kLib))) << lib.Error();
  EXPECT_NE(lib.Symbol("OsTestOpen"), nullptr);
  ASSERT_TRUE(lib.Load("libm.so.6")) << lib.Error();  // not beside us: the system's search
  EXPECT_NE(lib.Symbol("cos"), nullptr);
  EXPECT_FALSE(lib.Load("/nonexistent/os_testlib.so"));
  EXPECT_FALSE(lib.IsLoaded());
  EXPECT_FALSE(lib.Error().empty());
  EXPECT_FALSE(lib.Load("no_such_library_here.so"));
}

// A name is stripped when it has a leading underscore, something after it, and an '@' followed by
// digits up to the end. One underscore is removed, so "__Inner@8" becomes "_Inner"; other names
// stay as they are.
TEST(Library, UndecoratedName) {
  const std::pair<const char*, const char*> cases[] = {
      {"_ParvelOpen@0", "ParvelOpen"},
      {"_ParvelSetup@28", "ParvelSetup"},
      {"__Inner@8", "_Inner"},
      {"Plain", "Plain"},
      {"Name@4", "Name@4"},  // no leading underscore
      {"_Name@", "_Name@"},  // no byte count
      {"_Name@4x", "_Name@4x"},
      {"_@4", "_@4"},
      {"_Name", "_Name"},
      {"", ""},
  };
  for (auto& [in, out] : cases) EXPECT_EQ(plat::UndecoratedName(in), out) << in;
}

}  // namespace
