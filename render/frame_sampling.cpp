// Taking one time sample of the scene's exportable nodes and of the camera.
#include "render/frame_sampling.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "render/cameras.h"

using orvane::DagPath;
using orvane::Fn;
using orvane::Status;

namespace {

// The camera's world matrix without the scale of its transforms: a camera's view, clipping
// included, does not depend on how its parents are scaled. The view direction (the z axis) is
// kept, the up axis made perpendicular to it and the side axis follows, so a non-uniform scale
// under a rotation leaves no shear; a matrix that is already rigid is kept as it is.
orvane::Matrix rigid(const orvane::Matrix& m) {
    double axes[3][3];
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 3; ++c) axes[r][c] = m(r, c);
    auto dot = [](const double* a, const double* b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    constexpr double tolerance = 1e-9;
    bool isRigid = true;
    for (unsigned r = 0; r < 3; ++r) {
        if (std::abs(dot(axes[r], axes[r]) - 1.0) > tolerance) isRigid = false;
        if (std::abs(dot(axes[r], axes[(r + 1) % 3])) > tolerance) isRigid = false;
    }
    if (isRigid) return m;

    double* x = axes[0];
    double* y = axes[1];
    double* z = axes[2];
    auto normalise = [&](double* v) {
        const double length = std::sqrt(dot(v, v));
        if (length > 0.0)
            for (int i = 0; i < 3; ++i) v[i] /= length;
        return length > 0.0;
    };
    if (!normalise(z)) return m;  // a camera squashed flat has no view to keep
    const double along = dot(y, z);
    for (int i = 0; i < 3; ++i) y[i] -= along * z[i];
    if (!normalise(y)) return m;
    x[0] = y[1] * z[2] - y[2] * z[1];
    x[1] = y[2] * z[0] - y[0] * z[2];
    x[2] = y[0] * z[1] - y[1] * z[0];
    orvane::Matrix out = m;
    for (unsigned r = 0; r < 3; ++r) {
        for (unsigned c = 0; c < 3; ++c) out(r, c) = axes[r][c];
        out(r, 3) = 0.0;
    }
    return out;
}

}  // namespace

void CameraSample::copyFrom(const CameraSample& other) {
    worldToCamera = other.worldToCamera;
    nearClip = other.nearClip;
    farClip = other.farClip;
    fieldOfView = other.fieldOfView;
    windowWidth = other.windowWidth;
    windowHeight = other.windowHeight;
    orthographic = other.orthographic;
    cameraBlur = other.cameraBlur;
    shutterClose = other.shutterClose;
    displayMode = other.displayMode;
}

Status sampleFrame(const RenderSettings& settings, RibObjectTable* objectTable, FrameView& view,
                   int frame) {
    // Frame numbers are counted in the user-interface unit, as the range was read.
    if (!ok(orvane::viewFrame(orvane::Time(frame, orvane::Time::uiUnit())))) return Status::Failure;
    sampleObjects(objectTable);
    CameraSample sample;
    if (sampleCamera(view, sample)) {
        CameraSample& target = view.cameraSamples[frame == settings.startFrame ? 0 : 1];
        target.worldToCamera = sample.worldToCamera;
        target.nearClip = sample.nearClip;
        target.farClip = sample.farClip;
        target.orthographic = sample.orthographic;
        target.fieldOfView = sample.fieldOfView;
        target.windowWidth = sample.windowWidth;
        target.windowHeight = sample.windowHeight;
        target.displayMode = sample.displayMode;
        // The prologue reads the shutter and the blur switch from sample 0, so they always go
        // there.
        view.cameraSamples[0].shutterClose = sample.shutterClose;
        view.cameraSamples[0].cameraBlur = sample.cameraBlur;
    }
    return Status::Success;
}

void sampleObjects(RibObjectTable* objectTable) {
    if (objectTable == nullptr) return;
    Status status = Status::Success;
    orvane::DagIterator it(Fn::Invalid, &status);
    if (!ok(status)) return;
    for (; !it.isDone(); it.next()) {
        orvane::Node node = it.item();
        if (!node.hasFn(Fn::DagNode)) continue;
        // A path is as long as the node is deep: only the nodes the table takes need one, or a
        // deep chain of transforms costs the square of its depth.
        if (!node.hasFn(Fn::NurbsSurface) && !node.hasFn(Fn::Mesh) && !node.hasFn(Fn::Light))
            continue;
        DagPath path;
        if (!ok(it.getPath(path))) continue;
        Status attached = Status::Failure;
        orvane::DagNodeFn dagNode(path, &attached);
        if (!ok(attached)) continue;
        if (node.hasFn(Fn::NurbsSurface) || node.hasFn(Fn::Mesh) || node.hasFn(Fn::Light))
            objectTable->addSample(path);
    }
}

namespace {

// Values a camera can be given (in its file, through --set or by keys) that no RIB can hold: the
// export stops with the camera's name rather than write a view the renderer refuses or misreads.
void checkCameraSample(const orvane::CameraFn& camera, const CameraSample& sample) {
    auto refuse = [&](const std::string& what) {
        throw orvane::String("Bad camera: " + camera.name().str() + ": " + what);
    };
    auto number = [](double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return std::string(text);
    };
    if (!(sample.shutterClose >= 0) || !std::isfinite(sample.shutterClose))
        refuse("shutterAngle " + number(camera.shutterAngle() * 180 / std::numbers::pi) +
               " must be 0 or more");
    if (camera.isClippingPlanes()) {
        if (!(sample.nearClip > 0) || !std::isfinite(sample.nearClip))
            refuse("nearClipPlane " + number(sample.nearClip) + " must be above 0");
        if (!(sample.farClip > sample.nearClip) || !std::isfinite(sample.farClip))
            refuse("farClipPlane " + number(sample.farClip) + " must be above nearClipPlane " +
                   number(sample.nearClip));
        // RenderMan takes the planes in single precision.
        if (!(static_cast<float>(sample.farClip) > static_cast<float>(sample.nearClip)))
            refuse("nearClipPlane and farClipPlane are equal in single precision");
    }
    if (sample.orthographic != 0) {
        if (!(sample.windowWidth > 0) || !(sample.windowHeight > 0) ||
            !std::isfinite(sample.windowWidth) || !std::isfinite(sample.windowHeight))
            refuse("orthographicWidth " + number(camera.orthoWidth()) +
                   " and the film aperture must give a window above 0");
        return;
    }
    // With these above 0 the field of view lies between 0 and 180 degrees.
    const std::pair<const char*, double> lengths[] = {
        {"focalLength", camera.focalLength()},
        {"cameraScale", camera.cameraScale()},
        {"horizontalFilmAperture", camera.horizontalFilmAperture()},
        {"verticalFilmAperture", camera.verticalFilmAperture()}};
    for (const auto& [name, value] : lengths)
        if (!(value > 0) || !std::isfinite(value))
            refuse(std::string(name) + " " + number(value) + " must be above 0");
}

}  // namespace

bool sampleCamera(const FrameView& view, CameraSample& sample) {
    Status attached = Status::Failure;
    orvane::CameraFn camera(view.currentCamera, &attached);
    if (!ok(attached)) return false;

    sample.shutterClose = camera.shutterAngle() * 0.5 / std::numbers::pi;
    sample.cameraBlur = camera.isMotionBlur();

    DagPath path;
    camera.getPath(path);
    orvane::TransformationMatrix transform(rigid(path.inclusiveMatrix()));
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
    sample.fieldOfView = pictureFieldOfView(view, camera);
    if (sample.orthographic != 0)
        orthographicWindow(view, camera, sample.windowWidth, sample.windowHeight);
    checkCameraSample(camera, sample);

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
