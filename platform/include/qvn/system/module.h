// Loading modules (shared objects) and finding programs by the names the
// system uses for them: "snpfile.dll" is the shared object snpfile.so (lower
// case, ".so" for ".dll", ".dll" added to a name without extension),
// "Lorvex4.exe" the program Lorvex4. A bare name is looked for in the
// caller's module folder, then the program's folder, then each folder of
// QVN_MODULE_PATH (':'-separated, absolute folders only); never in the
// current directory. A name with a folder is taken from that folder only.
//
// Loaded modules are counted per file: loading the same file again gives the
// same handle, and only the last FreeModule runs the module's detach hook.
// A module stays mapped after that, so no object outlives its code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qvn/export.h"

// A module may export `extern "C" void qvn_module_detach(void)`; it runs when
// the module's load count falls to 0 and must delete its forms, unregister
// its windows and reset its per-load state. Define it with
//   QVN_MODULE_DETACH_HOOK { ... }
#define QVN_MODULE_DETACH_HOOK_NAME "qvn_module_detach"
#define QVN_MODULE_DETACH_HOOK QVN_API void qvn_module_detach(void)

// A module (or a program) carries resources as an exported table ended by an
// entry with a null type:
//   QVN_MODULE_RESOURCES = {{"METAFILE", "IDR_POSTIMG0", bytes, sizeof bytes}, {}};
// A program exports its table when it is linked with its symbols exported
// (CMake ENABLE_EXPORTS).
#define QVN_MODULE_RESOURCES_NAME "qvn_module_resources"
#define QVN_MODULE_RESOURCES extern "C" QVN_EXPORT const qvn::ModuleResource qvn_module_resources[]

namespace qvn {

struct ModuleResource {
  const char* type;
  const char* name;
  const void* data;
  uint32_t size;
};

// A 32-bit module handle (HandleKind::Module); 0 for none.
using ModuleHandle = uint32_t;

// Error numbers of the last failed LoadModule / FindExport of this thread.
constexpr uint32_t kModuleNotFound = 126;
constexpr uint32_t kExportNotFound = 127;
constexpr uint32_t kBadModuleFormat = 193;

// The native file name of a module or program name given in CP932
// ("snpfile.dll" -> "snpfile.so", "Lorvex4.exe" -> "Lorvex4"); a folder part
// (backslashes or slashes, a drive letter) is kept, as a native path.
QVN_EXPORT std::string ModuleFileName(std::string_view partsNameSjis);

// The native path of the file that LoadModule would load (or of a program to
// start), searched as described above; empty when there is none. A program
// whose exact name is missing is also found in another letter case.
QVN_EXPORT std::string FindModuleFile(std::string_view partsNameSjis, std::string_view callerFolder = {});

// Loads (dlopen RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE) or counts once more.
// 0 on failure; ModuleErrorCode / ModuleErrorText tell why.
QVN_EXPORT ModuleHandle LoadModule(std::string_view partsNameSjis, std::string_view callerFolder = {});
// An export of the module itself (not of the libraries it links); nullptr
// when absent (error kExportNotFound) or the handle is not live.
QVN_EXPORT void* FindExport(ModuleHandle module, const char* name);
// Counts one load down; at 0 the detach hook runs and the handle dies.
// False for a handle that is not live.
QVN_EXPORT bool FreeModule(ModuleHandle module);
// The resource of a type and name (both compared without regard to ASCII
// case) that the module carries, or that the program carries for module 0;
// nullptr when there is none.
QVN_EXPORT const ModuleResource* FindModuleResource(ModuleHandle module, std::string_view type,
                                                    std::string_view name);
// Native path of a loaded module; empty when the handle is not live.
QVN_EXPORT std::string ModulePath(ModuleHandle module);

QVN_EXPORT uint32_t ModuleErrorCode();      // 0 after success
QVN_EXPORT std::string ModuleErrorText();   // UTF-8, for logs; empty after success

}  // namespace qvn
