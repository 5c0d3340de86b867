// A private folder for the files a fuzz target writes, made once per process
// under $TMPDIR (else /tmp).
#pragma once

#include <cstdlib>
#include <string>

namespace qvn::test {

inline std::string MakeFuzzFolder(const char* hint) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + hint + "-XXXXXX";
  if (!mkdtemp(dir.data())) std::abort();
  return dir;
}

}  // namespace qvn::test
