/*
 * Cuts a time range of a movie into an MP4 clip with FFmpeg, in one of two ways: the fast way
 * copies compressed packets from the key frame at or before the start, and the exact way decodes
 * and re-encodes from the first frame at or after the start. cut() checks the request, opens the
 * movie, writes into a hidden temporary file beside the target, runs cutFast or ExactCut::run, and
 * renames the file into place only when every step succeeded. Both ways call seekToKey, write the
 * header, read packets until their streams are done, and then call finishSink. Each step returns
 * an optional Failure, and the shared quitting flag together with FFmpeg's interrupt callback lets
 * a cut stop in the middle of a read or a write. The remaining free functions name clip files,
 * build requests around marks and match marks by colour.
 */
#include "models/ClipCutter.h"

#include "models/LibraryLog.h"
#include "subtitles/FileNaming.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ClipCutter {
namespace {

// FFmpeg objects with their free functions.
struct InputCloser {
    // avformat_close_input takes the pointer's address and also frees the context, so the deleter
    // passes its own copy.
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct OutputCloser {
    // The AVIO handle that openSink opened is closed before the context is freed; finishSink may
    // already have closed it and left pb null, and the check avoids a second close.
    void operator()(AVFormatContext* c) const {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecFreer {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFreer {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct SwrFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct SwsFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct FifoFreer {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
struct DictionaryFreer {
    // Holds the option entries that an open call did not use, so they are freed on every return
    // path.
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;
using Output = std::unique_ptr<AVFormatContext, OutputCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Resampler = std::unique_ptr<SwrContext, SwrFreer>;
using Scaler = std::unique_ptr<SwsContext, SwsFreer>;
using Fifo = std::unique_ptr<AVAudioFifo, FifoFreer>;
using Dictionary = std::unique_ptr<AVDictionary, DictionaryFreer>;

QString errorText(int code) {
    // The zeroed buffer of AV_ERROR_MAX_STRING_SIZE bytes keeps the text terminated whatever
    // av_strerror writes.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

void silenceFFmpeg() {
    static std::once_flag once;
    // The log level is global to the process; call_once sets it once even when several cuts start
    // together. Errors still reach the caller through return codes and Failure.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Set when the program quits: every cut under way stops and removes its file.
std::atomic<bool> quitting{false};

// A null `cancel` means the caller gave no per-cut flag, and only the program-wide quitting flag
// can stop the cut.
bool isCancelled(const std::atomic<bool>* cancel) { return quitting || (cancel && cancel->load()); }

// Installed as the interrupt callback of both the input and the output context; a nonzero return
// makes a blocking FFmpeg read or write give up with AVERROR_EXIT, which failed() turns into a
// cancellation.
int interruptWhenCancelled(void* opaque) { return isCancelled(static_cast<const std::atomic<bool>*>(opaque)) ? 1 : 0; }

// A failure with its reason; the cut's steps return it, or nothing when they went well.
struct Failure {
    // Empty when the cut was cancelled.
    QString reason;
    bool cancelled = false;
    int code = 0;  // FFmpeg's error code, when it gave one
};
using Step = std::optional<Failure>;

// AVERROR_EXIT comes only from the interrupt callback, so it becomes a cancellation with no
// reason. Any other code gives "what: FFmpeg's text", and the code is kept so that cutFast can
// test for EINVAL.
Failure failed(const QString& what, int code) {
    if (code == AVERROR_EXIT)
        return Failure{{}, true};
    return Failure{what + QStringLiteral(": ") + errorText(code), false, code};
}

// The source movie: its demuxer, the video and audio streams a clip takes, and its zero.
struct Source {
    Input input;
    // -1 when the movie has no stream of that kind to take.
    int video = -1;
    int audio = -1;
    double zero = 0;  // the container's start time: movie time 0, as the player counts it

    // `index` must be a real stream index, never -1.
    AVStream* stream(int index) const { return input->streams[index]; }
    // Movie seconds at a timestamp of stream `index`, and back.
    double seconds(int index, int64_t ts) const { return ts * av_q2d(stream(index)->time_base) - zero; }
    // Inverse of seconds(): adds zero back, divides by the time base and rounds to the nearest
    // tick. Example: time base 1/90000, zero 1.4 and 10 s give llround(11.4 × 90000) = 1026000.
    int64_t timestamp(int index, double seconds) const {
        return static_cast<int64_t>(std::llround((seconds + zero) / av_q2d(stream(index)->time_base)));
    }
};

// On failure avformat_open_input frees `raw` itself, so the context goes to source.input only
// after a successful open.
Step openSource(const QString& path, const std::atomic<bool>* cancel, Source& source) {
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw)
        return Failure{QStringLiteral("out of memory")};
    // The opaque pointer is the caller's cancel flag; the const_cast is there only because the C
    // struct holds a void*, and interruptWhenCancelled only reads through it. The callback is set
    // before opening so a cancel can stop even the header read.
    raw->interrupt_callback = {&interruptWhenCancelled, const_cast<std::atomic<bool>*>(cancel)};
    // The explicit "file:" prefix together with the protocol whitelist opens the path only as a
    // local file, even when it looks like a URL.
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int opened = avformat_open_input(&raw, url.constData(), nullptr, &options);
    const Dictionary unused(options);
    if (opened < 0)
        return failed(QStringLiteral("cannot read the movie"), opened);
    source.input.reset(raw);
    // Most containers (MP4, Matroska) describe their streams in the header; reading packets to
    // learn more would decode frames of a 1080p movie for nothing.
    bool described = raw->nb_streams > 0 && !(raw->ctx_flags & AVFMTCTX_NOHEADER);
    // A video stream without a size, or an audio stream without a rate or channels, counts as
    // undescribed and forces the full probe below.
    for (unsigned i = 0; described && i < raw->nb_streams; ++i) {
        const AVCodecParameters* p = raw->streams[i]->codecpar;
        if ((p->codec_type == AVMEDIA_TYPE_VIDEO && (p->width <= 0 || p->height <= 0)) ||
            (p->codec_type == AVMEDIA_TYPE_AUDIO && (p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0)))
            described = false;
    }
    // avformat_find_stream_info reads and may decode packets to fill in missing parameters, so it
    // runs only when the header left a gap or the format has no header.
    if (!described)
        if (const int found = avformat_find_stream_info(raw, nullptr); found < 0)
            return failed(QStringLiteral("cannot read the movie's streams"), found);
    source.video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // The audio stream is chosen as related to the chosen video stream where the container says
    // so.
    source.audio = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, source.video, nullptr, 0);
    if (source.video < 0 && source.audio < 0)
        return Failure{QStringLiteral("the movie has neither video nor audio")};
    // A cover picture is no video to cut.
    if (source.video >= 0 && (source.stream(source.video)->disposition & AV_DISPOSITION_ATTACHED_PIC))
        source.video = -1;
    // start_time is in AV_TIME_BASE units (microseconds): 1400000 gives zero = 1.4, so a packet at
    // 1.4 s of container time is movie time 0. An unset start_time leaves zero at 0.
    if (raw->start_time != AV_NOPTS_VALUE)
        source.zero = static_cast<double>(raw->start_time) / AV_TIME_BASE;
    return std::nullopt;
}

// The clip being written: the muxer on the temporary file.
struct Sink {
    Output output;
    QString path;
};

// The header is not written here, because the streams are added later; writeHeader must come after
// them.
Step openSink(const QString& path, const std::atomic<bool>* cancel, Sink& sink) {
    AVFormatContext* raw = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (const int made = avformat_alloc_output_context2(&raw, nullptr, "mp4", name.constData()); made < 0)
        return failed(QStringLiteral("cannot make an MP4 file"), made);
    // The context is owned by the sink before avio_open2 runs, so a failed open still frees it
    // through OutputCloser.
    sink.output.reset(raw);
    sink.path = path;
    raw->interrupt_callback = {&interruptWhenCancelled, const_cast<std::atomic<bool>*>(cancel)};
    const QByteArray url = "file:" + name;
    // The interrupt callback is given to the AVIO layer too, so writes to the file can be
    // cancelled.
    if (const int opened = avio_open2(&raw->pb, url.constData(), AVIO_FLAG_WRITE, &raw->interrupt_callback, nullptr);
        opened < 0)
        return failed(QStringLiteral("cannot write %1").arg(path), opened);
    return std::nullopt;
}

Step writeHeader(Sink& sink) {
    // Every output stream must already exist, with its parameters set.
    if (const int written = avformat_write_header(sink.output.get(), nullptr); written < 0)
        return failed(QStringLiteral("cannot write the clip"), written);
    return std::nullopt;
}

Step writePacket(Sink& sink, AVPacket* packet) {
    // The muxer buffers packets and orders them across streams by dts before it writes them.
    if (const int written = av_interleaved_write_frame(sink.output.get(), packet); written < 0)
        return failed(QStringLiteral("cannot write the clip"), written);
    return std::nullopt;
}

// The trailer, then the file closed: a write error that the buffer held back shows here.
Step finishSink(Sink& sink) {
    if (const int written = av_write_trailer(sink.output.get()); written < 0)
        return failed(QStringLiteral("cannot write the clip"), written);
    // The flush pushes out the buffered bytes so that a failed write appears in pb->error;
    // avio_closep then leaves pb null, and OutputCloser skips it later.
    AVIOContext* pb = sink.output->pb;
    avio_flush(pb);
    const int error = pb->error;
    const int closed = avio_closep(&sink.output->pb);
    // A write error held in the buffer takes precedence over the close's result.
    if (error < 0 || closed < 0)
        return failed(QStringLiteral("cannot write the clip"), error < 0 ? error : closed);
    return std::nullopt;
}

// Reports progress at most once per percent.
class ProgressReport {
public:
    // Only a reference is kept: the Progress passed in must outlive this report, as it does in
    // cut().
    explicit ProgressReport(const Progress& progress) : progress_(progress) {}
    void operator()(double part) {
        if (!progress_)
            return;
        // Example: last_ starts at -1, so the first call always reports. After 0.305 is reported,
        // values below 0.315 are dropped, and 1.0 always gets through.
        part = std::clamp(part, 0.0, 1.0);
        if (part < last_ + 0.01 && part < 1.0)
            return;
        last_ = part;
        progress_(part);
    }

private:
    const Progress& progress_;
    double last_ = -1;
};

// Goes to the lead stream's key frame at or before `start`: `held` gets the packets read to
// find it, the key frame last, and `keyTime` its time. A seek lands on a key frame by decoding
// order; when that one shows after `start` (B-frames), an earlier one is sought.
Step seekToKey(Source& source, int lead, double start, const std::atomic<bool>* cancel, std::vector<Packet>& held,
               double& keyTime) {
    AVFormatContext* in = source.input.get();
    Packet packet(av_packet_alloc());
    for (double target = start;; target -= 1.0) {
        held.clear();
        // Each round seeks one second earlier than the last (start, start−1, …). Negative targets
        // are clamped to movie time 0, where the loop accepts whatever key frame it finds.
        const int64_t seekTo = source.timestamp(lead, std::max(target, 0.0));
        // If the demuxer refuses the backward seek, avformat_seek_file is asked for any point up
        // to seekTo; its result is ignored, and reading goes on from wherever the demuxer stands.
        if (const int sought = av_seek_frame(in, lead, seekTo, AVSEEK_FLAG_BACKWARD); sought < 0)
            avformat_seek_file(in, lead, INT64_MIN, seekTo, seekTo, 0);
        std::optional<double> key;
        while (!key) {
            if (isCancelled(cancel))
                return Failure{{}, true};
            const int read = av_read_frame(in, packet.get());
            if (read == AVERROR_EOF)
                break;
            if (read < 0)
                return failed(QStringLiteral("cannot read the movie"), read);
            // Only a key packet of the lead stream that carries a pts ends the read. Packets of
            // every stream are cloned into `held`, so they stay valid after `packet` is
            // unreferenced.
            if (packet->stream_index == lead && (packet->flags & AV_PKT_FLAG_KEY) && packet->pts != AV_NOPTS_VALUE)
                key = source.seconds(lead, packet->pts);
            held.emplace_back(av_packet_clone(packet.get()));
            av_packet_unref(packet.get());
        }
        // End of file before any key packet means no key frame was found from the target onward.
        if (!key)
            return Failure{QStringLiteral("the movie ends before %1 s").arg(start)};
        keyTime = *key;
        // Example: start 10, the first seek finds a key showing at 10.2 because of reordering; the
        // next round seeks to 9 and finds a key at 8.0, which is kept. The 1 µs slack absorbs
        // rounding of the timestamps.
        if (keyTime <= start + 1e-6 || target <= 0)
            return std::nullopt;
    }
}

// ---- Fast: packets copied from the key frame at or before the start -------------------------

Step copyPackets(Source& source, Sink& sink, double start, double end, const std::atomic<bool>* cancel,
                 ProgressReport& progress) {
    AVFormatContext* in = source.input.get();
    AVFormatContext* out = sink.output.get();
    // Slot 0 is video and slot 1 is audio; outIndex maps each slot to its stream in the clip.
    const int streams[2] = {source.video, source.audio};
    int outIndex[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        if (streams[i] < 0)
            continue;
        AVStream* stream = avformat_new_stream(out, nullptr);
        if (!stream)
            return Failure{QStringLiteral("out of memory")};
        if (const int copied = avcodec_parameters_copy(stream->codecpar, source.stream(streams[i])->codecpar);
            copied < 0)
            return failed(QStringLiteral("cannot copy the movie's streams"), copied);
        // Codec tags are specific to a container, and 0 lets the MP4 muxer choose its own.
        stream->codecpar->codec_tag = 0;
        // The muxer may change this time base when the header is written, which is why `write`
        // rescales every packet to the output stream's base.
        stream->time_base = source.stream(streams[i])->time_base;
        stream->sample_aspect_ratio = source.stream(streams[i])->sample_aspect_ratio;
        outIndex[i] = stream->index;
    }

    // The lead stream's key frame anchors the cut: video when there is any, else audio.
    const int lead = source.video >= 0 ? source.video : source.audio;
    Packet packet(av_packet_alloc());
    std::vector<Packet> held;  // packets read while looking for the key frame
    double keyTime = start;
    if (const Step sought = seekToKey(source, lead, start, cancel, held, keyTime))
        return sought;

    if (const Step header = writeHeader(sink))
        return header;
    // A slot with no source stream starts out done, so the loop ends as soon as the streams that
    // exist are done.
    bool done[2] = {streams[0] < 0, streams[1] < 0};
    bool started = false;  // the lead's key frame was passed
    // Lead packets shown at or after the end, held back: a frame before the end that comes
    // after them in decoding order may refer to them (B-frames), and then they are written too.
    std::vector<Packet> after;
    // Every stream is shifted by the same movie time, keyTime, expressed in that packet's own time
    // base, so the key frame lands at clip time 0. Example: keyTime 8.0, zero 0, base 1/90000 give
    // a shift of 720000, and pts 738000 becomes 18000. The source byte position means nothing in
    // the clip, hence pos = -1.
    auto write = [&](AVPacket* p, int slot) -> Step {
        const int64_t shift = source.timestamp(p->stream_index, keyTime);
        if (p->pts != AV_NOPTS_VALUE)
            p->pts -= shift;
        if (p->dts != AV_NOPTS_VALUE)
            p->dts -= shift;
        AVStream* to = out->streams[outIndex[slot]];
        av_packet_rescale_ts(p, source.stream(p->stream_index)->time_base, to->time_base);
        p->stream_index = outIndex[slot];
        p->pos = -1;
        return writePacket(sink, p);
    };
    auto copy = [&](AVPacket* p) -> Step {
        // Packets of streams the clip does not take are dropped, as are packets of a slot already
        // done.
        const int slot = p->stream_index == streams[0] ? 0 : p->stream_index == streams[1] ? 1 : -1;
        if (slot < 0 || done[slot])
            return std::nullopt;
        // Falls back to dts when a packet has no pts; a packet with neither is dropped.
        const int64_t shown = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        if (shown == AV_NOPTS_VALUE)
            return std::nullopt;
        const double seconds = source.seconds(p->stream_index, shown);
        if (p->stream_index != lead) {
            // The other streams start where the key frame shows (their packets may come before
            // it in the file) and end at the end.
            if (seconds >= end - 1e-6)
                done[slot] = true;
            if (!started || seconds < keyTime - 1e-6 || done[slot])
                return std::nullopt;
            return write(p, slot);
        }
        // The first lead packet taken must be the key packet that seekToKey found, matched by its
        // key flag and time; lead packets before it are ignored.
        if (!started) {
            if (!(p->flags & AV_PKT_FLAG_KEY) || std::abs(seconds - keyTime) > 1e-6)
                return std::nullopt;
            started = true;
        }
        // Example: with end 20, a P frame at 20.04 that is decoded before a B frame at 19.96 is
        // held back, then written just before that B frame. At most 16 packets are held back
        // before the stream is closed.
        if (seconds >= end - 1e-6) {
            // A key frame refers to nothing before it; nor does anything after it refer back
            // past it, and a reorder depth is never this long.
            if ((p->flags & AV_PKT_FLAG_KEY) || after.size() >= 16)
                done[slot] = true;
            else
                after.emplace_back(av_packet_clone(p));
            return std::nullopt;
        }
        // A lead packet shown before the end writes the held-back ones first, so decoding order is
        // kept.
        for (Packet& held : after)
            if (const Step step = write(held.get(), slot))
                return step;
        after.clear();
        // Progress runs from the key frame to the end; the floor of 1 ms avoids a division by
        // zero.
        progress((seconds - keyTime) / std::max(end - keyTime, 1e-3));
        return write(p, slot);
    };
    // The key frame (the last packet read) first: the other streams' packets read before it
    // count from it; the lead's packets before it are not taken.
    if (const Step step = copy(held.back().get()))
        return step;
    // Lead packets are skipped by the condition inside the loop, and the last index (the key) by
    // `i + 1`. copy drops the other streams' packets shown before keyTime.
    for (size_t i = 0; i + 1 < held.size(); ++i)
        if (held[i]->stream_index != lead)
            if (const Step step = copy(held[i].get()))
                return step;
    held.clear();
    // Ends when both slots are done or at end of file; packets still in `after` then are never
    // written, as all of them show at or after the end.
    while (!(done[0] && done[1])) {
        if (isCancelled(cancel))
            return Failure{{}, true};
        const int read = av_read_frame(in, packet.get());
        if (read == AVERROR_EOF)
            break;
        if (read < 0)
            return failed(QStringLiteral("cannot read the movie"), read);
        const Step step = copy(packet.get());
        av_packet_unref(packet.get());
        if (step)
            return step;
    }
    return finishSink(sink);
}

Step cutFast(Source& source, Sink& sink, double start, double end, const std::atomic<bool>* cancel,
             ProgressReport& progress) {
    Step step = copyPackets(source, sink, start, end, cancel, progress);
    // MP4 holds most codecs, but not every one a movie may have (Vorbis, PCM, ...): the muxer
    // refuses their packets as invalid.
    if (step && step->code == AVERROR(EINVAL)) {
        QStringList codecs;
        for (const int index : {source.video, source.audio})
            if (index >= 0)
                codecs << QString::fromUtf8(avcodec_get_name(source.stream(index)->codecpar->codec_id));
        step->reason = QStringLiteral(
                           "the movie's streams (%1) cannot be copied into an MP4 file; an exact clip "
                           "re-encodes them (%2)")
                           .arg(codecs.join(QStringLiteral(", ")), step->reason);
    }
    return step;
}

// ---- Exact: decoded and re-encoded from the first frame at or after the start ---------------

struct Transcoder {
    Codec decoder;
    Codec encoder;
    int input = -1;   // stream index in the movie
    int output = -1;  // stream index in the clip
    // Set once no more frames of this stream are wanted; from then on, `take` and decode ignore
    // the stream.
    bool finished = false;
};

Step openDecoder(const AVStream* stream, Codec& decoder) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        return Failure{QStringLiteral("no decoder for the movie's %1")
                           .arg(QString::fromUtf8(av_get_media_type_string(stream->codecpar->codec_type)))};
    decoder.reset(avcodec_alloc_context3(codec));
    if (!decoder)
        return Failure{QStringLiteral("out of memory")};
    avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    // pkt_timebase lets the decoder give best-effort timestamps in the stream's own ticks, which
    // takeVideo and takeAudio rely on. A thread_count of 0 lets FFmpeg choose the number of
    // threads.
    decoder->pkt_timebase = stream->time_base;
    decoder->thread_count = 0;
    if (const int opened = avcodec_open2(decoder.get(), codec, nullptr); opened < 0)
        return failed(QStringLiteral("cannot decode the movie"), opened);
    return std::nullopt;
}

// H.264 through libx264 where the linked FFmpeg has it, else the movie's own codec.
const AVCodec* videoEncoder(AVCodecID own) {
    if (const AVCodec* x264 = avcodec_find_encoder_by_name("libx264"))
        return x264;
    return avcodec_find_encoder(own);
}

bool supports(const AVCodec* codec, AVPixelFormat format) {
    // A codec that lists no pixel formats is taken to accept any of them.
    if (!codec->pix_fmts)
        return true;
    for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == format)
            return true;
    return false;
}

// The encoder copies the decoder's size, aspect and colour properties. Its time base is the source
// stream's, so the frame pts that takeVideo computes (source ticks minus originTs_) need no
// rescaling.
Step openVideoEncoder(const Source& source, AVFormatContext* out, Transcoder& video) {
    const AVStream* in = source.stream(video.input);
    const AVCodec* codec = videoEncoder(in->codecpar->codec_id);
    if (!codec)
        return Failure{QStringLiteral("no H.264 encoder, nor one for the movie's video")};
    video.encoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext* enc = video.encoder.get();
    const AVCodecContext* dec = video.decoder.get();
    enc->width = dec->width;
    enc->height = dec->height;
    enc->sample_aspect_ratio = dec->sample_aspect_ratio;
    // When the decoder's format is absent from the encoder's list, the first listed format is
    // used, and takeVideo converts every frame to it.
    enc->pix_fmt = supports(codec, dec->pix_fmt) ? dec->pix_fmt : (codec->pix_fmts ? codec->pix_fmts[0] : dec->pix_fmt);
    enc->color_range = dec->color_range;
    enc->color_primaries = dec->color_primaries;
    enc->color_trc = dec->color_trc;
    enc->colorspace = dec->colorspace;
    enc->time_base = in->time_base;
    // The guessed frame rate also gives encode() the duration of a packet that has none.
    AVRational rate = av_guess_frame_rate(source.input.get(), const_cast<AVStream*>(in), nullptr);
    if (rate.num > 0 && rate.den > 0)
        enc->framerate = rate;
    enc->thread_count = 0;
    // A container that stores codec headers once per stream, as MP4 does, needs the encoder to
    // emit them as extradata.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (QByteArray(codec->name) == "libx264") {
        av_dict_set(&options, "preset", "veryfast", 0);
        av_dict_set(&options, "crf", "23", 0);  // x264's own default, as the ffmpeg command gives
    } else if (dec->bit_rate > 0) {
        enc->bit_rate = dec->bit_rate;
    } else if (in->codecpar->bit_rate > 0) {
        enc->bit_rate = in->codecpar->bit_rate;
    }
    const int opened = avcodec_open2(enc, codec, &options);
    const Dictionary unused(options);
    if (opened < 0)
        return failed(QStringLiteral("cannot encode the clip's video"), opened);
    AVStream* stream = avformat_new_stream(out, nullptr);
    if (!stream)
        return Failure{QStringLiteral("out of memory")};
    // Copied after avcodec_open2 so that the stream gets the extradata the open produced.
    avcodec_parameters_from_context(stream->codecpar, enc);
    stream->time_base = enc->time_base;
    stream->sample_aspect_ratio = enc->sample_aspect_ratio;
    video.output = stream->index;
    return std::nullopt;
}

Step openAudioEncoder(AVFormatContext* out, Transcoder& audio) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec)
        return Failure{QStringLiteral("no AAC encoder")};
    audio.encoder.reset(avcodec_alloc_context3(codec));
    AVCodecContext* enc = audio.encoder.get();
    const AVCodecContext* dec = audio.decoder.get();
    // A rate the decoder does not give, or one the encoder does not list, becomes 48000.
    enc->sample_rate = dec->sample_rate > 0 ? dec->sample_rate : 48000;
    if (codec->supported_samplerates) {
        bool found = false;
        for (const int* r = codec->supported_samplerates; *r; ++r)
            found = found || *r == enc->sample_rate;
        if (!found)
            enc->sample_rate = 48000;
    }
    // The movie's channels in their usual layout when the container names only their number.
    if (dec->ch_layout.nb_channels > 0 && dec->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_copy(&enc->ch_layout, &dec->ch_layout);
    else
        av_channel_layout_default(&enc->ch_layout, dec->ch_layout.nb_channels > 0 ? dec->ch_layout.nb_channels : 2);
    // The encoder's first listed sample format; the resampler converts every decoded frame to it.
    enc->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    // 64 kb/s per channel: mono gets 64000, stereo 128000, and six channels 384000.
    enc->bit_rate = 128000 * std::max(1, enc->ch_layout.nb_channels) / 2;
    // One tick per sample, so encodeAudio's pts is simply a count of samples.
    enc->time_base = AVRational{1, enc->sample_rate};
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int opened = avcodec_open2(enc, codec, nullptr); opened < 0)
        return failed(QStringLiteral("cannot encode the clip's audio"), opened);
    AVStream* stream = avformat_new_stream(out, nullptr);
    if (!stream)
        return Failure{QStringLiteral("out of memory")};
    avcodec_parameters_from_context(stream->codecpar, enc);
    stream->time_base = enc->time_base;
    audio.output = stream->index;
    return std::nullopt;
}

// Runs the exact cut. Decoding starts at the key frame at or before the start and drops frames
// before it. The first kept video frame becomes the clip's zero. Audio goes through a resampler
// and a sample fifo, and is trimmed to that zero and to the end. Source, sink and progress are
// held by reference and must outlive run().
class ExactCut {
public:
    ExactCut(Source& source, Sink& sink, double start, double end, const std::atomic<bool>* cancel,
             ProgressReport& progress)
        : source_(source), sink_(sink), start_(start), end_(end), cancel_(cancel), progress_(progress) {}

    // Encoders are opened and their streams added before the header is written, because the muxer
    // fixes its streams there; the fifo needs the audio encoder's format and channel count.
    Step run() {
        video_.input = source_.video;
        audio_.input = source_.audio;
        AVFormatContext* out = sink_.output.get();
        if (video_.input >= 0) {
            if (const Step s = openDecoder(source_.stream(video_.input), video_.decoder))
                return s;
            if (const Step s = openVideoEncoder(source_, out, video_))
                return s;
        } else {
            video_.finished = true;
            // Without video, the clip's zero is the requested start itself.
            origin_ = start_;
        }
        if (audio_.input >= 0) {
            if (const Step s = openDecoder(source_.stream(audio_.input), audio_.decoder))
                return s;
            if (const Step s = openAudioEncoder(out, audio_))
                return s;
            fifo_.reset(av_audio_fifo_alloc(audio_.encoder->sample_fmt, audio_.encoder->ch_layout.nb_channels,
                                            std::max(audio_.encoder->frame_size, 1024)));
        } else {
            audio_.finished = true;
        }
        if (const Step s = writeHeader(sink_))
            return s;

        // Decoding starts on the key frame at or before the start: the frames up to the start
        // are decoded (later ones refer to them) but not kept.
        const int lead = video_.input >= 0 ? video_.input : audio_.input;
        std::vector<Packet> held;
        double keyTime = start_;
        if (const Step sought = seekToKey(source_, lead, start_, cancel_, held, keyTime))
            return sought;
        // Routes a packet to its stream's decoder; packets of finished or unused streams are
        // dropped. In the held list, all packets of other streams and the lead's key packet (the
        // last) go through, in the order they were read.
        auto take = [this](AVPacket* p) -> Step {
            if (p->stream_index == video_.input && !video_.finished)
                return decode(video_, p);
            if (p->stream_index == audio_.input && !audio_.finished)
                return decode(audio_, p);
            return std::nullopt;
        };
        // The lead's packets read before its key frame (the last one held) belong to an earlier
        // group of pictures.
        for (size_t i = 0; i < held.size(); ++i)
            if (held[i]->stream_index != lead || i + 1 == held.size())
                if (const Step step = take(held[i].get()))
                    return step;
        held.clear();

        Packet packet(av_packet_alloc());
        // Reading stops once both streams are finished or at end of file.
        while (!(video_.finished && audio_.finished)) {
            if (isCancelled(cancel_))
                return Failure{{}, true};
            const int read = av_read_frame(source_.input.get(), packet.get());
            if (read == AVERROR_EOF)
                break;
            if (read < 0)
                return failed(QStringLiteral("cannot read the movie"), read);
            const Step step = take(packet.get());
            av_packet_unref(packet.get());
            if (step)
                return step;
        }
        // The decoders' last frames, then the encoders'.
        for (Transcoder* t : {&video_, &audio_})
            if (t->input >= 0 && !t->finished)
                if (const Step s = decode(*t, nullptr))
                    return s;
        // No kept video frame, or (without video) no timestamped audio frame, means nothing of the
        // movie lies at or after the start.
        if (!origin_ || (video_.input < 0 && !fifoTime_))
            return Failure{QStringLiteral("the movie ends before %1 s").arg(start_)};
        // The fifo's remainder is encoded before the encoders are flushed, since a null frame ends
        // an encoder's input.
        if (audio_.input >= 0) {
            if (const Step s = encodeAudio(true))
                return s;
        }
        // A null frame flushes each encoder and writes its delayed packets.
        for (Transcoder* t : {&video_, &audio_})
            if (t->input >= 0)
                if (const Step s = encode(*t, nullptr))
                    return s;
        progress_(1.0);
        return finishSink(sink_);
    }

private:
    // Made for the first decoded frame: a container's header may not say the sample format, and
    // an AVI's says channels without their layout.
    Step openResampler(const AVFrame* frame) {
        // The input layout is the frame's own or, when unspecified, the default one for its
        // channel count (at least 1); the output matches the encoder's. swr_alloc_set_opts2 keeps
        // its own copies, so the local layouts are released right away.
        const AVCodecContext* enc = audio_.encoder.get();
        AVChannelLayout inLayout{};
        if (frame->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && frame->ch_layout.nb_channels > 0)
            av_channel_layout_copy(&inLayout, &frame->ch_layout);
        else
            av_channel_layout_default(&inLayout, std::max(1, frame->ch_layout.nb_channels));
        AVChannelLayout outLayout{};
        av_channel_layout_copy(&outLayout, &enc->ch_layout);
        SwrContext* raw = nullptr;
        const int made =
            swr_alloc_set_opts2(&raw, &outLayout, enc->sample_fmt, enc->sample_rate, &inLayout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        // Stored even on failure, so a partly made context is freed.
        resampler_.reset(raw);
        if (made < 0 || swr_init(raw) < 0)
            return Failure{QStringLiteral("cannot convert the movie's audio")};
        return std::nullopt;
    }

    // Example: with start 10, a video packet at 9.5 gets AVDISCARD_NONREF, so a B frame there is
    // not decoded while a P frame at 9.0 still is. A null packet flushes the decoder, with
    // skipping reset to the default.
    Step decode(Transcoder& t, AVPacket* packet) {
        // Pictures shown before the start that no other picture refers to are not decoded.
        if (&t == &video_ && packet && packet->pts != AV_NOPTS_VALUE)
            t.decoder->skip_frame =
                source_.seconds(video_.input, packet->pts) < start_ - 0.0005 ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        else if (&t == &video_)
            t.decoder->skip_frame = AVDISCARD_DEFAULT;
        // AVERROR_EOF from sending means the decoder was already flushed; both it and invalid data
        // fall through to receiving what is left.
        if (const int sent = avcodec_send_packet(t.decoder.get(), packet); sent < 0 && sent != AVERROR_EOF) {
            // A damaged packet of the movie is skipped, as players do.
            if (sent != AVERROR_INVALIDDATA)
                return failed(QStringLiteral("cannot decode the movie"), sent);
        }
        Frame frame(av_frame_alloc());
        // Receiving stops once takeVideo or encodeAudio marks the stream finished, so the
        // remaining frames of this call are left in the decoder.
        while (!t.finished) {
            const int got = avcodec_receive_frame(t.decoder.get(), frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                break;
            // A frame that fails as invalid data is skipped, like a damaged packet.
            if (got == AVERROR_INVALIDDATA)
                continue;
            if (got < 0)
                return failed(QStringLiteral("cannot decode the movie"), got);
            const Step step = &t == &video_ ? takeVideo(frame.get()) : takeAudio(frame.get());
            av_frame_unref(frame.get());
            if (step)
                return step;
        }
        return std::nullopt;
    }

    Step takeVideo(AVFrame* frame) {
        // The best-effort timestamp is preferred, because pts may be missing on decoded frames.
        const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        if (ts == AV_NOPTS_VALUE)
            return std::nullopt;
        const double seconds = source_.seconds(video_.input, ts);
        // Half a millisecond of slack: times in the marks file are in milliseconds.
        if (seconds < start_ - 0.0005)
            return std::nullopt;
        // The first frame at or past the end finishes the video; later ones are dropped.
        if (seconds >= end_ - 0.0005) {
            video_.finished = true;
            return std::nullopt;
        }
        // Example: base 1/90000, first kept frame at ts 900900 gives pts 0; the next frame at
        // 904503 gets pts 3603.
        if (!origin_) {
            origin_ = seconds;
            originTs_ = ts;
        }
        AVFrame* toEncode = frame;
        Frame converted;
        if (frame->format != video_.encoder->pix_fmt || frame->width != video_.encoder->width ||
            frame->height != video_.encoder->height) {
            // sws_getCachedContext reuses the context when the sizes and formats match and frees
            // it when they change; release and reset hand the pointer it returns back to scaler_.
            scaler_.reset(sws_getCachedContext(scaler_.release(), frame->width, frame->height,
                                               static_cast<AVPixelFormat>(frame->format), video_.encoder->width,
                                               video_.encoder->height, video_.encoder->pix_fmt, SWS_BICUBIC, nullptr,
                                               nullptr, nullptr));
            converted.reset(av_frame_alloc());
            converted->format = video_.encoder->pix_fmt;
            converted->width = video_.encoder->width;
            converted->height = video_.encoder->height;
            if (!scaler_ || av_frame_get_buffer(converted.get(), 0) < 0)
                return Failure{QStringLiteral("cannot convert the movie's video")};
            sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, converted->data,
                      converted->linesize);
            toEncode = converted.get();
        }
        toEncode->pts = ts - originTs_;
        // Clearing the decoder's picture type lets the encoder choose frame types itself.
        toEncode->pict_type = AV_PICTURE_TYPE_NONE;
        progress_((seconds - start_) / std::max(end_ - start_, 1e-3));
        if (const Step step = encode(video_, toEncode))
            return step;
        // Audio waits for the video's first frame, which sets the clip's zero.
        return audio_.input >= 0 ? encodeAudio(false) : std::nullopt;
    }

    Step takeAudio(AVFrame* frame) {
        const int64_t ts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        const AVCodecContext* enc = audio_.encoder.get();
        // swr_convert_frame allocates the converted frame's buffer from the format, rate and
        // layout set here.
        Frame converted(av_frame_alloc());
        converted->format = enc->sample_fmt;
        converted->sample_rate = enc->sample_rate;
        av_channel_layout_copy(&converted->ch_layout, &enc->ch_layout);
        if (!resampler_)
            if (const Step step = openResampler(frame))
                return step;
        if (const int done = swr_convert_frame(resampler_.get(), converted.get(), frame); done < 0)
            return failed(QStringLiteral("cannot convert the movie's audio"), done);
        // The fifo's start time comes from the first frame with a timestamp; samples of earlier
        // frames are converted but not stored.
        if (!fifoTime_ && ts != AV_NOPTS_VALUE)
            fifoTime_ = source_.seconds(audio_.input, ts);
        if (!fifoTime_)
            return std::nullopt;
        // Fewer samples written than given means the fifo could not grow.
        if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(converted->extended_data),
                                converted->nb_samples) < converted->nb_samples)
            return Failure{QStringLiteral("out of memory")};
        return encodeAudio(false);
    }

    // Encodes the audio that lies between the clip's zero and its end, in the encoder's frame
    // size; `last` sends what is left as a shorter frame.
    Step encodeAudio(bool last) {
        // Audio collects in the fifo until both the clip's zero and the fifo's start time are
        // known.
        if (!origin_ || !fifoTime_)
            return std::nullopt;
        AVCodecContext* enc = audio_.encoder.get();
        const int rate = enc->sample_rate;
        // Samples before the zero are dropped once; a late first sample simply starts later.
        if (!trimmed_) {
            // Example: origin 10.0, fifoTime 8.0 at 48000 Hz make 96000 early samples. If the fifo
            // holds only 30000, those are drained, fifoTime becomes 8.625, and the rest are
            // drained on later calls.
            const auto early = static_cast<int>(std::llround((*origin_ - *fifoTime_) * rate));
            if (early > 0) {
                const int drop = std::min(early, av_audio_fifo_size(fifo_.get()));
                av_audio_fifo_drain(fifo_.get(), drop);
                *fifoTime_ += static_cast<double>(drop) / rate;
                if (drop < early)
                    return std::nullopt;  // more of the early audio is still to come
            }
            // A late first sample starts the count past zero: fifoTime 10.02 with origin 10.0
            // gives samplesOut_ = 960, so the first audio pts is 960.
            samplesOut_ = std::max<int64_t>(0, std::llround((*fifoTime_ - *origin_) * rate));
            trimmed_ = true;
        }
        // Example: end 20, origin 10 at 48000 Hz want 480000 samples in all.
        const int64_t wanted = std::llround((end_ - *origin_) * rate);
        const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
        // Normally only full frames are sent; with `last`, the remainder goes out as one shorter
        // frame.
        while (!audio_.finished || last) {
            const int64_t left = wanted - samplesOut_;
            if (left <= 0) {
                audio_.finished = true;
                break;
            }
            const int available = av_audio_fifo_size(fifo_.get());
            int count = static_cast<int>(std::min<int64_t>(frameSize, left));
            if (available < count) {
                if (!last || available == 0)
                    break;
                count = available;
            }
            Frame frame(av_frame_alloc());
            // An encoder without the small-last-frame capability gets a full frame, whose tail
            // stays silent from av_samples_set_silence.
            frame->nb_samples = (enc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) ? count : frameSize;
            frame->format = enc->sample_fmt;
            frame->sample_rate = rate;
            av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
            if (av_frame_get_buffer(frame.get(), 0) < 0)
                return Failure{QStringLiteral("out of memory")};
            av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, enc->ch_layout.nb_channels,
                                   enc->sample_fmt);
            av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->extended_data), count);
            // In samples from the clip's zero, which is the encoder's 1/sample_rate time base.
            frame->pts = samplesOut_;
            samplesOut_ += count;
            if (const Step step = encode(audio_, frame.get()))
                return step;
            if (last && count < frameSize)
                break;
        }
        return std::nullopt;
    }

    // A null frame flushes the encoder; AVERROR_EOF from sending means it was already flushed.
    // Every packet available is written.
    Step encode(Transcoder& t, AVFrame* frame) {
        if (const int sent = avcodec_send_frame(t.encoder.get(), frame); sent < 0 && sent != AVERROR_EOF)
            return failed(QStringLiteral("cannot encode the clip"), sent);
        Packet packet(av_packet_alloc());
        for (;;) {
            const int got = avcodec_receive_packet(t.encoder.get(), packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return std::nullopt;
            if (got < 0)
                return failed(QStringLiteral("cannot encode the clip"), got);
            packet->stream_index = t.output;
            // The last frame shows for a frame's time too: the clip is as long as asked.
            if (packet->duration <= 0 && &t == &video_ && t.encoder->framerate.num > 0)
                packet->duration = av_rescale_q(1, av_inv_q(t.encoder->framerate), t.encoder->time_base);
            // The muxer may have changed the stream's time base at the header, so packets are
            // rescaled to it from the encoder's base.
            av_packet_rescale_ts(packet.get(), t.encoder->time_base, sink_.output->streams[t.output]->time_base);
            const Step step = writePacket(sink_, packet.get());
            av_packet_unref(packet.get());
            if (step)
                return step;
        }
    }

    Source& source_;
    Sink& sink_;
    const double start_;
    const double end_;
    // May be null; see isCancelled.
    const std::atomic<bool>* cancel_;
    ProgressReport& progress_;
    Transcoder video_;
    Transcoder audio_;
    Scaler scaler_;
    Resampler resampler_;
    Fifo fifo_;
    std::optional<double> origin_;    // movie time of the clip's first frame
    int64_t originTs_ = 0;            // the same in the video stream's time base
    std::optional<double> fifoTime_;  // movie time of the first sample in the fifo
    // The early audio is dropped only once; after that, samplesOut_ alone places the audio.
    bool trimmed_ = false;
    int64_t samplesOut_ = 0;  // audio samples given to the encoder, from the clip's zero
};

// A file the cut writes under a hidden name beside the clip, removed unless it was renamed.
class TemporaryClip {
public:
    // Example: a target of "/clips/a.mp4" gives "/clips/.a.XXXXXX.part", where QTemporaryFile
    // fills in the Xs to make the name unique. Auto-removal is turned off so the file outlives the
    // QTemporaryFile, and this class removes it instead. On failure path_ stays empty and error_
    // holds the reason.
    explicit TemporaryClip(const QString& finalPath) {
        const QFileInfo info(finalPath);
        QTemporaryFile file(info.absolutePath() + QStringLiteral("/.") + info.completeBaseName() +
                            QStringLiteral(".XXXXXX.part"));
        file.setAutoRemove(false);
        if (file.open()) {
            path_ = file.fileName();
            // A clip is shared as any other file is, not kept private as a temporary one.
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            file.close();
        } else {
            error_ = file.errorString();
        }
    }
    ~TemporaryClip() {
        // Runs on every return of cut() after the temporary file exists, including failures and
        // cancellations.
        if (!path_.isEmpty() && !kept_)
            QFile::remove(path_);
    }
    // Not copyable, so the file is removed at most once.
    TemporaryClip(const TemporaryClip&) = delete;
    TemporaryClip& operator=(const TemporaryClip&) = delete;

    QString path() const { return path_; }
    QString error() const { return error_; }

    // Gives the file its final name: atomically in either case, never over an existing file
    // unless `replace`.
    bool keepAs(const QString& finalPath, bool replace, QString& error) {
        const QByteArray from = QFile::encodeName(path_);
        const QByteArray to = QFile::encodeName(finalPath);
        int renamed = 0;
        // rename replaces an existing target in one step.
        if (replace) {
            renamed = std::rename(from.constData(), to.constData());
        } else {
            // A hard link fails when the name is taken, where a rename would replace it.
            renamed = ::link(from.constData(), to.constData());
            if (renamed == 0)
                QFile::remove(path_);
        }
        if (renamed != 0) {
            // errno is read right after the failed rename or link; EEXIST gets its own message.
            error = errno == EEXIST ? QStringLiteral("a file of that name is there") : qt_error_string(errno);
            return false;
        }
        kept_ = true;
        return true;
    }

private:
    QString path_;
    QString error_;
    bool kept_ = false;
};

}  // namespace

// Result carries the path on success, an error (also logged) on failure, or `cancelled` with no
// error. Cheap checks come before the movie is opened, and the clip's name is taken only after the
// whole file is written.
Result cut(const Request& request, const std::atomic<bool>* cancel, const Progress& progress) {
    silenceFFmpeg();
    Result result;
    const QString target = QFileInfo(request.outputPath).absoluteFilePath();
    auto fail = [&](const QString& reason) {
        result.error = reason;
        qCWarning(lcLibrary) << "clip" << target << "not written:" << reason;
        return result;
    };
    // An empty range such as end == start is refused too.
    if (request.end <= request.start)
        return fail(QStringLiteral("the clip's end is not after its start"));
    if (!QFileInfo(request.moviePath).isFile())
        return fail(QStringLiteral("%1: no such movie file").arg(request.moviePath));
    // Only an early check: keepAs refuses an existing name again when it links the file.
    if (!request.replaceExisting && QFileInfo::exists(target))
        return fail(QStringLiteral("%1: a file of that name is there").arg(target));
    if (!QFileInfo(QFileInfo(target).absolutePath()).isDir())
        return fail(QStringLiteral("%1: no such folder").arg(QFileInfo(target).absolutePath()));

    Source source;
    if (const Step opened = openSource(request.moviePath, cancel, source)) {
        if (opened->cancelled) {
            result.cancelled = true;
            return result;
        }
        return fail(QStringLiteral("%1: %2").arg(request.moviePath, opened->reason));
    }

    // Example: a duration of 5400000000 in AV_TIME_BASE units means 5400 s, so a start of 5400 or
    // later fails before any file is made. An unknown or zero duration skips the check.
    if (const int64_t length = source.input->duration;
        length != AV_NOPTS_VALUE && length > 0 && request.start >= static_cast<double>(length) / AV_TIME_BASE)
        return fail(QStringLiteral("%1: the movie ends before %2 s").arg(request.moviePath).arg(request.start));

    TemporaryClip temporary(target);
    if (temporary.path().isEmpty())
        return fail(QStringLiteral("cannot write in %1: %2").arg(QFileInfo(target).absolutePath(), temporary.error()));
    Step step;
    {
        Sink sink;
        ProgressReport report(progress);
        step = openSink(temporary.path(), cancel, sink);
        // A negative start is clamped to 0; the end is passed on unchanged.
        const double start = std::max(request.start, 0.0);
        // Runs the cut only if the sink opened.
        if (!step)
            step = request.mode == Mode::fast ? cutFast(source, sink, start, request.end, cancel, report)
                                              : ExactCut(source, sink, start, request.end, cancel, report).run();
    }  // the sink's file is closed here, before it is renamed or removed
    if (step) {
        if (step->cancelled) {
            result.cancelled = true;
            return result;
        }
        return fail(QStringLiteral("%1: %2").arg(target, step->reason));
    }
    QString error;
    // replaceExisting decides between rename and link, so an existing clip is replaced only when
    // asked.
    if (!temporary.keepAs(target, request.replaceExisting, error))
        return fail(QStringLiteral("%1: %2").arg(target, error));
    result.path = target;
    return result;
}

QString fileName(const QString& movieTitle, double seconds, const QString& markText) {
    // Example: 3725.8 s gives "01-02-05"; negative times give "00-00-00", and hours above 99 widen
    // the field.
    const auto whole = static_cast<qint64>(std::max(0.0, std::floor(seconds)));
    const QString time = QStringLiteral("%1-%2-%3")
                             .arg(whole / 3600, 2, 10, QLatin1Char('0'))
                             .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
                             .arg(whole % 60, 2, 10, QLatin1Char('0'));
    QString text = markText;
    // Only CR-LF pairs become spaces.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    const QString name = safeFileName(movieTitle + u' ' + time + u' ' + text);
    // When the combined name comes back empty, the time alone names the file.
    return (name.isEmpty() ? time : name) + QStringLiteral(".mp4");
}

// Example: if "/c/a.mp4" exists or is taken, "/c/a (2).mp4" is tried, then "(3)", and so on.
// `taken` covers names chosen in the same batch that are not on disk yet.
QString freePath(const QString& path, const QStringList& taken) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath() + u'/';
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    QString candidate = info.absoluteFilePath();
    for (int n = 2; QFileInfo::exists(candidate) || taken.contains(candidate); ++n)
        candidate = folder + base + QStringLiteral(" (%1)").arg(n) + suffix;
    return candidate;
}

QList<Request> aroundMarks(const QString& moviePath, const QString& movieTitle, QList<SubtitleItem> marks,
                           double before, double after, Mode mode, const QString& folder) {
    // The stable sort keeps marks at the same time in their given order, so numbered suffixes
    // follow time order.
    std::stable_sort(marks.begin(), marks.end(),
                     [](const SubtitleItem& a, const SubtitleItem& b) { return a.stime < b.stime; });
    QList<Request> requests;
    QStringList taken;
    for (const SubtitleItem& mark : marks) {
        Request request;
        request.moviePath = moviePath;
        // Example: a mark at 5 s with before 10 and after 3 gives the range 0–8.
        request.start = std::max(0.0, mark.stime - before);
        request.end = mark.stime + after;
        request.mode = mode;
        request.outputPath = freePath(QDir(folder).filePath(fileName(movieTitle, mark.stime, mark.text)), taken);
        // Each chosen path is reserved so that later marks with the same name get a numbered one.
        taken << request.outputPath;
        requests << request;
    }
    return requests;
}

// Running cuts stop at their next check or interrupt poll; the flag stays set, so later cuts are
// cancelled too until resumeForTesting clears it.
void interruptAll() { quitting = true; }

void resumeForTesting() { quitting = false; }

bool matches(MarkKind kind, ItemColor color) {
    // White never matches; `all` matches any other colour, and a kind outside the cases returns
    // false.
    switch (kind) {
    case MarkKind::all:
        return color != ItemColor::white;
    case MarkKind::mark:
        return color == ItemColor::gray;
    case MarkKind::death:
        return color == ItemColor::green || color == ItemColor::orange;
    case MarkKind::deathF:
        return color == ItemColor::green;
    case MarkKind::deathE:
        return color == ItemColor::orange;
    }
    return false;
}

}  // namespace ClipCutter
