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

namespace {

// A decoder and the conversion of its frames, fed packet by packet.
class Decoding {
 public:
  Decoding(const PcmSink& sink, double max_seconds)
      : converter_(sink, static_cast<std::size_t>(std::max(0.0, max_seconds) * kSpeechRate)) {}

  // Opens the decoder of `codec`, with the parameters set by `setup` on its context.
  bool open(AVCodecID id, const std::function<bool(AVCodecContext&)>& setup) {
    const AVCodec* codec = avcodec_find_decoder(id);
    if (!codec) return false;
    decoder_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!decoder_ || !packet_ || !frame_ || !setup(*decoder_)) return false;
    decoder_->codec_whitelist = av_strdup(kCodecs);
    decoder_->thread_count = 1;
    return avcodec_open2(decoder_.get(), codec, nullptr) >= 0;
  }

  AVPacket* packet() { return packet_.get(); }

  // Decodes the packet in packet() (and unrefs it); answers Ok to go on.
  DecodeStatus send() {
    int rc = avcodec_send_packet(decoder_.get(), packet_.get());
    av_packet_unref(packet_.get());
    if (rc < 0 && rc != AVERROR(EAGAIN))
      return ++bad_ > kMaxBadPackets ? DecodeStatus::Invalid : DecodeStatus::Ok;
    return drain();
  }

  DecodeStatus finish() {
    avcodec_send_packet(decoder_.get(), nullptr);
    if (auto status = drain(); status != DecodeStatus::Ok) return status;
    if (auto status = converter_.flush(); status != DecodeStatus::Ok) return status;
    return converter_.delivered() > 0 ? DecodeStatus::Ok : DecodeStatus::Invalid;
  }

 private:
  Converter converter_;
  std::unique_ptr<AVCodecContext, CodecDeleter> decoder_;
  std::unique_ptr<AVPacket, PacketDeleter> packet_;
  std::unique_ptr<AVFrame, FrameDeleter> frame_;
  int bad_ = 0;

  DecodeStatus drain() {
    while (true) {
      int rc = avcodec_receive_frame(decoder_.get(), frame_.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return DecodeStatus::Ok;
      if (rc < 0) return ++bad_ > kMaxBadPackets ? DecodeStatus::Invalid : DecodeStatus::Ok;
      auto status = converter_.push(frame_.get());
      av_frame_unref(frame_.get());
      if (status != DecodeStatus::Ok) return status;
    }
  }
};

// Reads `size` bytes unless the input ends first; answers how many came.
std::size_t read_fully(AudioSource& source, std::uint8_t* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    auto n = source.read(out + got, size - got);
    if (n == 0) break;
    got += n;
  }
  return got;
}

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Bytes given back to the reader before the rest of a source: what was looked at to tell a
// WAV recording from the others.
class Replay final : public AudioSource {
 public:
  Replay(AudioSource& rest, const std::uint8_t* head, std::size_t size)
      : rest_(rest), head_(head, head + size) {}
  std::size_t read(std::uint8_t* out, std::size_t size) override {
    if (at_ == head_.size()) return rest_.read(out, size);
    auto n = std::min(size, head_.size() - at_);
    std::memcpy(out, head_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  AudioSource& rest_;
  std::vector<std::uint8_t> head_;
  std::size_t at_ = 0;
};

constexpr std::size_t kRiffHead = 12;
constexpr std::uint32_t kMaxWavHeader = 1024 * 1024;  // chunks before the samples, fmt included
constexpr int kMaxChannels = 8;

// The PCM codec of a WAV "fmt " chunk; AV_CODEC_ID_NONE for any other.
AVCodecID wav_codec(std::uint16_t tag, int bits) {
  switch (tag) {
    case 1:
      return bits == 8    ? AV_CODEC_ID_PCM_U8
             : bits == 16 ? AV_CODEC_ID_PCM_S16LE
             : bits == 24 ? AV_CODEC_ID_PCM_S24LE
             : bits == 32 ? AV_CODEC_ID_PCM_S32LE
                          : AV_CODEC_ID_NONE;
    case 3:
      return bits == 32 ? AV_CODEC_ID_PCM_F32LE : AV_CODEC_ID_NONE;
    case 6:
      return bits == 8 ? AV_CODEC_ID_PCM_ALAW : AV_CODEC_ID_NONE;
    case 7:
      return bits == 8 ? AV_CODEC_ID_PCM_MULAW : AV_CODEC_ID_NONE;
    default:
      return AV_CODEC_ID_NONE;
  }
}

// A RIFF/WAVE recording whose 12-byte head has been read: its samples, decoded as they arrive.
// FFmpeg's WAV demuxer sniffs 64 KiB of samples for a compressed stream in disguise and then
// buffers up to the probe size before its first packet, seconds of a live recording; PCM needs
// none of that. A data size of 0 or 0xffffffff (a recorder that cannot go back to fill it in)
// means the samples run to the end of the input.
DecodeStatus decode_wav(AudioSource& source, const PcmSink& sink, double max_seconds) {
  std::uint8_t chunk[8];
  std::uint8_t fmt[40];
  bool have_fmt = false;
  std::uint64_t header = kRiffHead;
  std::uint64_t data_size = 0;
  while (true) {
    if (read_fully(source, chunk, 8) != 8) return DecodeStatus::Invalid;
    std::uint32_t size = le32(chunk + 4);
    header += 8;
    if (std::memcmp(chunk, "data", 4) == 0) {
      data_size = size == 0 || size == 0xffffffffu ? UINT64_MAX : size;
      break;
    }
    std::uint64_t padded = size + (size & 1u);
    header += padded;
    if (header > kMaxWavHeader) return DecodeStatus::Invalid;
    std::uint64_t skip = padded;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (have_fmt || size < 16) return DecodeStatus::Invalid;
      auto keep = std::min<std::size_t>(size, sizeof fmt);
      std::memset(fmt, 0, sizeof fmt);
      if (read_fully(source, fmt, keep) != keep) return DecodeStatus::Invalid;
      have_fmt = true;
      skip -= keep;
    }
    std::uint8_t scratch[4096];
    while (skip > 0) {
      auto n = static_cast<std::size_t>(std::min<std::uint64_t>(skip, sizeof scratch));
      if (read_fully(source, scratch, n) != n) return DecodeStatus::Invalid;
      skip -= n;
    }
  }
  if (!have_fmt) return DecodeStatus::Invalid;
  std::uint16_t tag = le16(fmt);
  int channels = le16(fmt + 2);
  auto rate = le32(fmt + 4);
  int block = le16(fmt + 12);
  int bits = le16(fmt + 14);
  // WAVE_FORMAT_EXTENSIBLE: the real format is the first two bytes of the sub-format GUID.
  if (tag == 0xfffe && le16(fmt + 16) >= 22) tag = le16(fmt + 24);
  AVCodecID id = wav_codec(tag, bits);
  if (id == AV_CODEC_ID_NONE || channels < 1 || channels > kMaxChannels || rate < 1000 ||
      rate > 384000 || block != channels * bits / 8)
    return DecodeStatus::Invalid;

  Decoding decoding(sink, max_seconds);
  if (!decoding.open(id, [&](AVCodecContext& c) {
        av_channel_layout_default(&c.ch_layout, channels);
        c.sample_rate = static_cast<int>(rate);
        c.block_align = block;
        c.bits_per_coded_sample = bits;
        return true;
      }))
    return DecodeStatus::Invalid;

  // Packets of whole sample frames, as soon as any arrive; at most 20 ms each.
  const std::size_t most = std::max<std::size_t>(1, rate / 50) * static_cast<std::size_t>(block);
  std::vector<std::uint8_t> pending(most);
  std::size_t held = 0;  // bytes of a sample frame cut across reads
  while (data_size > 0) {
    auto want = static_cast<std::size_t>(std::min<std::uint64_t>(most - held, data_size));
    auto n = source.read(pending.data() + held, want);
    if (n == 0) break;
    data_size -= n;
    held += n;
    auto whole = held - held % static_cast<std::size_t>(block);
    if (whole == 0) continue;
    AVPacket* packet = decoding.packet();
    if (av_new_packet(packet, static_cast<int>(whole)) < 0) return DecodeStatus::Invalid;
    std::memcpy(packet->data, pending.data(), whole);
    std::memmove(pending.data(), pending.data() + whole, held - whole);
    held -= whole;
    if (auto status = decoding.send(); status != DecodeStatus::Ok) return status;
  }
  return decoding.finish();
}

}  // namespace

DecodeStatus decode_audio(AudioSource& source, const PcmSink& sink, double max_seconds) {
  quiet_ffmpeg();
  std::uint8_t head[kRiffHead];
  auto got = read_fully(source, head, kRiffHead);
  if (got == kRiffHead && std::memcmp(head, "RIFF", 4) == 0 &&
      std::memcmp(head + 8, "WAVE", 4) == 0)
    return decode_wav(source, sink, max_seconds);
  // Any other container: FFmpeg reads it from the start.
  Replay replay(source, head, got);
  bool rewind = source.seekable() && source.seek(0, SEEK_SET) == 0;
  AudioSource& input = rewind ? source : static_cast<AudioSource&>(replay);

  auto* io_buffer = static_cast<std::uint8_t*>(av_malloc(kIoBuffer));
  if (!io_buffer) return DecodeStatus::Invalid;
  AVIOContext* io = avio_alloc_context(io_buffer, kIoBuffer, 0, &input, read_packet, nullptr,
                                       input.seekable() ? seek_packet : nullptr);
  if (!io) {
    av_free(io_buffer);
    return DecodeStatus::Invalid;
  }
  if (!input.seekable()) io->seekable = 0;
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
  Decoding decoding(sink, max_seconds);
  if (!decoding.open(stream->codecpar->codec_id, [&](AVCodecContext& c) {
        return avcodec_parameters_to_context(&c, stream->codecpar) >= 0;
      }))
    return DecodeStatus::Invalid;
  for (unsigned i = 0; i < format->nb_streams; ++i)
    if (static_cast<int>(i) != index) format->streams[i]->discard = AVDISCARD_ALL;

  while (av_read_frame(format.get(), decoding.packet()) >= 0) {
    if (decoding.packet()->stream_index != index) {
      av_packet_unref(decoding.packet());
      continue;
    }
    if (auto status = decoding.send(); status != DecodeStatus::Ok) return status;
  }
  return decoding.finish();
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
