// Kestrin: the acquisition program of the TWAIN plug-in, standing in for the
// outside program the suite was made for. It takes one argument,
// "<save folder>\<page-name pattern>&<source name>", acquires pages from
// that SANE device and leaves each as a 24-bit BMP file in the save folder
// under the first free name the pattern gives (Twain001.bmp, ...).
#include <cstdio>
#include <sys/stat.h>

#include "acquire.h"
#include "pages.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: Kestrin '<save folder>\\<page-name pattern>&<source name>'\n");
    return kestrin::kBadRequest;
  }
  std::string error;
  const std::optional<kestrin::AcquireRequest> request = kestrin::ParseAcquireArgument(argv[1], error);
  if (!request) {
    std::fprintf(stderr, "Kestrin: %s\n", error.c_str());
    return kestrin::kBadRequest;
  }
  const std::optional<kestrin::PagePattern> pattern = kestrin::PagePattern::Parse(request->pattern);
  if (!pattern) {
    std::fprintf(stderr, "Kestrin: the page-name pattern \"%s\" is no file name with one number\n",
                 request->pattern.c_str());
    return kestrin::kBadRequest;
  }
  struct stat st;
  if (stat(request->folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "Kestrin: the save folder \"%s\" does not exist\n", request->folder.c_str());
    return kestrin::kBadRequest;
  }
  return kestrin::AcquirePages(*request, *pattern);
}
