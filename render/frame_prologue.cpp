// Opening one frame of the RIB stream: missing object definitions, then the frame's camera.
#include <numbers>

#include "plugin/translator.h"
#include "ri/ri.h"
#include "scene/object_table.h"

using orvane::Status;
using orvane::String;

namespace {

void writeMatrix(const orvane::Matrix& matrix) {
    RtMatrix m;
    matrix.get(m);
    RiTransform(m);
}

}  // namespace

String RibTranslator::imageFileName(int frame) const {
    String name = imageName + "_" + baseName;
    if (outFormatControl == 0)
        name += String(".") + imageExtension;
    else if (outFormatControl == 2)
        name += String(".") + outFormatExt;
    if (animation || useFrameExt) name += frameNumber(frame, paddingWidth);
    return name;
}

Status RibTranslator::writeFramePrologue(int frame) {
    ribState = 2;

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
            if (geometryMotion != 0 && entry->deforming != 0) continue;
            if (first->emitted == 0) {
                first->define();
                first->emitted = 1;
            }
        }
    }

    const CameraSample& open = cameraSamples[0];
    const String fileName = imageFileName(frame);
    RiFrameBegin(frame);
    RiDisplay(const_cast<char*>(fileName.asChar()), const_cast<RtToken>(displayDriver.asChar()),
              const_cast<RtToken>(open.displayMode.asChar()), RI_NULL);
    RiFormat(frameXResolution, frameYResolution, 1.0f);
    if (open.orthographic != 0) {
        RiProjection(RI_ORTHOGRAPHIC, RI_NULL);
    } else {
        RtFloat fov = static_cast<RtFloat>(open.fieldOfView * 180.0 / std::numbers::pi);
        RiProjection(RI_PERSPECTIVE, RI_FOV, &fov, RI_NULL);
    }
    RiClipping(static_cast<RtFloat>(open.nearClip), static_cast<RtFloat>(open.farClip));
    cameraMotionBlur = (open.cameraBlur && motionBlur) ? 1 : 0;
    if (motionBlur) RiShutter(0.0f, static_cast<RtFloat>(open.shutterClose));

    const CameraSample& close = cameraSamples[1];
    if (cameraMotionBlur == 1 && open.worldToCamera != close.worldToCamera) {
        RtFloat times[2] = {0.0f, static_cast<RtFloat>(open.shutterClose)};
        RiMotionBeginV(2, times);
        writeMatrix(open.worldToCamera);
        writeMatrix(close.worldToCamera);
        RiMotionEnd();
    } else {
        writeMatrix(open.worldToCamera);
    }
    return Status::Success;
}
