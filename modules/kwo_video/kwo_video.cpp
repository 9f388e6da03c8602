// The video module: KWOFFVIDEOREAD reads video files (streams, metadata,
// decoded images, audio blocks, data packets, seeking) and KWOFFVIDEOWRITE
// writes them (video and audio streams, encoders, metadata) through FFmpeg.
//
// Files are opened with a protocol whitelist of "file" only, so no name or
// playlist can reach the network or another protocol. Decoders are read
// until they have no more frames, and drained at the end of the input;
// encoders are drained (and audio remainders sent) before the trailer, so
// no frame or sample is lost. FFmpeg's own messages are collected by a log
// callback that may run on codec threads: it takes a mutex and never throws.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kwo_module.h"

namespace {

// ---- messages

KWO_MSG_DEF messages[] = {
    {"KWO_M_VIDEO_ALLOCFAIL", "%NMemory allocation error."},
    {"KWO_M_VIDEO_NOFMTGUESS", "%NCould not deduce output format from filename.  Using MPEG-4."},
    {"KWO_M_VIDEO_NOSUCHFORMAT", "%NFormat '%s' is not supported."},
    {"KWO_M_VIDEO_INITFAIL", "%NError initializing video."},
    {"KWO_M_VIDEO_OPENFAIL", "%NError opening file: %s."},
    {"KWO_M_VIDEO_ADDSTREAMFAIL", "%NError adding stream."},
    {"KWO_M_VIDEO_CODECFAIL", "%NError opening codec for stream %d."},
    {"KWO_M_VIDEO_VIDEOCODECFAIL", "%NWarning: Error opening video codec for stream %d."},
    {"KWO_M_VIDEO_AUDIOCODECFAIL", "%NWarning: Error opening audio codec for stream %d."},
    {"KWO_M_VIDEO_NOCODEC", "%NNo codec found."},
    {"KWO_M_VIDEO_NOVIDEOCODECFOR", "%NWarning: No video codec found for stream %d."},
    {"KWO_M_VIDEO_NOAUDIOCODECFOR", "%NWarning: No audio codec found for stream %d."},
    {"KWO_M_VIDEO_NOSUCHCODEC", "%NNo codec '%s' found."},
    {"KWO_M_VIDEO_CANTDOVIDEO", "%NThe format '%s' does not support video."},
    {"KWO_M_VIDEO_CANTDOAUDIO", "%NThe format '%s' does not support audio."},
    {"KWO_M_VIDEO_BADSTREAMINDEX", "%NThis video doesn't have a stream with index %d."},
    {"KWO_M_VIDEO_PUTFAIL", "%NError writing data to video."},
    {"KWO_M_VIDEO_VIDWRONGSHAPE", "%NVideo frames must be arrays of bytes in the form [3,w,h]."},
    {"KWO_M_VIDEO_AUDWRONGSHAPE", "%NAudio samples must be arrays of ints in the form [n,*], for n channels."},
    {"KWO_M_VIDEO_WRONGDIMS", "%NVideo frame dimensions must match the stream."},
    {"KWO_M_VIDEO_ADDINITORDER", "%NCannot add streams after data has been written."},
    {"KWO_M_VIDEO_METAINITORDER", "%NCannot set metadata after data has been written."},
    {"KWO_M_VIDEO_FFMPEGERROR", "%NError from FFmpeg: \"%s\""},
    {"KWO_M_VIDEO_PARAMLEZERO", "%NParameter %d must be greater than zero."},
    {"KWO_M_VIDEO_PARAMLTZERO", "%NParameter %d must be greater than or equal to zero."},
    {"KWO_M_VIDEO_KEYWORDLEZERO", "%NKeyword %s must be greater than zero."},
    {"KWO_M_VIDEO_NOSUCHPRESET", "%NNo preset '%s' found."},
    {"KWO_M_VIDEO_NOMETAKEY", "%NEither a key parameter or the KEYS keyword are required."},
    {"KWO_M_VIDEO_STREAMINFOFAIL", "%NError finding video stream information."},
    {"KWO_M_VIDEO_SCALECTXFAIL", "%NWarning: Error getting scale context for stream %d."},
    {"KWO_M_VIDEO_DECODEFAIL", "%NError decoding stream %d."},
    {"KWO_M_VIDEO_SEEKFAIL", "%NError seeking."},
    {"KWO_M_VIDEO_NOWRITEFILE", "%NKWOffVideoWrite object must be initialized with a filename to use this method."},
};
// Each constant is the negated position of its text in messages[], so the two must be edited
// together: M_SEEKFAIL is -31 because its entry has index 31. The values -6 and -26 are skipped
// since the entries at those positions have no constant here. Inserting a message anywhere but at
// the end shifts the texts behind it.
enum {
  M_ALLOCFAIL = 0,
  M_NOFMTGUESS = -1,
  M_NOSUCHFORMAT = -2,
  M_INITFAIL = -3,
  M_OPENFAIL = -4,
  M_ADDSTREAMFAIL = -5,
  M_VIDEOCODECFAIL = -7,
  M_AUDIOCODECFAIL = -8,
  M_NOCODEC = -9,
  M_NOVIDEOCODECFOR = -10,
  M_NOAUDIOCODECFOR = -11,
  M_NOSUCHCODEC = -12,
  M_CANTDOVIDEO = -13,
  M_CANTDOAUDIO = -14,
  M_BADSTREAMINDEX = -15,
  M_PUTFAIL = -16,
  M_VIDWRONGSHAPE = -17,
  M_AUDWRONGSHAPE = -18,
  M_WRONGDIMS = -19,
  M_ADDINITORDER = -20,
  M_METAINITORDER = -21,
  M_FFMPEGERROR = -22,
  M_PARAMLEZERO = -23,
  M_PARAMLTZERO = -24,
  M_KEYWORDLEZERO = -25,
  M_NOMETAKEY = -27,
  M_STREAMINFOFAIL = -28,
  M_SCALECTXFAIL = -29,
  M_DECODEFAIL = -30,
  M_SEEKFAIL = -31,
  M_NOWRITEFILE = -32
};
// These three stay null until the module is registered: their addresses are handed out through
// spec and structures at the end, and no other code here assigns them. fail, log_report and
// record_of depend on them.
KWO_MSG_BLOCK *g_block = nullptr;
KWO_STRUCTDEF *g_read_class = nullptr;
KWO_STRUCTDEF *g_write_class = nullptr;

// For warnings that let the method go on, unlike MSG_LONGJMP, which leaves it. A stream that
// cannot be decoded is reported this way and then skipped.
constexpr int kWarn = MSG_INFO | KWO_MSG_ATTR_QUIET;

// The variable arguments must match the placeholders of the chosen message exactly: an int for %d,
// a const char * for %s. That is why callers cast indexes to int first. Being noreturn, it can end
// functions such as receive and write_put without a return value.
[[noreturn]] void fail(int code, ...) {
  va_list ap;
  va_start(ap, code);
  KWO_MessageFromBlockVa(g_block, code, MSG_LONGJMP, ap);
  va_end(ap);
  throw 0;  // not reached: the message long-jumps
}

// ---- FFmpeg's log

struct Log {
  // Guards the three fields below, which the interpreter's thread and FFmpeg's codec threads both
  // touch.
  std::mutex lock;
  int errors = 0;
  // Severity of the message held in text. FFmpeg's levels fall as severity rises, so starting at
  // AV_LOG_INFO lets the first error of an operation replace whatever text was left.
  int level = AV_LOG_INFO;
  char text[1024] = "";
} g_log;

// Called at the start of an operation so that later reports hold only that operation's errors. The
// old text may stay in the buffer, because log_report ignores it while errors is 0.
void log_reset() {
  std::lock_guard<std::mutex> g(g_log.lock);
  g_log.errors = 0;
  g_log.level = AV_LOG_INFO;
}

// Called by FFmpeg, possibly on its own threads.
void log_callback(void *avcl, int level, const char *fmt, va_list vl) noexcept {
  // FFmpeg hands messages of every level to a custom callback, so the level set in start_library
  // does not filter them and this test has to. Larger numbers are less severe: warnings and
  // information stop here.
  if (level > AV_LOG_ERROR) return;
  // The message alone: FFmpeg's line prefix would add the context's class
  // and heap address to the text the language sees.
  (void)avcl;
  // The text is formatted into a local buffer before the lock is taken, which keeps the locked
  // part short. vsnprintf cuts longer messages at 1023 characters and still terminates them.
  char line[1024];
  // Formatting uses up a va_list, so it works on a copy and leaves the caller's list usable.
  va_list copy;
  va_copy(copy, vl);
  std::vsnprintf(line, sizeof line, fmt, copy);
  va_end(copy);
  std::lock_guard<std::mutex> g(g_log.lock);
  ++g_log.errors;
  // Keeps the most severe message, and among equals the latest. A fatal message (8) followed by an
  // error (16) leaves the fatal one in text, while two errors leave the second. The count rises
  // either way.
  if (level <= g_log.level) {
    std::memcpy(g_log.text, line, sizeof line);
    size_t n = std::strlen(g_log.text);
    // FFmpeg ends its messages with a newline, which would break the quoted text of M_FFMPEGERROR.
    if (n && g_log.text[n - 1] == '\n') g_log.text[n - 1] = '\0';
    g_log.level = level;
  }
}

// Reports FFmpeg's collected errors, when there are any, with the action.
void log_report(int action) {
  // The text is copied out and the mutex released before the message is issued. With MSG_LONGJMP
  // the message call does not return, and a mutex still held at that point would block the next
  // log_callback or log_reset for good.
  std::string text;
  {
    std::lock_guard<std::mutex> g(g_log.lock);
    if (g_log.errors <= 0) return;
    text = g_log.text;
    // Cleared before reporting, so the same errors are not raised a second time by the next
    // log_report.
    g_log.errors = 0;
    g_log.level = AV_LOG_INFO;
  }
  KWO_MessageFromBlock(g_block, M_FFMPEGERROR, action, text.c_str());
}

// Run through spec when the module starts, before any method uses FFmpeg. The answer 1 stands for
// success.
int start_library() {
  av_log_set_level(AV_LOG_ERROR);
  av_log_set_callback(log_callback);
  log_reset();
  return 1;
}

// ---- shared helpers

// Options that limit a file's input and output to local files.
struct FileOnly {
  // avformat_open_input and avio_open2 take this pointer's address and may replace the dictionary
  // with one that holds the unused options. The destructor frees whichever one is left, so callers
  // must pass &d and not a copy.
  AVDictionary *d = nullptr;
  FileOnly() { av_dict_set(&d, "protocol_whitelist", "file", 0); }
  ~FileOnly() { av_dict_free(&d); }
};

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Raises an error through a long jump for an array or a non-string. Nothing is converted, so a
// number is refused too.
std::string string_arg(KWO_VARIABLE *v) {
  if (v->flags & VAR_NOT_SCALAR) KWO_MessageVE_NOTSCALAR(v, MSG_LONGJMP);
  if (v->type != TYP_STRING) KWO_MessageVE_REQSTR(v, MSG_LONGJMP);
  return KWO_VarGetString(v);
}

// Goes by the stored length and accepts a null pointer, so a string keyword that was never filled
// gives an empty std::string.
std::string kw_string(const KWO_STRING &s) { return s.slen > 0 && s.s ? std::string(s.s, static_cast<size_t>(s.slen)) : ""; }

// An empty list becomes a null variable instead of an array with no elements, so callers can pass
// any list without testing it.
KWO_VARIABLE *string_vector(const std::vector<std::string> &items) {
  if (items.empty()) return KWO_GettmpNULL();
  KWO_VARIABLE *v = nullptr;
  auto *d = reinterpret_cast<KWO_STRING *>(KWO_MakeTempVector(TYP_STRING, static_cast<KWO_MEMINT>(items.size()), KWO_ARR_INI_ZERO, &v));
  for (size_t i = 0; i < items.size(); ++i) KWO_StrStore(&d[i], items[i].c_str());
  return v;
}

// The native records of objects, each with its owner's heap id: OBJ is
// trusted only when it names a record made for that very object (an object
// restored from a save file carries a stale address).
std::map<void *, KWO_HVID> g_records;

// Answers the native record behind an object, or null. The address in OBJ is looked up in
// g_records before it is used, never dereferenced to test it. The heap id is compared too, since a
// stale address may by chance equal that of a live record belonging to another object. Readers and
// writers share the map, so the caller's R must fit the class it passes.
template <typename R>
R *record_of(KWO_STRUCTDEF *def, const char *cls, UCHAR *top, KWO_HVID id) {
  auto *field = kwo_module::ClassPart(def, cls, top).field<KWO_LONG64>("OBJ");
  void *p = reinterpret_cast<void *>(static_cast<intptr_t>(*field));
  auto it = g_records.find(p);
  return (p && it != g_records.end() && it->second == id) ? static_cast<R *>(p) : nullptr;
}

// Writes the OBJ tag only. The entry in g_records is kept separately: the INIT methods add it, and
// close_reader or close_writer erases it.
void set_record(KWO_STRUCTDEF *def, const char *cls, UCHAR *top, void *p) {
  *kwo_module::ClassPart(def, cls, top).field<KWO_LONG64>("OBJ") = static_cast<KWO_LONG64>(reinterpret_cast<intptr_t>(p));
}

// Codec and format lists shared by both classes.
struct CodecKw {
  int kw_free;
  KWO_LONG audio, long_names, video;
};
// Keyword values are stored by member offset, so this table and CodecKw must change together. The
// same holds for the other keyword tables and their structures.
KWO_KWDEF codec_kw[] = {{"AUDIO", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(CodecKw, audio)},
                        {"LONG_NAMES", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(CodecKw, long_names)},
                        {"VIDEO", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(CodecKw, video)},
                        {nullptr, 0, 0, 0, nullptr, nullptr}};

// Without AUDIO or VIDEO both kinds are listed; with just one set, only that kind. For encoders
// the short names are the ones the CODEC keyword of the stream methods accepts, because those look
// the encoder up by name. The LONG_NAMES texts are descriptions and do not work there.
KWO_VARIABLE *list_codecs(int argc, KWO_VARIABLE *argv[], char *argk, bool encoders) {
  CodecKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, codec_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  bool audio = kw.audio != 0, video = kw.video != 0;
  if (!audio && !video) audio = video = true;
  std::vector<std::string> names;
  // Opaque cursor of FFmpeg's iterator. It must start as null and be left alone between calls.
  void *it = nullptr;
  while (const AVCodec *c = av_codec_iterate(&it)) {
    if (encoders ? !av_codec_is_encoder(c) : !av_codec_is_decoder(c)) continue;
    bool keep;
    if (c->type == AVMEDIA_TYPE_VIDEO) keep = video;
    else if (c->type == AVMEDIA_TYPE_AUDIO) keep = audio;
    else keep = encoders;  // other encoders (subtitles and the like) always
    // long_name may be null in FFmpeg's tables, in which case the short name is listed instead.
    if (keep) names.push_back(kw.long_names && c->long_name ? c->long_name : c->name);
  }
  return string_vector(names);
}

struct FormatKw {
  int kw_free;
  KWO_LONG long_names;
};
KWO_KWDEF format_kw[] = {{"LONG_NAMES", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(FormatKw, long_names)},
                         {nullptr, 0, 0, 0, nullptr, nullptr}};

// Walks FFmpeg's muxers for the writing class or its demuxers for the reading class. A demuxer
// that serves several formats has one entry, whose short name may be a comma-separated list.
KWO_VARIABLE *list_formats(int argc, KWO_VARIABLE *argv[], char *argk, bool muxers) {
  FormatKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, format_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  std::vector<std::string> names;
  void *it = nullptr;
  if (muxers) {
    while (const AVOutputFormat *f = av_muxer_iterate(&it))
      names.push_back(kw.long_names && f->long_name ? f->long_name : f->name);
  } else {
    while (const AVInputFormat *f = av_demuxer_iterate(&it))
      names.push_back(kw.long_names && f->long_name ? f->long_name : f->name);
  }
  return string_vector(names);
}

KWO_VARIABLE *read_getcodecs(int argc, KWO_VARIABLE *argv[], char *argk) { return list_codecs(argc, argv, argk, false); }
KWO_VARIABLE *write_getcodecs(int argc, KWO_VARIABLE *argv[], char *argk) { return list_codecs(argc, argv, argk, true); }
KWO_VARIABLE *read_getformats(int argc, KWO_VARIABLE *argv[], char *argk) { return list_formats(argc, argv, argk, false); }
KWO_VARIABLE *write_getformats(int argc, KWO_VARIABLE *argv[], char *argk) { return list_formats(argc, argv, argk, true); }

// A vector of an anonymous structure, zeroed; tag offsets by name.
struct StructVector {
  // Kept for the tag lookups in at(), which need the definition as well as the data.
  KWO_STRUCTDEF *def;
  KWO_VARIABLE *var = nullptr;
  UCHAR *data;
  StructVector(KWO_TAGDEF *tags, KWO_MEMINT n) {
    def = KWO_MakeStruct(nullptr, tags);
    data = reinterpret_cast<UCHAR *>(KWO_MakeTempStructVector(def, n, &var, 1));
  }
  template <typename T>
  T &at(KWO_MEMINT i, const char *tag) {
    // Address of one tag in one element: i whole elements of elt_len bytes, then the tag's offset
    // as the core laid it out. For element 2 that is data + 2 * elt_len + offset. T is not checked
    // against the tag table, so it must match the type given there; an unknown tag name raises an
    // error.
    return *reinterpret_cast<T *>(data + i * var->value.arr->elt_len + KWO_StructTagInfoByName(def, tag, MSG_LONGJMP, nullptr));
  }
};

// The type code is carried in a pointer-sized slot of KWO_TAGDEF, hence the cast from an integer
// to void *.
#define TAG(name, type) {const_cast<char *>(name), nullptr, (void *)(type), 0}

// =====================================================================
// Reading
// =====================================================================

struct InStream {
  // Null when the stream has no usable decoder. read_getnext then skips the packets of such a
  // video or audio stream, and read_getstreams leaves the size and channel tags at zero.
  AVCodecContext *ctx = nullptr;
  const AVCodec *codec = nullptr;
  // One frame reused for each decoded picture or audio block. frame_result releases its buffers
  // before the next receive.
  AVFrame *frame = nullptr;
  bool is_data = false;
  // Video: the RGB24 image a frame is scaled into, and the scaling context.
  uint8_t *rgb[4] = {nullptr, nullptr, nullptr, nullptr};
  // Bytes per row of rgb, which may exceed 3 * rgb_w because of alignment.
  int rgb_lines[4] = {0, 0, 0, 0};
  int rgb_w = 0, rgb_h = 0;
  SwsContext *sws = nullptr;
  bool draining = false;  // the end of input was sent; frames remain until EOF
};

// streams runs parallel to fmt->streams: the same index names the same stream in both. fmt stays
// null for an object created without a file name, which is why the methods test it as well as the
// reader. current, at_end and drain_next carry the position of GETNEXT from one call to the next,
// and SEEK resets them.
struct Reader {
  AVFormatContext *fmt = nullptr;
  std::vector<InStream> streams;
  AVPacket *packet = nullptr;
  int current = -1;        // stream whose decoder may hold further frames
  bool at_end = false;     // every packet has been read
  size_t drain_next = 0;   // next stream to drain after the end
};

constexpr const char *kReadClass = "KWOFFVIDEOREAD";
constexpr const char *kWriteClass = "KWOFFVIDEOWRITE";

// av_image_alloc makes one block that begins at rgb[0], so freeing that pointer frees the whole
// picture. Clearing the size makes ensure_rgb allocate again.
void free_rgb(InStream &s) {
  if (s.rgb[0]) av_freep(&s.rgb[0]);
  s.rgb_w = s.rgb_h = 0;
}

// Reuses the buffer while the size stays the same, since it is called for each picture. When the
// size changes, the old block is freed before the new one is allocated. After a failure there is
// no buffer and the recorded size is 0 by 0.
bool ensure_rgb(InStream &s, int w, int h) {
  if (s.rgb[0] && s.rgb_w == w && s.rgb_h == h) return true;
  free_rgb(s);
  // Rows are aligned to 32 bytes, so their pitch can be larger than the pixels need. A picture 10
  // pixels wide uses 30 bytes per row, but the next row starts at a multiple of 32.
  if (av_image_alloc(s.rgb, s.rgb_lines, w, h, AV_PIX_FMT_RGB24, 32) < 0) return false;
  s.rgb_w = w;
  s.rgb_h = h;
  return true;
}

// Takes null and half-built readers, because read_init can fail at any stage: each release copes
// with a member that was not set.
void close_reader(Reader *r) {
  if (!r) return;
  for (InStream &s : r->streams) {
    if (s.sws) sws_freeContext(s.sws);
    free_rgb(s);
    avcodec_free_context(&s.ctx);
    av_frame_free(&s.frame);
  }
  av_packet_free(&r->packet);
  if (r->fmt) avformat_close_input(&r->fmt);
  // Removing the entry is what makes record_of reject any OBJ tag that still holds this address.
  g_records.erase(r);
  delete r;
}

Reader *reader_of(KWO_VARIABLE *self) {
  return record_of<Reader>(g_read_class, kReadClass, KWO_ObjGetInstanceData(self, 0, kReadClass, 1), self->value.hvid);
}

struct ReadInitKw {
  int kw_free;
  KWO_LONG verbose;
};
KWO_KWDEF read_init_kw[] = {{"VERBOSE", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(ReadInitKw, verbose)},
                            {nullptr, 0, 0, 0, nullptr, nullptr}};

// Holds a reader being opened; closed unless kept.
struct ReaderGuard {
  Reader *r;
  // On success read_init sets r to null, and close_reader then does nothing.
  ~ReaderGuard() { close_reader(r); }
};

// Builds a complete new reader first and attaches it to the object only at the end. Streams that
// cannot be decoded are left without a context and do not stop the opening; it fails when no
// stream is usable at all. Without a file name the object gets an empty reader, whose methods find
// no fmt.
KWO_VARIABLE *read_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  kwo_module::LibraryFpeGuard fpe;  // FFmpeg's floating-point flags are its own
  ReadInitKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, read_init_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  UCHAR *top = KWO_ObjGetInstanceData(argv[0], 0, kReadClass, 1);
  const int n_pos = KWO_ArgkPositionalCount(argk, argc);
  std::string name;
  if (n_pos > 1) name = string_arg(argv[1]);
  ReaderGuard g{new Reader};
  g_records[g.r] = argv[0]->value.hvid;
  if (n_pos > 1) {
    log_reset();
    g.r->packet = av_packet_alloc();
    if (!g.r->packet) fail(M_ALLOCFAIL);
    FileOnly opts;
    // A name longer than 1023 characters is refused before FFmpeg sees it. On a failed open,
    // FFmpeg has already released the context.
    if (name.size() > 1023 || avformat_open_input(&g.r->fmt, name.c_str(), nullptr, &opts.d) < 0) {
      g.r->fmt = nullptr;
      fail(M_OPENFAIL, name.c_str());
    }
    if (avformat_find_stream_info(g.r->fmt, nullptr) < 0) fail(M_STREAMINFOFAIL);
    // Read after avformat_find_stream_info, since some containers reveal their streams only while
    // packets are being probed.
    const unsigned n = g.r->fmt->nb_streams;
    g.r->streams.resize(n);
    int usable = 0;
    for (unsigned i = 0; i < n; ++i) {
      AVStream *st = g.r->fmt->streams[i];
      InStream &s = g.r->streams[i];
      const bool is_video = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
      const AVCodec *dec = avcodec_find_decoder(st->codecpar->codec_id);
      AVCodecContext *ctx = dec ? avcodec_alloc_context3(dec) : nullptr;
      // With no decoder, or no memory for its context, the stream keeps a null ctx and is not
      // counted as usable here.
      if (!ctx) {
        if (kw.verbose) KWO_MessageFromBlock(g_block, is_video ? M_NOVIDEOCODECFOR : M_NOAUDIOCODECFOR, kWarn, static_cast<int>(i));
        continue;
      }
      // As many decoding threads as the machine has (frames are drained at
      // the end, so frame threading loses nothing).
      ctx->thread_count = 0;
      // The parameters must reach the context before it is opened, because decoders set themselves
      // up from the size, format and extra data in them.
      if (avcodec_parameters_to_context(ctx, st->codecpar) < 0 || avcodec_open2(ctx, dec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        if (kw.verbose) KWO_MessageFromBlock(g_block, is_video ? M_VIDEOCODECFAIL : M_AUDIOCODECFAIL, kWarn, static_cast<int>(i));
        continue;
      }
      s.ctx = ctx;
      s.codec = dec;
      s.frame = av_frame_alloc();
      if (!s.frame) fail(M_ALLOCFAIL);
      switch (ctx->codec_type) {
        case AVMEDIA_TYPE_VIDEO: {
          // The size is raised to at least 1 by 1, because av_image_alloc refuses zero. A stream
          // whose real size is unknown still gets no scaler below and is then dropped.
          if (!ensure_rgb(s, std::max(1, ctx->width), std::max(1, ctx->height))) fail(M_ALLOCFAIL);
          s.sws = ctx->width > 0 && ctx->height > 0 && ctx->pix_fmt != AV_PIX_FMT_NONE
                      ? sws_getContext(ctx->width, ctx->height, ctx->pix_fmt, ctx->width, ctx->height,
                                       AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr)
                      : nullptr;
          // No scaler means that the size or pixel format is unknown or cannot be converted. The
          // stream is put back to the state of one without a decoder, so GETNEXT skips it.
          if (!s.sws) {
            free_rgb(s);
            avcodec_free_context(&s.ctx);
            av_frame_free(&s.frame);
            s.codec = nullptr;
            if (kw.verbose) KWO_MessageFromBlock(g_block, M_SCALECTXFAIL, kWarn, static_cast<int>(i));
            // This continues the loop over the streams, not the switch, and so passes over
            // ++usable.
            continue;
          }
          if (st->duration < 0 || st->duration == AV_NOPTS_VALUE) {
            st->duration = 0;
            AVRational fr = st->avg_frame_rate;
            if (fr.num <= 0 || fr.den <= 0) fr = st->r_frame_rate;
            if (fr.num > 0 && fr.den > 0) {
              const double per = av_q2d(fr) * av_q2d(st->time_base);
              if (per > 0) st->duration = static_cast<int64_t>(static_cast<double>(st->nb_frames) / per);
            }
          }
          break;
        }
        case AVMEDIA_TYPE_DATA: st->duration = 0; break;
        case AVMEDIA_TYPE_UNKNOWN:
          st->duration = 0;
          s.is_data = true;
          break;
        default: break;
      }
      ++usable;
    }
    // Streams without a decoder of their own (data streams) still count.
    for (unsigned i = 0; i < n; ++i) {
      const AVMediaType t = g.r->fmt->streams[i]->codecpar->codec_type;
      // Lets a file that holds only data streams open, as GETNEXT can return their packets without
      // decoding.
      if (!g.r->streams[i].ctx && (t == AVMEDIA_TYPE_DATA || t == AVMEDIA_TYPE_UNKNOWN)) ++usable;
    }
    if (usable == 0) fail(M_NOCODEC);
    // FFmpeg's complaints while probing are shown only with VERBOSE. Otherwise they are dropped,
    // so that they do not surface in a later call.
    if (kw.verbose) log_report(kWarn);
    else log_reset();
  }
  // INIT called again on a live object replaces its reader.
  close_reader(record_of<Reader>(g_read_class, kReadClass, top, argv[0]->value.hvid));
  set_record(g_read_class, kReadClass, top, g.r);
  // Ownership has passed to the object; the guard must not close the reader when it goes out of
  // scope.
  g.r = nullptr;
  return KWO_GettmpLong(1);
}

void read_cleanup(int, KWO_VARIABLE *argv[], char *) {
  UCHAR *top = KWO_ObjGetInstanceData(argv[0], 0, kReadClass, 1);
  close_reader(reader_of(argv[0]));
  // With OBJ cleared, a second CLEANUP or a later method finds no reader and returns without doing
  // anything.
  set_record(g_read_class, kReadClass, top, nullptr);
}

struct MetaKw {
  int kw_free;
  KWO_LONG keys;
};
KWO_KWDEF meta_kw[] = {{"KEYS", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(MetaKw, keys)},
                       {nullptr, 0, 0, 0, nullptr, nullptr}};

// With KEYS it lists the container's metadata keys, otherwise it looks up the one key given. A
// missing key gives a null variable, not an error; asking for neither raises M_NOMETAKEY.
KWO_VARIABLE *read_getmetadata(int argc, KWO_VARIABLE *argv[], char *argk) {
  MetaKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, meta_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Reader *r = reader_of(argv[0]);
  if (!r || !r->fmt) return KWO_GettmpNULL();
  log_reset();
  if (kw.keys) {
    std::vector<std::string> keys;
    // Passing the last entry back in continues the search behind it, and null starts at the
    // beginning, so the loop visits each entry once.
    const AVDictionaryEntry *e = nullptr;
    while ((e = av_dict_get(r->fmt->metadata, "", e, AV_DICT_IGNORE_SUFFIX))) keys.push_back(e->key);
    return string_vector(keys);
  }
  if (KWO_ArgkPositionalCount(argk, argc) < 2) fail(M_NOMETAKEY);
  const std::string key = string_arg(argv[1]);
  // The case must match here, so "Title" does not find "title". write_setmetadata turns its keys
  // into lower case before storing them.
  const AVDictionaryEntry *e = av_dict_get(r->fmt->metadata, key.c_str(), nullptr, AV_DICT_MATCH_CASE);
  return e ? KWO_StrToSTRING(e->value) : KWO_GettmpNULL();
}

KWO_TAGDEF read_stream_tags[] = {TAG("PID", TYP_LONG),       TAG("TYPE", TYP_LONG),     TAG("RATE", TYP_FLOAT),
                                 TAG("WIDTH", TYP_ULONG),    TAG("HEIGHT", TYP_ULONG),  TAG("CHANNELS", TYP_ULONG),
                                 TAG("CODEC", TYP_STRING),   TAG("LENGTH", TYP_DOUBLE), TAG("COUNT", TYP_ULONG),
                                 {nullptr, nullptr, nullptr, 0}};

int media_type_code(AVMediaType t) {
  switch (t) {
    case AVMEDIA_TYPE_VIDEO: return 1;
    case AVMEDIA_TYPE_AUDIO: return 2;
    case AVMEDIA_TYPE_DATA: return 3;
    default: return 0;
  }
}

// Answers one structure per stream, in FFmpeg's stream order, so an element's position is the
// index that ONLY_STREAM and STREAM of GETNEXT use.
KWO_VARIABLE *read_getstreams(int, KWO_VARIABLE *argv[], char *) {
  Reader *r = reader_of(argv[0]);
  if (!r || !r->fmt || r->streams.empty()) return KWO_GettmpNULL();
  log_reset();
  // Fresh tag tables: the core writes into them.
  KWO_TAGDEF tags[10];
  // The copy takes the terminating entry along. tags must therefore have as many elements as
  // read_stream_tags: nine tags and the end mark.
  std::memcpy(tags, read_stream_tags, sizeof tags);
  StructVector v(tags, static_cast<KWO_MEMINT>(r->streams.size()));
  // The container's duration is in microseconds. One length serves all streams, and an unknown
  // duration, which FFmpeg marks with a negative value, becomes 0.
  const double length = r->fmt->duration > 0 ? static_cast<double>(r->fmt->duration) / 1000000.0 : 0.0;
  for (size_t i = 0; i < r->streams.size(); ++i) {
    const AVStream *st = r->fmt->streams[i];
    const InStream &s = r->streams[i];
    const KWO_MEMINT k = static_cast<KWO_MEMINT>(i);
    v.at<KWO_LONG>(k, "PID") = st->id;
    v.at<KWO_LONG>(k, "TYPE") = media_type_code(st->codecpar->codec_type);
    float rate = 0;
    if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      // The average frame rate is preferred and r_frame_rate is the fallback. The zero tests keep
      // av_q2d from dividing by zero; with neither known the rate stays 0, and COUNT with it.
      if (st->avg_frame_rate.num && st->avg_frame_rate.den) rate = static_cast<float>(av_q2d(st->avg_frame_rate));
      else if (st->r_frame_rate.num && st->r_frame_rate.den) rate = static_cast<float>(av_q2d(st->r_frame_rate));
    } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && s.ctx) {
      rate = static_cast<float>(s.ctx->sample_rate);
    }
    v.at<float>(k, "RATE") = rate;
    if (s.ctx) {
      v.at<KWO_ULONG>(k, "WIDTH") = static_cast<KWO_ULONG>(std::max(0, s.ctx->width));
      v.at<KWO_ULONG>(k, "HEIGHT") = static_cast<KWO_ULONG>(std::max(0, s.ctx->height));
      v.at<KWO_ULONG>(k, "CHANNELS") = static_cast<KWO_ULONG>(std::max(0, s.ctx->ch_layout.nb_channels));
    }
    KWO_StrStore(&v.at<KWO_STRING>(k, "CODEC"), s.codec ? s.codec->name : "Unknown");
    v.at<double>(k, "LENGTH") = length;
    // An estimate from rate and length, not a count of decoded frames: 25 frames per second over
    // 2.5 s gives 62.5, stored as 62. For audio it is the number of samples per channel.
    v.at<KWO_ULONG>(k, "COUNT") = static_cast<KWO_ULONG>(std::floor(static_cast<double>(rate) * length));
  }
  KWO_VARIABLE *res = v.var;
  log_report(MSG_LONGJMP);
  return res;
}

// ---- GETNEXT

struct NextKw {
  int kw_free;
  KWO_LONG audio, data;
  int only_given;
  KWO_LONG only_stream;
  KWO_VARIABLE *stream, *time, *type;
  KWO_LONG verbose, video;
};
KWO_KWDEF next_kw[] = {
    {"AUDIO", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(NextKw, audio)},
    {"DATA", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(NextKw, data)},
    {"ONLY_STREAM", TYP_LONG, 1, 0, KWO_KW_GIVEN2(NextKw, only_given), KWO_KW_OFFSETOF2(NextKw, only_stream)},
    {"STREAM", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(NextKw, stream)},
    {"TIME", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(NextKw, time)},
    {"TYPE", TYP_UNDEFINED, 1, KWO_KWF_OUTPUT | KWO_KWF_ZERO, nullptr, KWO_KW_OFFSETOF2(NextKw, type)},
    {"VERBOSE", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(NextKw, verbose)},
    {"VIDEO", TYP_LONG, 1, 0, nullptr, KWO_KW_OFFSETOF2(NextKw, video)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// A decoded video frame as BYTE [3, w, h], the picture's top row last.
KWO_VARIABLE *image_of(InStream &s, AVFrame *f, int index) {
  // The size and format come from the frame and not from the stream, because both can change in
  // the middle of a video.
  const int w = f->width, h = f->height;
  // Gives the same context back while the parameters are unchanged; otherwise it frees the old one
  // and makes a new one. The result must therefore replace s.sws, which may no longer be valid.
  s.sws = sws_getCachedContext(s.sws, w, h, static_cast<AVPixelFormat>(f->format), w, h, AV_PIX_FMT_RGB24, SWS_BILINEAR,
                               nullptr, nullptr, nullptr);
  if (!s.sws || !ensure_rgb(s, w, h)) fail(M_DECODEFAIL, index);
  sws_scale(s.sws, f->data, f->linesize, 0, h, s.rgb, s.rgb_lines);
  KWO_MEMINT dims[3] = {3, w, h};
  KWO_VARIABLE *v = nullptr;
  // The array may start uninitialized because the loop below writes each of its h rows completely.
  UCHAR *out = reinterpret_cast<UCHAR *>(KWO_MakeTempArray(TYP_BYTE, 3, dims, KWO_ARR_INI_NOP, &v));
  const size_t row = static_cast<size_t>(w) * 3;
  // Copies row by row for two reasons: the source pitch can exceed the row length, and the order
  // of the rows is reversed. With h = 480, source row 0 goes to row 479 of the array and source
  // row 479 to row 0.
  for (int y = 0; y < h; ++y) std::memcpy(out + static_cast<size_t>(h - 1 - y) * row, s.rgb[0] + static_cast<size_t>(y) * s.rgb_lines[0], row);
  return v;
}

int16_t clip16(double v) {
  const double t = std::trunc(v);
  return static_cast<int16_t>(t > 32767 ? 32767 : (t < -32768 ? -32768 : t));
}

// A decoded audio frame as INT [channels, samples] of 16-bit samples.
KWO_VARIABLE *audio_of(AVFrame *f) {
  const int nc = f->ch_layout.nb_channels, ns = f->nb_samples;
  KWO_MEMINT dims[2] = {nc, ns};
  KWO_VARIABLE *v = nullptr;
  auto *out = reinterpret_cast<int16_t *>(KWO_MakeTempArray(TYP_INT, 2, dims, KWO_ARR_INI_ZERO, &v));
  const AVSampleFormat fmt = static_cast<AVSampleFormat>(f->format);
  // Planar formats hold each channel in a plane of its own; packed ones interleave the channels in
  // plane 0. Once that is settled, the switch below needs only the packed name of each sample
  // type.
  const bool planar = av_sample_fmt_is_planar(fmt);
  const AVSampleFormat packed = av_get_packed_sample_fmt(fmt);
  for (int s = 0; s < ns; ++s)
    for (int c = 0; c < nc; ++c) {
      // extended_data is used instead of data because data has room for only eight planes, and
      // planar audio may have more channels.
      const uint8_t *base = planar ? f->extended_data[c] : f->extended_data[0];
      // For stereo, sample 5 of channel 1 is element 5 of plane 1 when planar, and element 5 * 2 +
      // 1 = 11 of plane 0 when packed.
      const size_t i = planar ? static_cast<size_t>(s) : static_cast<size_t>(s) * nc + c;
      int16_t x = 0;
      switch (packed) {
        // Unsigned 8-bit audio has its silence at 128: 128 * 256 - 32768 = 0, while 0 gives -32768
        // and 255 gives 32512.
        case AV_SAMPLE_FMT_U8: x = static_cast<int16_t>(base[i] * 256 - 32768); break;
        case AV_SAMPLE_FMT_S16: x = reinterpret_cast<const int16_t *>(base)[i]; break;
        // Keeps the upper 16 of the 32 bits; the lower ones are dropped without rounding.
        case AV_SAMPLE_FMT_S32: x = static_cast<int16_t>(reinterpret_cast<const int32_t *>(base)[i] >> 16); break;
        case AV_SAMPLE_FMT_FLT: x = clip16(reinterpret_cast<const float *>(base)[i] * 32768.0); break;
        case AV_SAMPLE_FMT_DBL: x = clip16(reinterpret_cast<const double *>(base)[i] * 32768.0); break;
        default: break;
      }
      // The channel is the first dimension and varies fastest in memory, so the output is
      // interleaved whatever the input layout was.
      out[static_cast<size_t>(s) * nc + c] = x;
    }
  return v;
}

struct Wanted {
  // GETNEXT turns on all three kinds when none was asked for, so at least one of them is set by
  // the time this is used.
  bool video, audio, data;
  bool only;
  KWO_LONG stream;
  // Without ONLY_STREAM every index passes. The separate flag is needed because 0 is a valid
  // stream index.
  bool stream_ok(int i) const { return !only || stream == i; }
};

// The result of a decoded frame of stream i when it is wanted; null when
// the frame is dropped.
KWO_VARIABLE *frame_result(Reader &r, int i, const Wanted &w, double *time) {
  InStream &s = r.streams[static_cast<size_t>(i)];
  AVFrame *f = s.frame;
  KWO_VARIABLE *res = nullptr;
  const AVRational tb = r.fmt->streams[i]->time_base;
  // The best-effort timestamp is FFmpeg's estimate when the stored one is missing or unreliable.
  // Stamps count in units of the stream's time base: 50 in units of 1/25 s is 2.0 seconds, and no
  // stamp at all gives 0.
  const int64_t pts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
  *time = pts == AV_NOPTS_VALUE ? 0 : static_cast<double>(pts) * av_q2d(tb);
  if (s.ctx->codec_type == AVMEDIA_TYPE_VIDEO) {
    if (w.video && w.stream_ok(i)) {
      // Releases the picture when this block ends. The av_frame_unref at the end of the function
      // then meets a blank frame, which it accepts.
      struct Unref {
        AVFrame *f;
        ~Unref() { av_frame_unref(f); }
      } u{f};
      res = image_of(s, f, i);
    }
  } else if (f->nb_samples > 0 && f->ch_layout.nb_channels > 0 && w.audio && w.stream_ok(i)) {
    res = audio_of(f);
  }
  av_frame_unref(f);
  return res;
}

// Receives the next frame of stream i: 1 with a frame, 0 when the decoder
// wants input or is drained.
int receive(Reader &r, int i) {
  InStream &s = r.streams[static_cast<size_t>(i)];
  const int e = avcodec_receive_frame(s.ctx, s.frame);
  if (e == 0) return 1;
  if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return 0;
  fail(M_DECODEFAIL, i);
}

// Works as a loop over three sources, in this order: frames left in the decoder fed last, then new
// packets, then the decoders to be drained once the input has ended. It stops at the first wanted
// result and keeps its place in the reader, since one packet can yield several frames. At the end
// it answers 0, with TYPE and STREAM set to -1.
KWO_VARIABLE *read_getnext(int argc, KWO_VARIABLE *argv[], char *argk) {
  kwo_module::LibraryFpeGuard fpe;  // FFmpeg's floating-point flags are its own
  NextKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, next_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Reader *r = reader_of(argv[0]);
  Wanted w{kw.video != 0, kw.audio != 0, kw.data != 0, kw.only_given != 0, kw.only_stream};
  if (!w.video && !w.audio && !w.data) w.video = w.audio = w.data = true;
  log_reset();
  KWO_VARIABLE *res = nullptr;
  int type = -1, stream = -1;
  double time = 0;
  while (r && r->fmt && !res) {
    // Frames still inside the decoder that was fed last.
    if (r->current >= 0) {
      const int i = r->current;
      if (receive(*r, i)) {
        if ((res = frame_result(*r, i, w, &time))) {
          stream = i;
          type = r->streams[static_cast<size_t>(i)].ctx->codec_type == AVMEDIA_TYPE_VIDEO ? 1 : 2;
        }
        // After an unwanted frame the same decoder is asked again. After a wanted one the loop
        // condition ends the loop, and current stays set so that the next call resumes with this
        // decoder.
        continue;
      }
      r->current = -1;
    }
    if (r->at_end) {
      // Every decoder is drained in turn.
      if (r->drain_next >= r->streams.size()) break;
      // One decoder per pass: it is told that its input has ended, becomes current, and drain_next
      // moves on. The part above empties it before the next decoder is chosen. When drain_next has
      // passed the last stream, further calls end at once until SEEK resets the position.
      InStream &s = r->streams[r->drain_next];
      const bool decoded = s.ctx && (s.ctx->codec_type == AVMEDIA_TYPE_VIDEO || s.ctx->codec_type == AVMEDIA_TYPE_AUDIO);
      // The null packet that starts draining is sent once per stream; read_seek clears the flag
      // when the decoder may be fed again.
      if (decoded && !s.draining) {
        s.draining = true;
        avcodec_send_packet(s.ctx, nullptr);
      }
      if (decoded) r->current = static_cast<int>(r->drain_next);
      ++r->drain_next;
      continue;
    }
    const int e = av_read_frame(r->fmt, r->packet);
    // Any negative answer ends the input, a read error as much as the end of the file. The frames
    // still held in the decoders are delivered all the same.
    if (e < 0) {
      r->at_end = true;
      r->drain_next = 0;
      continue;
    }
    // Releases the packet at the end of each pass, on the continue paths too. av_read_frame hands
    // over a new reference each time, so the old one would otherwise leak.
    struct Unref {
      AVPacket *p;
      ~Unref() { av_packet_unref(p); }
    } u{r->packet};
    const int i = r->packet->stream_index;
    // Some containers can add streams while they are being read. The streams vector was sized in
    // read_init, so packets of later streams are skipped.
    if (i < 0 || static_cast<size_t>(i) >= r->streams.size()) continue;
    InStream &s = r->streams[static_cast<size_t>(i)];
    const AVMediaType mt = r->fmt->streams[i]->codecpar->codec_type;
    // Video and audio are decoded (skipped without a decoder); packets of
    // every other stream are returned as they are.
    if ((mt == AVMEDIA_TYPE_VIDEO || mt == AVMEDIA_TYPE_AUDIO) && !s.is_data) {
      if (!s.ctx) continue;
      const int se = avcodec_send_packet(s.ctx, r->packet);
      // A decoder that was fed is emptied before another packet is read, so it has room for this
      // one. The two tolerated codes do not mean damaged data; others raise an error.
      if (se < 0 && se != AVERROR(EAGAIN) && se != AVERROR_EOF) fail(M_DECODEFAIL, i);
      r->current = i;
      continue;
    }
    if (w.data && w.stream_ok(i)) {
      KWO_VARIABLE *v = nullptr;
      // An empty packet still gives a vector, with a single zero byte, so that the caller receives
      // an array whenever TYPE is 3.
      UCHAR *d = reinterpret_cast<UCHAR *>(KWO_MakeTempVector(TYP_BYTE, std::max(1, r->packet->size), KWO_ARR_INI_ZERO, &v));
      if (r->packet->size > 0) std::memcpy(d, r->packet->data, static_cast<size_t>(r->packet->size));
      res = v;
      type = 3;
      stream = i;
      const int64_t pts = r->packet->pts;
      time = pts == AV_NOPTS_VALUE ? 0 : static_cast<double>(pts) * av_q2d(r->fmt->streams[i]->time_base);
    }
  }
  if (res) {
    if (kw.verbose) log_report(kWarn);
  } else {
    // The end: errors gathered on the way are reported.
    log_report(MSG_LONGJMP);
    time = 0;
  }
  // The output keywords are written on both paths, so a caller's loop can test STREAM or TYPE for
  // -1. A keyword that was not given is null and is left out.
  if (kw.type) KWO_VarCopy(KWO_GettmpLong(type), kw.type);
  if (kw.stream) KWO_VarCopy(KWO_GettmpLong(stream), kw.stream);
  if (kw.time) KWO_VarCopy(KWO_GettmpFloat(static_cast<float>(time)), kw.time);
  return res ? res : KWO_GettmpLong(0);
}

// Moves the input and then brings the decoders and the reading position of GETNEXT into line with
// it. Does nothing for an object without an open file.
void read_seek(int argc, KWO_VARIABLE *argv[], char *argk) {
  kwo_module::LibraryFpeGuard fpe;  // FFmpeg's floating-point flags are its own
  KWO_KWDEF none[] = {{nullptr, 0, 0, 0, nullptr, nullptr}};
  struct {
    int kw_free;
  } kw{};
  KWO_KWProcessByOffset(argc, argv, argk, none, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Reader *r = reader_of(argv[0]);
  if (!r || !r->fmt) return;
  const double seconds = KWO_DoubleScalar(argv[1]);
  log_reset();
  // Stream -1 makes FFmpeg count the target in microseconds, so 2.5 seconds becomes 2500000.
  const int64_t target = static_cast<int64_t>(seconds * 1000000.0);
  // The limits admit any position, so FFmpeg takes a seek point near the target. The next frame
  // can therefore have a time other than the one asked for, and callers should look at TIME.
  if (avformat_seek_file(r->fmt, -1, INT64_MIN, target, INT64_MAX, 0) < 0) fail(M_SEEKFAIL);
  for (InStream &s : r->streams) {
    // Without the flush, a decoder would still deliver frames from before the seek. One that has
    // been drained would also refuse new packets.
    if (s.ctx) avcodec_flush_buffers(s.ctx);
    s.draining = false;
  }
  r->current = -1;
  // Makes seeking back work after the end was reached: GETNEXT reads packets again instead of
  // moving on to the drained decoders.
  r->at_end = false;
  r->drain_next = 0;
  log_report(MSG_LONGJMP);
}

// =====================================================================
// Writing
// =====================================================================

struct OutStream {
  int kind = 0;  // 1 video, 2 audio
  int width = 0, height = 0, channels = 0;
  // Frames per second for video, samples per second for audio. Dividing written by it gives
  // seconds in both cases.
  float rate = 0;
  // Also the timestamp of the next frame, so it must grow by exactly what was encoded.
  int64_t written = 0;  // frames (video) or samples (audio)
  AVRational tb{1, 1};  // the time base PUT's answers are counted in
  // Belongs to Writer::fmt and is freed with it, so free_out_stream leaves it alone.
  AVStream *st = nullptr;
  const AVCodec *codec = nullptr;
  AVCodecContext *ctx = nullptr;
  AVFrame *frame = nullptr;
  SwsContext *sws = nullptr;
  // Video: the RGB24 picture the scaler reads, padded as FFmpeg's own
  // frames are (it reads past the end of a row).
  AVFrame *rgb = nullptr;
  // Audio: 16-bit interleaved samples waiting for a whole frame, and the
  // converter to the encoder's sample format.
  AVAudioFifo *fifo = nullptr;
  SwrContext *swr = nullptr;
  // Samples per channel in one encoder frame; set in start_writing, and 0 until then.
  int frame_samples = 0;
};

struct Writer {
  std::string name;
  bool no_file = true;
  // Set once the container's header is written. From then on streams and metadata are refused, and
  // close_writer drains the encoders and writes the trailer.
  bool header = false;
  bool broken = false;  // the header could not be written: nothing more can be
  const AVOutputFormat *ofmt = nullptr;
  AVFormatContext *fmt = nullptr;
  std::vector<std::unique_ptr<OutStream>> streams;
  AVPacket *packet = nullptr;
};

// Also used for streams whose set-up stopped halfway, so every member may still be null.
void free_out_stream(OutStream &s) {
  avcodec_free_context(&s.ctx);
  av_frame_free(&s.frame);
  av_frame_free(&s.rgb);
  if (s.sws) sws_freeContext(s.sws);
  s.sws = nullptr;
  if (s.fifo) av_audio_fifo_free(s.fifo);
  s.fifo = nullptr;
  swr_free(&s.swr);
}

Writer *writer_of(KWO_VARIABLE *self) {
  return record_of<Writer>(g_write_class, kWriteClass, KWO_ObjGetInstanceData(self, 0, kWriteClass, 1), self->value.hvid);
}

// Entry check of the methods that need an output file. Raises an error instead of returning, so
// callers may use the reference without a test.
Writer &file_writer(KWO_VARIABLE *self) {
  Writer *w = writer_of(self);
  if (!w || w->no_file) fail(M_NOWRITEFILE);
  return *w;
}

// Writes every packet the encoder has ready; false on a failure.
bool write_packets(Writer &w, OutStream &s, int index) {
  for (;;) {
    const int e = avcodec_receive_packet(s.ctx, w.packet);
    if (e == AVERROR(EAGAIN) || e == AVERROR_EOF) return true;
    if (e < 0) return false;
    w.packet->stream_index = index;
    // Marks each audio packet as a key packet, a place where reading can start, whether or not the
    // encoder did so.
    if (s.kind == 2) w.packet->flags |= AV_PKT_FLAG_KEY;
    // Writing the header can change the stream's time base, so the stamps must be converted. If
    // the encoder counts in 1/25 s and the muxer chose 1/12800 s, stamp 1 becomes 512.
    av_packet_rescale_ts(w.packet, s.ctx->time_base, s.st->time_base);
    // The muxer takes over the packet's reference and leaves the packet blank, so the same one
    // serves the next pass.
    if (av_interleaved_write_frame(w.fmt, w.packet) < 0) return false;
  }
}

// Sends one frame (null to drain) and writes the packets that result.
bool encode(Writer &w, OutStream &s, int index, AVFrame *f) {
  int e;
  {
    kwo_module::LibraryFpeGuard fpe;
    e = avcodec_send_frame(s.ctx, f);
  }
  // An encoder that was already drained answers a second null frame with EOF, which is not a
  // failure. The same code for a real frame is one.
  if (e < 0 && !(f == nullptr && e == AVERROR_EOF)) return false;
  return write_packets(w, s, index);
}

// Drains encoders and audio remainders, writes the trailer, frees all.
// Answers false when something could not be written.
bool close_writer(Writer *w) {
  if (!w) return true;
  bool ok = true;
  if (w->header) {
    for (size_t i = 0; i < w->streams.size(); ++i) {
      OutStream &s = *w->streams[i];
      if (!s.ctx) continue;
      try {
        if (s.kind == 2 && s.fifo && av_audio_fifo_size(s.fifo) > 0) {
          // The remainder, padded with silence to a whole frame unless the
          // encoder takes a short last frame.
          const int left = av_audio_fifo_size(s.fifo);
          const bool small_ok = (s.codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
          // With frames of 1024 samples and 928 left, an encoder that takes short frames gets 928.
          // Any other gets 1024, of which the last 96 are the zeros that buf was filled with.
          const int n = small_ok ? left : s.frame_samples;
          std::vector<int16_t> buf(static_cast<size_t>(n) * s.channels, 0);
          void *planes[1] = {buf.data()};
          av_audio_fifo_read(s.fifo, planes, left);
          if (av_frame_make_writable(s.frame) < 0) ok = false;
          const uint8_t *in[1] = {reinterpret_cast<const uint8_t *>(buf.data())};
          s.frame->nb_samples = n;
          if (ok && swr_convert(s.swr, s.frame->data, n, in, n) < 0) ok = false;
          s.frame->pts = s.written;
          if (ok && !encode(*w, s, static_cast<int>(i), s.frame)) ok = false;
          // Only real samples are counted, not the silence added behind them.
          s.written += left;
        }
        if (!encode(*w, s, static_cast<int>(i), nullptr)) ok = false;
      } catch (...) {
        // An exception must not leave this loop, or the streams behind it and the file itself
        // would stay open. It counts as a failed write.
        ok = false;
      }
    }
    if (av_write_trailer(w->fmt) < 0) ok = false;
  }
  for (auto &s : w->streams) free_out_stream(*s);
  av_packet_free(&w->packet);
  if (w->fmt) {
    // Closed after the trailer, which is still written through it. pb is null for formats that do
    // their own input and output.
    if (w->fmt->pb) avio_closep(&w->fmt->pb);
    avformat_free_context(w->fmt);
  }
  g_records.erase(w);
  delete w;
  return ok;
}

struct WriteInitKw {
  int kw_free;
  int format_given;
  KWO_STRING format;
};
KWO_KWDEF write_init_kw[] = {
    {"FORMAT", TYP_STRING, 1, 0, KWO_KW_GIVEN2(WriteInitKw, format_given), KWO_KW_OFFSETOF2(WriteInitKw, format)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

struct WriterGuard {
  Writer *w;
  ~WriterGuard() {
    if (w) close_writer(w);
  }
};

// Follows the pattern of read_init: the new writer is completed first, then replaces the earlier
// one. It opens the file but writes no header; that waits for the first PUT, so that streams and
// metadata can still be added.
KWO_VARIABLE *write_init(int argc, KWO_VARIABLE *argv[], char *argk) {
  WriteInitKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, write_init_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  UCHAR *top = KWO_ObjGetInstanceData(argv[0], 0, kWriteClass, 1);
  const int n_pos = KWO_ArgkPositionalCount(argk, argc);
  WriterGuard g{new Writer};
  g_records[g.w] = argv[0]->value.hvid;
  if (n_pos > 1) {
    Writer &w = *g.w;
    w.name = string_arg(argv[1]);
    w.no_file = false;
    log_reset();
    if (kw.format_given) {
      const std::string f = lower(kw_string(kw.format));
      w.ofmt = av_guess_format(f.c_str(), nullptr, nullptr);
      if (!w.ofmt) fail(M_NOSUCHFORMAT, f.c_str());
    } else {
      w.ofmt = av_guess_format(nullptr, w.name.c_str(), nullptr);
      if (!w.ofmt) {
        // MSG_RET lets the method go on with MPEG-4 when the file name does not tell the format.
        // An unknown FORMAT keyword is an error instead.
        KWO_MessageFromBlock(g_block, M_NOFMTGUESS, MSG_RET);
        w.ofmt = av_guess_format("mp4", nullptr, nullptr);
        if (!w.ofmt) fail(M_NOSUCHFORMAT, "mp4");
      }
    }
    if (avformat_alloc_output_context2(&w.fmt, w.ofmt, nullptr, w.name.c_str()) < 0 || !w.fmt) fail(M_INITFAIL);
    w.packet = av_packet_alloc();
    if (!w.packet) fail(M_ALLOCFAIL);
    FileOnly opts;
    // Formats flagged AVFMT_NOFILE open their own output, so pb stays null for them.
    if (!(w.ofmt->flags & AVFMT_NOFILE) &&
        avio_open2(&w.fmt->pb, w.name.c_str(), AVIO_FLAG_WRITE, nullptr, &opts.d) < 0)
      fail(M_OPENFAIL, w.name.c_str());
    log_report(MSG_LONGJMP);
  }
  // INIT called again on a live object closes its earlier file first.
  close_writer(record_of<Writer>(g_write_class, kWriteClass, top, argv[0]->value.hvid));
  set_record(g_write_class, kWriteClass, top, g.w);
  g.w = nullptr;
  return KWO_GettmpLong(1);
}

void write_cleanup(int, KWO_VARIABLE *argv[], char *) {
  kwo_module::LibraryFpeGuard fpe;  // FFmpeg's floating-point flags are its own
  UCHAR *top = KWO_ObjGetInstanceData(argv[0], 0, kWriteClass, 1);
  Writer *w = writer_of(argv[0]);
  // The tag is cleared before anything is written, because log_report and fail below can leave the
  // function. The object then no longer refers to the freed writer.
  set_record(g_write_class, kWriteClass, top, nullptr);
  if (!w) return;
  // Copied now, since close_writer deletes w.
  const bool had_file = !w->no_file;
  log_reset();
  const bool ok = close_writer(w);
  if (had_file) {
    // FFmpeg's own message comes first because it says more. M_PUTFAIL covers failures that left
    // nothing in the log.
    log_report(MSG_LONGJMP);
    if (!ok) fail(M_PUTFAIL);
  }
}

// Finishes the file of an object that is still alive when the session is reset, so that it gets
// its trailer. The result is not reported: the answer of close_writer is ignored and the log is
// cleared.
void write_session_reset(KWO_HEAPVAR *hv) {
  kwo_module::LibraryFpeGuard fpe;  // FFmpeg's floating-point flags are its own
  UCHAR *top = KWO_ObjGetInstanceData(&hv->value, 0, kWriteClass, 0);
  if (!top) return;
  Writer *w = record_of<Writer>(g_write_class, kWriteClass, top, hv->id);
  set_record(g_write_class, kWriteClass, top, nullptr);
  close_writer(w);
  log_reset();
}

// The header describes the streams, so none can be added once it has been written.
void add_checks(Writer &w) {
  if (w.header) fail(M_ADDINITORDER);
}

// Appends a stream whose set-up succeeded; answers its index.
KWO_VARIABLE *append(Writer &w, std::unique_ptr<OutStream> &s) {
  // An error logged by FFmpeg while the stream was set up raises here, before the stream joins the
  // list.
  log_report(MSG_LONGJMP);
  w.streams.push_back(std::move(s));
  // Indexes start at 0 in the order of adding; this is the number PUT expects. The pointer was
  // moved away, so OutGuard finds null and frees nothing.
  return KWO_GettmpLong(static_cast<KWO_LONG>(w.streams.size() - 1));
}

// A stream record freed unless appended.
struct OutGuard {
  std::unique_ptr<OutStream> s = std::make_unique<OutStream>();
  ~OutGuard() {
    if (s) free_out_stream(*s);
  }
};

struct VideoKw {
  int kw_free;
  int bit_rate_given;
  KWO_LONG bit_rate;
  int codec_given;
  KWO_STRING codec;
  int preset_given;
  KWO_STRING preset;
  int profile_given;
  KWO_STRING profile;
  int tune_given;
  KWO_STRING tune;
};
KWO_KWDEF video_kw[] = {
    {"BIT_RATE", TYP_LONG, 1, 0, KWO_KW_GIVEN2(VideoKw, bit_rate_given), KWO_KW_OFFSETOF2(VideoKw, bit_rate)},
    {"CODEC", TYP_STRING, 1, 0, KWO_KW_GIVEN2(VideoKw, codec_given), KWO_KW_OFFSETOF2(VideoKw, codec)},
    {"PRESET", TYP_STRING, 1, 0, KWO_KW_GIVEN2(VideoKw, preset_given), KWO_KW_OFFSETOF2(VideoKw, preset)},
    {"PROFILE", TYP_STRING, 1, 0, KWO_KW_GIVEN2(VideoKw, profile_given), KWO_KW_OFFSETOF2(VideoKw, profile)},
    {"TUNE", TYP_STRING, 1, 0, KWO_KW_GIVEN2(VideoKw, tune_given), KWO_KW_OFFSETOF2(VideoKw, tune)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The encoder's pixel format: one that holds RGB24 exactly when the encoder
// has one (so lossless codecs give back the frames written), else its first.
AVPixelFormat pixel_format(const AVCodec *c) {
  // Encoders that publish no list are given RGB24 itself, so no conversion is needed.
  if (!c->pix_fmts) return AV_PIX_FMT_RGB24;
  int loss = 0;
  const AVPixelFormat best = avcodec_find_best_pix_fmt_of_list(c->pix_fmts, AV_PIX_FMT_RGB24, 0, &loss);
  // Loss of alpha is ignored, as RGB24 has none to lose. From a list with yuv420p and gbrp this
  // picks gbrp, which keeps each colour value. If only yuv420p is offered, colour resolution is
  // lost, the test fails and the first entry is taken.
  if (best != AV_PIX_FMT_NONE && (loss & ~FF_LOSS_ALPHA) == 0) return best;
  return c->pix_fmts[0];
}

// Checks the arguments, opens an encoder, and only then adds a stream to the container. The frame
// buffers and the scaler are made here as well, so each PUT only fills and encodes.
KWO_VARIABLE *write_addvideostream(int argc, KWO_VARIABLE *argv[], char *argk) {
  VideoKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, video_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Writer &w = file_writer(argv[0]);
  add_checks(w);
  const KWO_LONG width = KWO_LongScalar(argv[1]), height = KWO_LongScalar(argv[2]);
  const double rate = static_cast<float>(KWO_DoubleScalar(argv[3]));
  if (width <= 0) fail(M_PARAMLEZERO, 1);
  if (height <= 0) fail(M_PARAMLEZERO, 2);
  // Written as a negation so that a NaN is refused as well: each comparison with NaN is false.
  if (!(rate > 0)) fail(M_PARAMLEZERO, 3);
  const KWO_LONG bit_rate = kw.bit_rate_given ? kw.bit_rate : 2000000;
  if (bit_rate <= 0) fail(M_KEYWORDLEZERO, "BIT_RATE");
  log_reset();
  if (w.ofmt->video_codec == AV_CODEC_ID_NONE) fail(M_CANTDOVIDEO, w.ofmt->name);
  const AVCodec *codec;
  if (kw.codec_given) {
    const std::string name = lower(kw_string(kw.codec));
    codec = avcodec_find_encoder_by_name(name.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) fail(M_NOSUCHCODEC, name.c_str());
  } else {
    codec = avcodec_find_encoder(w.ofmt->video_codec);
    if (!codec) fail(M_NOCODEC);
  }
  // The time base and the tolerance are ints: a rate they cannot hold is
  // refused and the tolerance limited, never converted out of range (which
  // is undefined and raises the invalid-operation flag).
  constexpr double kIntLimit = 2147483647.0;
  if (rate * 1000 > kIntLimit) fail(M_ADDSTREAMFAIL);
  // The rate is held in thousandths so that fractional rates fit into integers: 25 becomes 25000,
  // and the time base 1000/25000 is 1/25 s. A rate of 0.0005 becomes 0 and is refused below.
  const int r1000 = static_cast<int>(rate * 1000);
  if (r1000 <= 0 || width > 16384 || height > 16384) fail(M_ADDSTREAMFAIL);
  OutGuard g;
  OutStream &s = *g.s;
  s.kind = 1;
  s.width = static_cast<int>(width);
  s.height = static_cast<int>(height);
  s.rate = static_cast<float>(rate);
  s.codec = codec;
  s.tb = AVRational{1000, r1000};
  s.ctx = avcodec_alloc_context3(codec);
  if (!s.ctx) fail(M_ADDSTREAMFAIL);
  AVCodecContext *c = s.ctx;
  c->codec_id = codec->id;
  c->codec_type = AVMEDIA_TYPE_VIDEO;
  c->bit_rate = bit_rate;
  c->width = s.width;
  c->height = s.height;
  // Takes the larger of a quarter of the bit rate and the bits of one frame. At 2000000 bits and
  // 25 frames per second that is 500000 against 80000; at 2 frames per second the second value,
  // 1000000, wins.
  const double tolerance = std::max<double>(static_cast<double>(bit_rate / 4), static_cast<double>(bit_rate) / rate);
  c->bit_rate_tolerance = static_cast<int>(std::min(tolerance, kIntLimit));
  c->time_base = s.tb;
  c->framerate = AVRational{r1000, 1000};
  c->pix_fmt = pixel_format(codec);
  c->thread_count = 0;  // encoder threads for the machine
  // Such formats keep the codec's set-up data in the file header instead of the packets. The
  // encoder has to know this before it is opened.
  if (w.ofmt->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // These are private options, set before the encoder is opened because it reads them then. With
  // other codecs the three keywords are accepted and have no effect.
  if (codec->id == AV_CODEC_ID_H264) {
    if (kw.preset_given) av_opt_set(c->priv_data, "preset", kw_string(kw.preset).c_str(), 0);
    if (kw.tune_given) av_opt_set(c->priv_data, "tune", kw_string(kw.tune).c_str(), 0);
    if (kw.profile_given) av_opt_set(c->priv_data, "profile", kw_string(kw.profile).c_str(), 0);
  }
  s.sws = sws_getContext(s.width, s.height, AV_PIX_FMT_RGB24, s.width, s.height, c->pix_fmt, SWS_BICUBIC, nullptr,
                         nullptr, nullptr);
  if (!s.sws) fail(M_ADDSTREAMFAIL);
  {
    kwo_module::LibraryFpeGuard fpe;
    if (avcodec_open2(c, codec, nullptr) < 0) fail(M_ADDSTREAMFAIL);
  }
  s.st = avformat_new_stream(w.fmt, nullptr);
  if (!s.st) fail(M_ADDSTREAMFAIL);
  s.st->time_base = s.tb;
  s.st->avg_frame_rate = AVRational{r1000, 1000};
  // Must follow avcodec_open2: the encoder fills in its extra data while opening, and the
  // container needs it for the header.
  if (avcodec_parameters_from_context(s.st->codecpar, c) < 0) fail(M_ADDSTREAMFAIL);
  s.frame = av_frame_alloc();
  if (!s.frame) fail(M_ADDSTREAMFAIL);
  // av_frame_get_buffer works out the buffer from format, width and height, so all three come
  // first.
  s.frame->format = c->pix_fmt;
  s.frame->width = s.width;
  s.frame->height = s.height;
  if (av_frame_get_buffer(s.frame, 0) < 0) fail(M_ADDSTREAMFAIL);
  s.rgb = av_frame_alloc();
  if (!s.rgb) fail(M_ADDSTREAMFAIL);
  s.rgb->format = AV_PIX_FMT_RGB24;
  s.rgb->width = s.width;
  s.rgb->height = s.height;
  if (av_frame_get_buffer(s.rgb, 0) < 0) fail(M_ADDSTREAMFAIL);
  // The padding is read too: zeroed, so that no stale bytes reach the file.
  for (AVFrame *f : {s.frame, s.rgb})
    for (AVBufferRef *b : f->buf)
      if (b) std::memset(b->data, 0, b->size);
  return append(w, g.s);
}

struct AudioKw {
  int kw_free;
  int bit_rate_given;
  KWO_LONG bit_rate;
  int channels_given;
  KWO_LONG channels;
  int codec_given;
  KWO_STRING codec;
};
KWO_KWDEF audio_kw[] = {
    {"BIT_RATE", TYP_LONG, 1, 0, KWO_KW_GIVEN2(AudioKw, bit_rate_given), KWO_KW_OFFSETOF2(AudioKw, bit_rate)},
    {"CHANNELS", TYP_LONG, 1, 0, KWO_KW_GIVEN2(AudioKw, channels_given), KWO_KW_OFFSETOF2(AudioKw, channels)},
    {"CODEC", TYP_STRING, 1, 0, KWO_KW_GIVEN2(AudioKw, codec_given), KWO_KW_OFFSETOF2(AudioKw, codec)},
    {nullptr, 0, 0, 0, nullptr, nullptr}};

// The encoder's sample format: 16-bit interleaved when it takes it, else
// its first (the samples are converted).
AVSampleFormat sample_format(const AVCodec *c) {
  // Falls back to 16-bit interleaved samples for an encoder that publishes no list. A list ends
  // with AV_SAMPLE_FMT_NONE. FFmpeg's own AAC encoder offers only planar float, for example, so
  // its samples go through the converter.
  if (!c->sample_fmts) return AV_SAMPLE_FMT_S16;
  for (const AVSampleFormat *f = c->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == AV_SAMPLE_FMT_S16) return *f;
  return c->sample_fmts[0];
}

// Opens an encoder for 16-bit input, by default with one channel, and a converter between the two.
// The FIFO and the frame are not made here but in start_writing.
KWO_VARIABLE *write_addaudiostream(int argc, KWO_VARIABLE *argv[], char *argk) {
  AudioKw kw{};
  KWO_KWProcessByOffset(argc, argv, argk, audio_kw, nullptr, 1, &kw);
  KWO_KWFreeGuard guard{&kw.kw_free};
  Writer &w = file_writer(argv[0]);
  add_checks(w);
  const KWO_LONG sample_rate = KWO_LongScalar(argv[1]);
  if (sample_rate <= 0) fail(M_PARAMLEZERO, 1);
  const KWO_LONG bit_rate = kw.bit_rate_given ? kw.bit_rate : 128000;
  const KWO_LONG channels = kw.channels_given ? kw.channels : 1;
  if (bit_rate <= 0) fail(M_KEYWORDLEZERO, "BIT_RATE");
  if (channels <= 0) fail(M_KEYWORDLEZERO, "CHANNELS");
  log_reset();
  if (w.ofmt->audio_codec == AV_CODEC_ID_NONE) fail(M_CANTDOAUDIO, w.ofmt->name);
  const AVCodec *codec;
  if (kw.codec_given) {
    const std::string name = lower(kw_string(kw.codec));
    codec = avcodec_find_encoder_by_name(name.c_str());
    if (!codec || codec->type != AVMEDIA_TYPE_AUDIO) fail(M_NOSUCHCODEC, name.c_str());
  } else {
    codec = avcodec_find_encoder(w.ofmt->audio_codec);
    if (!codec) codec = avcodec_find_encoder_by_name("mp2");
    if (!codec) fail(M_NOCODEC);
  }
  if (channels > 64) fail(M_ADDSTREAMFAIL);
  OutGuard g;
  OutStream &s = *g.s;
  s.kind = 2;
  s.rate = static_cast<float>(sample_rate);
  s.channels = static_cast<int>(channels);
  s.codec = codec;
  // One unit is one sample, so the running sample count in written can serve directly as the
  // timestamp.
  s.tb = AVRational{1, static_cast<int>(sample_rate)};
  s.ctx = avcodec_alloc_context3(codec);
  if (!s.ctx) fail(M_ADDSTREAMFAIL);
  AVCodecContext *c = s.ctx;
  c->time_base = s.tb;
  c->codec_id = codec->id;
  c->codec_type = AVMEDIA_TYPE_AUDIO;
  c->bit_rate = bit_rate;
  c->sample_rate = static_cast<int>(sample_rate);
  c->sample_fmt = sample_format(codec);
  if (w.ofmt->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // Uses the encoder's own layout with the wanted number of channels when it lists one; the list
  // ends with an entry of 0 channels. Otherwise FFmpeg's default layout for that number is used,
  // such as stereo for 2.
  bool have_layout = false;
  if (codec->ch_layouts)
    for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels; ++l)
      if (l->nb_channels == s.channels) {
        av_channel_layout_copy(&c->ch_layout, l);
        have_layout = true;
        break;
      }
  if (!have_layout) av_channel_layout_default(&c->ch_layout, s.channels);
  {
    kwo_module::LibraryFpeGuard fpe;
    if (avcodec_open2(c, codec, nullptr) < 0) fail(M_ADDSTREAMFAIL);
  }
  s.st = avformat_new_stream(w.fmt, nullptr);
  if (!s.st) fail(M_ADDSTREAMFAIL);
  s.st->time_base = s.tb;
  if (avcodec_parameters_from_context(s.st->codecpar, c) < 0) fail(M_ADDSTREAMFAIL);
  // 16-bit interleaved input converted to the encoder's format and layout.
  AVChannelLayout in_layout;
  av_channel_layout_default(&in_layout, s.channels);
  // Both sides have the same sample rate, so the converter changes only format and layout. It
  // gives as many samples as it takes, and the callers depend on that when they set nb_samples.
  const int e = swr_alloc_set_opts2(&s.swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &in_layout, AV_SAMPLE_FMT_S16,
                                    c->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&in_layout);
  if (e < 0 || swr_init(s.swr) < 0) fail(M_ADDSTREAMFAIL);
  return append(w, g.s);
}

// Writing starts: the audio FIFOs and frames, then the header.
void start_writing(Writer &w) {
  // After a failed header each further PUT stops here and does not try the header again.
  if (w.broken) fail(M_PUTFAIL);
  log_reset();
  for (auto &p : w.streams) {
    OutStream &s = *p;
    if (s.kind != 2) continue;
    // Encoders with a fixed frame size dictate the block length. Those that take any length, or
    // report none, get blocks of 10000 samples.
    s.frame_samples = (s.codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || s.ctx->frame_size <= 0 ? 10000
                                                                                                          : s.ctx->frame_size;
    if (!s.fifo) s.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_S16, s.channels, s.frame_samples);
    if (!s.frame) s.frame = av_frame_alloc();
    if (!s.fifo || !s.frame) fail(M_ADDSTREAMFAIL);
    // FIFO and frame survive an attempt that failed on a later stream, so a new attempt keeps them
    // instead of allocating twice.
    if (s.frame->buf[0]) continue;  // set up by an earlier attempt
    s.frame->format = s.ctx->sample_fmt;
    s.frame->nb_samples = s.frame_samples;
    s.frame->sample_rate = s.ctx->sample_rate;
    if (av_channel_layout_copy(&s.frame->ch_layout, &s.ctx->ch_layout) < 0 || av_frame_get_buffer(s.frame, 0) < 0)
      fail(M_ADDSTREAMFAIL);
  }
  const int e = avformat_write_header(w.fmt, nullptr);
  // Set before the report, which leaves the function when FFmpeg logged something; the next PUT
  // would otherwise not know of the failure.
  if (e < 0) w.broken = true;
  log_report(MSG_LONGJMP);
  if (e < 0) fail(M_PUTFAIL);
  w.header = true;
}

KWO_VARIABLE *put_video(Writer &w, OutStream &s, int index, KWO_VARIABLE *data) {
  const KWO_ARRAY *a = data->value.arr;
  if (data->type != TYP_BYTE || a->n_dim != 3 || a->dim[0] != 3) fail(M_VIDWRONGSHAPE);
  // The array is [3, width, height], and both sizes must equal those of the stream, because the
  // copy below uses the stream's sizes and not the array's.
  if (a->dim[1] != s.width || a->dim[2] != s.height) fail(M_WRONGDIMS);
  log_reset();
  // The encoder may still hold a reference to the buffer of the previous picture. This gives the
  // frame a private buffer in that case, so the new picture does not overwrite the old one.
  if (av_frame_make_writable(s.frame) < 0) fail(M_PUTFAIL);
  // The array's last row is the top of the picture. The scaler reads
  // beyond the end of each row, and nothing follows the array's top row, so
  // the rows go through the padded picture.
  const size_t line = static_cast<size_t>(3) * s.width;
  for (int y = 0; y < s.height; ++y)
    std::memcpy(s.rgb->data[0] + static_cast<size_t>(y) * s.rgb->linesize[0],
                a->data + static_cast<size_t>(s.height - 1 - y) * line, line);
  sws_scale(s.sws, s.rgb->data, s.rgb->linesize, 0, s.height, s.frame->data, s.frame->linesize);
  // written counts pictures in units of tb, and the encoder is given its own time base. The first
  // picture has stamp 0.
  s.frame->pts = av_rescale_q(s.written, s.tb, s.ctx->time_base);
  if (!encode(w, s, index, s.frame)) fail(M_PUTFAIL);
  log_report(MSG_LONGJMP);
  // Counted only after the picture was encoded. The answer is the time at which the stream now
  // ends: after the first picture at 25 frames per second, 1000 * 1 / 25000 = 0.04 s.
  ++s.written;
  return KWO_GettmpFloat(static_cast<float>(static_cast<double>(s.tb.num) * static_cast<double>(s.written) / s.tb.den));
}

// Puts the samples into the FIFO and encodes as many whole frames as it then holds. The rest waits
// for the next PUT or for close_writer, so the arrays may have any length.
KWO_VARIABLE *put_audio(Writer &w, OutStream &s, int index, KWO_VARIABLE *data) {
  const KWO_ARRAY *a = data->value.arr;
  if (data->type != TYP_INT) fail(M_AUDWRONGSHAPE);
  // A plain vector is accepted for one channel only. Otherwise the first dimension must be the
  // channel count, which makes the array interleaved in memory, as the FIFO expects.
  if (!((a->n_dim == 1 && s.channels == 1) || (a->n_dim == 2 && a->dim[0] == s.channels))) fail(M_AUDWRONGSHAPE);
  log_reset();
  // Samples per channel: an array of [2, 4000] has 8000 elements and gives 4000.
  const KWO_MEMINT n = a->n_elts / s.channels;
  void *in[1] = {a->data};
  if (n > INT32_MAX || av_audio_fifo_write(s.fifo, in, static_cast<int>(n)) < n) fail(M_ALLOCFAIL);
  std::vector<int16_t> buf(static_cast<size_t>(s.frame_samples) * s.channels);
  // With 4000 samples waiting and frames of 1024, three frames are encoded and 928 samples stay in
  // the FIFO.
  while (av_audio_fifo_size(s.fifo) >= s.frame_samples) {
    void *planes[1] = {buf.data()};
    av_audio_fifo_read(s.fifo, planes, s.frame_samples);
    if (av_frame_make_writable(s.frame) < 0) fail(M_PUTFAIL);
    const uint8_t *src[1] = {reinterpret_cast<const uint8_t *>(buf.data())};
    s.frame->nb_samples = s.frame_samples;
    if (swr_convert(s.swr, s.frame->data, s.frame_samples, src, s.frame_samples) < 0) fail(M_PUTFAIL);
    s.frame->pts = s.written;
    if (!encode(w, s, index, s.frame)) fail(M_PUTFAIL);
    s.written += s.frame_samples;
  }
  log_report(MSG_LONGJMP);
  // Counts encoded samples only. In that example the answer at 44100 Hz is 3072 / 44100, about
  // 0.07 s, although 4000 samples were given.
  return KWO_GettmpFloat(static_cast<float>(static_cast<double>(s.written) / s.rate));
}

KWO_VARIABLE *write_put(int, KWO_VARIABLE *argv[], char *) {
  kwo_module::LibraryFpeGuard fpe;  // FFmpeg's floating-point flags are its own
  Writer &w = file_writer(argv[0]);
  const KWO_LONG index = KWO_LongScalar(argv[1]);
  // Tested before the cast to size_t further down, which would turn a negative index into a huge
  // one.
  if (index < 0) fail(M_PARAMLTZERO, 1);
  // The first PUT to the file, whichever stream it names, writes the header and so fixes the
  // streams and the metadata.
  if (!w.header) start_writing(w);
  if (static_cast<size_t>(index) >= w.streams.size()) fail(M_BADSTREAMINDEX, static_cast<int>(index));
  OutStream &s = *w.streams[static_cast<size_t>(index)];
  KWO_VARIABLE *data = argv[2];
  // put_video and put_audio read value.arr straight away, so a scalar has to be turned away here.
  if (!(data->flags & VAR_ARRAY) || (data->flags & VAR_FILE)) KWO_MessageVE_NOTARRAY(data, MSG_LONGJMP);
  if (s.kind == 1) return put_video(w, s, static_cast<int>(index), data);
  if (s.kind == 2) return put_audio(w, s, static_cast<int>(index), data);
  fail(M_PUTFAIL);
}

void write_setmetadata(int, KWO_VARIABLE *argv[], char *) {
  Writer &w = file_writer(argv[0]);
  if (w.header) fail(M_METAINITORDER);
  // Keys are stored in lower case, and setting a key again replaces its earlier value. The entries
  // reach the file with the header.
  const std::string key = lower(string_arg(argv[1]));
  const std::string value = string_arg(argv[2]);
  av_dict_set(&w.fmt->metadata, key.c_str(), value.c_str(), 0);
}

KWO_TAGDEF write_stream_tags[] = {TAG("PID", TYP_LONG),     TAG("TYPE", TYP_ULONG),   TAG("RATE", TYP_FLOAT),
                                  TAG("WIDTH", TYP_ULONG),  TAG("HEIGHT", TYP_ULONG), TAG("CHANNELS", TYP_ULONG),
                                  TAG("CODEC", TYP_STRING), TAG("LENGTH", TYP_FLOAT), {nullptr, nullptr, nullptr, 0}};

KWO_VARIABLE *write_getstreams(int, KWO_VARIABLE *argv[], char *) {
  Writer &w = file_writer(argv[0]);
  if (w.streams.empty()) return KWO_GettmpNULL();
  // Eight tags and the end mark, the same number as in write_stream_tags, since sizeof tags
  // decides how much is copied.
  KWO_TAGDEF tags[9];
  std::memcpy(tags, write_stream_tags, sizeof tags);
  StructVector v(tags, static_cast<KWO_MEMINT>(w.streams.size()));
  for (size_t i = 0; i < w.streams.size(); ++i) {
    const OutStream &s = *w.streams[i];
    const KWO_MEMINT k = static_cast<KWO_MEMINT>(i);
    v.at<KWO_LONG>(k, "PID") = s.st->id;
    v.at<KWO_ULONG>(k, "TYPE") = static_cast<KWO_ULONG>(s.kind);
    v.at<float>(k, "RATE") = s.rate;
    v.at<KWO_ULONG>(k, "WIDTH") = static_cast<KWO_ULONG>(s.width);
    v.at<KWO_ULONG>(k, "HEIGHT") = static_cast<KWO_ULONG>(s.height);
    v.at<KWO_ULONG>(k, "CHANNELS") = static_cast<KWO_ULONG>(s.channels);
    KWO_StrStore(&v.at<KWO_STRING>(k, "CODEC"), s.codec->name);
    // Seconds encoded so far: 50 pictures at 25 per second give 2.0. Audio still waiting in the
    // FIFO is not included, and the value is 0 until the header is written.
    v.at<float>(k, "LENGTH") = w.header ? static_cast<float>(static_cast<double>(s.written) / s.rate) : 0.0f;
  }
  return v.var;
}

// Closes the file of a reader that is still alive when the session is reset. A heap variable
// without instance data of this class is left alone.
void read_session_reset(KWO_HEAPVAR *hv) {
  UCHAR *top = KWO_ObjGetInstanceData(&hv->value, 0, kReadClass, 0);
  if (!top) return;
  close_reader(record_of<Reader>(g_read_class, kReadClass, top, hv->id));
  set_record(g_read_class, kReadClass, top, nullptr);
}

// ---- tables

KWO_TAGDEF read_tags[] = {TAG("KWOFFVIDEOREAD_TOP", TYP_LONG64), TAG("OBJ", TYP_LONG64),
                          TAG("KWOFFVIDEOREAD_BOTTOM", TYP_LONG64), {nullptr, nullptr, nullptr, 0}};
// Only OBJ is used by this code; ClassPart finds it by name, so the name must match the one in
// record_of and set_record.
KWO_TAGDEF write_tags[] = {TAG("KWOFFVIDEOWRITE_TOP", TYP_LONG64), TAG("OBJ", TYP_LONG64),
                           TAG("KWOFFVIDEOWRITE_BOTTOM", TYP_LONG64), {nullptr, nullptr, nullptr, 0}};

#define FN(f) reinterpret_cast<KWO_SYSRTN_GENERIC>(f)
constexpr int KW = KWO_SYSFUN_DEF_F_KEYWORDS, ST = KWO_SYSFUN_DEF_F_STATIC;
// For methods called on an object, the two numbers count argv[0] as well: PUT has 3 for the
// object, the stream index and the data. GETMETADATA takes 1 or 2, because KEYS can stand in for
// the key. The code relies on these limits where it reads argv[1] or argv[2] without a check of
// its own.
KWO_SYSFUN_DEF2 functions[] = {
    {FN(read_getcodecs), "KWOFFVIDEOREAD::GETCODECS", 1, 1, KW | ST, nullptr},
    {FN(read_getformats), "KWOFFVIDEOREAD::GETFORMATS", 1, 1, KW | ST, nullptr},
    {FN(read_getmetadata), "KWOFFVIDEOREAD::GETMETADATA", 1, 2, KW, nullptr},
    {FN(read_getnext), "KWOFFVIDEOREAD::GETNEXT", 1, 1, KW, nullptr},
    {FN(read_getstreams), "KWOFFVIDEOREAD::GETSTREAMS", 1, 1, 0, nullptr},
    {FN(read_init), "KWOFFVIDEOREAD::INIT", 1, 2, KW, nullptr},
    {FN(write_addaudiostream), "KWOFFVIDEOWRITE::ADDAUDIOSTREAM", 2, 2, KW, nullptr},
    {FN(write_addvideostream), "KWOFFVIDEOWRITE::ADDVIDEOSTREAM", 4, 4, KW, nullptr},
    {FN(write_getcodecs), "KWOFFVIDEOWRITE::GETCODECS", 1, 1, KW | ST, nullptr},
    {FN(write_getformats), "KWOFFVIDEOWRITE::GETFORMATS", 1, 1, KW | ST, nullptr},
    {FN(write_getstreams), "KWOFFVIDEOWRITE::GETSTREAMS", 1, 1, 0, nullptr},
    {FN(write_init), "KWOFFVIDEOWRITE::INIT", 1, 2, KW, nullptr},
    {FN(write_put), "KWOFFVIDEOWRITE::PUT", 3, 3, 0, nullptr},
};
KWO_SYSFUN_DEF2 procedures[] = {
    {FN(read_cleanup), "KWOFFVIDEOREAD::CLEANUP", 1, 1, 0, nullptr},
    {FN(read_seek), "KWOFFVIDEOREAD::SEEK", 2, 2, KW, nullptr},
    {FN(write_cleanup), "KWOFFVIDEOWRITE::CLEANUP", 1, 1, 0, nullptr},
    {FN(write_setmetadata), "KWOFFVIDEOWRITE::SETMETADATA", 3, 3, 0, nullptr},
};
#undef FN

// Ties each class to its tags, to the function that releases its native record at a session reset,
// and to the global that receives its definition.
kwo_module::Structure structures[] = {
    {kReadClass, read_tags, true, read_session_reset, &g_read_class},
    {kWriteClass, write_tags, true, write_session_reset, &g_write_class},
};

const kwo_module::Spec spec{structures, KWO_MODULE_COUNT(structures), nullptr,  "KWO_MBLK_VIDEO",
                            messages,   KWO_MODULE_COUNT(messages),   &g_block, start_library,
                            functions,  KWO_MODULE_COUNT(functions),  procedures, KWO_MODULE_COUNT(procedures)};

}  // namespace

KWO_MODULE_ENTRY(spec)
