// Choosing the cameras of a RIB stream and framing each camera's picture.
#pragma once

#include "host/host_api.h"
#include "render/export_options.h"
#include "render/frame_view.h"
#include "render/render_globals.h"
#include "render/run_state.h"

// Fills run.cameras (every renderable camera with renderAll, else the active view's camera) and
// writes RiFormat, RiOrientation, RiSides, RiPixelSamples; a resolution of 0 becomes 320 by 240
// and ribState becomes OptionsWritten. Failure, with a message on stderr, nothing written and
// ribState kept, when no camera is found.
orvane::Status findCameras(RenderSettings& settings, const ExportOptions& options, RunState& run);
// Sets the view's frameXResolution and frameYResolution for the camera, from the render
// resolution and the camera's film fit, and fovScale, the camera's horizontal angle over the
// angle written.
void computeView(const RenderSettings& settings, FrameView& view, const orvane::CameraFn& camera);
// Horizontal and vertical angle of what a frame of width x height pixels shows of the camera's
// film gate under its film fit, radians.
void windowAngles(int width, int height, const orvane::CameraFn& camera, double& horizontal,
                  double& vertical);
// The "fov" of RiProjection for the view's frame (frameXResolution by frameYResolution): the
// angle across the frame's shorter side, radians.
double pictureFieldOfView(const FrameView& view, const orvane::CameraFn& camera);
// The size in scene units of what an orthographic camera's frame shows.
void orthographicWindow(const FrameView& view, const orvane::CameraFn& camera, double& width,
                        double& height);
