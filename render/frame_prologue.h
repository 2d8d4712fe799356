// Opening one frame of the RIB stream: missing object definitions, then the frame's camera.
#pragma once

#include "host/host_api.h"
#include "render/export_options.h"
#include "render/frame_view.h"
#include "render/render_globals.h"
#include "render/run_state.h"
#include "scene/object_table.h"

// Object definitions still missing from the stream (none without a table), then RiFrameBegin
// through the view's camera transform; sets the view's cameraMotionBlur, and ribState becomes
// FrameOpen. Always success.
orvane::Status writeFramePrologue(const RenderSettings& settings, const ExportOptions& options,
                                  RunState& run, FrameView& view, RibObjectTable* objectTable,
                                  int frame);
// The name given to the frame's image by RiDisplay; `pass` goes after the base name ("_depth"
// names the depth picture beside the image).
orvane::String imageFileName(const RenderSettings& settings, const RunState& run,
                             const FrameView& view, int frame, const char* pass = "");
// The frame's RiDisplay requests for a display mode of "rgb", "a" and "z" letters.
void writeDisplays(const RenderSettings& settings, const RunState& run, const FrameView& view,
                   int frame, const orvane::String& mode);
// `format` (a printf format taking a field width and the number) applied to frame with a field
// width; negative widths count as 0.
orvane::String frameNumber(const orvane::String& format, int frame, int width);
