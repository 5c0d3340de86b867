// Media files through libavformat/libavcodec: the video stream decoded on
// demand and converted by libswscale, the sound track decoded as it plays
// and converted by libswresample to interleaved 16-bit samples.
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "media/media_internal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace qvn::media {

namespace {

// A clip larger than this each way is refused before anything is allocated.
constexpr int kMaxSide = 8192;
// The sound tracks played: rates and channels beyond these are damage.
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 384000;
constexpr int kMaxChannels = 8;

void QuietLibraries() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using FormatPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;
using PacketPtr = std::unique_ptr<AVPacket, PacketCloser>;

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Opens the container for local files only: no protocol but "file", so a
// playlist inside a clip never reaches the network.
FormatPtr OpenFormat(const std::string& path) {
  if (!IsRegularFile(path)) return nullptr;
  AVFormatContext* raw = nullptr;
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "protocol_whitelist", "file", 0);
  const int rc = avformat_open_input(&raw, path.c_str(), nullptr, &opts);
  av_dict_free(&opts);
  if (rc < 0) return nullptr;
  FormatPtr fmt(raw);
  if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return nullptr;
  return fmt;
}

CodecPtr OpenDecoder(AVStream* stream) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  CodecPtr ctx(avcodec_alloc_context3(codec));
  if (!ctx || avcodec_parameters_to_context(ctx.get(), stream->codecpar) < 0) return nullptr;
  ctx->thread_count = 1;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
  return ctx;
}

int64_t ToMs(int64_t ts, AVRational tb) {
  if (ts == AV_NOPTS_VALUE) return -1;
  return av_rescale_q(ts, tb, AVRational{1, 1000});
}

}  // namespace

struct SoundTrack::Decoder {
  FormatPtr fmt;
  CodecPtr dec;
  std::unique_ptr<SwrContext, void (*)(SwrContext*)> swr{nullptr, [](SwrContext* s) { swr_free(&s); }};
  FramePtr frame{av_frame_alloc()};
  PacketPtr packet{av_packet_alloc()};
  int index = -1;
  std::vector<int16_t> pending;  // converted samples not handed out yet
  size_t pendingAt = 0;
  bool flushed = false, ended = false;

  // Converts `in` (nullptr: what the resampler still holds) onto pending.
  void Convert(const uint8_t** in, int inCount) {
    const int room = swr_get_out_samples(swr.get(), inCount);
    if (room <= 0) return;
    const size_t at = pending.size();
    pending.resize(at + static_cast<size_t>(room) * SoundTrack::kChannels);
    uint8_t* out = reinterpret_cast<uint8_t*>(pending.data() + at);
    const int got = swr_convert(swr.get(), &out, room, in, inCount);
    pending.resize(at + static_cast<size_t>(got > 0 ? got : 0) * SoundTrack::kChannels);
  }

  // Decodes until some samples are pending; false at the end.
  bool Refill() {
    if (pendingAt == pending.size()) {
      pending.clear();
      pendingAt = 0;
    }
    // Bounded: a damaged stream that never yields samples ends the track.
    for (int guard = 0; guard < 100000 && pendingAt == pending.size() && !ended; ++guard) {
      const int rc = avcodec_receive_frame(dec.get(), frame.get());
      if (rc == 0) {
        Convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        av_frame_unref(frame.get());
        continue;
      }
      if (rc != AVERROR(EAGAIN) || flushed) {
        Convert(nullptr, 0);
        ended = true;
        break;
      }
      if (av_read_frame(fmt.get(), packet.get()) < 0) {
        avcodec_send_packet(dec.get(), nullptr);
        flushed = true;
        continue;
      }
      if (packet->stream_index == index) avcodec_send_packet(dec.get(), packet.get());
      av_packet_unref(packet.get());
    }
    return pendingAt < pending.size();
  }
};

SoundTrack::~SoundTrack() = default;

namespace {

// The decoder of a file's sound track, its first samples decoded; *ms: how
// long the file says it plays (-1: it does not say).
std::unique_ptr<SoundTrack::Decoder> OpenTrack(const std::string& nativePath, int64_t* ms) {
  constexpr int kRate = SoundTrack::kRate, kChannels = SoundTrack::kChannels;
  auto d = std::make_unique<SoundTrack::Decoder>();
  d->fmt = OpenFormat(nativePath);
  if (!d->fmt || !d->frame || !d->packet) return nullptr;
  d->index = av_find_best_stream(d->fmt.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (d->index < 0) return nullptr;
  AVStream* stream = d->fmt->streams[d->index];
  d->dec = OpenDecoder(stream);
  if (!d->dec) return nullptr;
  AVCodecContext* dec = d->dec.get();
  if (dec->ch_layout.nb_channels <= 0) av_channel_layout_default(&dec->ch_layout, 1);
  // A header's rate or channel count is refused before the resampler sees
  // it: a few bytes claiming megahertz would make it build filters of
  // gigabytes.
  if (dec->sample_rate < kMinRate || dec->sample_rate > kMaxRate || dec->ch_layout.nb_channels > kMaxChannels)
    return nullptr;
  SwrContext* swr = nullptr;
  AVChannelLayout outLayout;
  av_channel_layout_default(&outLayout, kChannels);
  const bool made = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, kRate, &dec->ch_layout,
                                        dec->sample_fmt, dec->sample_rate, 0, nullptr) >= 0;
  d->swr.reset(swr);
  if (!made || swr_init(swr) < 0) return nullptr;
  // It is a track when its first samples decode.
  if (!d->Refill()) return nullptr;
  *ms = stream->duration > 0 ? ToMs(stream->duration, stream->time_base) : -1;
  if (*ms <= 0 && d->fmt->duration > 0) *ms = av_rescale(d->fmt->duration, 1000, AV_TIME_BASE);
  return d;
}

}  // namespace

std::unique_ptr<SoundTrack> SoundTrack::Open(const std::string& nativePath) {
  QuietLibraries();
  int64_t ms = -1;
  std::unique_ptr<SoundTrack> track(new SoundTrack);
  track->d_ = OpenTrack(nativePath, &ms);
  if (!track->d_) return nullptr;
  if (ms <= 0) {
    // The file does not say how long it plays: counted on a reading of its
    // own, and the track opened again for playing.
    int64_t frames = 0;
    std::vector<int16_t> scratch(size_t(4096) * kChannels);
    for (size_t n; (n = track->Read(scratch.data(), 4096)) > 0;) frames += static_cast<int64_t>(n);
    ms = frames * 1000 / kRate;
    int64_t unused = 0;
    track->d_ = OpenTrack(nativePath, &unused);
    if (!track->d_) return nullptr;
  }
  track->lengthMs_ = std::max<int64_t>(ms, 1);
  return track;
}

size_t SoundTrack::Read(int16_t* out, size_t frames) {
  size_t done = 0;
  while (done < frames && (d_->pendingAt < d_->pending.size() || d_->Refill())) {
    const size_t n = std::min(frames - done, (d_->pending.size() - d_->pendingAt) / kChannels);
    std::copy_n(d_->pending.data() + d_->pendingAt, n * kChannels, out + done * kChannels);
    d_->pendingAt += n * kChannels;
    done += n;
  }
  return done;
}

void SoundTrack::Skip(int64_t frames) {
  while (frames > 0 && (d_->pendingAt < d_->pending.size() || d_->Refill())) {
    const int64_t n =
        std::min<int64_t>(frames, static_cast<int64_t>((d_->pending.size() - d_->pendingAt) / kChannels));
    d_->pendingAt += static_cast<size_t>(n) * kChannels;
    frames -= n;
  }
}

struct MediaSource::Video {
  FormatPtr fmt;
  CodecPtr dec;
  int index = -1;
  AVRational timeBase{1, 1000};
  int64_t startMs = 0;
  int64_t frameMs = 40;
  int64_t lastAt = -1;
  bool flushed = false;
  FramePtr frame{av_frame_alloc()};
  PacketPtr packet{av_packet_alloc()};
  SwsContext* sws = nullptr;
  ~Video() { sws_freeContext(sws); }
};

MediaSource::~MediaSource() = default;

bool MediaSource::hasVideo() const { return video_ != nullptr; }

std::unique_ptr<MediaSource> MediaSource::Open(const std::string& nativePath, bool needVideo) {
  QuietLibraries();
  std::unique_ptr<MediaSource> src(new MediaSource);
  FormatPtr fmt = OpenFormat(nativePath);
  if (!fmt) return nullptr;
  int64_t length = fmt->duration > 0 ? av_rescale(fmt->duration, 1000, AV_TIME_BASE) : 0;

  if (needVideo) {
    const int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return nullptr;
    AVStream* stream = fmt->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    if (par->width <= 0 || par->height <= 0 || par->width > kMaxSide || par->height > kMaxSide) return nullptr;
    auto video = std::make_unique<Video>();
    video->dec = OpenDecoder(stream);
    if (!video->dec || !video->frame || !video->packet) return nullptr;
    video->index = index;
    video->timeBase = stream->time_base;
    video->startMs = stream->start_time != AV_NOPTS_VALUE ? ToMs(stream->start_time, stream->time_base) : 0;
    const AVRational rate = av_guess_frame_rate(fmt.get(), stream, nullptr);
    if (rate.num > 0 && rate.den > 0) video->frameMs = std::max<int64_t>(1, av_rescale(1000, rate.den, rate.num));
    if (length <= 0 && stream->duration > 0) length = ToMs(stream->duration, stream->time_base);
    video->fmt = std::move(fmt);
    src->video_ = std::move(video);
    // The first frame must decode, or the clip is no clip.
    if (!src->DecodeNext()) return nullptr;
  }
  // The sound track is looked at, not decoded: it is decoded as it plays.
  const std::unique_ptr<SoundTrack> sound = SoundTrack::Open(nativePath);
  if (!needVideo && !sound) return nullptr;
  src->path_ = nativePath;
  src->hasSound_ = sound != nullptr;
  if (sound) length = std::max(length, sound->lengthMs());
  src->lengthMs_ = std::max<int64_t>(length, 1);
  return src;
}

void MediaSource::SeekStart() {
  if (!video_) return;
  av_seek_frame(video_->fmt.get(), video_->index, 0, AVSEEK_FLAG_BACKWARD);
  avcodec_flush_buffers(video_->dec.get());
  video_->flushed = false;
  video_->lastAt = -1;
  ended_ = false;
  nextValid_ = false;
  shownAt_ = -1;
  DecodeNext();
}

bool MediaSource::DecodeNext() {
  nextValid_ = false;
  if (!video_ || ended_) return false;
  Video& v = *video_;
  // Bounded: a damaged stream that never yields a frame ends the clip.
  for (int guard = 0; guard < 100000; ++guard) {
    const int rc = avcodec_receive_frame(v.dec.get(), v.frame.get());
    if (rc == 0) {
      AVFrame* f = v.frame.get();
      int64_t at = ToMs(f->best_effort_timestamp, v.timeBase);
      at = at < 0 ? (v.lastAt < 0 ? 0 : v.lastAt + v.frameMs) : std::max<int64_t>(0, at - v.startMs);
      v.lastAt = at;
      if (f->width <= 0 || f->height <= 0 || f->width > kMaxSide || f->height > kMaxSide) {
        av_frame_unref(f);
        continue;
      }
      v.sws = sws_getCachedContext(v.sws, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                   f->height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
      QImage image(f->width, f->height, QImage::Format_RGB32);
      if (!v.sws || image.isNull()) {
        av_frame_unref(f);
        continue;
      }
      uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
      int dstStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
      sws_scale(v.sws, f->data, f->linesize, 0, f->height, dst, dstStride);
      av_frame_unref(f);
      next_ = std::move(image);
      nextAt_ = at;
      nextValid_ = true;
      return true;
    }
    if (rc == AVERROR_EOF) break;
    if (rc != AVERROR(EAGAIN)) break;
    if (v.flushed) break;
    const int read = av_read_frame(v.fmt.get(), v.packet.get());
    if (read < 0) {
      avcodec_send_packet(v.dec.get(), nullptr);
      v.flushed = true;
      continue;
    }
    if (v.packet->stream_index == v.index) avcodec_send_packet(v.dec.get(), v.packet.get());
    av_packet_unref(v.packet.get());
  }
  ended_ = true;
  return false;
}

bool MediaSource::AdvanceTo(int64_t ms) {
  bool changed = false;
  while (nextValid_ && (nextAt_ <= ms || shownAt_ < 0)) {
    shown_ = std::move(next_);
    shownAt_ = nextAt_;
    changed = true;
    DecodeNext();
  }
  return changed;
}

}  // namespace qvn::media
