// The input record: ExtOptions lines and fields into what the demuxer is given.
#include "engine/optiondetail.h"

namespace engine {

using namespace options;

// Fields of the record win over the same setting in ExtOptions: f, ss and programid fill only what
// is still unset, so the first of several counts. A repeated t, vn, an or sn overwrites the
// earlier one. On false, out may already be partly filled.
bool resolveInput(const std::string &fileName, const TInputOptions &options, InputSettings &out, std::string &error)
{
    out = InputSettings();
    out.fileName = options.FileName.empty() ? fileName : options.FileName;
    out.format = options.FileFormat;
    out.startUs = options.StartTime;
    out.programId = options.ProgramId;
    for (const auto &[rawName, value] : splitExtOptions(options.ExtOptions)) {
        const std::string name = lower(rawName);
        bool flag = false;
        if (name == "f") {
            if (out.format.empty()) {
                out.format = value;
            }
        } else if (name == "ss") {
            int64_t us = 0;
            if (!parseDuration(value, us)) {
                error = "Invalid duration specification for ss: " + value;
                return false;
            }
            // The value is parsed even when StartTime has set the start, so a malformed ss fails
            // the call although it would not have been used.
            if (out.startUs == kTimeNotSet) {
                out.startUs = us;
            }
        } else if (name == "t") {
            if (!parseDuration(value, out.durationUs) || out.durationUs <= 0) {
                error = "Invalid duration specification for t: " + value;
                return false;
            }
        } else if (name == "programid") {
            int32_t id = 0;
            if (!parseInt(value, id)) {
                error = "Invalid value '" + value + "' for option 'programid'";
                return false;
            }
            // Any negative id counts as unset, so a negative programid here leaves room for a
            // later one.
            if (out.programId < 0) {
                out.programId = id;
            }
        } else if (name == "vn" || name == "an" || name == "sn") {
            if (!parseBool(value, flag)) {
                error = "Invalid value '" + value + "' for option '" + name + "'";
                return false;
            }
            (name == "vn" ? out.noVideo : name == "an" ? out.noAudio : out.noSubtitle) = flag;
        } else {
            // Unknown names go on unchecked, in their order and with the case they were written
            // in; the lowered name serves only for the comparisons above.
            out.demuxerOptions.emplace_back(rawName, value);
        }
    }
    if (out.fileName.empty()) {
        error = "No input file name";
        return false;
    }
    return true;
}

} // namespace engine
