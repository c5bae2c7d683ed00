// What the readers of the option records share: the small value parsers and
// the tables of encoders, presets and targets. Internal to the engine.
#pragma once

#include "engine/optionparse.h"

#include <string>

namespace engine::options {

std::string trim(const std::string &s);
std::string lower(std::string s);
// printf with one string argument.
std::string format(const char *fmt, const std::string &a);
bool parseBool(const std::string &text, bool &value);
bool parseInt(const std::string &text, int32_t &value);
// A four-character code, or a number written as the tool accepts it.
bool parseTag(const std::string &text, uint32_t &tag);
// Display aspect as "N:M" or a decimal number.
bool parseAspect(const std::string &text, AVRational &aspect);

// Codec and container tables (optiontables.cpp).
const AVOption *findOption(const AVClass *cls, const char *name, int flags = 0);
bool encoderHasOption(const AVCodec *codec, const std::string &name, int mediaFlag);
bool anyEncoderHasOption(const std::string &name);
// The vcd/svcd/dvd presets of `target`, for the norm chosen from the source.
void applyTargetPreset(TOutputOptions &o, const SourceFacts &src, OutputSettings &out);
// Old preset-file names of the H.264 encoder, mapped onto its own presets.
bool mapVideoPreset(const std::string &preset, const AVCodec *encoder, OptionList &opts, std::string &error);
// The encoder for a requested name, or its stand-in (monoSpeech: the stand-in
// for a narrow-band speech codec, which must be mono).
bool resolveEncoder(const std::string &requested, AVMediaType type, OutputSettings &out, const AVCodec *&encoder,
                    bool &monoSpeech, std::string &error);
bool checkSupported(const OutputSettings &out, const AVCodec *encoder, std::string &error);

} // namespace engine::options
