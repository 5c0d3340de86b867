// The layer's in-memory metafiles: a metafile context records the drawing
// calls that reach its sink (device-space figures with their pens, brushes
// and attributes); playing maps the recording's device units through the
// target context's logical mapping, so a recording plays into any
// rectangle. Also the handle functions shared with old-format metafiles.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gdi/gdi_internal.h"
#include "qvn/gdi/metafile.h"

namespace qvn {
namespace {

// Records drawing calls, replays them into other contexts, and keeps metafiles as GDI objects. The
// sink appends one RecordedOp per call to a shared MetafileData and widens its bounds as it goes.
// CloseMetaFile takes that data from the context's sink and puts it behind a handle; PlayMetaFile
// then derives a scale and offset from the target's mapping and sends the ops to the target's sink
// in recorded order. Old-format bytes live behind the same kind of handle, and the `recorded` flag
// decides how a metafile is played and whether its bytes can be fetched.
class RecordingSink final : public DrawSink {
 public:
  explicit RecordingSink(std::shared_ptr<MetafileData> data) : data_(std::move(data)) {
    if (!data_) data_ = std::make_shared<MetafileData>();
    // Set before anything is drawn, so that even an empty recording is not taken for old-format
    // bytes.
    data_->recorded = true;
  }
  const std::shared_ptr<MetafileData>& data() const { return data_; }

  void fill(const geom::Figures& figs, int32_t fillMode, const BrushSpec& b, const DrawAttrs& a) override {
    RecordedOp op = start(RecordedOp::Fill, a);
    op.figs = figs;
    op.fillMode = fillMode;
    op.brush = b;
    // A null brush paints nothing, so the op is kept but leaves the bounds alone.
    if (b.style != BS_NULL) grow(figs, 0, 0);
    data_->ops.push_back(std::move(op));
  }
  void stroke(const geom::Figures& figs, const DevPen& pen, const DrawAttrs& a) override {
    RecordedOp op = start(RecordedOp::Stroke, a);
    op.figs = figs;
    op.pen = pen;
    // A pen 4 wide through x = 10 covers 8 to 13: half the width on each side, plus the extra
    // pixel. A cosmetic pen there covers 10 to 11.
    if (!pen.null) grow(figs, pen.cosmetic ? 0 : pen.width / 2, 1);
    data_->ops.push_back(std::move(op));
  }
  void image(const QImage& piece, const DcRect& dst, uint32_t rop, const DrawAttrs& a) override {
    RecordedOp op = start(RecordedOp::Image, a);
    op.image = piece;
    op.rect = dst;
    op.rop = rop;
    grow(dst);
    data_->ops.push_back(std::move(op));
  }
  void patBlt(const DcRect& r, const BrushSpec& b, uint32_t rop, const DrawAttrs& a) override {
    RecordedOp op = start(RecordedOp::PatBlt, a);
    op.rect = r;
    op.brush = b;
    op.rop = rop;
    grow(r);
    data_->ops.push_back(std::move(op));
  }
  void pixel(DcPoint p, COLORREF c, const DrawAttrs& a) override {
    RecordedOp op = start(RecordedOp::Pixel, a);
    op.pt = p;
    op.color = c;
    grow({p.x, p.y, p.x + 1, p.y + 1});
    data_->ops.push_back(std::move(op));
  }
  void text(const TextRun& run, const DrawAttrs& a) override {
    RecordedOp op = start(RecordedOp::Text, a);
    op.text = run;
    growText(run);
    data_->ops.push_back(std::move(op));
  }

 private:
  static RecordedOp start(RecordedOp::Kind k, const DrawAttrs& a) {
    RecordedOp op;
    op.kind = k;
    op.attrs = a;
    return op;
  }
  // Sorts the edges first, since a mirrored destination may arrive with left greater than right.
  void grow(const DcRect& r) {
    const DcRect n{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                   std::max(r.top, r.bottom)};
    // The first box replaces the bounds; merging it with the zero rectangle would wrongly pull in
    // the origin.
    if (!data_->hasBounds) {
      data_->bounds = n;
      data_->hasBounds = true;
      return;
    }
    DcRect& b = data_->bounds;
    b = {std::min(b.left, n.left), std::min(b.top, n.top), std::max(b.right, n.right), std::max(b.bottom, n.bottom)};
  }
  // Fills cover their figures' area; lines also the pixel at their last
  // coordinate (extra) and half their width around.
  void grow(const geom::Figures& figs, double margin, int32_t extra) {
    for (const geom::Figure& f : figs)
      for (const geom::PointF& p : f.points)
        grow(DcRect{geom::RoundNear(std::floor(p.x - margin)), geom::RoundNear(std::floor(p.y - margin)),
                    geom::RoundNear(std::ceil(p.x + margin)) + extra,
                    geom::RoundNear(std::ceil(p.y + margin)) + extra});
  }

  // The text's cell box, turned by the escapement about the origin.
  void growText(const TextRun& run) {
    auto f = ResolveFont(run.font);
    // Without a font there is nothing to measure: the run is still recorded, but the bounds do not
    // grow.
    if (!f) return;
    double total = 0;
    for (size_t i = 0; i < run.text.size();) {
      const size_t n = CharLength(run.text, i);
      // `dx` is indexed by the byte where a character starts; characters past its end fall back to
      // the font's own advance.
      total += i < run.dx.size() ? run.dx[i] : f->charAdvance(std::string_view(run.text).substr(i, n));
      i += n;
    }
    // Escapement counts tenths of a degree, and y grows downward: at 900, a point 100 along the
    // text lies 100 above the origin.
    const double rad = f->escapement / 10.0 * M_PI / 180.0, c = std::cos(rad), s = std::sin(rad);
    // Deliberately larger than the text, so it holds whether the origin is its left end, centre or
    // right end. A total of 50 and a height of 12 give -50 to 100 across and -12 to 24 down.
    const double xs[2] = {-total, 2 * total}, ys[2] = {-double(f->height), 2.0 * f->height};
    for (double x : xs)
      for (double y : ys) {
        const double px = run.origin.x + x * c + y * s, py = run.origin.y - x * s + y * c;
        // RoundNear keeps a box of advances from a file within 32 bits.
        grow(DcRect{geom::RoundNear(std::floor(px)), geom::RoundNear(std::floor(py)), geom::RoundNear(std::ceil(px)),
                    geom::RoundNear(std::ceil(py))});
      }
  }

  // Shared, so the recording outlives the sink once RecordingOf has handed it out.
  std::shared_ptr<MetafileData> data_;
};

// The affine map from recorded device units to the target's device pixels.
struct PlayMap {
  double sx = 1, sy = 1, ox = 0, oy = 0;
  geom::PointF operator()(geom::PointF p) const { return {p.x * sx + ox, p.y * sy + oy}; }
  // Maps edges rather than sizes, so rectangles that touch still touch after rounding. Under a
  // negative scale the result has its edges reversed, and callers that need order must sort them.
  DcRect rect(const DcRect& r) const {
    const geom::PointF a = (*this)({double(r.left), double(r.top)});
    const geom::PointF b = (*this)({double(r.right), double(r.bottom)});
    return {geom::RoundNear(a.x), geom::RoundNear(a.y), geom::RoundNear(b.x), geom::RoundNear(b.y)};
  }
};

QRegion MapRegion(const QRegion& r, const PlayMap& m) {
  QRegion out;
  for (const QRect& q : r) {
    const DcRect d = m.rect(EdgesOf(q));
    out += QRegion(RectOfEdges(d.left, d.top, d.right, d.bottom));
  }
  return out;
}

}  // namespace

std::unique_ptr<DrawSink> MakeRecordingSink(std::shared_ptr<MetafileData> data) {
  return std::make_unique<RecordingSink>(std::move(data));
}

// Null for any other kind of sink, which lets CloseMetaFile tell whether there is a recording to
// keep.
std::shared_ptr<MetafileData> RecordingOf(DrawSink* sink) {
  auto* r = dynamic_cast<RecordingSink*>(sink);
  return r ? r->data() : nullptr;
}

bool PlayRecording(DeviceContext& dc, const MetafileData& data) {
  const geom::Mapping& mp = dc.state().map;
  PlayMap m;
  m.sx = geom::ScaleX(mp);
  m.sy = geom::ScaleY(mp);
  // Chosen so that the window origin lands on the viewport origin: with origins 10 and 100 and a
  // scale of 2, the offset is 80, and 10 maps to 2 * 10 + 80 = 100.
  m.ox = mp.viewportOrg.x - mp.windowOrg.x * m.sx;
  m.oy = mp.viewportOrg.y - mp.windowOrg.y * m.sy;
  // Pens have one width for both directions, so they take the mean size of the two scales: 2 and
  // -4 give 3.
  const double scale = (std::fabs(m.sx) + std::fabs(m.sy)) / 2;
  const std::optional<QRegion> targetClip = dc.state().clip;
  DrawSink* sink = dc.sink();
  for (const RecordedOp& op : data.ops) {
    DrawAttrs a = op.attrs;
    {
      QRegion clip;
      bool clipped = false;
      // Kept apart from the region itself, because an empty intersection must still clip
      // everything, while a null clip means no limit.
      if (op.attrs.clip) {
        clip = MapRegion(*op.attrs.clip, m);
        clipped = true;
      }
      if (targetClip) {
        // The recorded clip is already mapped here, so both regions are in the target's device
        // pixels and playback stays inside the target's own clip.
        clip = clipped ? clip.intersected(*targetClip) : *targetClip;
        clipped = true;
      }
      a.clip = clipped ? std::make_shared<const QRegion>(clip) : nullptr;
    }
    // The brush origin moves with the figures, so patterns stay aligned to them.
    const geom::PointF org = m({double(op.attrs.brushOrg.x), double(op.attrs.brushOrg.y)});
    a.brushOrg = {geom::RoundNear(org.x), geom::RoundNear(org.y)};
    // Works on a copy; the recording is const and may be played again under another mapping.
    geom::Figures figs = op.figs;
    for (geom::Figure& f : figs)
      for (geom::PointF& p : f.points) p = m(p);
    switch (op.kind) {
      case RecordedOp::Fill: sink->fill(figs, op.fillMode, op.brush, a); break;
      case RecordedOp::Stroke: {
        DevPen pen = op.pen;
        if (!pen.cosmetic) {
          // Never below one pixel: a width of 3 at scale 0.25 would be 0.75 and becomes 1.
          // Cosmetic pens skip this and keep their recorded width.
          pen.width = std::max(1.0, pen.width * scale);
          for (double& d : pen.dashes) d *= scale;
        }
        sink->stroke(figs, pen, a);
        break;
      }
      // The edges go on unsorted, so a mirrored mapping reaches the sink as a reversed rectangle;
      // the fills below sort theirs.
      case RecordedOp::Image: sink->image(op.image, m.rect(op.rect), op.rop, a); break;
      case RecordedOp::PatBlt: {
        DcRect r = m.rect(op.rect);
        if (r.left > r.right) std::swap(r.left, r.right);
        if (r.top > r.bottom) std::swap(r.top, r.bottom);
        sink->patBlt(r, op.brush, op.rop, a);
        break;
      }
      case RecordedOp::Pixel: {
        // A pixel grows with the scale and is played as a filled rectangle. At scale 0.25 pixel 4
        // has both edges at 1, so the far edge is moved to 2 to keep it from vanishing.
        DcRect r = m.rect({op.pt.x, op.pt.y, op.pt.x + 1, op.pt.y + 1});
        if (r.left > r.right) std::swap(r.left, r.right);
        if (r.top > r.bottom) std::swap(r.top, r.bottom);
        if (r.right == r.left) ++r.right;
        if (r.bottom == r.top) ++r.bottom;
        BrushSpec b;
        b.color = op.color;
        sink->patBlt(r, b, PATCOPY, a);
        break;
      }
      case RecordedOp::Text: {
        TextRun run = op.text;
        // Scaled by the absolute value because the sign of lfHeight has a meaning of its own (cell
        // or character height). A width of 0, the font's default, stays 0.
        run.font.lfHeight = geom::RoundNear(run.font.lfHeight * std::fabs(m.sy));
        run.font.lfWidth = geom::RoundNear(run.font.lfWidth * std::fabs(m.sx));
        const geom::PointF p = m({double(run.origin.x), double(run.origin.y)});
        run.origin = {geom::RoundNear(p.x), geom::RoundNear(p.y)};
        // Advances summed, then scaled and rounded, so no error adds up.
        int64_t sum = 0;
        // Advances 3, 3, 3 at scale 0.4 end at 1.2, 2.4 and 3.6, rounded to 1, 2 and 4, giving 1,
        // 1 and 2. Rounded singly they would total 3 instead of 4.
        int32_t prev = 0;
        for (int32_t& d : run.dx) {
          sum += d;
          const int32_t at = geom::RoundNear(double(sum) * std::fabs(m.sx));
          d = static_cast<int32_t>(std::clamp<int64_t>(int64_t(at) - prev, INT32_MIN, INT32_MAX));  // advances from files
          prev = at;
        }
        sink->text(run, a);
        break;
      }
    }
  }
  return true;
}

// Handles ------------------------------------------------------------------------

namespace {
// Null for an unknown handle or another object type, so the functions below refuse handles that
// are not metafiles.
std::shared_ptr<GdiObject> MetafileObject(uint32_t h) {
  auto o = GdiGet(h);
  return o && o->type == GdiType::Metafile && o->metafile ? o : nullptr;
}
uint32_t AddMetafile(std::shared_ptr<const MetafileData> data) {
  auto o = std::make_unique<GdiObject>();
  o->type = GdiType::Metafile;
  o->metafile = std::move(data);
  return GdiAdd(std::move(o));
}
}  // namespace

uint32_t CreateMetaFileDC(int32_t dpiX, int32_t dpiY) {
  return RegisterDc(std::make_unique<DeviceContext>(DcKind::Metafile, dpiX, dpiY));
}

uint32_t CloseMetaFile(uint32_t hdc) {
  DeviceContext* dc = DcFromHandle(hdc);
  if (!dc || dc->kind() != DcKind::Metafile) return 0;
  // The recording must be taken before the next line deletes the context that the sink belongs to.
  std::shared_ptr<MetafileData> data = RecordingOf(dc->sink());
  DeleteDcHandle(hdc);
  return data ? AddMetafile(std::move(data)) : 0;
}

uint32_t SetMetaFileBitsEx(uint32_t size, const uint8_t* bits) {
  size_t offset = 0, length = 0;
  // The metafile has to begin at the first byte; anything after the length found is not copied.
  if (!bits || !FindMetafileBits(bits, size, &offset, &length, nullptr) || offset != 0) return 0;
  auto data = std::make_shared<MetafileData>();
  data->wmf.assign(bits, bits + length);
  return AddMetafile(std::move(data));
}

uint32_t GetMetaFileBitsEx(uint32_t metafile, uint32_t size, void* buffer) {
  auto o = MetafileObject(metafile);
  if (!o || o->metafile->recorded) return 0;
  const auto& w = o->metafile->wmf;
  // A null buffer asks for the size. A buffer that is too small gets nothing written and the call
  // returns 0, as it does for recordings, which have no byte form here.
  if (!buffer) return static_cast<uint32_t>(w.size());
  if (size < w.size()) return 0;
  std::memcpy(buffer, w.data(), w.size());
  return static_cast<uint32_t>(w.size());
}

uint32_t CopyMetaFile(uint32_t metafile, const char* fileName) {
  auto o = MetafileObject(metafile);
  if (!o || fileName) return 0;  // only copies in memory
  // The new handle shares the same const data, so deleting either handle leaves the other usable.
  return AddMetafile(o->metafile);
}

int32_t DeleteMetaFile(uint32_t metafile) {
  // The type check keeps this call from deleting a pen, bitmap or other object.
  return MetafileObject(metafile) ? DeleteObject(metafile) : 0;
}

int32_t PlayMetaFile(uint32_t hdc, uint32_t metafile) {
  DeviceContext* dc = DcFromHandle(hdc);
  auto o = MetafileObject(metafile);
  if (!dc || !o) return 0;
  if (!o->metafile->recorded) return PlayWmfBits(hdc, o->metafile->wmf.data(), o->metafile->wmf.size()) ? 1 : 0;
  // Brackets the playback, so the target's state is back at this level afterwards, whatever the
  // result.
  const int32_t level = dc->save();
  const bool ok = PlayRecording(*dc, *o->metafile);
  dc->restore(level);
  return ok ? 1 : 0;
}

// Bounds are in recorded device units. False also for old-format metafiles and for recordings in
// which nothing widened the bounds; `bounds` may be null to ask only whether there are any.
bool RecordedMetafileBounds(uint32_t metafile, DcRect* bounds) {
  auto o = MetafileObject(metafile);
  if (!o || !o->metafile->recorded || !o->metafile->hasBounds) return false;
  if (bounds) *bounds = o->metafile->bounds;
  return true;
}

}  // namespace qvn
