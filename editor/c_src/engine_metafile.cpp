/*
 * Makes memory metafiles from bytes, files or module resources, and plays them into a rectangle.
 * The file and resource loaders only find the bytes; MetafileFromPlaceable parses them and makes
 * the handle, which the caller then owns. Playing changes the device context only between SaveDC
 * and RestoreDC.
 */
#include "engine_metafile.h"

#include <algorithm>

#include "engine_file.h"
#include "engine_util.h"
#include "metafile_header.h"
#include "qvn/gdi/gdi.h"
#include "qvn/gdi/metafile.h"
#include "qvn/memory/globalmem.h"
#include "qvn/system/module.h"

Handle32 MetafileFromPlaceable(const void* bits, size_t size, Rect32* bounds) {
  if (bounds) *bounds = Rect32{0, 0, 0, 0};
  MetafileBits found;
  if (!bits || !ParseMetafileBits(bits, size, found)) return 0;
  // Filled in before the handle is made, so bounds can be nonempty even when the result is 0.
  if (bounds) *bounds = found.bounds;
  const Handle32 first = qvn::SetMetaFileBitsEx(static_cast<uint32_t>(found.length),
                                                static_cast<const uint8_t*>(bits) + found.offset);
  if (!first) return 0;
  // The picture is kept as a memory metafile of its own, apart from the
  // handle made over the caller's bits.
  const Handle32 copy = qvn::CopyMetaFile(first, nullptr);
  // The first handle is deleted whether or not the copy succeeded; a failed copy is returned as 0.
  qvn::DeleteMetaFile(first);
  return copy;
}

Handle32 MetafileFromFile(const std::string& nativePath, Rect32* bounds) {
  if (bounds) *bounds = Rect32{0, 0, 0, 0};
  const uint32_t block = FileReadToGlobal(nativePath);
  if (!block) return 0;
  Handle32 metafile = 0;
  {
    qvn::GlobalLockGuard lock(block);
    if (lock) metafile = MetafileFromPlaceable(lock.data(), lock.size(), bounds);
  }
  GlobalFree(block);
  return metafile;
}

Handle32 MetafileFromResource(uint32_t module, const char* name, Rect32* bounds) {
  if (bounds) *bounds = Rect32{0, 0, 0, 0};
  const qvn::ModuleResource* r = name ? qvn::FindModuleResource(module, "METAFILE", name) : nullptr;
  return r ? MetafileFromPlaceable(r->data, r->size, bounds) : 0;
}

int32_t PlayMetafileInRect(Handle32 dc, Handle32 metafile, const Rect32& source, const Rect32& destination,
                           int32_t keepAspect) {
  // A local copy, so fitting the aspect leaves the caller's rectangle alone.
  Rect32 dst = destination;
  if (keepAspect) FitAspect(source, dst);
  const int32_t level = qvn::SaveDC(dc);
  if (!level) return 0;
  const int64_t sw = int64_t(source.right) - source.left, sh = int64_t(source.bottom) - source.top;
  const int64_t dw = int64_t(dst.right) - dst.left, dh = int64_t(dst.bottom) - dst.top;
  const bool noSource = sw == 0 || sh == 0;
  // The clip is a device rectangle: set it while the caller's mapping holds.
  if (const uint32_t clip = qvn::CreateRectRgn(0, 0, dst.right, dst.bottom)) {
    qvn::ExtSelectClipRgn(dc, clip, qvn::RGN_AND);
    qvn::DeleteObject(clip);
  }
  qvn::DcPoint windowOrg{};
  qvn::GetWindowOrgEx(dc, &windowOrg);
  // The extents set below take effect only in a mapping mode that allows them, so the mode must
  // come first. This one also lets the axes scale separately.
  qvn::SetMapMode(dc, qvn::MM_ANISOTROPIC);
  auto narrow = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  // A 200 x 100 source in a 400 x 300 destination is scaled 2 times across and 3 times down. If
  // either source side is 0, both extents come from the destination, giving a scale of 1.
  qvn::SetWindowExtEx(dc, narrow(noSource ? dw : sw), narrow(noSource ? dh : sh), nullptr);
  qvn::SetViewportExtEx(dc, narrow(dw), narrow(dh), nullptr);
  qvn::SetViewportOrgEx(dc, narrow(int64_t(dst.left) - windowOrg.x), narrow(int64_t(dst.top) - windowOrg.y),
                        nullptr);
  const int32_t played = qvn::PlayMetaFile(dc, metafile);
  // Restoring to the saved level undoes the clip and the mapping, along with any states the
  // metafile saved and left behind.
  qvn::RestoreDC(dc, level);
  return played;
}
