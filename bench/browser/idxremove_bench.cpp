// Dropping damaged entries from a thumbnail index of 100 000 entries, against
// looking entries up in the same index, in the same run. A folder of damaged
// pictures drops one entry per picture, so a drop must cost about what a
// lookup costs, whatever the index's size. Prints the ratio; exits nonzero
// above 10.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "thumbfiles.h"

using namespace lorvex;

namespace {

constexpr int kEntries = 100000;
constexpr int kDrops = 20000;
constexpr char kDate[] = "24:01:02:03:04:06";

std::string NameOf(int i) { return "PICTURE" + std::to_string(i) + ".JPG"; }

ThumbIndex MakeIndex() {
  ThumbIndex index;
  for (int i = 0; i < kEntries; ++i) {
    IdxEntry e;
    e.name = NameOf(i);
    std::memcpy(e.date.data(), kDate, sizeof kDate);
    e.size = static_cast<uint32_t>(1000 + i);
    e.offset = i * 3000;
    index.Add(std::move(e));
  }
  return index;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main() {
  std::vector<int> picks(kEntries);
  for (int i = 0; i < kEntries; ++i) picks[i] = i;
  std::shuffle(picks.begin(), picks.end(), std::mt19937(7));
  picks.resize(kDrops);

  ThumbIndex index = MakeIndex();
  auto start = std::chrono::steady_clock::now();
  int found = 0;
  for (int i : picks) found += index.Find(NameOf(i), static_cast<uint32_t>(1000 + i), kDate) != nullptr;
  double lookups = Seconds(std::chrono::steady_clock::now() - start);

  start = std::chrono::steady_clock::now();
  int dropped = 0;
  for (int i : picks) dropped += index.Remove(NameOf(i), static_cast<uint32_t>(1000 + i), kDate);
  double drops = Seconds(std::chrono::steady_clock::now() - start);

  double ratio = lookups > 0 ? drops / lookups : 0;
  std::printf("index of %d entries: %d lookups in %.3f ms (%.2f us each)\n", kEntries, found, 1000 * lookups,
              1e6 * lookups / kDrops);
  std::printf("%d entries dropped in %.3f ms (%.2f us each); %zu left\n", dropped, 1000 * drops,
              1e6 * drops / kDrops, index.count());
  std::printf("ratio drop / lookup: %.1f (required: at most 10)\n", ratio);
  bool ok = found == kDrops && dropped == kDrops && index.count() == static_cast<size_t>(kEntries - kDrops) &&
            ratio <= 10;
  return ok ? 0 : 1;
}
