// Opening one frame of the RIB stream: missing object definitions, then the frame's camera.
#include "render/frame_prologue.h"

#include <algorithm>
#include <cstdio>
#include <numbers>
#include <string>

#include "ri/ri.h"

using orvane::Status;
using orvane::String;

namespace {

void writeMatrix(const orvane::Matrix& matrix) {
    RtMatrix m;
    matrix.get(m);
    RiTransform(m);
}

}  // namespace

String frameNumber(const String& format, int frame, int width) {
    width = std::max(width, 0);
    const int length = std::snprintf(nullptr, 0, format.asChar(), width, frame);
    if (length <= 0) return String();
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, format.asChar(), width, frame);
    return String(std::move(text));
}

String imageFileName(const RenderSettings& settings, const RunState& run, const FrameView& view,
                     int frame, const char* pass) {
    String name = view.imageName + "_" + run.baseName + pass;
    if (settings.outFormatControl == 0)
        name += String(".") + settings.imageExtension;
    else if (settings.outFormatControl == 2)
        name += String(".") + settings.outFormatExt;
    if (settings.animation || settings.useFrameExt)
        name += frameNumber(settings.frameNumberFormat, frame, settings.paddingWidth);
    return name;
}

void writeDisplays(const RenderSettings& settings, const RunState& run, const FrameView& view,
                   int frame, const String& mode) {
    // The colour and alpha planes go to the image; depth goes to a picture of its own beside
    // it, through the depth driver, since image drivers such as tiff take no z. Alpha alone is
    // written with its colour (tiff has no alpha-only layout), and a camera with every plane
    // off still gets its colour image (said once, at the first frame).
    const std::string& planes = mode.str();
    const bool colour = planes.find("rgb") != std::string::npos;
    const bool alpha = planes.find('a') != std::string::npos;
    const bool depth = planes.find('z') != std::string::npos;
    const String depthName = imageFileName(settings, run, view, frame, "_depth");
    RtToken zfile = const_cast<RtToken>("zfile");
    RtToken z = const_cast<RtToken>("z");
    if (!colour && !alpha && depth) {
        RiDisplay(const_cast<char*>(depthName.asChar()), zfile, z, RI_NULL);
        return;
    }
    if (!colour && !alpha && frame == settings.startFrame) {
        std::fprintf(stderr,
                     "Quillet: camera %s has image, mask and depth off; writing its colour image\n",
                     view.currentCamera.partialPathName().asChar());
    }
    const String imageFile = imageFileName(settings, run, view, frame);
    RtToken imageMode = const_cast<RtToken>(alpha ? "rgba" : "rgb");
    RiDisplay(const_cast<char*>(imageFile.asChar()),
              const_cast<RtToken>(settings.displayDriver.asChar()), imageMode, RI_NULL);
    if (depth) {
        const String secondary = String("+") + depthName;
        RiDisplay(const_cast<char*>(secondary.asChar()), zfile, z, RI_NULL);
    }
}

Status writeFramePrologue(const RenderSettings& settings, const ExportOptions& options,
                          RunState& run, FrameView& view, RibObjectTable* objectTable, int frame) {
    run.ribState = RibState::FrameOpen;

    if (objectTable != nullptr) {
        RibTableIterator it;
        for (it.reset(objectTable); !it.isDone();) {
            RibNode* entry = it.next();
            RibObject* first = entry->firstSample();
            if (first == nullptr || first->hidden || first->kind == RibKindLight) continue;
            // A deforming shape under geometry motion is written in place, both samples inside
            // its motion block, so a definition of either would never be used. An unchanged
            // shape's second sample takes over the first one's definition at the next sampling,
            // so it is never defined on its own either.
            if (options.geometryMotion != 0 && entry->deforming != 0) continue;
            if (first->emitted == 0) {
                first->define();
                first->emitted = 1;
            }
        }
    }

    const CameraSample& open = view.cameraSamples[0];
    RiFrameBegin(frame);
    writeDisplays(settings, run, view, frame, open.displayMode);
    RiFormat(view.frameXResolution, view.frameYResolution, 1.0f);
    if (open.orthographic != 0) {
        RiProjection(RI_ORTHOGRAPHIC, RI_NULL);
        const RtFloat x = static_cast<RtFloat>(open.windowWidth / 2.0);
        const RtFloat y = static_cast<RtFloat>(open.windowHeight / 2.0);
        RiScreenWindow(-x, x, -y, y);
    } else {
        RtFloat fov = static_cast<RtFloat>(open.fieldOfView * 180.0 / std::numbers::pi);
        RiProjection(RI_PERSPECTIVE, RI_FOV, &fov, RI_NULL);
    }
    RiClipping(static_cast<RtFloat>(open.nearClip), static_cast<RtFloat>(open.farClip));
    view.cameraMotionBlur = (open.cameraBlur && settings.motionBlur) ? 1 : 0;
    if (settings.motionBlur) RiShutter(0.0f, static_cast<RtFloat>(open.shutterClose));

    const CameraSample& close = view.cameraSamples[1];
    if (view.cameraMotionBlur == 1 && open.worldToCamera != close.worldToCamera) {
        RtFloat times[2] = {0.0f, static_cast<RtFloat>(run.secondSampleTime)};
        RiMotionBeginV(2, times);
        writeMatrix(open.worldToCamera);
        writeMatrix(close.worldToCamera);
        RiMotionEnd();
    } else {
        writeMatrix(open.worldToCamera);
    }
    return Status::Success;
}
