/* A host written without Qt: loads a module of ours, lets it show two message
 * boxes (answered through QVN_MSGBOX_REPLY), unloads it and exits. It passes
 * only when both answers and both log lines are as expected and the exit is
 * clean. Usage: host_without_qt [module path] */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*ShowBoxFn)(const char*);

static int CountLines(const char* path, const char* needle) {
  FILE* f = fopen(path, "rb");
  char line[4096];
  int n = 0;
  if (!f) return -1;
  while (fgets(line, sizeof line, f)) {
    if (strstr(line, needle)) ++n;
  }
  fclose(f);
  return n;
}

int main(int argc, char** argv) {
  char path[4096];
  const char* log = getenv("QVN_MSGBOX_LOG");
  if (argc > 1) {
    snprintf(path, sizeof path, "%s", argv[1]);
  } else {
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 32);
    if (n <= 0) return 2;
    path[n] = 0;
    strcpy(strrchr(path, '/') + 1, "qvn_hosttest.so");
  }
  if (log) unlink(log);

  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return 2;
  }
  ShowBoxFn show = (ShowBoxFn)dlsym(module, "QvnHostTestShowBox");
  if (!show) {
    fprintf(stderr, "no QvnHostTestShowBox: %s\n", dlerror());
    return 2;
  }
  /* CP932 text with a 0x5C trail byte. */
  int first = show("\x95\x5c\x8e\xa6");
  int second = show("\x95\x5c\x8e\xa6");
  dlclose(module);

  int ok = first == 6 && second == 7;
  if (!ok) fprintf(stderr, "answers %d, %d; expected 6 (yes), 7 (no)\n", first, second);
  if (log) {
    int boxes = CountLines(log, "\"text\":\"\xe8\xa1\xa8\xe7\xa4\xba\"");
    int yes = CountLines(log, "\"answer\":\"YES\"");
    int no = CountLines(log, "\"answer\":\"NO\"");
    if (boxes != 2 || yes != 1 || no != 1) {
      fprintf(stderr, "log %s: %d boxes, %d yes, %d no; expected 2, 1, 1\n", log, boxes, yes, no);
      ok = 0;
    }
  }
  return ok ? 0 : 1;
}
