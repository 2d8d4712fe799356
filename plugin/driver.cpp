// The export driver: options, file naming, the two output modes, the frame loop and its errors.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/limits.h"
#include "plugin/translator.h"
#include "render/cameras.h"
#include "render/frame_prologue.h"
#include "render/frame_sampling.h"
#include "ri/ri.h"
#include "scene/world_block.h"

using orvane::FileObject;
using orvane::Status;
using orvane::String;
using orvane::Time;

namespace {

// RenderMan errors end the export: the message travels to writer's handler as a host string.
void ribErrorHandler(RtInt, RtInt, char* message) { throw String(message); }

RtToken token(const String& text) { return const_cast<RtToken>(text.asChar()); }

// The frame after `frame` by `step`, held at the end of the int range.
int frameAfter(int frame, int step) { return frame > INT_MAX - step ? INT_MAX : frame + step; }

Time uiFrame(int frame) { return Time(frame, Time::uiUnit()); }

// Far beyond what any picture needs (a million samples a pixel), short of what makes a renderer
// run for ever.
constexpr int MaxPixelSamples = 1024;

}  // namespace

Status RibTranslator::writer(const FileObject& file, const String& options,
                             orvane::FileAccessMode) {
    RiErrorHandler(ribErrorHandler);
    bool streamOpen = false;
    bool timeSaved = false;
    Time savedTime;
    try {
        run.ribState = RibState::Clean;
        const String fullName = file.fullName();
        splitFileName(file.name());
        // The default options string names no output form, so each export starts from ASCII
        // files of their own: a form asked for by the last export is not this one's.
        exportOptions.gzipOutput = false;
        exportOptions.binaryOutput = false;
        exportOptions.archives = 0;
        parseOptions(options);
        readRenderGlobals(settings);
        checkRun(file);
        savedTime = orvane::AnimControl::currentTime();
        // Read by the handlers below when the export throws.
        timeSaved = true;  // NOLINT(clang-analyzer-deadcode.DeadStores)
        if (exportOptions.singleFile != 0)
            writeSingleFile(fullName, streamOpen);
        else
            writeFilePerFrame(file, streamOpen);
        orvane::viewFrame(savedTime);
        return run.ribState == RibState::Clean ? Status::Success : Status::Failure;
    } catch (const String& message) {
        std::fputs(message.asChar(), stderr);
        std::fputc('\n', stderr);
    } catch (...) {
        std::fputs("Quillet: Unknown exception thrown\n\n", stderr);
    }
    // End the stream without keeping its file (the name keeps what it held before), so the
    // library is ready for the next export; a second error while ending it must not escape.
    if (streamOpen) {
        RiErrorHandler(RiErrorIgnore);
        try {
            RiAbandon();
        } catch (...) {
        }
        RiErrorHandler(ribErrorHandler);
    }
    deleteTable();
    if (timeSaved) {
        try {
            orvane::viewFrame(savedTime);
        } catch (...) {
        }
    }
    return Status::Failure;
}

Status RibTranslator::frameEnd(FrameView& frameView, int) {
    frameView.cameraSamples[0].copyFrom(frameView.cameraSamples[1]);
    if (run.ribState == RibState::FrameOpen) {
        run.ribState = RibState::OptionsWritten;
        RiFrameEnd();
    }
    return run.ribState == RibState::OptionsWritten ? Status::Success : Status::Failure;
}

Status RibTranslator::endRun() {
    if (run.ribState == RibState::OptionsWritten) run.ribState = RibState::Clean;
    return run.ribState == RibState::Clean ? Status::Success : Status::Failure;
}

void RibTranslator::splitFileName(const String& name) {
    // A compressed file keeps its ".gz" last, so the frame number goes before ".rib.gz".
    const std::string& text = name.str();
    for (const char* extension : {".rib.gz", ".rib"}) {
        const std::size_t length = std::strlen(extension);
        if (text.size() > length && text.compare(text.size() - length, length, extension) == 0) {
            run.baseName = String(text.substr(0, text.size() - length));
            run.ribExtension = extension;
            return;
        }
    }
    run.baseName = name;
    run.ribExtension = "";
}

namespace {

// The value of a numeric option: a whole number within int, spaces around it allowed.
int wholeNumberOption(const String& key, const String& text) {
    const std::string& value = text.str();
    const std::size_t first = value.find_first_not_of(" \t");
    const std::size_t last = value.find_last_not_of(" \t");
    long long number = 0;
    const char* begin = value.data() + (first == std::string::npos ? value.size() : first);
    const char* end = first == std::string::npos ? begin : value.data() + last + 1;
    const auto [stop, error] = std::from_chars(begin, end, number);
    if (begin == end || error == std::errc::invalid_argument || stop != end)
        throw String("Quillet: the option " + key.str() + " takes a whole number, not \"" + value +
                     "\"");
    if (error == std::errc::result_out_of_range || number < INT_MIN || number > INT_MAX)
        throw String("Quillet: the option " + key.str() + " is " + value +
                     ", beyond the whole numbers it can take");
    return static_cast<int>(number);
}

// The value of a named option that must be one of `values`: its index among them.
int choice(const String& key, const String& value, std::initializer_list<const char*> values) {
    int index = 0;
    std::string list;
    for (const char* allowed : values) {
        if (value == allowed) return index;
        if (index > 0) list += index + 1 == static_cast<int>(values.size()) ? " or " : ", ";
        list += allowed;
        ++index;
    }
    throw String("Quillet: the option " + key.str() + " takes " + list + ", not \"" + value.str() +
                 "\"");
}

}  // namespace

void RibTranslator::parseOptions(const String& options) {
    if (options.empty()) return;
    std::vector<String> entries;
    options.split(';', entries);
    for (const String& entry : entries) {
        std::vector<String> parts;
        entry.split('=', parts);
        if (parts.size() < 2) continue;
        const String& key = parts[0];
        const bool numeric = key == "geometryMotion" || key == "singleFile" ||
                             key == "extensionPadding" || key == "pixelSamples";
        const int value = numeric ? wholeNumberOption(key, parts[1]) : 0;
        if (key == "compression")
            exportOptions.gzipOutput = choice(key, parts[1], {"none", "gzip"}) == 1;
        else if (key == "ribFormat")
            exportOptions.binaryOutput = choice(key, parts[1], {"ascii", "binary"}) == 1;
        else if (key == "archives")
            exportOptions.archives = choice(key, parts[1], {"0", "1"});
        else if (key == "geometryMotion")
            exportOptions.geometryMotion = value;
        else if (key == "singleFile")
            exportOptions.singleFile = value;
        else if (key == "extensionPadding")
            exportOptions.extensionPadding = value;
        else if (key == "pixelSamples")
            exportOptions.pixelSamples = value;
    }
}

void RibTranslator::takeUpCamera(FrameView& frameView, const orvane::DagPath& camera) const {
    frameView.currentCamera = camera;
    orvane::CameraFn fn(camera);
    orvane::Plug plug = fn.findPlug("imageName");
    String name;
    if (!plug.isNull() && ok(plug.getValue(name))) frameView.imageName = name;
    computeView(settings, frameView, fn);
}

void RibTranslator::beginStream(const String& fileName, bool& streamOpen) {
    const String refusal = orvane::outputRefusal(fileName);
    if (!refusal.empty())
        throw String("Quillet: will not write " + fileName.str() + ": " + refusal.str());
    // The library holds a stream open even when it can't open the file, so it needs its RiEnd.
    streamOpen = true;
    RiBegin(token(fileName));
    RtToken rib = const_cast<RtToken>("rib");
    if (exportOptions.gzipOutput) {
        RtString gzip = const_cast<RtString>("gzip");
        RiOption(rib, const_cast<RtToken>("compression"), &gzip, RI_NULL);
    }
    if (exportOptions.binaryOutput) {
        RtString binary = const_cast<RtString>("binary");
        RiOption(rib, const_cast<RtToken>("format"), &binary, RI_NULL);
    }
}

void RibTranslator::checkRun(const FileObject& file) const {
    if (settings.startFrame > settings.endFrame) {
        throw String("Quillet: the frame range is empty: the start frame " +
                     std::to_string(settings.startFrame) + " is after the end frame " +
                     std::to_string(settings.endFrame) + "; nothing was written");
    }
    // A range of hours of frames is a mistake far more often than a wish; the host's limit says
    // how many frames one export may write.
    const orvane::Limit frames = orvane::frameLimit();
    if (!frames.error.empty()) throw String("Quillet: " + frames.error);
    const std::int64_t count =
        static_cast<std::int64_t>(settings.endFrame) - settings.startFrame + 1;
    if (static_cast<std::uint64_t>(count) > frames.value) {
        throw String("Quillet: the frame range " + std::to_string(settings.startFrame) + " to " +
                     std::to_string(settings.endFrame) + " is " + std::to_string(count) +
                     " frames, more than the limit of " + std::to_string(frames.value) + " (set " +
                     frames.setting + " to raise it); nothing was written");
    }
    if (exportOptions.pixelSamples < 1 || exportOptions.pixelSamples > MaxPixelSamples) {
        throw String("Quillet: the option pixelSamples is " +
                     std::to_string(exportOptions.pixelSamples) + "; it takes 1 to " +
                     std::to_string(MaxPixelSamples) + " samples a side");
    }
    if (exportOptions.singleFile != 0) return;
    const String fullName = file.fullName();
    const std::string needsAName =
        "Quillet: one file per frame (singleFile=0) needs a file name to number, and ";
    if (run.baseName.empty()) throw String(needsAName + fullName.str() + " names a folder");
    struct stat info;
    struct stat out;
    if (::stat(fullName.asChar(), &info) == 0 &&
        ((!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) ||
         (::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == info.st_dev &&
          out.st_ino == info.st_ino)))
        throw String(needsAName + fullName.str() + " is standard output or a device");
}

void RibTranslator::writeSingleFile(const String& fileName, bool& streamOpen) {
    beginStream(fileName, streamOpen);
    objectTable = std::make_unique<RibObjectTable>();
    run.secondSampleTime = 1.0;
    if (ok(findCameras(settings, exportOptions, run))) {
        for (std::size_t i = 0; i < run.cameras.size(); ++i) {
            takeUpCamera(view, run.cameras[i]);
            sampleFrame(settings, objectTable.get(), view, settings.startFrame);
            for (int k = settings.startFrame; k <= settings.endFrame; ++k) {
                if (settings.motionBlur || exportOptions.geometryMotion != 0 ||
                    k != settings.endFrame)
                    sampleFrame(settings, objectTable.get(), view, frameAfter(k, 1));
                else if (settings.startFrame != settings.endFrame)
                    sampleFrame(settings, objectTable.get(), view, k);
                if (!writeFrameSteps(view, k)) break;
                if (k == INT_MAX) break;
            }
        }
        endRun();
    } else {
        // Nothing was exported: that is a failure, whatever ribState held before.
        run.ribState = RibState::StepFailed;
    }
    deleteTable();
    // A run that failed keeps nothing: the name keeps the file it had.
    if (run.ribState == RibState::Clean)
        RiEnd();
    else
        RiAbandon();
    streamOpen = false;
    if (run.ribState == RibState::Clean) orvane::notifyFileWritten(fileName);
}

void RibTranslator::writeFilePerFrame(const FileObject& file, bool& streamOpen) {
    const int step = std::max(settings.byFrame, 1);
    const String stem = file.path() + run.baseName;
    std::unordered_set<orvane::Node, orvane::NodeHash> unchanged;
    if (exportOptions.archives != 0 && settings.startFrame <= settings.endFrame)
        unchanged = unchangedShapes(step, settings.motionBlur || exportOptions.geometryMotion != 0);
    objectTable = std::make_unique<RibObjectTable>();
    run.secondSampleTime = step;
    if (ok(orvane::viewFrame(uiFrame(settings.startFrame)))) sampleObjects(objectTable.get());
    // The frames read the archive by its name alone, as renderers look for it (and write the
    // images) in their working directory: the folder of the files.
    String archive;
    if (!unchanged.empty()) {
        const String archiveName = run.baseName + ".objects" + run.ribExtension;
        if (writeObjectArchive(file.path() + archiveName, unchanged, streamOpen) > 0)
            archive = archiveName;
    }
    for (long long f = settings.startFrame; f <= settings.endFrame; f += step) {
        const int frame = static_cast<int>(f);
        const int padding = exportOptions.extensionPadding != 0 ? settings.paddingWidth : 0;
        const String fileName =
            stem + frameNumber(settings.frameNumberFormat, frame, padding) + run.ribExtension;
        beginStream(fileName, streamOpen);
        run.ribState = RibState::Clean;
        if (ok(findCameras(settings, exportOptions, run))) {
            if (!archive.empty()) RiReadArchive(token(archive), nullptr, RI_NULL);
            const bool ahead = settings.motionBlur || exportOptions.geometryMotion != 0 ||
                               f + step <= settings.endFrame;
            if (ahead)
                writeFrameOfCameras(frame, true, frameAfter(frame, step));
            else
                writeFrameOfCameras(frame, settings.startFrame != settings.endFrame, frame);
        } else {
            run.ribState = RibState::StepFailed;
        }
        endRun();
        clearEmitted();
        // An incomplete frame never takes its name; the frames before it are whole.
        if (run.ribState == RibState::Clean)
            RiEnd();
        else
            RiAbandon();
        streamOpen = false;
        if (run.ribState != RibState::Clean) break;
        orvane::notifyFileWritten(fileName);
    }
    deleteTable();
}

void RibTranslator::writeFrameOfCameras(int frame, bool sampleAhead, int aheadFrame) {
    // Every camera of the file sees the same object samples, so the objects are sampled once
    // for the frame; each camera is sampled at the frame and at the sample ahead, riding on the
    // same host moves. The host already stands at the frame after the previous frame's sampling.
    if (orvane::AnimControl::currentTime() != uiFrame(frame)) orvane::viewFrame(uiFrame(frame));
    std::vector<FrameView> views(run.cameras.size());
    for (std::size_t i = 0; i < views.size(); ++i) {
        FrameView& frameView = views[i];
        takeUpCamera(frameView, run.cameras[i]);
        sampleCamera(frameView, frameView.cameraSamples[0]);
        frameView.cameraSamples[1].copyFrom(frameView.cameraSamples[0]);
    }
    if (sampleAhead && ok(orvane::viewFrame(uiFrame(aheadFrame)))) {
        sampleObjects(objectTable.get());
        for (FrameView& frameView : views) sampleCamera(frameView, frameView.cameraSamples[1]);
    }
    for (FrameView& frameView : views) {
        // As after any sampling, sample 0 carries the latest shutter and blur switch.
        CameraSample& open = frameView.cameraSamples[0];
        open.shutterClose = frameView.cameraSamples[1].shutterClose;
        open.cameraBlur = frameView.cameraSamples[1].cameraBlur;
        if (!writeFrameSteps(frameView, frame)) run.ribState = RibState::StepFailed;
    }
}

bool RibTranslator::writeFrameSteps(FrameView& frameView, int frame) {
    if (!ok(writeFramePrologue(settings, exportOptions, run, frameView, objectTable.get(), frame)))
        return false;
    if (orvane::AnimControl::currentTime() != uiFrame(frame)) orvane::viewFrame(uiFrame(frame));
    const WorldMotion motion{settings.motionBlur, exportOptions.geometryMotion,
                             run.secondSampleTime};
    return ok(writeWorld(*objectTable, motion, run.attributeDepth)) &&
           ok(frameEnd(frameView, frame));
}

void RibTranslator::clearEmitted() {
    if (objectTable == nullptr) return;
    RibTableIterator it;
    for (it.reset(objectTable.get()); !it.isDone();) {
        RibNode* entry = it.next();
        // What the archive defines stays defined: every file reads it.
        if (RibObject* first = entry->firstSample(); first && !first->archived) first->emitted = 0;
        if (RibObject* second = entry->secondSample(); second && !second->archived)
            second->emitted = 0;
    }
}

void RibTranslator::deleteTable() { objectTable.reset(); }
