// Reading the host's render settings.
#include "render/render_globals.h"

#include <climits>
#include <cmath>
#include <string>

using orvane::DependNodeFn;
using orvane::Plug;
using orvane::PlugArray;
using orvane::Status;
using orvane::String;
using orvane::Time;

namespace {

// Frame numbers are truncated toward zero; values beyond int saturate rather than overflow.
int truncateFrame(double frame) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it, so it
    // is caught first.
    if (std::isnan(frame)) return 0;
    if (frame >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (frame <= static_cast<double>(INT_MIN)) return INT_MIN;
    // In range by now, so the cast only drops the fraction: 12.9 gives 12 and -0.5 gives 0.
    return static_cast<int>(frame);
}

// True only when the attribute exists and its value was read. A null plug leaves `value`
// untouched, so callers put their default in it beforehand.
template <typename T>
bool readAttribute(const DependNodeFn& node, const char* attribute, T& value) {
    Plug plug = node.findPlug(attribute);
    return !plug.isNull() && ok(plug.getValue(value));
}

struct ImageFormat {
    int code;
    const char* driver;
    const char* extension;
};

constexpr ImageFormat ImageFormats[] = {
    {5, "sgif", "sgi"},
    {6, "orvane", "orv"},
    {9, "cpostscript", "ps"},
    {11, "cineon", "cin"},
};

}  // namespace

Status readRenderGlobals(RenderSettings& settings) {
    orvane::SelectionList list;
    list.add("defaultRenderGlobals");
    orvane::Node node;
    if (list.isEmpty() || !ok(list.getDependNode(0, node))) {
        // With a resolution of 0, findCameras falls back to 320 by 240.
        settings.xResolution = 0;
        settings.yResolution = 0;
        settings.motionBlur = false;
        return Status::Failure;
    }
    DependNodeFn globals(node);
    // A failed connection query is only remembered here; the remaining settings are still read
    // before it is returned.
    Status result = Status::Success;

    PlugArray sources;
    Status connection = Status::Failure;
    Plug resolution = globals.findPlug("resolution");
    resolution.connectedTo(sources, true, false, &connection);
    if (!ok(connection)) {
        result = Status::Failure;
    } else if (sources.size() == 1) {
        // The size comes from the node feeding the "resolution" plug. Without exactly one source,
        // settings keeps the resolution it came with, and that alone is no failure.
        DependNodeFn resolutionNode(sources[0].node());
        // Read wide first: a size beyond what the resolution's short holds is refused, not cut.
        for (const char* side : {"width", "height"}) {
            int size = 0;
            // 0 and 32767 pass, while 40000 or -1 throws before either side is stored.
            if (readAttribute(resolutionNode, side, size) && (size < 0 || size > SHRT_MAX)) {
                throw String("Quillet: " + resolutionNode.name().str() + "." + side + " is " +
                             std::to_string(size) + "; an image takes 0 to " +
                             std::to_string(SHRT_MAX) + " pixels a side");
            }
        }
        short width = 0;
        short height = 0;
        if (readAttribute(resolutionNode, "width", width)) settings.xResolution = width;
        if (readAttribute(resolutionNode, "height", height)) settings.yResolution = height;
    }

    // -1 matches no row of ImageFormats, so a missing attribute, like an unlisted code, ends up
    // with the tiff driver and "tif".
    int format = -1;
    readAttribute(globals, "imageFormat", format);
    settings.displayDriver = "tiff";
    settings.imageExtension = "tif";
    for (const ImageFormat& entry : ImageFormats) {
        if (entry.code == format) {
            settings.displayDriver = entry.driver;
            settings.imageExtension = entry.extension;
        }
    }

    readAttribute(globals, "outFormatControl", settings.outFormatControl);
    if (settings.outFormatControl == 2)
        readAttribute(globals, "outFormatExt", settings.outFormatExt);

    readAttribute(globals, "animation", settings.animation);
    // sampleFrame builds its times in this same unit, so the frame numbers read here must be
    // converted to it.
    const orvane::TimeUnit ui = Time::uiUnit();
    if (settings.animation) {
        short range = 0;
        readAttribute(globals, "animationRange", range);
        // Range 0 takes the frames stored on the globals node, also when the attribute is missing.
        // Any other value takes the host's minimum and maximum time and leaves byFrame as it came.
        if (range == 0) {
            Time start(0.0, ui);
            Time end(0.0, ui);
            readAttribute(globals, "startFrame", start);
            readAttribute(globals, "endFrame", end);
            settings.startFrame = truncateFrame(start.as(ui));
            settings.endFrame = truncateFrame(end.as(ui));
            float step = 0.0f;
            // The fraction is dropped before the check for a step below 1: 2.7 becomes 2, while
            // 0.5 becomes 0 and is then raised to 1.
            if (readAttribute(globals, "byFrameStep", step)) settings.byFrame = truncateFrame(step);
        } else {
            settings.startFrame = truncateFrame(orvane::AnimControl::minTime().as(ui));
            settings.endFrame = truncateFrame(orvane::AnimControl::maxTime().as(ui));
        }
        readAttribute(globals, "motionBlur", settings.motionBlur);
    } else {
        // A still is a range of one frame, the host's current one.
        settings.startFrame = settings.endFrame =
            truncateFrame(orvane::AnimControl::currentTime().as(ui));
        settings.byFrame = 1;
        settings.motionBlur = false;
        // Read for stills only, because imageFileName numbers every animation frame whatever this
        // flag says.
        readAttribute(globals, "useFrameExt", settings.useFrameExt);
    }
    // A step below 1 would never advance the per-frame loop.
    if (settings.byFrame < 1) settings.byFrame = 1;

    // Used as the field width in frameNumber: with ".%0*d", width 4 and frame 7 give ".0007".
    readAttribute(globals, "extensionPadding", settings.paddingWidth);
    if (settings.paddingWidth > 99) settings.paddingWidth = 99;
    // "%0*d" left-justifies a negative width with blanks; no padding is what is meant.
    if (settings.paddingWidth < 0) settings.paddingWidth = 0;

    readAttribute(globals, "ignoreFilmGate", settings.ignoreFilmGate);
    readAttribute(globals, "renderAll", settings.renderAll);
    return result;
}
