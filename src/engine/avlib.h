// Access to the FFmpeg libraries that the loader opened from the LibAV folder.
// The engine is compiled against the FFmpeg headers but never linked with the
// libraries: every call goes through the function table below, which the loader
// fills once per process (the libraries stay loaded until the process ends).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <string>

namespace ff {

#define AVFN(lib, name) extern decltype(&::name) name;
#include "avfuncs.inc"
#undef AVFN

// The library's text for an FFmpeg error code (av_err2str without the macro,
// which would call the library directly).
std::string errorText(int errnum);

} // namespace ff

namespace engine {

// Loads the libraries from folder (the program folder's "LibAV") once per
// process. Safe to call from several threads and several times: after the first
// success it returns true at once. On failure `error` tells why.
bool loadLibraries(const std::string &folder, std::string &error);
bool librariesLoaded();

} // namespace engine
