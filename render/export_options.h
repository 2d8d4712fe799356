// What the translator's options string asks of an export.
#pragma once

// The values of the options string's keys; a new record holds what an export assumes of a key
// the string leaves out.
struct ExportOptions {
    int geometryMotion = 0;
    int singleFile = 1;
    int extensionPadding = 0;
    int pixelSamples = 1;
    // Output forms of every stream: gzip compression ("compression=gzip"; a name ending in .gz is
    // compressed anyway), the binary encoding ("ribFormat=binary"), and in per-frame mode the
    // unchanged objects in an archive beside the frames ("archives=1").
    bool gzipOutput = false;
    bool binaryOutput = false;
    int archives = 0;
};
