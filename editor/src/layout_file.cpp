#include "layout_file.h"

#include <cerrno>
#include <new>
#include <string_view>
#include <utility>

#include "archive_stream.h"
#include "item_forms.h"
#include "layout_archive.h"
#include "qvn/system/compound_file.h"
#include "qvn/system/mapped_file.h"
#include "qvn/system/paths.h"

namespace {

constexpr const char* kContentsStream = "Contents";

// Archive cause codes.
constexpr uint32_t kArchiveGeneric = 1, kArchiveEndOfFile = 3, kArchiveBadFormat = 5;
// File cause codes.
constexpr uint32_t kFileGeneric = 1, kFileBadPath = 3, kFileAccessDenied = 5, kFileDiskFull = 13;
// Storage status codes.
constexpr uint32_t kStorageFileNotFound = 0x80030002u, kStorageInvalidHeader = 0x800300FBu,
                   kStorageAccessDenied = 0x80030005u;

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

uint32_t FileCauseOf(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS: return kFileAccessDenied;
    case ENOSPC:
    case EDQUOT: return kFileDiskFull;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG: return kFileBadPath;
    default: return kFileGeneric;
  }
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
    case kStorageFileNotFound: return "ﾌｧｲﾙが見つかりません";
    case kStorageAccessDenied: return "ｱｸｾｽできません";
    case kStorageInvalidHeader: return "無効なﾍｯﾀﾞです";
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
  ArchiveWriter out;
  if (!WriteLayout(context, out))
    return Failure(LayoutFileStatus::Failed, true, LayoutFileFault::Archive, kArchiveGeneric);
  WriteClientItems(context->document, out);
  errno = 0;
  const std::string& contents = out.bytes();
  const bool written = qvn::WriteFileAtomicallyWith(
      nativePath, [&contents](int fd) { return qvn::WriteCompoundFile(fd, {{kContentsStream, contents}}); });
  if (!written) return Failure(LayoutFileStatus::Failed, true, LayoutFileFault::File, FileCauseOf(errno));
  return WithStatus(LayoutFileStatus::Ok);
}

LayoutFileResult DamagedArchive(const ArchiveReader& in) {
  return Failure(LayoutFileStatus::Damaged, false, LayoutFileFault::Archive,
                 in.ranShort() ? kArchiveEndOfFile : kArchiveBadFormat);
}

}  // namespace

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

LayoutFileResult LoadLayoutFile(Handle32 window, const std::string& nativePath) {
  try {
    // Mapped, not read: the signature and the sizes the file declares are
    // checked before anything past them is touched, so a huge (or sparse)
    // file that is no layout costs nothing.
    qvn::MappedFile file;
    if (!file.open(nativePath))
      return Failure(LayoutFileStatus::OldFormat, false, LayoutFileFault::File, FileCauseOf(errno));
    return LoadLayoutView(window, file.view());
  } catch (const std::bad_alloc&) {
    return Failure(LayoutFileStatus::Failed, false, LayoutFileFault::Memory, 0);
  }
}

LayoutFileResult LoadLayoutBytes(Handle32 window, std::string file) { return LoadLayoutView(window, file); }

LayoutFileResult LoadLayoutView(Handle32 window, std::string_view file) {
  if (file.size() < kSignatureSize || file.substr(0, kSignatureSize) == kSignatureV1)
    return WithStatus(LayoutFileStatus::OldFormat);
  std::string stream;
  std::string_view contents;
  if (LayoutFileResult r = ContentsOf(file, stream, contents); r.status != LayoutFileStatus::Ok) return r;
  // A 1.00 archive is a plain file of the old loader, never a stream.
  if (contents.substr(0, kSignatureSize) == kSignatureV1)
    return Failure(LayoutFileStatus::Damaged, false, LayoutFileFault::Archive, kArchiveBadFormat);
  ArchiveReader in(contents);
  bool allRead = false;
  LayoutContext* context = ReadLayoutBlocks(window, in, &allRead);
  // A truncated archive is refused as a whole rather than opened short of
  // its pages; where every page was read the client items must follow.
  if (context && !in.ranShort() && (!allRead || ReadClientItems(context->document, in))) {
    LayoutFileResult result = WithStatus(LayoutFileStatus::Ok);
    result.context = context;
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
