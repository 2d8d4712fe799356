// One time sample of the exported camera.
#pragma once

#include "host/host_api.h"

// What the frame prologue writes for a camera at one sample time. A new sample has the identity
// matrix, an empty display mode and every other field zero.
struct CameraSample {
    orvane::Matrix worldToCamera;  // world points into RenderMan camera space (z negated)
    double nearClip = 0.0;
    double farClip = 0.0;
    double fieldOfView = 0.0;  // radians, across the shorter side of the frame
    // What an orthographic camera's frame shows, in scene units (zero for perspective).
    double windowWidth = 0.0;
    double windowHeight = 0.0;
    int orthographic = 0;
    bool cameraBlur = false;
    double shutterClose = 0.0;   // frames: shutterAngle / (2 pi)
    orvane::String displayMode;  // "rgb", "a", "z" or a combination, possibly empty

    CameraSample() = default;
    // Assigns every field of other (a deep copy of the string).
    void copyFrom(const CameraSample& other);
};
