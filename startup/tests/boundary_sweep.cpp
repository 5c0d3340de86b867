// The exports of pavo_dll.so end anything thrown inside them at their
// boundary: each call is repeated with each of its allocations failing in
// turn. The calls that build forms are left out (Qt's widgets do not survive
// an allocation failing inside their own constructors); the alarm's command
// line is swept up to the start of the program.
#include <gtest/gtest.h>

#include <string>

#include "failingnew.h"
#include "pavodll.h"

namespace {

using namespace pavotest;
using qvn::test::ExpectBoundaryHolds;

TEST(PavoDllBoundaryTest, StartupExportsWithoutAWindow) {
  qvn::EnsureApplication();
  auto create = Export<CreateStartupFn>("CreateStartup");
  auto play = Export<NoArgFn>("PlayStartup");
  auto process = Export<NoArgFn>("ProcessStartup");
  auto destroy = Export<NoArgFn>("DestroyStartup");
  const std::string missing = qvn::test::MakeTempDir() + "/none.avi";
  ExpectBoundaryHolds<int16_t>("CreateStartup", [&] { return create(0, missing.c_str()); }, {0});
  ExpectBoundaryHolds<int16_t>("PlayStartup", [&] { return play(); }, {0});
  ExpectBoundaryHolds<int16_t>("ProcessStartup", [&] { return process(); }, {1});
  ExpectBoundaryHolds<int16_t>("DestroyStartup", [&] { return destroy(); }, {0});
}

TEST(PavoDllBoundaryTest, AlarmRefusedForItsLength) {
  auto display = Export<DisplayAlermFn>("DisplayAlerm");
  const std::string longText(0x10000, 'a');
  testing::internal::CaptureStderr();
  ExpectBoundaryHolds<int16_t>("DisplayAlerm",
                               [&] { return display(1, "a.avi", "b.wav", longText.c_str(), "", "", 1, 0); }, {0});
  testing::internal::GetCapturedStderr();
}

}  // namespace
