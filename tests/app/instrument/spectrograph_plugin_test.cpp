/*
 * Checks how CSpectrographPlugin loads a plug-in library, opens its device, sends wavelengths and
 * shuts down. Each test names a library to the binder, and most also open it through PluginProbe,
 * which sets the results the plug-in will return and reads back the calls it received. Both
 * handles reach the same library globals, so a probe has to be built before the binder calls it is
 * meant to observe. Building another probe resets the counters and changes the results for a
 * binder that is already loaded.
 */
#include "app/instrument/SpectrographPlugin.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "platform/core/dynlib.h"
#include "platform/core/paths.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr char kPlugin[] = "SpectrographTestPlugin_64.so";
constexpr char kPartialPlugin[] = "SpectrographTestPluginPartial_64.so";

// The test's own handle on the stand-in, to set it up and read what it saw.
// It shares the library's state with the binder's handle.
class PluginProbe {
 public:
  // The open result doubles as the device id the binder reports. A capability result of 0 means
  // the request was accepted.
  explicit PluginProbe(const char* file, uint16_t openResult = 1, uint16_t capabilityResult = 0) {
    lib_.LoadBesideExecutable(file);
    lib_.Function<void (*)(uint16_t, uint16_t)>("TESTPI_Reset")(openResult, capabilityResult);
  }
  bool Loaded() const { return lib_.IsLoaded(); }
  int OpenCalls() const { return lib_.Function<int (*)()>("TESTPI_OpenCalls")(); }
  int CloseCalls() const { return lib_.Function<int (*)()>("TESTPI_CloseCalls")(); }
  uint16_t ClosedId() const { return lib_.Function<uint16_t (*)()>("TESTPI_ClosedId")(); }
  int CapabilityCalls() const { return lib_.Function<int (*)()>("TESTPI_CapabilityCalls")(); }
  double Wavelength() const { return lib_.Function<double (*)()>("TESTPI_Wavelength")(); }
  void* LastParent() const { return lib_.Function<void* (*)()>("TESTPI_LastParent")(); }
  void LastCall(uint16_t* id, uint16_t* request, uint16_t* parameter, int* length, int* outNull) const {
    lib_.Function<void (*)(uint16_t*, uint16_t*, uint16_t*, int*, int*)>("TESTPI_LastCall")(id, request, parameter,
                                                                                            length, outNull);
  }

 private:
  // This handle stays open across the binder's Close, so the close count and the closed id can
  // still be read afterwards.
  plat::Library lib_;
};

TEST(SpectrographPlugin, OpensOnceAndMovesToTheWavelength) {
  PluginProbe probe(kPlugin, 3);
  ASSERT_TRUE(probe.Loaded());
  CSpectrographPlugin binder(kPlugin);
  ASSERT_EQ(binder.Open(), 1);
  EXPECT_TRUE(binder.IsOpen());
  EXPECT_EQ(binder.DeviceId(), 3);
  EXPECT_EQ(binder.Open(), 1);
  // The second Open returned 1 from the binder's own state; the count shows that the plug-in was
  // entered once.
  EXPECT_EQ(probe.OpenCalls(), 1) << "a second open does not call the plug-in";

  EXPECT_EQ(binder.SetWavelength(532.25), 1);
  EXPECT_DOUBLE_EQ(probe.Wavelength(), 532.25);
  // Each variable starts with a value other than the one expected, so a LastCall that wrote
  // nothing would fail.
  uint16_t id = 9, request = 0, parameter = 9;
  int length = -1, outNull = 0;
  probe.LastCall(&id, &request, &parameter, &length, &outNull);
  // The wavelength request carries id 0, not the 3 that Open returned; only the close call below
  // is checked for 3.
  EXPECT_EQ(id, 0);
  EXPECT_EQ(request, 201);
  EXPECT_EQ(parameter, 0);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(outNull, 1);

  EXPECT_EQ(binder.SetWavelength(NAN), 0);
  EXPECT_EQ(binder.SetWavelength(INFINITY), 0);
  // Still 1 from the 532.25 call, so NAN and INFINITY were turned away before reaching the
  // plug-in.
  EXPECT_EQ(probe.CapabilityCalls(), 1) << "a wavelength that is no number is not sent";

  int parent = 0;
  EXPECT_NE(binder.CreateUI(&parent), nullptr);
  // The parent is passed through as a bare address, so any object can stand for a window here.
  EXPECT_EQ(probe.LastParent(), &parent);

  binder.Close();
  EXPECT_EQ(probe.CloseCalls(), 1);
  EXPECT_EQ(probe.ClosedId(), 3);
  EXPECT_FALSE(binder.IsLoaded());
  EXPECT_FALSE(binder.IsOpen());
  // After Close a move fails without a library behind it; it does not load or open the plug-in
  // again.
  EXPECT_EQ(binder.SetWavelength(500.0), 0);
}

TEST(SpectrographPlugin, ARefusedMoveIsAFailedStep) {
  // A non-zero capability result, here 5, is a refusal. The single call shows that the move is not
  // repeated.
  PluginProbe probe(kPlugin, 1, 5);
  CSpectrographPlugin binder(kPlugin);
  ASSERT_EQ(binder.Open(), 1);
  EXPECT_EQ(binder.SetWavelength(400.0), 0);
  EXPECT_EQ(probe.CapabilityCalls(), 1);
}

TEST(SpectrographPlugin, AFailedOpenIsNotOpenAndCanBeRetried) {
  PluginProbe probe(kPlugin, 0xFFFF);
  CSpectrographPlugin binder(kPlugin);
  EXPECT_EQ(binder.Open(), 0);
  EXPECT_EQ(binder.DeviceId(), -1) << "0xFFFF is -1";
  EXPECT_TRUE(binder.IsLoaded()) << "kept until shut-down";
  EXPECT_EQ(binder.SetWavelength(450.0), 0) << "never called while not open";
  EXPECT_EQ(probe.CapabilityCalls(), 0);

  // Resets the shared state under the loaded binder: an open result of 0 is a failure just as
  // 0xFFFF is.
  PluginProbe zero(kPlugin, 0);
  EXPECT_EQ(binder.Open(), 0);

  // The same binder now gets id 2 and succeeds, with no new object and no Close in between.
  PluginProbe ready(kPlugin, 2);
  EXPECT_EQ(binder.Open(), 1);
  EXPECT_EQ(binder.DeviceId(), 2);
  EXPECT_EQ(binder.SetWavelength(450.0), 1);
}

TEST(SpectrographPlugin, EveryEntryPointMustResolve) {
  // This library loads but lacks one entry point. The binder must find that out before it calls
  // any of them, hence the zero open count.
  PluginProbe probe(kPartialPlugin, 1);
  ASSERT_TRUE(probe.Loaded());
  CSpectrographPlugin binder(kPartialPlugin);
  EXPECT_EQ(binder.Open(), 0) << "DEV_DestroyUI is missing";
  EXPECT_EQ(probe.OpenCalls(), 0);
  EXPECT_EQ(binder.SetWavelength(450.0), 0);
  EXPECT_EQ(probe.CapabilityCalls(), 0);

  CSpectrographPlugin missing("NoSuchPlugin_64.so");
  EXPECT_EQ(missing.Open(), 0);
  EXPECT_FALSE(missing.IsLoaded());
  EXPECT_EQ(missing.SetWavelength(450.0), 0);
  EXPECT_EQ(missing.CreateUI(nullptr), nullptr);
  // Closing a binder that never loaded anything has to be harmless.
  missing.Close();
}

TEST(SpectrographPlugin, OnlyTheExecutablesFolderIsSearched) {
  // A copy planted in the working folder is never loaded.
  testsupport::TempDir dir;
  // The copy gets a new name, so a successful load could only have come from the working folder.
  std::filesystem::copy_file(plat::JoinPath(plat::ExecutableFolder(), kPlugin), dir / "Planted_64.so");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  CSpectrographPlugin planted("Planted_64.so");
  const int opened = planted.Open();
  CSpectrographPlugin withFolder("./Planted_64.so");
  const int openedWithFolder = withFolder.Open();
  // The working folder is put back before the checks and before the temporary folder goes out of
  // scope. The results were kept in locals for that reason.
  std::filesystem::current_path(cwd);
  EXPECT_EQ(opened, 0);
  EXPECT_FALSE(planted.IsLoaded());
  EXPECT_EQ(openedWithFolder, 0);
  EXPECT_FALSE(withFolder.IsLoaded());
}

}  // namespace
