/*
 * Checks the clock's environment override and the packing of times into DOS fields, with the zone
 * fixed so local-time results don't depend on the machine.
 */
#include "qvn/text/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ClockTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
  }
  // Keeps the fixed time from leaking into later tests.
  void TearDown() override { unsetenv("QVN_FAKE_TIME"); }
};

TEST_F(ClockTest, FakeTimeFixesTheClockInEitherForm) {
  setenv("QVN_FAKE_TIME", "2026-12-17 13:04:05", 1);
  EXPECT_EQ(qvn::TimeStampText(qvn::NowUnix()), "26:12:17:13:04:05");
  setenv("QVN_FAKE_TIME", "0", 1);
  EXPECT_EQ(qvn::NowUnix(), 0);
  EXPECT_EQ(qvn::TimeStampText(0), "70:01:01:09:00:00");  // Japan is UTC+9
}

TEST_F(ClockTest, DosDateTimeKeepsEvenSeconds) {
  setenv("QVN_FAKE_TIME", "2001-02-03 04:05:07", 1);
  int64_t t = qvn::NowUnix();
  qvn::DosDateTime d = qvn::ToDosDateTime(t);
  EXPECT_EQ(d.date, ((2001 - 1980) << 9) | (2 << 5) | 3);
  // Seconds are stored halved: 7 becomes 3, which reads back as 6.
  EXPECT_EQ(d.time, (4 << 11) | (5 << 5) | 3);
  EXPECT_EQ(qvn::FromDosDateTime(d), t - 1);  // odd second drops to the even one below
}

}  // namespace
