// Taking one time sample of the scene's exportable nodes and of the camera.
#pragma once

#include "host/host_api.h"
#include "render/camera_sample.h"
#include "render/frame_view.h"
#include "render/render_globals.h"
#include "scene/object_table.h"

// Moves the host to `frame` (in the user-interface time unit), hands every NURBS surface, mesh
// and light to the table and records the view's camera into its sample 0 (at startFrame) or 1
// (otherwise); sample 0 always takes the shutter and the blur switch. Failure, with nothing
// sampled, when the host can't be moved. Throws orvane::String for a camera no RIB can hold.
orvane::Status sampleFrame(const RenderSettings& settings, RibObjectTable* objectTable,
                           FrameView& view, int frame);
// The object part of sampleFrame at the host's current time (nothing without a table).
void sampleObjects(RibObjectTable* objectTable);
// The camera part: the view's camera at the host's current time. False, and `sample` unchanged,
// when no camera accessor attaches to currentCamera.
bool sampleCamera(const FrameView& view, CameraSample& sample);
