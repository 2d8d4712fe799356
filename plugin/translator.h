// The "Quillet" file translator: the whole state of an export run and the operations that write it.
//
// The host creates a RibTranslator through createTranslator and calls writer() with the chosen
// file and the options string; everything else runs inside that call. The translator holds the
// records of its state (render settings, export options, the camera view, the run) and, during
// a run only, the object table, and drives the operations of render/ and scene/ over them.
#pragma once

#include <memory>
#include <unordered_set>

#include "host/host_api.h"
#include "render/export_options.h"
#include "render/frame_view.h"
#include "render/render_globals.h"
#include "render/run_state.h"
#include "scene/object_table.h"

// "##RenderMan": the first characters of every RIB file that follows the structuring conventions.
extern const orvane::String renderManMagic;

// The options string handed to the host at registration.
inline constexpr const char* QuilletDefaultOptions =
    "singleFile=1;cameraMotion=1;matrixMotion=1;geometryMotion=1;pixelSamples=1;"
    "extensionPadding=0;";

class RibTranslator : public orvane::FileTranslator {
  public:
    RibTranslator();
    ~RibTranslator() override;

    // The export: writes the scene as RIB in one of the two file modes, then puts the host's
    // time back. Success exactly when the run ends with ribState Clean and nothing was thrown. A
    // run that finds no camera fails. On an exception the message goes to stderr, the open RIB
    // stream is ended, the table deleted and the host's time restored. Every RIB file completed
    // without error is reported with orvane::notifyFileWritten.
    orvane::Status writer(const orvane::FileObject& file, const orvane::String& options,
                          orvane::FileAccessMode mode) override;
    bool canRead() const override;
    bool canWrite() const override;
    orvane::String fileExtension() const override;
    // IsMyFileType when the first 11 bytes are "##RenderMan", NotMyFileType otherwise.
    orvane::FileKind classifyFile(const orvane::FileObject& file, const char* buffer,
                                  short size) const override;

    // Driver steps.
    // Copies the view's camera sample 1 into sample 0; closes an open frame with RiFrameEnd.
    // Success when ribState is then OptionsWritten.
    orvane::Status frameEnd(FrameView& view, int frame);
    // ribState OptionsWritten becomes Clean; success when it is then Clean.
    orvane::Status endRun();

    // Archives of unchanged objects (per-frame mode with archives=1).
    // Samples the range as the frame loop will (objects only) and returns the NURBS surfaces and
    // meshes whose shape stays equal to the first sample's at every sample and that are shown
    // at one of them at least. Leaves the host wherever the last sample put it.
    std::unordered_set<orvane::Node, orvane::NodeHash> unchangedShapes(int step, bool sampleAhead);
    // Writes the definitions of the first samples of those shapes into their own stream,
    // `fileName`, in table order, and marks the samples archived; returns how many it defined.
    // Writes no file and returns 0 when there is none to define.
    int writeObjectArchive(const orvane::String& fileName,
                           const std::unordered_set<orvane::Node, orvane::NodeHash>& shapes,
                           bool& streamOpen);

    // The state of the translator, kept from one export to the next but for the table.
    RenderSettings settings;
    ExportOptions exportOptions;
    // The camera being written in one-file mode (per-frame mode gives each camera its own).
    FrameView view;
    RunState run;
    // The run's table of exported paths: null outside a run.
    std::unique_ptr<RibObjectTable> objectTable;

  private:
    void splitFileName(const orvane::String& name);
    // Throws orvane::String when the run can write nothing sound: an empty frame range, or in
    // per-frame mode an output without a file name to number (a folder, standard output, a
    // device).
    void checkRun(const orvane::FileObject& file) const;
    // Throws orvane::String naming the option and its values for a value it does not know.
    void parseOptions(const orvane::String& options);
    // RiBegin of `fileName` with the run's output forms.
    void beginStream(const orvane::String& fileName, bool& streamOpen);
    // Sets the view's currentCamera and imageName, then computeView.
    void takeUpCamera(FrameView& view, const orvane::DagPath& camera) const;
    void writeSingleFile(const orvane::String& fileName, bool& streamOpen);
    void writeFilePerFrame(const orvane::FileObject& file, bool& streamOpen);
    // Per-frame mode, one file's frame: samples the objects once and every camera, each into a
    // view of its own, at the frame and at the sample ahead, then writes each camera's frame.
    void writeFrameOfCameras(int frame, bool sampleAhead, int aheadFrame);
    // Prologue, world block and frame end of one frame; false when a step failed. The world block
    // is written with the host back at the frame itself, so the hierarchy it reads (local
    // transforms, visibility) belongs to that frame and not to the sample ahead.
    bool writeFrameSteps(FrameView& view, int frame);
    // Clears every sample's `emitted`, so that the next file defines its objects again.
    void clearEmitted();
    void deleteTable();
};

// The translator's creator, registered with the host; null when allocation fails.
orvane::FileTranslator* createTranslator();
