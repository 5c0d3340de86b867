// The control's TWAIN sources: the devices of SANE, here the virtual devices
// of its test backend under a private configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qvn/imaging.h"
#include "testenv.h"

namespace {

using qvn::ImagingControl;

std::vector<std::string> Sources(ImagingControl& c) {
  std::vector<std::string> out;
  for (int16_t i = 0; i < c.twainSourceCount(); ++i) out.push_back(c.twainSourceNameAt(i));
  return out;
}

TEST(TwainSourcesTest, TheListHoldsTheDevicesOfSane) {
  ImagingControl c;
  EXPECT_EQ(c.twainSourceCount(), 0);  // nothing before the list is asked for
  qvn::test::UseSaneTestDevices(2);
  ASSERT_EQ(c.twainListSources(0), 0);
  EXPECT_EQ(Sources(c), (std::vector<std::string>{"test:0", "test:1"}));
  EXPECT_EQ(c.twainSourceNameAt(2), "");
  EXPECT_EQ(c.twainSourceNameAt(-1), "");

  // A new listing replaces the old one.
  qvn::test::UseSaneTestDevices(0);
  ASSERT_EQ(c.twainListSources(0), 0);
  EXPECT_EQ(c.twainSourceCount(), 0);
  qvn::test::UseSaneTestDevices(3);
  ASSERT_EQ(c.twainListSources(0), 0);
  EXPECT_EQ(c.twainSourceCount(), 3);
}

TEST(TwainSourcesTest, TheSourcePropertiesKeepWhatIsSet) {
  ImagingControl c;
  EXPECT_EQ(c.twainSourceName(), "");
  EXPECT_FALSE(c.enableTwainEvent());
  c.setTwainSourceName("test:1");
  c.setTwainFlags(11);
  c.setEnableTwainEvent(true);
  EXPECT_EQ(c.twainSourceName(), "test:1");
  EXPECT_EQ(c.twainFlags(), 11);
  EXPECT_TRUE(c.enableTwainEvent());
}

}  // namespace
