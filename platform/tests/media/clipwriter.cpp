/*
 * Generates a moving picture and a tone and writes them as AVI and WAVE files through FFmpeg. For
 * video, each frame is painted as YUV, sent to an MJPEG encoder, and the packets that come out are
 * passed to the muxer. Sound needs no encoder, as its raw samples already are the PCM payload.
 * Both writers keep the order the muxer needs, which is header, packets, trailer, and report
 * failure through their result.
 */
#include "clipwriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

namespace pavotest {

namespace {

struct Rgb {
  int r, g, b;
};
constexpr Rgb kColours[] = {{220, 30, 30}, {30, 180, 30}, {40, 60, 220}, {230, 210, 20}, {200, 40, 200}};

// Turns the colour into one Y, U and V by integer arithmetic, where 128 rounds and the shifts by
// 16 and 128 centre the values. Red {220, 30, 30} gives Y 91, U 101, V 211. Rows are addressed by
// linesize, which may be larger than the width because of padding.
void FillYuv(AVFrame* f, Rgb c, int bar) {
  const int y = (66 * c.r + 129 * c.g + 25 * c.b + 128) / 256 + 16;
  const int u = (-38 * c.r - 74 * c.g + 112 * c.b + 128) / 256 + 128;
  const int v = (112 * c.r - 94 * c.g - 18 * c.b + 128) / 256 + 128;
  for (int row = 0; row < f->height; ++row)
    for (int col = 0; col < f->width; ++col) {
      const bool white = col >= bar && col < bar + f->width / 10;
      f->data[0][row * f->linesize[0] + col] = static_cast<uint8_t>(white ? 235 : y);
    }
  // In 4:2:0 each chroma plane has half the width and half the height of the picture.
  for (int row = 0; row < f->height / 2; ++row) {
    std::memset(f->data[1] + row * f->linesize[1], u, f->width / 2);
    std::memset(f->data[2] + row * f->linesize[2], v, f->width / 2);
  }
}

}  // namespace

bool WriteClip(const std::string& path, int frames, int fps, int width, int height) {
  AVFormatContext* fmt = nullptr;
  if (avformat_alloc_output_context2(&fmt, nullptr, "avi", path.c_str()) < 0 || !fmt) return false;
  bool ok = false;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* enc = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  AVStream* st = avformat_new_stream(fmt, nullptr);
  if (enc && frame && pkt && st) {
    enc->width = width;
    enc->height = height;
    enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
    // One tick is one frame, so the frame number serves directly as its pts: at 10 fps frame 3 is
    // shown at 0.3 s.
    enc->time_base = AVRational{1, fps};
    enc->framerate = AVRational{fps, 1};
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    frame->format = enc->pix_fmt;
    frame->width = width;
    frame->height = height;
    if (avcodec_open2(enc, codec, nullptr) >= 0 && av_frame_get_buffer(frame, 0) >= 0 &&
        avcodec_parameters_from_context(st->codecpar, enc) >= 0) {
      // This is only a wish; avformat_write_header may choose another time base, which is why each
      // packet is rescaled before it is written.
      st->time_base = enc->time_base;
      if (avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0) {
        ok = true;
        auto drain = [&] {
          while (avcodec_receive_packet(enc, pkt) == 0) {
            av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
            pkt->stream_index = st->index;
            if (av_interleaved_write_frame(fmt, pkt) < 0) ok = false;
          }
        };
        for (int i = 0; i < frames && ok; ++i) {
          // The encoder may still hold a reference to the last picture, so the buffer is copied if
          // it is shared.
          av_frame_make_writable(frame);
          // The bar moves by equal parts of the width, to x = 48 for frame 3 of 10 at width 160,
          // and is put on an even column.
          FillYuv(frame, kColours[i % 5], (width * i / std::max(1, frames)) & ~1);
          frame->pts = i;
          if (avcodec_send_frame(enc, frame) < 0) ok = false;
          drain();
        }
        // A null frame tells the encoder that no more will come, so that the second drain gets the
        // packets it still holds.
        avcodec_send_frame(enc, nullptr);
        drain();
        if (av_write_trailer(fmt) < 0) ok = false;
      }
      // The file can be open even when the header failed, and freeing the format context does not
      // close it.
      if (fmt->pb) avio_closep(&fmt->pb);
    }
  }
  // These calls accept null, so they also serve when one of the allocations failed.
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&enc);
  avformat_free_context(fmt);
  return ok;
}

bool WriteWave(const std::string& path, int ms) {
  AVFormatContext* fmt = nullptr;
  if (avformat_alloc_output_context2(&fmt, nullptr, "wav", path.c_str()) < 0 || !fmt) return false;
  constexpr int kRate = 8000;
  bool ok = false;
  AVStream* st = avformat_new_stream(fmt, nullptr);
  if (st) {
    st->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    st->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    st->codecpar->sample_rate = kRate;
    av_channel_layout_default(&st->codecpar->ch_layout, 1);
    st->codecpar->bits_per_coded_sample = 16;
    st->codecpar->block_align = 2;
    st->codecpar->bit_rate = kRate * 16;
    st->time_base = AVRational{1, kRate};
    if (avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(fmt, nullptr) >= 0) {
      // Multiplied in 64 bits: fifteen minutes is 900000 ms, and 8000 times that exceeds an int
      // before the division brings it to 7200000 samples.
      const int count = static_cast<int>(int64_t{kRate} * ms / 1000);
      std::vector<int16_t> samples(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i)
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / kRate));
      AVPacket* pkt = av_packet_alloc();
      // The whole sound goes into one packet, at two bytes a sample.
      ok = pkt && av_new_packet(pkt, count * 2) >= 0;
      if (ok) {
        std::memcpy(pkt->data, samples.data(), static_cast<size_t>(count) * 2);
        pkt->pts = pkt->dts = 0;
        // With a time base of 1/8000 s, the sample count is the duration.
        pkt->duration = count;
        pkt->stream_index = st->index;
        ok = av_write_frame(fmt, pkt) >= 0 && av_write_trailer(fmt) >= 0;
      }
      av_packet_free(&pkt);
    }
    if (fmt->pb) avio_closep(&fmt->pb);
  }
  avformat_free_context(fmt);
  return ok;
}

}  // namespace pavotest
