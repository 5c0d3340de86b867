// FlashPix (format 82), written only: a compound file whose root holds the
// image contents property set and one storage per resolution level, each
// level a grid of 64 x 64 tiles. Level 0 is the smallest (it fits one tile),
// the last one the picture itself; each level is the next one halved by
// averaging 2 x 2 pixels. Tiles are stored uncompressed, channels
// interleaved (red, green, blue; or one grey channel for an 8-bit grey
// picture), and tiles at the right and bottom edges are filled out to full
// size with their last column and row.
#include <algorithm>
#include <cstring>
#include <string>

#include "codec.h"
#include "qvn/imaging.h"
#include "qvn/system/compound_file.h"

namespace qvn::img {

namespace {

namespace E = imaging_error;

constexpr int32_t kTile = 64;
constexpr uint32_t kVtI4 = 3, kVtUi4 = 19, kVtBlob = 65, kVtVectorUi4 = 0x1013;

// {56616000-C154-11CE-8553-00AA00A1F95B} and its siblings differ in the
// first byte pair of their first field.
std::string Guid(uint16_t kind) {
  std::vector<uint8_t> g;
  Put32(&g, 0x56610000u | kind);
  Put16(&g, 0xC154);
  Put16(&g, 0x11CE);
  for (uint8_t b : {0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B}) g.push_back(b);
  return std::string(g.begin(), g.end());
}
const std::string kImageObjectClass = Guid(0x6000);
const std::string kResolutionClass = Guid(0x6100);
const std::string kImageContentsFormat = Guid(0x6000);

// One level: width x height samples of `channels` bytes each, top row first.
struct Level {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> samples;
};

Level FromPicture(const Picture& p, int channels) {
  Level l;
  l.width = p.width, l.height = p.height;
  l.samples.resize(size_t(p.width) * size_t(p.height) * size_t(channels));
  uint8_t* out = l.samples.data();
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t* row = p.row(y);
    for (int32_t x = 0; x < p.width; ++x) {
      if (channels == 1) {
        *out++ = p.palette.empty() ? row[x] : p.palette[row[x]].rgbRed;
      } else {
        const uint32_t c = RawToRgb(p, GetRaw(p, row, x));
        *out++ = uint8_t(c >> 16), *out++ = uint8_t(c >> 8), *out++ = uint8_t(c);
      }
    }
  }
  return l;
}

Level Halved(const Level& in, int channels) {
  Level l;
  l.width = std::max(1, (in.width + 1) / 2), l.height = std::max(1, (in.height + 1) / 2);
  l.samples.resize(size_t(l.width) * size_t(l.height) * size_t(channels));
  for (int32_t y = 0; y < l.height; ++y)
    for (int32_t x = 0; x < l.width; ++x)
      for (int c = 0; c < channels; ++c) {
        uint32_t sum = 0;
        for (int32_t dy = 0; dy < 2; ++dy)
          for (int32_t dx = 0; dx < 2; ++dx) {
            const int32_t sx = std::min(in.width - 1, 2 * x + dx), sy = std::min(in.height - 1, 2 * y + dy);
            sum += in.samples[(size_t(sy) * size_t(in.width) + size_t(sx)) * size_t(channels) + size_t(c)];
          }
        l.samples[(size_t(y) * size_t(l.width) + size_t(x)) * size_t(channels) + size_t(c)] = uint8_t((sum + 2) / 4);
      }
  return l;
}

// The header and data streams of one level.
void WriteLevel(const Level& l, int channels, std::vector<uint8_t>* header, std::vector<uint8_t>* data) {
  const int32_t across = (l.width + kTile - 1) / kTile, down = (l.height + kTile - 1) / kTile;
  const uint32_t tileBytes = uint32_t(kTile * kTile * channels);
  constexpr uint32_t kHeaderLength = 36, kEntryLength = 16;
  Put32(header, kHeaderLength);
  Put32(header, uint32_t(l.width));
  Put32(header, uint32_t(l.height));
  Put32(header, uint32_t(across * down));
  Put32(header, kTile);
  Put32(header, kTile);
  Put32(header, uint32_t(channels));
  Put32(header, kHeaderLength);  // the tile table follows at once
  Put32(header, kEntryLength);
  data->reserve(size_t(across) * size_t(down) * tileBytes);
  for (int32_t ty = 0; ty < down; ++ty)
    for (int32_t tx = 0; tx < across; ++tx) {
      Put32(header, uint32_t(data->size()));
      Put32(header, tileBytes);
      Put32(header, 0);  // uncompressed
      Put32(header, 0);
      for (int32_t y = 0; y < kTile; ++y) {
        const int32_t sy = std::min(l.height - 1, ty * kTile + y);
        for (int32_t x = 0; x < kTile; ++x) {
          const int32_t sx = std::min(l.width - 1, tx * kTile + x);
          const uint8_t* s = &l.samples[(size_t(sy) * size_t(l.width) + size_t(sx)) * size_t(channels)];
          data->insert(data->end(), s, s + channels);
        }
      }
    }
}

// A property set stream of one section: (id, type, value bytes) each.
struct Property {
  uint32_t id, type;
  std::vector<uint8_t> value;
};
std::vector<uint8_t> PropertySet(const std::string& format, const std::vector<Property>& props) {
  std::vector<uint8_t> section;
  const uint32_t tableEnd = 8 + 8 * uint32_t(props.size());
  std::vector<uint8_t> values;
  std::vector<uint8_t> table;
  for (const Property& p : props) {
    Put32(&table, p.id);
    Put32(&table, tableEnd + uint32_t(values.size()));
    Put32(&values, p.type);
    values.insert(values.end(), p.value.begin(), p.value.end());
    while (values.size() % 4) values.push_back(0);
  }
  Put32(&section, tableEnd + uint32_t(values.size()));
  Put32(&section, uint32_t(props.size()));
  section.insert(section.end(), table.begin(), table.end());
  section.insert(section.end(), values.begin(), values.end());
  std::vector<uint8_t> out;
  Put16(&out, 0xFFFE);  // byte order
  Put16(&out, 0);
  Put32(&out, 0x00020005);  // system the writer ran on
  out.insert(out.end(), 16, 0);
  Put32(&out, 1);
  out.insert(out.end(), format.begin(), format.end());
  Put32(&out, 48);
  out.insert(out.end(), section.begin(), section.end());
  return out;
}

std::vector<uint8_t> U32(uint32_t v) {
  std::vector<uint8_t> o;
  Put32(&o, v);
  return o;
}

std::string LevelName(int level) {
  char name[32];
  std::snprintf(name, sizeof name, "Resolution %04d", level);
  return name;
}

class FpxCodec final : public Codec {
 public:
  int16_t Info(const uint8_t*, size_t, int16_t, FileInfo*) override { return E::FormatNotSupported; }
  int16_t Decode(const uint8_t*, size_t, int16_t, const DecodeOptions&, Picture*) override {
    return E::FormatNotSupported;
  }
  int16_t Encode(const Picture& pic, int16_t, int16_t, std::vector<uint8_t>* out) override {
    const bool grey = pic.bits == 8 && SamePalette(pic.palette, GreyPalette(8));
    if (pic.bits != 24 && !grey) return E::BitsNotSupported;
    const int channels = grey ? 1 : 3;
    std::vector<Level> levels{FromPicture(pic, channels)};
    while (levels.back().width > kTile || levels.back().height > kTile)
      levels.push_back(Halved(levels.back(), channels));
    const int count = int(levels.size());
    std::vector<Property> props{{0x01000000, kVtUi4, U32(uint32_t(count))},
                                {0x01000002, kVtUi4, U32(uint32_t(pic.width))},
                                {0x01000003, kVtUi4, U32(uint32_t(pic.height))}};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> streams;
    for (int r = 0; r < count; ++r) {
      const Level& l = levels[size_t(count - 1 - r)];  // level 0 the smallest
      const uint32_t base = 0x02000000u | (uint32_t(r) << 16);
      // Colour: the channel count and each channel's colour space code
      // (monochrome, or red, green and blue of the uncalibrated RGB space).
      std::vector<uint8_t> colour;
      Put32(&colour, 1);
      Put32(&colour, uint32_t(channels));
      for (int c = 0; c < channels; ++c) Put32(&colour, grey ? 0x00010000u : 0x00020000u | uint32_t(c + 1));
      std::vector<uint8_t> blob = U32(uint32_t(colour.size()));
      blob.insert(blob.end(), colour.begin(), colour.end());
      std::vector<uint8_t> format = U32(uint32_t(channels));
      for (int c = 0; c < channels; ++c) Put32(&format, 0x11);  // one unsigned byte a sample
      props.push_back({base, kVtUi4, U32(uint32_t(l.width))});
      props.push_back({base + 1, kVtUi4, U32(uint32_t(l.height))});
      props.push_back({base + 2, kVtBlob, blob});
      props.push_back({base + 3, kVtVectorUi4, format});
      props.push_back({base + 4, kVtI4, U32(r == count - 1 ? 0 : 4)});  // 4: 2 x 2 average
      std::vector<uint8_t> header, data;
      WriteLevel(l, channels, &header, &data);
      streams.emplace_back(LevelName(r) + "/\x05Subimage 0000 Header", std::move(header));
      streams.emplace_back(LevelName(r) + "/Subimage 0000 Data", std::move(data));
    }
    const std::vector<uint8_t> contents = PropertySet(kImageContentsFormat, props);
    std::vector<CompoundEntry> entries;
    entries.push_back({"\x05Image Contents", false, std::string(contents.begin(), contents.end())});
    for (int r = 0; r < count; ++r) {
      entries.push_back({LevelName(r), true, kResolutionClass});
      for (int s = 0; s < 2; ++s) {
        auto& [path, bytes] = streams[size_t(2 * r + s)];
        entries.push_back({path, false, std::string(bytes.begin(), bytes.end())});
        std::vector<uint8_t>().swap(bytes);
      }
    }
    std::string file;
    if (!BuildCompoundFile(entries, file)) return E::FileWrite;
    out->assign(file.begin(), file.end());
    return E::Ok;
  }
};

}  // namespace

Codec& FpxCodec() {
  static class FpxCodec codec;
  return codec;
}

}  // namespace qvn::img
