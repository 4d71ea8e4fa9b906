// The run as one film (FFmpeg's libavformat, libavcodec and libswscale), its container and
// codec chosen by the file's extension. Each frame is stamped, on a 1/1000 s time base, with
// the sum of the pauses before it and lasts its own pause, so the film runs as the run did;
// the pictures are enlarged by pixel repetition before they are encoded. The card's pixels
// are converted straight into the encoder's picture, and a thread of the film's own
// encodes and writes each picture while the program draws the next.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "pixels/xrgb8888.h"
#include "record/frame_sink.h"
#include "record/output_module.h"
#include "record/outputs.h"

namespace record {

namespace {

// One kind of film: the extension that asks for it, the muxer and encoder that write it
// and the encoder's pixel format and settings.
struct FilmFormat {
  const char* extension;
  const char* muxer;
  const char* encoder;
  const char* codec;  // as a person knows it
  AVPixelFormat pixel_format;
  const char* encoder_options;  // "key=value:key=value"
  const char* muxer_options;
  const char* stream_muxer_options;  // into a stream, which the muxer cannot seek in
};

// FFV1 is lossless and holds 8-bit RGB, so the card's 5- and 6-bit channels, widened by bit
// replication, come back exactly. H.264 and VP9 go in yuv420p, which players and sites take.
// An MP4 keeps its index at the front, so it plays while it downloads; into a stream it is
// written in fragments, each with its own index.
constexpr FilmFormat kFilmFormats[] = {
    {".mkv", "matroska", "ffv1", "FFV1", AV_PIX_FMT_BGR0, "level=3:slicecrc=1:slices=4", "", ""},
    {".mp4", "mp4", "libx264", "H.264", AV_PIX_FMT_YUV420P, "preset=veryfast:crf=18",
     "movflags=+faststart:video_track_timescale=1000",
     "movflags=+frag_keyframe+empty_moov+default_base_moof:video_track_"
     "timescale=1000"},
    {".webm", "webm", "libvpx-vp9", "VP9", AV_PIX_FMT_YUV420P,
     "deadline=realtime:cpu-used=8:row-mt=1:crf=30:b=0", "", ""},
};

// Whether the linked libraries can write the format: an FFmpeg may be built without some.
bool can_write(const FilmFormat& format) {
  return av_guess_format(format.muxer, nullptr, nullptr) != nullptr &&
         avcodec_find_encoder_by_name(format.encoder) != nullptr;
}

// The format that --format names (`asked`, in any case), else the one the path's extension
// asks for; null for none.
const FilmFormat* film_format(const std::string& path, const std::string& asked) {
  if (!asked.empty()) {
    for (const FilmFormat& format : kFilmFormats) {
      if (strcasecmp(asked.c_str(), format.extension + 1) == 0) return &format;
    }
    return nullptr;
  }
  const size_t slash = path.rfind('/');
  const size_t name = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= name) return nullptr;  // ".mkv" is a name alone
  const std::string extension = path.substr(dot);
  for (const FilmFormat& format : kFilmFormats) {
    if (strcasecmp(extension.c_str(), format.extension) == 0) return &format;
  }
  return nullptr;
}

// Why a film cannot be written to `path` in the kind `settings` names, naming what this build
// can write; empty if it can.
std::string film_refusal(const std::string& path, const SinkSettings& settings) {
  const FilmFormat* asked = film_format(path, settings.film_format);
  if (asked != nullptr && can_write(*asked)) return "";
  std::string have, kinds;
  for (const FilmFormat& format : kFilmFormats) {
    if (!can_write(format)) continue;
    have += std::string(have.empty() ? "" : ", ") + format.extension + " (" + format.codec + ")";
    kinds += std::string(kinds.empty() ? "" : "|") + (format.extension + 1);
  }
  std::string why = settings.film_format.empty()
                        ? "--video: '" + path + "': "
                        : "--format: '" + settings.film_format + "' is no film of this build: ";
  if (have.empty()) return why + "this build's FFmpeg libraries write no film";
  why += settings.film_format.empty()
             ? "a film's name ends in " + have + ", or --format " + kinds + " names its kind"
             : "it writes " + have;
  if (asked != nullptr) {
    why += std::string("; this build's FFmpeg libraries have no ") + asked->encoder + " for " +
           asked->extension;
  }
  return why;
}

// FFmpeg tells why a call failed only in its log: the last error it logged is kept for the
// message, and nothing is printed. Encoders log from their own threads.
struct FfmpegLog {
  std::mutex mutex;
  std::string last_error;
};
FfmpegLog ffmpeg_log;

// Called from FFmpeg's C code, so nothing may be thrown through it.
void keep_ffmpeg_error(void* context, int level, const char* format, va_list arguments) {
  if (level > AV_LOG_ERROR) return;
  char line[512];
  int print_prefix = 0;
  av_log_format_line2(context, level, format, arguments, line, sizeof line, &print_prefix);
  size_t length = std::strlen(line);
  while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == ' ')) --length;
  try {
    const std::lock_guard lock(ffmpeg_log.mutex);
    ffmpeg_log.last_error.assign(line, length);
  } catch (...) {  // out of memory: the message goes without FFmpeg's words
  }
}

// "<name>: <the reason for code> (<what FFmpeg logged>)"; a system error is said as the
// other outputs say it.
std::string ffmpeg_error(const std::string& name, int code) {
  std::string why;
  if (code < 0 && -code < 4096) {  // AVERROR(errno)
    why = describe(name, -code);
  } else {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    why = name + ": " + text;
  }
  const std::lock_guard lock(ffmpeg_log.mutex);
  if (!ffmpeg_log.last_error.empty()) {
    why += " (" + std::exchange(ffmpeg_log.last_error, "") + ")";
  }
  return why;
}

// libavformat's file I/O over a descriptor of ours. Into a file the muxer writes, seeks
// back to fill in sizes and, for a front index, reads what it wrote, each through a
// position of its own; into a stream (a FIFO, a device, a socket) it only writes, in order.
struct FileCursor {
  int fd;
  bool seekable;
  int64_t position = 0;
};

int cursor_read(void* opaque, uint8_t* buffer, int size) {
  auto& cursor = *static_cast<FileCursor*>(opaque);
  ssize_t n;
  do {
    n = pread(cursor.fd, buffer, static_cast<size_t>(size), cursor.position);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return AVERROR(errno);
  if (n == 0) return AVERROR_EOF;
  cursor.position += n;
  return static_cast<int>(n);
}

#if LIBAVFORMAT_VERSION_MAJOR < 61
int cursor_write(void* opaque, uint8_t* buffer, int size) {
#else
int cursor_write(void* opaque, const uint8_t* buffer, int size) {
#endif
  auto& cursor = *static_cast<FileCursor*>(opaque);
  for (int done = 0; done < size;) {
    const size_t left = static_cast<size_t>(size - done);
    const ssize_t n = cursor.seekable ? pwrite(cursor.fd, buffer + done, left, cursor.position)
                                      : write(cursor.fd, buffer + done, left);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return AVERROR(errno);
    done += static_cast<int>(n);
    cursor.position += n;
  }
  return size;
}

int64_t cursor_seek(void* opaque, int64_t offset, int whence) {
  auto& cursor = *static_cast<FileCursor*>(opaque);
  struct stat st;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return fstat(cursor.fd, &st) == 0 ? st.st_size : AVERROR(errno);
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += cursor.position;
      break;
    case SEEK_END:
      if (fstat(cursor.fd, &st) != 0) return AVERROR(errno);
      offset += st.st_size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  return cursor.position = offset;
}

constexpr int kIoBufferSize = 1 << 16;

// An I/O context over `fd`, owning its cursor; null when out of memory.
AVIOContext* open_cursor(int fd, bool writable, bool seekable) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) return nullptr;
  auto* cursor = new (std::nothrow) FileCursor{fd, seekable};
  if (cursor == nullptr) {
    av_free(buffer);
    return nullptr;
  }
  AVIOContext* io =
      avio_alloc_context(buffer, kIoBufferSize, writable ? 1 : 0, cursor, cursor_read,
                         writable ? cursor_write : nullptr, seekable ? cursor_seek : nullptr);
  if (io == nullptr) {
    av_free(buffer);
    delete cursor;
  }
  return io;
}

void close_cursor(AVIOContext*& io) {
  if (io == nullptr) return;
  delete static_cast<FileCursor*>(io->opaque);
  av_freep(&io->buffer);
  avio_context_free(&io);
}

class VideoSink final : public FrameSink {
 public:
  VideoSink(std::string path, const SinkSettings& settings)
      : path_(std::move(path)),
        name_(path_),
        scale_(settings.scale),
        settings_(settings),
        format_(film_format(path_, settings.film_format)) {}
  ~VideoSink() override { release(); }

  bool wants_pixels(const pc::Scanout&) const override { return false; }

  bool open(std::string& error) override {
    if (format_ == nullptr || !can_write(*format_)) {
      error = film_refusal(path_, settings_);
      return false;
    }
    av_log_set_callback(keep_ffmpeg_error);
    fd_ = create(path_, error);
    if (fd_ < 0) return false;
    name_ = files().back().name();
    seekable_ = !files().back().is_stream();
    return true;
  }

  bool add(const Frame& frame, std::string& error) override {
    if (frame.index == 0) {
      width_ = frame.scanout.width, height_ = frame.scanout.height;
      if (!start(error)) return fail();
    } else if (frame.scanout.width != width_ || frame.scanout.height != height_) {
      error = name_ + ": frame " + std::to_string(frame.index) +
              " has another size than the first, and a film has one size";
      return fail();
    }
    if (frame.pause_ms == 0) {
      error = name_ + ": frame " + std::to_string(frame.index) +
              " is shown for no time, and a film's frames last at least 1 ms";
      return fail();
    }
    // The thread is done with the picture before the one it has taken, which is drawn next.
    std::unique_lock lock(queue_.mutex);
    queue_.changed.wait(lock, [this] { return queue_.picture == nullptr; });
    if (queue_.code < 0) return fail(error, queue_.code);
    lock.unlock();
    AVFrame* picture = rgb_[next_];
    const int code = av_frame_make_writable(picture);
    if (code < 0) return fail(error, code);
    draw(frame.scanout, picture);
    picture->pts = shown_ms_;
    shown_ms_ += frame.pause_ms;
    lock.lock();
    queue_.picture = picture;
    queue_.pause_ms = frame.pause_ms;
    queue_.changed.notify_all();
    next_ ^= 1;
    return true;
  }

  bool close(std::string& error) override {
    int code = 0;
    if (failed_) {
      error = name_ + ": the film was not completed";
    } else if (!started_) {
      error = name_ + ": a film needs at least one frame";
    } else if ((code = stop_encoding()) < 0 || (code = encode(nullptr)) < 0 ||
               (code = av_write_trailer(muxer_)) < 0) {
      fail(error, code);
    }
    const bool written = !failed_ && started_;
    const int fd = std::exchange(fd_, -1);
    release();
    if (fd >= 0 && ::close(fd) != 0 && written) {
      error = describe(name_, errno);
      return false;
    }
    return written;
  }

 private:
  // The muxer over our descriptor, the encoder for a picture of the first frame's size
  // times the scale, and the pictures it is given.
  bool start(std::string& error) {
    const int width = width_ * scale_, height = height_ * scale_;
    if (format_->pixel_format == AV_PIX_FMT_YUV420P && (width % 2 != 0 || height % 2 != 0)) {
      error = name_ + ": a picture of " + std::to_string(width) + "x" + std::to_string(height) +
              " cannot be " + format_->codec + " in yuv420p, which needs an even size";
      return false;
    }
    const AVCodec* encoder = avcodec_find_encoder_by_name(format_->encoder);
    int code = avformat_alloc_output_context2(&muxer_, nullptr, format_->muxer, nullptr);
    if (code < 0) return fail(error, code);
    muxer_->flags |= AVFMT_FLAG_BITEXACT;  // the same run gives the same film
    muxer_->opaque = this;
    muxer_->io_open = open_for_reading;
    muxer_->io_close2 = close_for_reading;
    muxer_->pb = open_cursor(fd_, true, seekable_);
    AVStream* stream = avformat_new_stream(muxer_, nullptr);
    encoder_ = avcodec_alloc_context3(encoder);
    if (muxer_->pb == nullptr || stream == nullptr || encoder_ == nullptr) {
      return fail(error, AVERROR(ENOMEM));
    }
    encoder_->width = width;
    encoder_->height = height;
    encoder_->pix_fmt = format_->pixel_format;
    encoder_->time_base = AVRational{1, 1000};
    // The rate the stream's level is chosen for, that of the demo's shortest pauses: the
    // time base's 1000 frames a second would claim a level many players refuse.
    encoder_->framerate = AVRational{1000, 30};
    encoder_->sample_aspect_ratio = AVRational{1, 1};
    encoder_->thread_count = 0;  // as many as the machine has
    // A fragmented MP4's index cannot say where a film of reordered frames starts.
    if (!seekable_) encoder_->max_b_frames = 0;
    encoder_->flags |= AV_CODEC_FLAG_BITEXACT;
    if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) {
      encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    const bool rgb = format_->pixel_format == AV_PIX_FMT_BGR0;
    encoder_->color_primaries = AVCOL_PRI_BT709;  // those of sRGB
    encoder_->color_trc = rgb ? AVCOL_TRC_IEC61966_2_1 : AVCOL_TRC_BT709;
    encoder_->colorspace = rgb ? AVCOL_SPC_RGB : AVCOL_SPC_BT709;
    encoder_->color_range = rgb ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;

    AVDictionary* options = nullptr;
    av_dict_parse_string(&options, format_->encoder_options, "=", ":", 0);
    code = avcodec_open2(encoder_, encoder, &options);
    av_dict_free(&options);
    if (code >= 0) code = avcodec_parameters_from_context(stream->codecpar, encoder_);
    if (code < 0) return fail(error, code);
    stream->time_base = encoder_->time_base;
    stream->sample_aspect_ratio = encoder_->sample_aspect_ratio;
    const char* muxer_options = seekable_ ? format_->muxer_options : format_->stream_muxer_options;
    av_dict_parse_string(&options, muxer_options, "=", ":", 0);
    code = avformat_write_header(muxer_, &options);
    av_dict_free(&options);
    if (code < 0) return fail(error, code);

    packet_ = av_packet_alloc();
    for (AVFrame*& frame : rgb_) frame = picture(AV_PIX_FMT_BGR0, width, height);
    if (packet_ == nullptr || rgb_[0] == nullptr || rgb_[1] == nullptr) {
      return fail(error, AVERROR(ENOMEM));
    }
    if (!rgb && !start_conversion(width, height, error)) return false;
    try {
      encoder_thread_ = std::thread(&VideoSink::encode_pictures, this);
    } catch (const std::system_error& e) {
      error = name_ + ": the film's encoding thread cannot be started (" + e.what() + ")";
      return fail();
    }
    started_ = true;
    return true;
  }

  // BGR0 to the encoder's YUV by BT.709's limited-range matrix, as the film is marked.
  bool start_conversion(int width, int height, std::string& error) {
    yuv_ = picture(format_->pixel_format, width, height);
    convert_ = sws_alloc_context();
    if (yuv_ == nullptr || convert_ == nullptr) return fail(error, AVERROR(ENOMEM));
    av_opt_set_int(convert_, "srcw", width, 0);
    av_opt_set_int(convert_, "srch", height, 0);
    av_opt_set_int(convert_, "src_format", AV_PIX_FMT_BGR0, 0);
    av_opt_set_int(convert_, "dstw", width, 0);
    av_opt_set_int(convert_, "dsth", height, 0);
    av_opt_set_int(convert_, "dst_format", format_->pixel_format, 0);
    av_opt_set_int(convert_, "sws_flags", SWS_BILINEAR | SWS_ACCURATE_RND, 0);
    av_opt_set_int(convert_, "threads", 0, 0);  // the conversion is in slices, in parallel
    const int code = sws_init_context(convert_, nullptr, nullptr);
    if (code < 0) return fail(error, code);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(convert_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    return true;
  }

  static AVFrame* picture(AVPixelFormat pixel_format, int width, int height) {
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) return nullptr;
    frame->format = pixel_format;
    frame->width = width;
    frame->height = height;
    if (av_frame_get_buffer(frame, 0) < 0) av_frame_free(&frame);
    return frame;
  }

  // The scan-out as XRGB8888 (BGR0 in memory) into `picture`, each pixel repeated
  // scale x scale: a row is converted into its place, widened there from its right end (a
  // pixel's copies never reach a pixel not yet widened), and copied to the rows below it.
  void draw(const pc::Scanout& scanout, AVFrame* picture) const {
    const size_t row_bytes = static_cast<size_t>(width_) * scale_ * sizeof(uint32_t);
    for (int y = 0; y < height_; ++y) {
      uint8_t* first = picture->data[0] + static_cast<ptrdiff_t>(y) * scale_ * picture->linesize[0];
      auto* row = reinterpret_cast<uint32_t*>(first);
      pixels::to_xrgb8888(scanout, static_cast<size_t>(y) * width_, width_, row);
      if (scale_ == 1) continue;
      for (int x = width_ - 1; x >= 0; --x) {
        const uint32_t pixel = row[x];
        for (int k = scale_ - 1; k >= 0; --k) row[x * scale_ + k] = pixel;
      }
      for (int k = 1; k < scale_; ++k) {
        std::memcpy(first + static_cast<ptrdiff_t>(k) * picture->linesize[0], first, row_bytes);
      }
    }
  }

  // The encoding thread: each picture in turn, in the encoder's pixel format, encoded and
  // its packets written; after a failure it only takes them, so that the feeding never
  // waits for it in vain.
  void encode_pictures() {
    for (;;) {
      std::unique_lock lock(queue_.mutex);
      queue_.changed.wait(lock, [this] { return queue_.picture != nullptr || queue_.ending; });
      AVFrame* picture = std::exchange(queue_.picture, nullptr);
      const uint32_t pause_ms = queue_.pause_ms;
      const bool failed = queue_.code < 0;
      queue_.changed.notify_all();
      if (picture == nullptr) return;  // the end, every picture encoded
      lock.unlock();
      if (failed) continue;
      const int code = encode_picture(picture, pause_ms);
      if (code < 0) {
        lock.lock();
        queue_.code = code;
      }
    }
  }

  int encode_picture(AVFrame* rgb, uint32_t pause_ms) {
    AVFrame* picture = rgb;
    if (yuv_ != nullptr) {
      int code = av_frame_make_writable(yuv_);
      if (code >= 0) code = sws_scale_frame(convert_, yuv_, rgb);
      if (code < 0) return code;
      yuv_->pts = rgb->pts;
      picture = yuv_;
    }
    pauses_[picture->pts] = pause_ms;
    return encode(picture);
  }

  // Waits for the thread to encode every picture given it and end; the first failure's code.
  int stop_encoding() {
    if (!encoder_thread_.joinable()) return 0;
    {
      const std::lock_guard lock(queue_.mutex);
      queue_.ending = true;
      queue_.changed.notify_all();
    }
    encoder_thread_.join();
    return queue_.code;
  }

  // Gives the encoder a picture (null: the end) and writes the packets it has ready, each
  // lasting the pause of the frame it holds.
  int encode(const AVFrame* picture) {
    int code = avcodec_send_frame(encoder_, picture);
    while (code >= 0) {
      code = avcodec_receive_packet(encoder_, packet_);
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return 0;
      if (code < 0) break;
      const auto pause = pauses_.find(packet_->pts);
      if (pause != pauses_.end()) {
        packet_->duration = pause->second;
        pauses_.erase(pause);
      }
      packet_->stream_index = 0;
      av_packet_rescale_ts(packet_, encoder_->time_base, muxer_->streams[0]->time_base);
      code = av_interleaved_write_frame(muxer_, packet_);
    }
    return code;
  }

  // The muxer reads back what it wrote to move the MP4's index to the front.
  static int open_for_reading(AVFormatContext* muxer, AVIOContext** io, const char*, int flags,
                              AVDictionary**) {
    if ((flags & AVIO_FLAG_WRITE) != 0) return AVERROR(EPERM);
    *io = open_cursor(static_cast<VideoSink*>(muxer->opaque)->fd_, false, true);
    return *io == nullptr ? AVERROR(ENOMEM) : 0;
  }
  static int close_for_reading(AVFormatContext*, AVIOContext* io) {
    close_cursor(io);
    return 0;
  }

  bool fail() {
    failed_ = true;
    return false;
  }
  bool fail(std::string& error, int code) {
    error = ffmpeg_error(name_, code);
    return fail();
  }

  void release() {
    stop_encoding();
    sws_freeContext(std::exchange(convert_, nullptr));
    av_frame_free(&yuv_);
    for (AVFrame*& frame : rgb_) av_frame_free(&frame);
    av_packet_free(&packet_);
    avcodec_free_context(&encoder_);
    if (muxer_ != nullptr) {
      close_cursor(muxer_->pb);
      avformat_free_context(std::exchange(muxer_, nullptr));
    }
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

  std::string path_, name_;
  int scale_;
  SinkSettings settings_;
  const FilmFormat* format_;
  int fd_ = -1;
  bool seekable_ = true;  // a file, not a stream
  int width_ = 0, height_ = 0;
  AVFormatContext* muxer_ = nullptr;
  AVCodecContext* encoder_ = nullptr;
  AVPacket* packet_ = nullptr;
  // The enlarged frames, drawn in turn: one while the thread encodes the other.
  std::array<AVFrame*, 2> rgb_{};
  int next_ = 0;            // the one drawn next
  AVFrame* yuv_ = nullptr;  // a frame in the encoder's pixel format, when that is not BGR0
  SwsContext* convert_ = nullptr;
  int64_t shown_ms_ = 0;                // the film's length so far
  std::map<int64_t, uint32_t> pauses_;  // each frame still in the encoder, by its timestamp
  // What the feeding hands the encoding thread: the picture drawn (null once the thread has
  // it) and its pause, the end, and the thread's first failure.
  struct Queue {
    std::mutex mutex;
    std::condition_variable changed;
    AVFrame* picture = nullptr;
    uint32_t pause_ms = 0;
    bool ending = false;
    int code = 0;
  } queue_;
  std::thread encoder_thread_;
  bool started_ = false;  // the muxer and encoder are ready for frames
  bool failed_ = false;
};

}  // namespace

// The module's entry (record/output_module.h).
extern "C" const OutputModule lightning_output_module = {
    [](const std::string& value, const SinkSettings& settings) -> std::unique_ptr<FrameSink> {
      return std::make_unique<VideoSink>(value, settings);
    },
    film_refusal,
};

}  // namespace record
