/*
 * Gives the program FFmpeg's functions without linking to FFmpeg. One list,
 * WAVELIFT_FFMPEG_FUNCTIONS, is expanded three times: into the pointers of LoadedFunctions, into
 * the lookups in loadLibraries that fill them, and into functions with FFmpeg's names that call
 * through them. FfmpegLibraries::load runs loadLibraries once and keeps its result. It must have
 * succeeded before a forwarding function is called, because these do not check their pointers.
 */
#include "FfmpegLibraries.h"

// FFmpeg's headers are plain C and do not declare C linkage themselves. Without this block their
// functions would be declared with C++ linkage, and the forwarding functions below, which have C
// linkage, would clash with them. The headers also supply the types and major versions used below.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include <dlfcn.h>

namespace
{
/** Every FFmpeg function the program calls: the library it is in, its result, its name, its parameters
    and the arguments that pass them on. */
#define WAVELIFT_FFMPEG_FUNCTIONS(X)                                                                                                                                                                                                                                                                                         \
    X (avutil, void, av_log_set_level, (int level), (level))                                                                                                                                                                                                                                                                 \
    X (avutil, void*, av_malloc, (size_t size), (size))                                                                                                                                                                                                                                                                      \
    X (avutil, void, av_free, (void* pointer), (pointer))                                                                                                                                                                                                                                                                    \
    X (avutil, void, av_freep, (void* pointer), (pointer))                                                                                                                                                                                                                                                                   \
    X (avutil, char*, av_strdup, (const char* text), (text))                                                                                                                                                                                                                                                                 \
    X (avutil, int64_t, av_rescale_q, (int64_t value, AVRational from, AVRational to), (value, from, to))                                                                                                                                                                                                                    \
    X (avutil, int, av_sample_fmt_is_planar, (enum AVSampleFormat format), (format))                                                                                                                                                                                                                                         \
    X (avutil, enum AVSampleFormat, av_get_packed_sample_fmt, (enum AVSampleFormat format), (format))                                                                                                                                                                                                                        \
    X (avutil, enum AVChannel, av_channel_layout_channel_from_index, (const AVChannelLayout* layout, unsigned int index), (layout, index))                                                                                                                                                                                   \
    X (avutil, AVFrame*, av_frame_alloc, (void), ())                                                                                                                                                                                                                                                                         \
    X (avutil, void, av_frame_free, (AVFrame * *frame), (frame))                                                                                                                                                                                                                                                             \
    X (avutil, void, av_frame_unref, (AVFrame * frame), (frame))                                                                                                                                                                                                                                                             \
    X (avcodec, AVPacket*, av_packet_alloc, (void), ())                                                                                                                                                                                                                                                                      \
    X (avcodec, void, av_packet_free, (AVPacket * *packet), (packet))                                                                                                                                                                                                                                                        \
    X (avcodec, void, av_packet_unref, (AVPacket * packet), (packet))                                                                                                                                                                                                                                                        \
    X (avcodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))                                                                                                                                                                                                                                    \
    X (avcodec, void, avcodec_free_context, (AVCodecContext * *context), (context))                                                                                                                                                                                                                                          \
    X (avcodec, int, avcodec_parameters_to_context, (AVCodecContext * context, const AVCodecParameters* parameters), (context, parameters))                                                                                                                                                                                  \
    X (avcodec, int, avcodec_open2, (AVCodecContext * context, const AVCodec* codec, AVDictionary** options), (context, codec, options))                                                                                                                                                                                     \
    X (avcodec, int, avcodec_send_packet, (AVCodecContext * context, const AVPacket* packet), (context, packet))                                                                                                                                                                                                             \
    X (avcodec, int, avcodec_receive_frame, (AVCodecContext * context, AVFrame * frame), (context, frame))                                                                                                                                                                                                                   \
    X (avformat, AVFormatContext*, avformat_alloc_context, (void), ())                                                                                                                                                                                                                                                       \
    X (avformat, int, avformat_open_input, (AVFormatContext * *context, const char* url, const AVInputFormat* format, AVDictionary** options), (context, url, format, options))                                                                                                                                              \
    X (avformat, int, avformat_find_stream_info, (AVFormatContext * context, AVDictionary * *options), (context, options))                                                                                                                                                                                                   \
    X (avformat, void, avformat_close_input, (AVFormatContext * *context), (context))                                                                                                                                                                                                                                        \
    X (avformat, int, av_find_best_stream, (AVFormatContext * context, enum AVMediaType type, int wanted, int related, const AVCodec** decoder, int flags), (context, type, wanted, related, decoder, flags))                                                                                                                \
    X (avformat, int, av_read_frame, (AVFormatContext * context, AVPacket * packet), (context, packet))                                                                                                                                                                                                                      \
    X (avformat, AVIOContext*, avio_alloc_context, (unsigned char* buffer, int bufferSize, int writeFlag, void* opaque, int (*readPacket) (void*, uint8_t*, int), int (*writePacket) (void*, uint8_t*, int), int64_t (*seek) (void*, int64_t, int)), (buffer, bufferSize, writeFlag, opaque, readPacket, writePacket, seek)) \
    X (avformat, void, avio_context_free, (AVIOContext * *context), (context))

// One pointer for each function of the list, under the function's own name, null until
// loadLibraries finds it. The types are taken from FFmpeg's headers, so a pointer cannot drift
// from the declaration the program is compiled against.
struct LoadedFunctions
{
// The entry for av_malloc becomes decltype (&::av_malloc) av_malloc = nullptr. The leading ::
// makes the type come from the global function, as the member has the same name and would
// otherwise hide it. The library, result, parameters and arguments are not used in this expansion.
#define WAVELIFT_FFMPEG_POINTER(library, result, name, parameters, arguments) decltype (&::name) name = nullptr;
    WAVELIFT_FFMPEG_FUNCTIONS (WAVELIFT_FFMPEG_POINTER)
#undef WAVELIFT_FFMPEG_POINTER
};

// Written by loadLibraries alone and read by the forwarding functions without a lock. This holds
// as long as a thread calls FfmpegLibraries::load before FFmpeg, or is handed its work by one that
// did, as the static in load makes the writes visible to it. After a failed load some pointers may
// be set and others still null.
LoadedFunctions loaded;

/** The shared object names of the major versions the program was built against, whose interfaces it
    was compiled for. */
struct LibraryHandles
{
    // The member names are the library names in the first column of the list: the lookup writes
    // handles.library, so an entry marked avcodec reads handles.avcodec. Renaming one here means
    // renaming it in the list too.
    void* avutil = nullptr;
    void* avcodec = nullptr;
    void* avformat = nullptr;
};

// Loads one library and stores its handle, which is null on failure. The file name carries the
// major version of the headers, so a library of another major, whose structures may be laid out
// differently, is not taken in its place.
juce::Result openLibrary (const char* fileName, void*& handle)
{
    // RTLD_NOW resolves the functions the library needs at once, so a broken installation fails
    // here with a reason instead of in the middle of a read. RTLD_LOCAL keeps its symbols from
    // being used to resolve libraries loaded later.
    handle = dlopen (fileName, RTLD_NOW | RTLD_LOCAL);

    // dlerror describes the latest failure and then clears it, so it is read once, before another
    // dl call.
    if (handle == nullptr)
        return juce::Result::fail (juce::String ("FFmpeg's ") + fileName + " cannot be loaded (" + juce::String (dlerror())
                                   + "): install the libavformat" AV_STRINGIFY (LIBAVFORMAT_VERSION_MAJOR) " and libavcodec" AV_STRINGIFY (LIBAVCODEC_VERSION_MAJOR) " packages");

    return juce::Result::ok();
}

// Opens the libraries first and looks the functions up afterwards, leaving at the first failure
// with its reason. What was opened or found by then stays as it is. It has no guard of its own
// against a second thread, so it must be reached through FfmpegLibraries::load.
juce::Result loadLibraries()
{
    // A local is enough: the handles serve the lookups below, and letting them go does not unload
    // a library, which would take a dlclose. The loop fills them through their addresses, so each
    // pair ties a file name to its member.
    LibraryHandles handles;

    // Each library needs the ones before it.
    for (auto [fileName, handle] : { std::pair { "libavutil.so." AV_STRINGIFY (LIBAVUTIL_VERSION_MAJOR), &handles.avutil },
                                     std::pair { "libavcodec.so." AV_STRINGIFY (LIBAVCODEC_VERSION_MAJOR), &handles.avcodec },
                                     std::pair { "libavformat.so." AV_STRINGIFY (LIBAVFORMAT_VERSION_MAJOR), &handles.avformat } })
        if (const auto opened = openLibrary (fileName, *handle); opened.failed())
            return opened;

// For av_malloc this stores the result of dlsym (handles.avutil, "av_malloc") in loaded.av_malloc;
// a null gives "FFmpeg's libavutil has no function av_malloc". The return leaves loadLibraries
// itself, so the macro needs a function that returns juce::Result around it. The lookup goes
// through the library's handle because the program defines functions of the same names: a pointer
// to one of those would make it call itself without end.
#define WAVELIFT_FFMPEG_RESOLVE(library, result, name, parameters, arguments)            \
    loaded.name = reinterpret_cast<decltype (&::name)> (dlsym (handles.library, #name)); \
    if (loaded.name == nullptr)                                                          \
        return juce::Result::fail ("FFmpeg's lib" #library " has no function " #name);
    // Looks up the whole list now, so that a missing function is reported by load and not met as a
    // null pointer during a read.
    WAVELIFT_FFMPEG_FUNCTIONS (WAVELIFT_FFMPEG_RESOLVE)
#undef WAVELIFT_FFMPEG_RESOLVE

    // The libraries stay loaded for the rest of the program's life: readers may be open on other threads.
    return juce::Result::ok();
}
} // namespace

juce::Result FfmpegLibraries::load()
{
    // The first call initialises this static; threads that arrive meanwhile wait for it, and later
    // calls just copy the result. A failure is kept too, so libraries installed while the program
    // runs are found only after a restart.
    static const auto result = loadLibraries();
    return result;
}

// FFmpeg's functions as the program calls them, each passing on to the loaded library's own.
extern "C"
{
#define WAVELIFT_FFMPEG_FORWARD(library, result, name, parameters, arguments) \
    result name parameters                                                    \
    {                                                                         \
        return loaded.name arguments;                                         \
    }
    // A new entry in the list is enough to add a function: it gets its pointer, lookup and
    // forwarder together. Its result and parameter types must match the header's declaration, or
    // the expansion does not compile.
    WAVELIFT_FFMPEG_FUNCTIONS (WAVELIFT_FFMPEG_FORWARD)
#undef WAVELIFT_FFMPEG_FORWARD
}
