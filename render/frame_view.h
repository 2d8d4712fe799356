// One camera's view of the frames it writes.
#pragma once

#include "host/host_api.h"
#include "render/camera_sample.h"

// The camera a frame is written through, the size and name of its picture and its two time
// samples: [0] the frame being written, [1] the next sample.
struct FrameView {
    orvane::DagPath currentCamera;
    orvane::String imageName;
    int frameXResolution = 0;
    int frameYResolution = 0;
    // The camera's horizontal angle over the angle written, when the camera was taken up.
    double fovScale = 0.0;
    // 1 when the frame's camera moves under motion blur (set by the frame prologue).
    int cameraMotionBlur = 0;
    CameraSample cameraSamples[2];
};
