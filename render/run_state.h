// Where an export run stands: what it has written of the current stream and what it works on.
#pragma once

#include "host/host_api.h"

// The run's progress through a stream; an export succeeds exactly when it ends Clean.
enum class RibState {
    Clean = 0,
    OptionsWritten = 1,  // the stream options are written, or the last frame was closed
    FrameOpen = 2,
    StepFailed = 4,
};

struct RunState {
    RibState ribState = RibState::Clean;
    // The cameras of the current stream, in the order they are written.
    orvane::DagPathArray cameras;
    // The output file's name without its folder and its ".rib" or ".rib.gz", and that extension.
    orvane::String baseName;
    orvane::String ribExtension;
    // Attribute blocks the world block holds open.
    int attributeDepth = 0;
    // When the second sample lies, in frames after the frame being written: the time of the
    // second matrix or shape of every motion block. One frame in one-file mode; the frame step
    // in per-frame mode, whose sample ahead is the next file's frame.
    double secondSampleTime = 1.0;
};
