/*
 * Carries the C-style exports over to the Qt side: each body runs inside AtBoundary, and those
 * with a result hand it 0 as the fallback. Paths cross the interface as CP932 text in the caller's
 * buffer and are native paths in between. The folder dialog is the longest route: the buffer is
 * read, a start folder is chosen, the form runs modally, and the buffer is written after an OK.
 */
#include "chdirdlg.h"

#include <QDir>
#include <cstring>
#include <memory>

#include "chdirform.h"
#include "formatstring.h"
#include "libapp.h"
#include "qvn/boundary.h"
#include "qvn/ui/app.h"
#include "qvn/text/clock.h"
#include "qvn/ui/modal.h"
#include "qvn/system/paths.h"
#include "qvn/text/text.h"

using namespace qvn;
using namespace qvn::shared;

namespace {
// Used for both reading and writing the folder buffer, so the caller must own all 260 bytes even
// when the path in it is short.
constexpr size_t kPathBuffer = 260;
}

QVN_API int32_t SetParentWnd(uint32_t hwnd) {
  return qvn::AtBoundary<int32_t>(0, [&]() -> int32_t {
    TheLibraryApp().setOwnerWindow(hwnd);
    return 0;
  });
}

QVN_API int16_t ProcessMessages() {
  return qvn::AtBoundary<int16_t>(int16_t{0}, [&]() -> int16_t {
    EnsureApplication();
    ProcessPendingEvents();
    return 1;
  });
}

QVN_API void FormatString(char* buffer, int32_t daysAhead) {
  qvn::AtBoundary([&] {
    if (!buffer) return;
    const size_t inputLength = std::strlen(buffer);
    // The expansion is complete in its own string before the buffer, which the template view still
    // points into, is overwritten.
    const std::string out =
        ExpandDateTemplate(std::string_view(buffer, inputLength), DateTimePartsOf(NowUnix()), daysAhead);
    const size_t bound = inputLength + 1 > kFormatStringBufferSize ? inputLength + 1 : kFormatStringBufferSize;
    CopyToField(buffer, bound, out);
  });
}

QVN_API int32_t DoChgDirDlg(char* folder) {
  return qvn::AtBoundary<int32_t>(0, [&]() -> int32_t {
    if (!folder) return 0;
    RememberForegroundWindow();
    auto form = std::make_unique<TChgDirDlg1>(FormParent());
    const std::string given = FieldText(folder, kPathBuffer);
    TheLibraryApp().adopt(form.get());
    // A relative start folder is taken below the data folder (".\\" is the
    // data folder itself), never the working directory; a missing one opens
    // the data folder (the home folder while there is none).
    const QString data = QString::fromStdString(DataFolder());
    QString start = qvn::IsDirectory(data.toStdString()) ? data : QDir::homePath();
    if (!given.empty()) {
      const QString native = QString::fromStdString(NativePathFromSjis(given));
      // With the data folder at /srv/data, "sub" becomes /srv/data/sub and "../x" becomes /srv/x;
      // an absolute path keeps its own root.
      const QString full = QDir::cleanPath(QDir::isAbsolutePath(native) ? native : data + '/' + native);
      if (qvn::IsDirectory(full.toStdString())) start = full;
    }
    form->setDirectory(start);
    if (RunModal(*form) != TChgDirDlg1::kResultOk) return 0;
    std::optional<std::string> chosen = SjisFromNativePath(form->directory().toStdString());
    if (!chosen) return 0;  // a folder with no CP932 name cannot be handed back
    CopyToField(folder, kPathBuffer, *chosen);
    return 1;
  });
}

namespace qvn::shared {
// Null and empty paths are answered before the conversion. The call is qualified because the bare
// name would find this function first.
bool IsDirectory(const char* pathSjis) {
  if (!pathSjis || !*pathSjis) return false;
  return qvn::IsDirectory(NativePathFromSjis(pathSjis));
}
}  // namespace qvn::shared
