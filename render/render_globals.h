// The host's render settings as an export reads them.
#pragma once

#include "host/host_api.h"

// What "defaultRenderGlobals" and its resolution node say about the pictures: their size, their
// file format and naming, the frame range and motion blur. A new record holds the values an
// export starts from before it reads the host.
struct RenderSettings {
    int startFrame = 1;
    int endFrame = 1;
    int byFrame = 1;
    int xResolution = 0;
    int yResolution = 0;
    int paddingWidth = 4;
    bool motionBlur = false;
    bool renderAll = false;
    bool ignoreFilmGate = false;
    orvane::String displayDriver = "tiff";
    orvane::String outFormatExt;
    orvane::String imageExtension = "tif";
    int outFormatControl = 1;
    bool animation = false;
    bool useFrameExt = true;
    // How a frame number is written into file names: a field width, then the number.
    orvane::String frameNumberFormat = ".%0*d";
};

// Copies "defaultRenderGlobals" and its resolution node into settings. Failure when the node is
// missing (the resolution and motion blur are then cleared) or its resolution connection can't
// be queried. A frame step below 1 becomes 1; paddingWidth is kept within 0 to 99. Throws
// orvane::String for a resolution beyond what an image can take.
orvane::Status readRenderGlobals(RenderSettings& settings);
