// Choosing the cameras of a RIB stream and framing each camera's picture.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plugin/translator.h"
#include "ri/ri.h"

using orvane::CameraFn;
using orvane::DagPath;
using orvane::Status;

namespace {

constexpr double InchesPerMillimetre = 0.03937;

// Truncation toward zero; a degenerate film gate (a zero aperture) saturates instead of
// overflowing the int.
int truncateSize(double size) {
    if (std::isnan(size)) return 0;
    return static_cast<int>(std::clamp(std::trunc(size), -2147483648.0, 2147483647.0));
}

}  // namespace

Status RibTranslator::findCameras() {
    cameras.clear();
    if (renderAll) {
        for (orvane::DagIterator it(orvane::Fn::Camera); !it.isDone(); it.next()) {
            DagPath path;
            if (!ok(it.getPath(path))) continue;
            CameraFn camera(path);
            bool renderable = false;
            orvane::Plug plug = camera.findPlug("renderable");
            if (!plug.isNull()) plug.getValue(renderable);
            if (renderable) cameras.push_back(path);
        }
    } else {
        DagPath path;
        if (ok(orvane::View3D::active3dView().getCamera(path))) cameras.push_back(path);
    }
    if (cameras.empty()) {
        std::fputs("Quillet: could not find a renderable camera\n", stderr);
        return Status::Failure;
    }
    if (xResolution == 0 || yResolution == 0) {
        xResolution = 320;
        yResolution = 240;
    }
    RiFormat(xResolution, yResolution, 1.0f);
    // Declared here, in camera space, which is left-handed: the renderer keeps it relative to the
    // coordinate system, so once the camera transform mirrors the world back to right-handed,
    // surfaces face the way the host's right-handed geometry says (polygon corners
    // counter-clockwise seen from outside, NURBS dPdu x dPdv).
    RiOrientation(RI_LH);
    RiSides(2);
    RiPixelSamples(static_cast<RtFloat>(pixelSamples), static_cast<RtFloat>(pixelSamples));
    ribState = 1;
    return Status::Success;
}

void RibTranslator::computeView(const CameraFn& camera) {
    const int width = xResolution;
    const int height = yResolution;
    const double ha = camera.horizontalFilmAperture();
    const double va = camera.verticalFilmAperture();
    const bool gate = !ignoreFilmGate;
    const int wFit = truncateSize(height / (va / ha));
    const int hFit = truncateSize(width / (ha / va));

    frameXResolution = width;
    frameYResolution = height;
    switch (camera.filmFit()) {
        case 1:
            if (gate && hFit < height) frameYResolution = hFit;
            break;
        case 2:
            if (wFit < width && gate) frameXResolution = wFit;
            break;
        case 3:
            if (wFit < width) {
                if (gate) frameXResolution = wFit;
            } else if (gate) {
                frameYResolution = hFit;
            }
            break;
        default:
            break;
    }
    // The angle written is taken per sample (the lens may be animated); fovScale records how it
    // relates to the camera's horizontal angle at the time the camera is taken up.
    const double fov = pictureFieldOfView(camera);
    fovScale = fov > 0.0 ? camera.horizontalFieldOfView() / fov : 1.0;
}

namespace {

// How much of the film gate the frame shows across and down, as fractions of the gate's width
// and height, for a frame of width x height pixels: the film fit decides which side of the gate
// meets the frame's side, and the other follows from the frame's proportions.
void fitScale(int width, int height, const CameraFn& camera, double& sx, double& sy) {
    const double x = static_cast<double>(width) / static_cast<double>(height);
    const double a = camera.aspectRatio();
    sx = 1.0;
    sy = 1.0;
    switch (camera.filmFit()) {
        case 0:
            if (x < a)
                sx = x / a;
            else
                sy = a / x;
            break;
        case 1:
            sy = a / x;
            break;
        case 2:
            sx = x / a;
            break;
        case 3:
            if (x < a)
                sy = a / x;
            else
                sx = x / a;
            break;
        default:
            break;
    }
}

}  // namespace

void RibTranslator::windowAngles(int width, int height, const CameraFn& camera, double& horizontal,
                                 double& vertical) const {
    double sx = 1.0;
    double sy = 1.0;
    fitScale(width, height, camera, sx, sy);
    const double f = camera.focalLength();
    const double s = camera.cameraScale();
    horizontal =
        2.0 * std::atan(s * camera.horizontalFilmAperture() * sx / (2.0 * f * InchesPerMillimetre));
    vertical =
        2.0 * std::atan(s * camera.verticalFilmAperture() * sy / (2.0 * f * InchesPerMillimetre));
}

double RibTranslator::pictureFieldOfView(const CameraFn& camera) const {
    // The renderer applies "fov" to the shorter side of the picture.
    double horizontal = 0.0;
    double vertical = 0.0;
    windowAngles(frameXResolution, frameYResolution, camera, horizontal, vertical);
    return frameXResolution >= frameYResolution ? vertical : horizontal;
}

void RibTranslator::orthographicWindow(const CameraFn& camera, double& width,
                                       double& height) const {
    // orthographicWidth is the width of the film gate in scene units; the gate's height follows
    // from its proportions, and the fit decides how much of it the frame shows.
    double sx = 1.0;
    double sy = 1.0;
    fitScale(frameXResolution, frameYResolution, camera, sx, sy);
    const double gateWidth = camera.orthoWidth();
    const double aspect = camera.aspectRatio();
    width = gateWidth * sx;
    height = aspect > 0.0 ? gateWidth / aspect * sy : gateWidth * sy;
}
