#include "layout_file.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <string_view>
#include <utility>

#include "archive_stream.h"
#include "cntr_item.h"
#include "item_forms.h"
#include "layout_archive.h"
#include "qvn/system/compound_file.h"
#include "qvn/system/mapped_file.h"
#include "qvn/system/paths.h"

namespace {

constexpr const char* kContentsStream = "Contents";

// Archive cause codes.
constexpr uint32_t kArchiveGeneric = 1, kArchiveEndOfFile = 3, kArchiveBadFormat = 5;
// Storage status codes: the storage layer opens, reads and writes the file.
constexpr uint32_t kStorageFileNotFound = 0x80030002u, kStoragePathNotFound = 0x80030003u,
                   kStorageTooManyOpenFiles = 0x80030004u, kStorageAccessDenied = 0x80030005u,
                   kStorageNoMemory = 0x80030008u, kStorageWriteProtected = 0x80030013u,
                   kStorageWriteFault = 0x8003001Du, kStorageReadFault = 0x8003001Eu,
                   kStorageDiskFull = 0x80030070u, kStorageInvalidHeader = 0x800300FBu,
                   kStorageInvalidName = 0x800300FCu;

LayoutFileResult WithStatus(LayoutFileStatus status) {
  LayoutFileResult result;
  result.status = status;
  return result;
}

LayoutFileResult Failure(LayoutFileStatus status, bool saving, LayoutFileFault fault, uint32_t code) {
  LayoutFileResult result;
  result.status = status;
  result.fault = fault;
  result.faultCode = code;
  result.error = LayoutFileMessage(saving, fault, code);
  return result;
}

// Why a file could not be opened for reading: a missing file, a missing
// folder on its path, a folder or a file this user may not read.
uint32_t OpenFailureOf(const std::string& nativePath, int error) {
  switch (error) {
    case ENOENT: {
      const size_t slash = nativePath.find_last_of('/');
      const std::string folder =
          slash == std::string::npos ? "." : slash == 0 ? "/" : nativePath.substr(0, slash);
      struct stat st{};
      return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kStorageFileNotFound : kStoragePathNotFound;
    }
    case ENOTDIR: return kStoragePathNotFound;
    case ENAMETOOLONG: return kStorageInvalidName;
    case EMFILE:
    case ENFILE: return kStorageTooManyOpenFiles;
    case ENOMEM: return kStorageNoMemory;
    case EIO: return kStorageReadFault;
    default: return kStorageAccessDenied;  // EACCES, EPERM, EISDIR, ...
  }
}

// Why a save failed, from the error of the file system; a disk found full
// while the temporary file still held what was written counts as full.
uint32_t SaveFailureOf(int error, bool foundFull) {
  if (foundFull) return kStorageDiskFull;
  switch (error) {
    case ENOSPC:
    case EDQUOT: return kStorageDiskFull;
    case EROFS: return kStorageWriteProtected;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return kStorageAccessDenied;
    case ENOENT:
    case ENOTDIR: return kStoragePathNotFound;
    case ENAMETOOLONG: return kStorageInvalidName;
    case EMFILE:
    case ENFILE: return kStorageTooManyOpenFiles;
    case ENOMEM: return kStorageNoMemory;
    default: return kStorageWriteFault;
  }
}

// True when the file system holding the open file has no block left.
bool NoSpaceLeft(int fd) {
  struct statvfs st{};
  return ::fstatvfs(fd, &st) == 0 && st.f_bavail == 0;
}

const char* ArchiveCause(uint32_t code) {
  switch (code) {
    case 1: return "特定できないｴﾗｰが発生しました。";
    case 2: return "入力用にｵｰﾌﾟﾝしたｱｰｶｲﾌﾞへ書き込もうとしました。";
    case 3: return "ｵﾌﾞｼﾞｪｸﾄの読み込み中にﾌｧｲﾙの終わりに到達しました。";
    case 4: return "出力用にｵｰﾌﾟﾝしたｱｰｶｲﾌﾞから読み込もうとしました。";
    case 5: return "ﾌｧｲﾙﾌｫｰﾏｯﾄが正しくありません。";
    case 6: return "誤った形式のｵﾌﾞｼﾞｪｸﾄにｵﾌﾞｼﾞｪｸﾄを読み込もうとしました。";
    case 7: return "ｸﾗｽのﾊﾞｰｼﾞｮﾝが異なるｵﾌﾞｼﾞｪｸﾄを読み込もうとしました。";
    default: return "";
  }
}

const char* FileCause(uint32_t code) {
  static const char* const kTexts[] = {"",
                                       "未定義ｴﾗｰ",
                                       "ﾌｧｲﾙ未定義",
                                       "不正ﾊﾟｽ",
                                       "ｵｰﾌﾟﾝﾌｧｲﾙ数超過",
                                       "ﾌｧｲﾙｱｸｾｽ禁止",
                                       "不正ﾌｧｲﾙﾊﾝﾄﾞﾙ使用",
                                       "作業中のｶﾚﾝﾄﾃﾞｨﾚｸﾄﾘの削除不可",
                                       "ﾃﾞｨﾚｸﾄﾘﾌﾙ",
                                       "ﾌｧｲﾙﾎﾟｲﾝﾀ設定ｴﾗｰ",
                                       "ﾊｰﾄﾞｳｪｱｴﾗｰ",
                                       "SHARE.EXE 未ﾛｰﾄﾞまたは共有領域ﾛｯｸ済み",
                                       "ﾛｯｸ済み領域のﾛｯｸ要求",
                                       "ﾃﾞｨｽｸﾌﾙ",
                                       "ﾌｧｲﾙの終わりに到達"};
  return code < std::size(kTexts) ? kTexts[code] : "";
}

const char* StorageCause(uint32_t code) {
  switch (code) {
    case 0x80030001u: return "無効な機能です";
    case 0x80030002u: return "ﾌｧｲﾙが見つかりません";
    case 0x80030003u: return "ﾊﾟｽが見つかりません";
    case 0x80030004u: return "ﾌｧｲﾙが多すぎます";
    case 0x80030005u: return "ｱｸｾｽできません";
    case 0x80030006u: return "無効なﾊﾝﾄﾞﾙです";
    case 0x80030008u: return "ﾒﾓﾘが足りません";
    case 0x80030009u: return "無効なﾎﾟｲﾝﾀです";
    case 0x80030012u: return "ﾌｧｲﾙがありません";
    case 0x80030013u: return "ﾗｲﾄﾌﾟﾛﾃｸﾄされています。";
    case 0x80030019u: return "ｼｰｸに失敗しました";
    case 0x8003001Du: return "書き込み違反です";
    case 0x8003001Eu: return "読み込み違反です";
    case 0x80030020u: return "共有違反です";
    case 0x80030021u: return "ﾛｯｸされています";
    case 0x80030050u: return "ﾌｧｲﾙがすでに存在しています";
    case 0x80030057u: return "無効なﾊﾟﾗﾒｰﾀです";
    case 0x80030070u: return "ﾃﾞｨｽｸの空き領域がありません。";
    case 0x800300FAu: return "異常終了しました";
    case 0x800300FBu: return "無効なﾍｯﾀﾞです";
    case 0x800300FCu: return "無効な名前です";
    case 0x800300FDu: return "未知のｴﾗｰです";
    case 0x800300FEu: return "無効な機能です";
    case 0x800300FFu: return "無効なﾌﾗｸﾞです";
    case 0x80030100u: return "使われていません";
    case 0x80030101u: return "現在実行できません";
    case 0x80030102u: return "戻りました";
    case 0x80030103u: return "保存できません";
    case 0x80030104u: return "古いﾌｫｰﾏｯﾄです";
    case 0x80030105u: return "古いDLLです";
    case 0x80030106u: return "共有許可が必要です";
    case 0x80030107u: return "ﾌｧｲﾙﾍﾞｰｽのｽﾄﾚｰｼﾞではありません";
    case 0x80030108u: return "変換が完了していません";
    case 0x80070015u: return "ﾃﾞｨｽｸのﾄﾞｱが開いています。";
    default: return "";
  }
}

// The archive's bytes: the "Contents" stream of a compound file (read only
// when it begins with a layout signature), or the whole file when it is not
// one.
LayoutFileResult ContentsOf(std::string_view file, std::string& stream, std::string_view& contents) {
  if (!qvn::IsCompoundFile(file)) {
    contents = file;
    return WithStatus(LayoutFileStatus::Ok);
  }
  bool signature = true;
  const auto accept = [&signature](std::string_view head) {
    signature = head == kSignatureV1 || head == kSignatureV2 || head == kSignatureV3;
    return signature;
  };
  switch (qvn::ReadCompoundStream(file, kContentsStream, stream, kSignatureSize, accept)) {
    case qvn::CompoundStatus::Ok: contents = stream; return WithStatus(LayoutFileStatus::Ok);
    case qvn::CompoundStatus::NoStream:
      return Failure(LayoutFileStatus::Damaged, false, LayoutFileFault::Storage, kStorageFileNotFound);
    default:
      if (!signature) return Failure(LayoutFileStatus::Damaged, false, LayoutFileFault::Archive, kArchiveBadFormat);
      return Failure(LayoutFileStatus::Damaged, false, LayoutFileFault::Storage, kStorageInvalidHeader);
  }
}

LayoutFileResult SaveLayout(LayoutContext* context, const std::string& nativePath) {
  // The rename would replace a file its owner made read-only.
  if (IsReadOnlyFile(nativePath))
    return Failure(LayoutFileStatus::Failed, true, LayoutFileFault::Storage, kStorageAccessDenied);
  // Room for as much as the last save wrote of the archive's own bytes (the
  // pictures' bits are written from where they lie): saving the same layout
  // again grows no buffer (a large one, grown to twice its size, would be
  // mapped and faulted in afresh at every save).
  static std::atomic<size_t> lastSize{0};
  ArchiveWriter out;
  out.reserve(lastSize.load());
  if (!WriteLayout(context, out))
    return Failure(LayoutFileStatus::Failed, true, LayoutFileFault::Archive, kArchiveGeneric);
  std::vector<qvn::CompoundEntry> entries{{kContentsStream, false, {}}};
  if (tsly::ClientItems* store = tsly::ClientStore(context->document)) store->Collect();
  tsly::WriteClientSection(context, out, &entries);
  lastSize.store(out.ownSize());
  errno = 0;
  entries[0].pieces = out.pieces();
  // The free space is looked at while the temporary file still holds what
  // was written: once it is removed the disk no longer looks full. The
  // replacement flushes the file to disk once before renaming it.
  bool foundFull = false;
  const bool written = qvn::WriteFileAtomicallyWith(nativePath, [&entries, &foundFull](int fd) {
    if (qvn::WriteCompoundFile(fd, entries)) return true;
    const int error = errno;
    foundFull = NoSpaceLeft(fd);
    errno = error;
    return false;
  });
  if (!written)
    return Failure(LayoutFileStatus::Failed, true, LayoutFileFault::Storage, SaveFailureOf(errno, foundFull));
  return WithStatus(LayoutFileStatus::Ok);
}

LayoutFileResult DamagedArchive(const ArchiveReader& in) {
  return Failure(LayoutFileStatus::Damaged, false, LayoutFileFault::Archive,
                 in.ranShort() ? kArchiveEndOfFile : kArchiveBadFormat);
}

}  // namespace

bool IsReadOnlyFile(const std::string& nativePath) {
  struct stat st{};
  return ::stat(nativePath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
}

std::string LayoutFileMessage(bool saving, LayoutFileFault fault, uint32_t code) {
  std::string text = saving ? "文書保存中" : "文書読込中";
  switch (fault) {
    case LayoutFileFault::Archive:
      return text + "にｴﾗｰが発生しました(CArchiveException)。\r\n" + ArchiveCause(code);
    case LayoutFileFault::File: return text + "にｴﾗｰが発生しました(CFileException)。\r\n" + FileCause(code);
    case LayoutFileFault::Storage: return text + "にｴﾗｰが発生しました(COleException)。\r\n" + StorageCause(code);
    case LayoutFileFault::Memory: return text + "にｴﾗｰが発生しました(CMemoryException)。\r\n";
    case LayoutFileFault::None: break;
  }
  return text + "にｴﾗｰが発生しました。\r\n";
}

std::string LayoutClientItemsUnreadMessage() {
  return "この文書のｵﾌﾞｼﾞｪｸﾄは読み込めない形式で保存されています。ｵﾌﾞｼﾞｪｸﾄは枠だけが表示されます。"
         "\r\n元のﾌｧｲﾙを失わないよう、この文書は[名前を付けて保存]で別のﾌｧｲﾙにだけ保存できます。";
}

std::string LayoutShortReadMessage(int page, const std::string& reason) {
  return "文書の " + std::to_string(page) + " ﾍﾟｰｼﾞ目を読み込めませんでした(" + reason +
         ")。\r\nそれ以降のﾍﾟｰｼﾞは読み込まれていません。元のﾌｧｲﾙを失わないよう、この文書は"
         "[名前を付けて保存]で別のﾌｧｲﾙにだけ保存できます。";
}

std::string LayoutShortReadNote(int page, const std::string& reason) {
  return "page " + std::to_string(page) + " could not be read (" + reason + "); it and the pages after it are missing";
}

std::string LayoutClientItemsUnreadNote() {
  return "client section: the embedded objects are in a form this program cannot read; they print as frames";
}

LayoutFileResult LoadLayoutFile(Handle32 window, const std::string& nativePath, bool clientItems) {
  try {
    struct stat st{};
    if (::stat(nativePath.c_str(), &st) != 0)
      return Failure(LayoutFileStatus::OldFormat, false, LayoutFileFault::Storage, OpenFailureOf(nativePath, errno));
    // A folder, a pipe or a device is no layout (opening a pipe would wait
    // for a writer).
    if (!S_ISREG(st.st_mode))
      return Failure(LayoutFileStatus::OldFormat, false, LayoutFileFault::Storage, kStorageAccessDenied);
    // Mapped, not read: the signature and the sizes the file declares are
    // checked before anything past them is touched, so a huge (or sparse)
    // file that is no layout costs nothing.
    qvn::MappedFile file;
    errno = 0;
    if (!file.open(nativePath))
      return Failure(LayoutFileStatus::OldFormat, false, LayoutFileFault::Storage, OpenFailureOf(nativePath, errno));
    return LoadLayoutView(window, file.view(), clientItems);
  } catch (const std::bad_alloc&) {
    return Failure(LayoutFileStatus::Failed, false, LayoutFileFault::Memory, 0);
  }
}

LayoutFileResult LoadLayoutBytes(Handle32 window, std::string file) { return LoadLayoutView(window, file); }

LayoutFileResult LoadLayoutView(Handle32 window, std::string_view file, bool clientItems) {
  // Files of the old-format import: what it would say of them until it
  // takes them, a file ending before its first signature or one of the
  // 1.00 format.
  if (file.size() < kSignatureSize)
    return Failure(LayoutFileStatus::OldFormat, false, LayoutFileFault::Archive, kArchiveEndOfFile);
  if (file.substr(0, kSignatureSize) == kSignatureV1)
    return Failure(LayoutFileStatus::OldFormat, false, LayoutFileFault::Archive, kArchiveBadFormat);
  std::string stream;
  std::string_view contents;
  if (LayoutFileResult r = ContentsOf(file, stream, contents); r.status != LayoutFileStatus::Ok) return r;
  // A 1.00 archive is a plain file of the old loader, never a stream.
  if (contents.substr(0, kSignatureSize) == kSignatureV1)
    return Failure(LayoutFileStatus::Damaged, false, LayoutFileFault::Archive, kArchiveBadFormat);
  ArchiveReader in(contents);
  const bool compound = qvn::IsCompoundFile(file);
  bool allRead = false;
  LayoutReadStop stop;
  LayoutContext* context = ReadLayoutBlocks(window, in, &allRead, &stop);
  // A truncated archive is refused as a whole rather than opened short of
  // its pages; where every page was read the client items must follow.
  // A block that fails opens the pages before it, and says so.
  // A client section that cannot be read keeps the pages: the records then
  // show frames, and the user is told. That holds too for a section that
  // runs past the file's end (a blob declared larger than the file): every
  // page before it is whole.
  const bool pagesWhole = context && !in.ranShort();
  const bool clientItemsRead = pagesWhole && allRead &&
                               (!clientItems || tsly::ReadClientSection(context, in, compound ? &file : nullptr));
  if (pagesWhole) {
    LayoutFileResult result = WithStatus(LayoutFileStatus::Ok);
    result.context = context;
    if (!allRead) {
      result.stoppedAtPage = stop.page;
      result.stopReason = stop.reason;
    } else if (!clientItemsRead) {
      result.clientItemsUnread = true;
      tsly::ClientStoreOf(context).unreadable = true;
    }
    return result;
  }
  DiscardReadLayout(context);
  return DamagedArchive(in);
}

LayoutFileResult SaveLayoutFile(LayoutContext* context, const std::string& nativePath) {
  try {
    return SaveLayout(context, nativePath);
  } catch (const std::bad_alloc&) {
    return Failure(LayoutFileStatus::Failed, true, LayoutFileFault::Memory, 0);
  }
}
