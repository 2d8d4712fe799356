// Taking one time sample of the scene's exportable nodes and of the camera.
#include <numbers>

#include "plugin/translator.h"
#include "scene/object_table.h"

using orvane::DagPath;
using orvane::Fn;
using orvane::Status;

void CameraSample::copyFrom(const CameraSample& other) {
    worldToCamera = other.worldToCamera;
    nearClip = other.nearClip;
    farClip = other.farClip;
    fieldOfView = other.fieldOfView;
    orthographic = other.orthographic;
    cameraBlur = other.cameraBlur;
    shutterClose = other.shutterClose;
    displayMode = other.displayMode;
}

Status RibTranslator::sampleFrame(int frame) {
    // Frame numbers are counted in the user-interface unit, as the range was read.
    if (!ok(orvane::viewFrame(orvane::Time(frame, orvane::Time::uiUnit())))) return Status::Failure;
    sampleObjects();
    CameraSample sample;
    if (sampleCamera(sample)) {
        CameraSample& target = cameraSamples[frame == startFrame ? 0 : 1];
        target.worldToCamera = sample.worldToCamera;
        target.nearClip = sample.nearClip;
        target.farClip = sample.farClip;
        target.orthographic = sample.orthographic;
        target.fieldOfView = sample.fieldOfView;
        target.displayMode = sample.displayMode;
        // The prologue reads the shutter and the blur switch from sample 0, so they always go
        // there.
        cameraSamples[0].shutterClose = sample.shutterClose;
        cameraSamples[0].cameraBlur = sample.cameraBlur;
    }
    return Status::Success;
}

void RibTranslator::sampleObjects() {
    if (objectTable == nullptr) return;
    Status status = Status::Success;
    orvane::DagIterator it(Fn::Invalid, &status);
    if (!ok(status)) return;
    for (; !it.isDone(); it.next()) {
        orvane::Node node = it.item();
        if (!node.hasFn(Fn::DagNode)) continue;
        DagPath path;
        if (!ok(it.getPath(path))) continue;
        Status attached = Status::Failure;
        orvane::DagNodeFn dagNode(path, &attached);
        if (!ok(attached)) continue;
        if (node.hasFn(Fn::NurbsSurface) || node.hasFn(Fn::Mesh) || node.hasFn(Fn::Light))
            objectTable->addSample(path);
    }
}

bool RibTranslator::sampleCamera(CameraSample& sample) const {
    Status attached = Status::Failure;
    orvane::CameraFn camera(currentCamera, &attached);
    if (!ok(attached)) return false;

    sample.shutterClose = camera.shutterAngle() * 0.5 / std::numbers::pi;
    sample.cameraBlur = camera.isMotionBlur();

    DagPath path;
    camera.getPath(path);
    orvane::TransformationMatrix transform(path.inclusiveMatrix());
    const double flipZ[3] = {1.0, 1.0, -1.0};
    transform.addScale(flipZ, orvane::Space::Transform);
    sample.worldToCamera = transform.asMatrixInverse();

    if (camera.isClippingPlanes()) {
        sample.nearClip = camera.nearClippingPlane();
        sample.farClip = camera.farClippingPlane();
    } else {
        sample.nearClip = 0.001;
        sample.farClip = 10000.0;
    }
    sample.orthographic = camera.isOrtho() ? 1 : 0;
    sample.fieldOfView = camera.horizontalFieldOfView() / fovScale;

    auto flag = [&](const char* attribute) {
        bool on = false;
        orvane::Plug plug = camera.findPlug(attribute);
        if (!plug.isNull()) plug.getValue(on);
        return on;
    };
    sample.displayMode = "";
    if (flag("image")) sample.displayMode = "rgb";
    if (flag("mask")) sample.displayMode += "a";
    if (flag("depth")) sample.displayMode += "z";
    return true;
}
