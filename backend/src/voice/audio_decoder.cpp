#include "voice/audio_decoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "voice/recognizer.hpp"

namespace qb::voice {

namespace {

// Containers and codecs a recording may use; everything else FFmpeg knows stays closed.
const char* const kFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,ogg,wav,flac,mp3";
const char* const kCodecs =
    "aac,opus,libopus,vorbis,flac,mp3,mp3float,pcm_s16le,pcm_s24le,pcm_s32le,pcm_f32le,pcm_u8,"
    "pcm_mulaw,pcm_alaw";
constexpr int kIoBuffer = 16 * 1024;
constexpr std::int64_t kProbeBytes = 256 * 1024;
constexpr int kMaxBadPackets = 50;  // damaged packets skipped before the input counts as broken

void quiet_ffmpeg() {
  static std::once_flag once;
  // Untrusted input produces warnings by the dozen; the service reports its own errors.
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

int read_packet(void* opaque, std::uint8_t* buf, int size) {
  auto* source = static_cast<AudioSource*>(opaque);
  auto n = source->read(buf, static_cast<std::size_t>(size));
  return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

std::int64_t seek_packet(void* opaque, std::int64_t offset, int whence) {
  return static_cast<AudioSource*>(opaque)->seek(offset, whence);
}

struct FormatDeleter {
  void operator()(AVFormatContext* f) const {
    if (f->pb) {
      av_freep(&f->pb->buffer);
      avio_context_free(&f->pb);
    }
    avformat_close_input(&f);
  }
};
struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};

// Converts decoded frames of whatever layout and rate into 16 kHz mono and counts the output.
class Converter {
 public:
  Converter(const PcmSink& sink, std::size_t max_samples) : sink_(sink), max_(max_samples) {}

  // Answers Ok to go on, or why to stop.
  DecodeStatus push(const AVFrame* frame) {
    if (!ready(frame)) return DecodeStatus::Invalid;
    int room = swr_get_out_samples(swr_.get(), frame->nb_samples);
    return convert(const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples, room);
  }

  DecodeStatus flush() {
    if (!swr_) return DecodeStatus::Ok;
    return convert(nullptr, 0, swr_get_out_samples(swr_.get(), 0));
  }

  std::size_t delivered() const { return delivered_; }

 private:
  const PcmSink& sink_;
  std::size_t max_;
  std::size_t delivered_ = 0;
  std::unique_ptr<SwrContext, SwrDeleter> swr_;
  AVChannelLayout layout_{};
  int rate_ = 0;
  int format_ = -1;
  std::vector<std::int16_t> out_;

  bool ready(const AVFrame* frame) {
    if (frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0) return false;
    if (swr_ && frame->sample_rate == rate_ && frame->format == format_ &&
        av_channel_layout_compare(&frame->ch_layout, &layout_) == 0)
      return true;
    // The input changed its shape (or this is the first frame): start a new resampler.
    if (swr_ && flush() != DecodeStatus::Ok) return false;
    AVChannelLayout mono{};
    av_channel_layout_default(&mono, 1);
    SwrContext* swr = nullptr;
    AVChannelLayout in{};
    av_channel_layout_copy(&in, &frame->ch_layout);
    int rc = swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, kSpeechRate, &in,
                                 static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                 nullptr);
    av_channel_layout_uninit(&mono);
    av_channel_layout_uninit(&in);
    swr_.reset(swr);
    if (rc < 0 || swr_init(swr) < 0) {
      swr_.reset();
      return false;
    }
    av_channel_layout_uninit(&layout_);
    av_channel_layout_copy(&layout_, &frame->ch_layout);
    rate_ = frame->sample_rate;
    format_ = frame->format;
    return true;
  }

  DecodeStatus convert(const std::uint8_t** in, int count, int room) {
    if (room <= 0) return DecodeStatus::Ok;
    out_.resize(static_cast<std::size_t>(room));
    auto* out = reinterpret_cast<std::uint8_t*>(out_.data());
    int got = swr_convert(swr_.get(), &out, room, in, count);
    if (got < 0) return DecodeStatus::Invalid;
    auto n = static_cast<std::size_t>(got);
    bool too_long = delivered_ + n > max_;
    if (too_long) n = max_ - delivered_;
    delivered_ += n;
    if (n > 0 && !sink_(std::span<const std::int16_t>(out_.data(), n)))
      return DecodeStatus::Stopped;
    return too_long ? DecodeStatus::TooLong : DecodeStatus::Ok;
  }

 public:
  ~Converter() { av_channel_layout_uninit(&layout_); }
};

}  // namespace

std::size_t MemorySource::read(std::uint8_t* out, std::size_t size) {
  auto n = std::min(size, bytes_.size() - at_);
  std::memcpy(out, bytes_.data() + at_, n);
  at_ += n;
  return n;
}

std::int64_t MemorySource::seek(std::int64_t offset, int whence) {
  if (whence & AVSEEK_SIZE) return static_cast<std::int64_t>(bytes_.size());
  std::int64_t base = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = static_cast<std::int64_t>(at_);
      break;
    case SEEK_END:
      base = static_cast<std::int64_t>(bytes_.size());
      break;
    default:
      return -1;
  }
  auto to = base + offset;
  if (to < 0 || to > static_cast<std::int64_t>(bytes_.size())) return -1;
  at_ = static_cast<std::size_t>(to);
  return to;
}

DecodeStatus decode_audio(AudioSource& source, const PcmSink& sink, double max_seconds) {
  quiet_ffmpeg();
  auto* io_buffer = static_cast<std::uint8_t*>(av_malloc(kIoBuffer));
  if (!io_buffer) return DecodeStatus::Invalid;
  AVIOContext* io = avio_alloc_context(io_buffer, kIoBuffer, 0, &source, read_packet, nullptr,
                                       source.seekable() ? seek_packet : nullptr);
  if (!io) {
    av_free(io_buffer);
    return DecodeStatus::Invalid;
  }
  if (!source.seekable()) io->seekable = 0;
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) {
    av_freep(&io->buffer);
    avio_context_free(&io);
    return DecodeStatus::Invalid;
  }
  raw->pb = io;
  raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  raw->format_whitelist = av_strdup(kFormats);
  raw->codec_whitelist = av_strdup(kCodecs);
  raw->protocol_whitelist = av_strdup("none");
  raw->probesize = kProbeBytes;
  // On failure avformat_open_input frees the context but not our I/O context.
  if (avformat_open_input(&raw, nullptr, nullptr, nullptr) < 0) {
    av_freep(&io->buffer);
    avio_context_free(&io);
    return DecodeStatus::Invalid;
  }
  std::unique_ptr<AVFormatContext, FormatDeleter> format(raw);

  // The stream headers of these containers name the codec and its parameters; reading ahead
  // for more (avformat_find_stream_info) would wait seconds for a live socket's audio.
  int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) return DecodeStatus::Invalid;
  AVStream* stream = format->streams[index];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return DecodeStatus::Invalid;
  std::unique_ptr<AVCodecContext, CodecDeleter> decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
    return DecodeStatus::Invalid;
  decoder->codec_whitelist = av_strdup(kCodecs);
  decoder->thread_count = 1;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return DecodeStatus::Invalid;
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;

  std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
  if (!packet || !frame) return DecodeStatus::Invalid;
  auto max_samples = static_cast<std::size_t>(std::max(0.0, max_seconds) * kSpeechRate);
  Converter converter(sink, max_samples);
  int bad = 0;

  auto drain = [&]() -> DecodeStatus {
    while (true) {
      int rc = avcodec_receive_frame(decoder.get(), frame.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return DecodeStatus::Ok;
      if (rc < 0) return ++bad > kMaxBadPackets ? DecodeStatus::Invalid : DecodeStatus::Ok;
      auto status = converter.push(frame.get());
      av_frame_unref(frame.get());
      if (status != DecodeStatus::Ok) return status;
    }
  };

  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index != index) {
      av_packet_unref(packet.get());
      continue;
    }
    int rc = avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    if (rc < 0 && rc != AVERROR(EAGAIN)) {
      if (++bad > kMaxBadPackets) return DecodeStatus::Invalid;
      continue;
    }
    if (auto status = drain(); status != DecodeStatus::Ok) return status;
  }
  avcodec_send_packet(decoder.get(), nullptr);
  if (auto status = drain(); status != DecodeStatus::Ok) return status;
  if (auto status = converter.flush(); status != DecodeStatus::Ok) return status;
  return converter.delivered() > 0 ? DecodeStatus::Ok : DecodeStatus::Invalid;
}

DecodedAudio decode_recording(std::string_view bytes, double max_seconds) {
  DecodedAudio out;
  MemorySource source(bytes);
  out.status = decode_audio(
      source,
      [&](std::span<const std::int16_t> pcm) {
        out.samples.insert(out.samples.end(), pcm.begin(), pcm.end());
        return true;
      },
      max_seconds);
  return out;
}

}  // namespace qb::voice
