// Picture-effect benchmark (not a test): each operation of the imaging
// control on a 4000 x 3000 24-bit picture, in process, least of 5 runs,
// against its GraphicsMagick counterpart's net time, both sides on one
// thread (OMP_NUM_THREADS=1) and both timed by the CPU time of their
// process, so that other work on the machine changes neither side: ours by
// the process's CPU clock around the operation, gm's as the user CPU time of a
// `gm convert` run that applies the operation k times, minus that of the
// same run without it, divided by k (k > 1 for the cheap operations, whose
// single net time would drown in the cost of reading and writing the
// picture), with the allocator set as the picture-effect editor sets it.
// Every figure is the least of its runs: work elsewhere on the machine only
// ever adds to a CPU time (page faults, caches shared with a busy core), so
// the least is the figure nearest to the operation's own cost, and the
// verdict stays the same on an idle machine and on a loaded one.
// Goals: each paired ratio at most 2 (plus 20 ms); an operation
// without a counterpart at most 1 s; average 50 at most 1.5 times average
// 5. Prints every figure; exits 1 when a goal is missed.
//   build/bin/imaging_effects_bench [work folder]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "qvn/imaging.h"
#include "qvn/memory/globalmem.h"
#include "qvn/text/text.h"

extern char** environ;

namespace {

constexpr int kW = 4000, kH = 3000, kRuns = 5;

double Least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// A photo-like picture: gradients, a few shapes and noise (RGB rows, top down).
std::vector<uint8_t> MakeRgb() {
  std::vector<uint8_t> rgb(size_t(kW) * kH * 3);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> noise(-20, 20);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &rgb[(size_t(y) * kW + x) * 3];
      const bool disc = (x - 1500) * (x - 1500) + (y - 1200) * (y - 1200) < 700 * 700;
      const int r = disc ? 220 : x * 200 / kW + 20, g = disc ? 90 : y * 180 / kH + 30, b = ((x / 40 + y / 40) % 2) * 60 + 80;
      p[0] = static_cast<uint8_t>(std::clamp(r + noise(rng), 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(g + noise(rng), 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(b + noise(rng), 0, 255));
    }
  return rgb;
}

void WritePpm(const std::string& path, const std::vector<uint8_t>& rgb) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << kW << " " << kH << "\n255\n";
  f.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}

void WriteBmp(const std::string& path, const std::vector<uint8_t>& rgb) {
  const uint32_t stride = kW * 3, image = stride * kH, size = 54 + image;
  std::vector<uint8_t> f(size, 0);
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
  f[0] = 'B', f[1] = 'M';
  put32(2, size), put32(10, 54), put32(14, 40), put32(18, kW), put32(22, kH);
  f[26] = 1, f[28] = 24;
  put32(34, image);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* s = &rgb[(size_t(y) * kW + x) * 3];
      uint8_t* d = &f[54 + size_t(kH - 1 - y) * stride + size_t(x) * 3];
      d[0] = s[2], d[1] = s[1], d[2] = s[0];
    }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), f.size());
}

// Milliseconds of CPU time this process has used.
double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Milliseconds of user CPU time of one `gm convert in [args] out` run on
// one thread; -1 when gm cannot run. Only the user time: the operations are
// computations, while the system time (reading and writing the picture, page
// faults) is the same with and without them, and on a loaded machine it
// varies by more than a cheap operation costs.
double GmCpuMs(const std::string& in, const std::string& out, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"gm", "convert", in};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(out);
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  std::vector<std::string> envs{"OMP_NUM_THREADS=1", "MAGICK_THREAD_LIMIT=1"};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "OMP_NUM_THREADS=", 16) && std::strncmp(*e, "MAGICK_THREAD_LIMIT=", 20)) envs.emplace_back(*e);
  std::vector<char*> cenv;
  for (auto& e : envs) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "gm", nullptr, nullptr, cargv.data(), cenv.data()) != 0) return -1;
  int status = 0;
  rusage use{};
  if (wait4(pid, &status, 0, &use) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(use.ru_utime);
}

struct Op {
  const char* name;
  std::function<int16_t(qvn::ImagingControl&)> run;
  std::vector<std::string> gm;  // empty: no counterpart
  int repeat = 1;                // how often one gm run applies it
};

// The arguments of an operation given k times.
std::vector<std::string> Repeated(const std::vector<std::string>& args, int k) {
  std::vector<std::string> all;
  for (int i = 0; i < k; ++i) all.insert(all.end(), args.begin(), args.end());
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "/tmp";
  const std::string ppm = dir + "/qvn_effects_bench.ppm", bmp = dir + "/qvn_effects_bench.bmp",
                    out = dir + "/qvn_effects_bench_out.ppm";
  {
    const std::vector<uint8_t> rgb = MakeRgb();
    WritePpm(ppm, rgb);
    WriteBmp(bmp, rgb);
  }
#if defined(__GLIBC__)
  // The effects run in the picture-effect editor, which keeps freed picture
  // blocks for reuse while it runs (fresh mappings of a 12-megapixel picture
  // cost more in page faults than a cheap effect): the same here.
  mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
  qvn::ImagingControl control;
  control.setEnableMethodErrors(false);
  if (control.load(bmp) != 0 || control.bitmapBits() != 24) {
    std::fprintf(stderr, "cannot load %s\n", bmp.c_str());
    return 2;
  }
  const uint32_t original = control.getDib();

  const std::vector<Op> ops = {
      {"flip", [](auto& c) { return c.flip(); }, {"-flip"}, 10},
      {"flop", [](auto& c) { return c.reverse(); }, {"-flop"}, 10},
      {"negate", [](auto& c) { return c.invert(); }, {"-negate"}, 20},
      {"rotate 30", [](auto& c) { return c.rotate(3000, true, 0); }, {"-background", "black", "-rotate", "30"}},
      {"shear 20", [](auto& c) { return c.shear(2000, 1, 0); }, {"-background", "black", "-shear", "20x0"}},
      {"resize 2000x1500", [](auto& c) { return c.size(2000, 1500, 1); }, {"-resize", "2000x1500!"}},
      {"gamma 1.5", [](auto& c) { return c.gammaCorrect(150); }, {"-gamma", "1.5"}, 20},
      {"modulate hue", [](auto& c) { return c.hue(60); }, {"-modulate", "100,100,133.3"}, 4},
      {"modulate saturation", [](auto& c) { return c.saturation(500); }, {"-modulate", "100,150,100"}, 4},
      {"sharpen", [](auto& c) { return c.sharpen(500); }, {"-sharpen", "0x1"}, 4},
      {"noise", [](auto& c) { return c.addNoise(200, 0); }, {"+noise", "Uniform"}, 4},
      {"equalize", [](auto& c) { return c.histogramEqualize(); }, {"-equalize"}, 20},
      {"normalize", [](auto& c) { return c.stretchIntensity(); }, {"-normalize"}, 20},
      {"colour reduction 256", [](auto& c) { return c.colorRes(8, qvn::imaging_palette::Optimal, 1, 256); },
       {"-colors", "256"}},
      {"grayscale", [](auto& c) { return c.grayscale(8); }, {"-colorspace", "gray"}},
      {"contrast", [](auto& c) { return c.contrast(300); }, {}},
      {"intensity", [](auto& c) { return c.intensity(200); }, {}},
      {"posterize 8", [](auto& c) { return c.posterize(8); }, {}},
      {"mosaic 16", [](auto& c) { return c.mosaic(16); }, {}},
      {"average 5", [](auto& c) { return c.average(5); }, {}},
      {"average 50", [](auto& c) { return c.average(50); }, {}},
  };

  std::vector<double> plain;
  for (int i = 0; i < kRuns; ++i) plain.push_back(GmCpuMs(ppm, out, {}));
  const double gmBase = Least(plain);
  const bool haveGm = gmBase >= 0;
  if (!haveGm) std::printf("gm cannot run: the paired goals are not checked\n");
  std::printf("picture %d x %d, 24 bits; CPU time of gm convert without operation %.1f ms (least of %d)\n\n", kW,
              kH, gmBase, kRuns);
  std::printf("%-22s %10s %10s %8s  %s\n", "operation", "ours cpu", "gm net cpu", "ratio", "goal");

  bool allMet = true;
  double average5 = 0, average50 = 0;
  for (const Op& op : ops) {
    std::vector<double> ours;
    int16_t rc = 0;
    for (int i = 0; i < kRuns; ++i) {
      control.setDib(original);
      const double t0 = ProcessCpuMs();
      rc = op.run(control);
      ours.push_back(ProcessCpuMs() - t0);
    }
    const double mine = Least(ours);
    if (std::strcmp(op.name, "average 5") == 0) average5 = mine;
    if (std::strcmp(op.name, "average 50") == 0) average50 = mine;
    if (rc != 0) {
      std::printf("%-22s failed with %d\n", op.name, rc);
      allMet = false;
      continue;
    }
    if (!op.gm.empty() && haveGm) {
      std::vector<double> theirs;
      for (int i = 0; i < kRuns; ++i) theirs.push_back(GmCpuMs(ppm, out, Repeated(op.gm, op.repeat)));
      const double net = std::max(0.0, (Least(theirs) - gmBase) / op.repeat);
      const bool met = mine <= 2 * net + 20;
      allMet = allMet && met;
      std::printf("%-22s %10.1f %10.1f %8.2f  %s (<= 2 x gm + 20 ms)\n", op.name, mine, net,
                  net > 0 ? mine / net : 0.0, met ? "met" : "MISSED");
    } else {
      const bool met = mine <= 1000;
      allMet = allMet && met;
      std::printf("%-22s %10.1f %10s %8s  %s (<= 1000 ms)\n", op.name, mine, "-", "-", met ? "met" : "MISSED");
    }
  }
  const bool averageMet = average50 <= 1.5 * average5;
  allMet = allMet && averageMet;
  std::printf("\naverage 50 / average 5 = %.2f  %s (<= 1.5)\n", average5 > 0 ? average50 / average5 : 0.0,
              averageMet ? "met" : "MISSED");
  GlobalFree(original);
  std::remove(ppm.c_str());
  std::remove(bmp.c_str());
  std::remove(out.c_str());
  std::printf("%s\n", allMet ? "every goal met" : "a goal was missed");
  return allMet ? 0 : 1;
}
