// Choosing the cameras of a RIB stream and framing each camera's picture.
#include "render/cameras.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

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

Status findCameras(RenderSettings& settings, const ExportOptions& options, RunState& run) {
    run.cameras.clear();
    if (settings.renderAll) {
        for (orvane::DagIterator it(orvane::Fn::Camera); !it.isDone(); it.next()) {
            DagPath path;
            if (!ok(it.getPath(path))) continue;
            CameraFn camera(path);
            bool renderable = false;
            orvane::Plug plug = camera.findPlug("renderable");
            if (!plug.isNull()) plug.getValue(renderable);
            if (renderable) run.cameras.push_back(path);
        }
    } else {
        DagPath path;
        if (ok(orvane::View3D::active3dView().getCamera(path))) run.cameras.push_back(path);
    }
    if (run.cameras.empty()) {
        std::fputs("Quillet: could not find a renderable camera\n", stderr);
        return Status::Failure;
    }
    if (settings.xResolution == 0 || settings.yResolution == 0) {
        settings.xResolution = 320;
        settings.yResolution = 240;
    }
    RiFormat(settings.xResolution, settings.yResolution, 1.0f);
    // Declared here, in camera space, which is left-handed: the renderer keeps it relative to the
    // coordinate system, so once the camera transform mirrors the world back to right-handed,
    // surfaces face the way the host's right-handed geometry says (polygon corners
    // counter-clockwise seen from outside, NURBS dPdu x dPdv).
    RiOrientation(RI_LH);
    RiSides(2);
    RiPixelSamples(static_cast<RtFloat>(options.pixelSamples),
                   static_cast<RtFloat>(options.pixelSamples));
    run.ribState = RibState::OptionsWritten;
    return Status::Success;
}

void computeView(const RenderSettings& settings, FrameView& view, const CameraFn& camera) {
    const int width = settings.xResolution;
    const int height = settings.yResolution;
    const double ha = camera.horizontalFilmAperture();
    const double va = camera.verticalFilmAperture();
    const bool gate = !settings.ignoreFilmGate;
    const int wFit = truncateSize(height / (va / ha));
    const int hFit = truncateSize(width / (ha / va));

    view.frameXResolution = width;
    view.frameYResolution = height;
    switch (camera.filmFit()) {
        case 1:
            if (gate && hFit < height) view.frameYResolution = hFit;
            break;
        case 2:
            if (wFit < width && gate) view.frameXResolution = wFit;
            break;
        case 3:
            if (wFit < width) {
                if (gate) view.frameXResolution = wFit;
            } else if (gate) {
                view.frameYResolution = hFit;
            }
            break;
        default:
            break;
    }
    // The angle written is taken per sample (the lens may be animated); fovScale records how it
    // relates to the camera's horizontal angle at the time the camera is taken up.
    const double fov = pictureFieldOfView(view, camera);
    view.fovScale = fov > 0.0 ? camera.horizontalFieldOfView() / fov : 1.0;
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

void windowAngles(int width, int height, const CameraFn& camera, double& horizontal,
                  double& vertical) {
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

double pictureFieldOfView(const FrameView& view, const CameraFn& camera) {
    // The renderer applies "fov" to the shorter side of the picture.
    double horizontal = 0.0;
    double vertical = 0.0;
    windowAngles(view.frameXResolution, view.frameYResolution, camera, horizontal, vertical);
    return view.frameXResolution >= view.frameYResolution ? vertical : horizontal;
}

void orthographicWindow(const FrameView& view, const CameraFn& camera, double& width,
                        double& height) {
    // orthographicWidth is the width of the film gate in scene units; the gate's height follows
    // from its proportions, and the fit decides how much of it the frame shows.
    double sx = 1.0;
    double sy = 1.0;
    fitScale(view.frameXResolution, view.frameYResolution, camera, sx, sy);
    const double gateWidth = camera.orthoWidth();
    const double aspect = camera.aspectRatio();
    width = gateWidth * sx;
    height = aspect > 0.0 ? gateWidth / aspect * sy : gateWidth * sy;
}
