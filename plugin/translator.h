// The "Quillet" file translator: the whole state of an export run and the operations that write it.
//
// The host creates a RibTranslator through createTranslator and calls writer() with the chosen
// file and the options string; everything else runs inside that call. The translator owns its
// strings, paths and camera samples and, during a run only, the object table (null otherwise).
// Operations are implemented across the plug-in: the driver and registration in plugin/, render
// settings, cameras, sampling and the frame prologue in render/, the world block in scene/.
#pragma once

#include <unordered_set>
#include <vector>

#include "host/host_api.h"
#include "render/camera_sample.h"

class RibObjectTable;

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
    // time back. Success exactly when the run ends with ribState 0 and nothing was thrown. A run
    // that finds no camera fails. On an exception the message goes to stderr, the open RIB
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
    // Copies camera sample 1 into sample 0; closes an open frame with RiFrameEnd. Success when
    // ribState is then 1.
    orvane::Status frameEnd(int frame);
    // ribState 1 becomes 0; success when it is then 0.
    orvane::Status endRun();

    // Render settings: copies "defaultRenderGlobals" and its resolution node into the fields.
    // Failure when the node is missing or its resolution connection can't be queried. A frame
    // step below 1 becomes 1; paddingWidth is kept within 0 to 99.
    orvane::Status readRenderGlobals();

    // Camera selection and frame options.
    // Fills `cameras` (every renderable camera with renderAll, else the active view's camera)
    // and writes RiFormat, RiOrientation, RiSides, RiPixelSamples; ribState becomes 1. Failure,
    // with a message on stderr and nothing written, when no camera is found.
    orvane::Status findCameras();
    // Sets frameXResolution and frameYResolution for the camera (attached to currentCamera), from
    // the render resolution and the camera's film fit, and fovScale, the camera's horizontal
    // angle over the angle written.
    void computeView(const orvane::CameraFn& camera);
    // Horizontal and vertical angle of what a frame of width x height pixels shows of the
    // camera's film gate under its film fit, radians.
    void windowAngles(int width, int height, const orvane::CameraFn& camera, double& horizontal,
                      double& vertical) const;
    // The "fov" of RiProjection for the camera's frame (frameXResolution by frameYResolution):
    // the angle across the frame's shorter side, radians.
    double pictureFieldOfView(const orvane::CameraFn& camera) const;
    // The size in scene units of what an orthographic camera's frame shows.
    void orthographicWindow(const orvane::CameraFn& camera, double& width, double& height) const;

    // Frame sampling: moves the host to `frame` (in the user-interface time unit), hands every
    // NURBS surface, mesh and light to objectTable and records currentCamera into camera sample 0
    // (at startFrame) or 1 (otherwise); sample 0 always takes the shutter and the blur switch.
    // Failure, with nothing sampled, when the host can't be moved.
    orvane::Status sampleFrame(int frame);
    // The object part of sampleFrame at the host's current time (nothing without a table).
    void sampleObjects();
    // The camera part: currentCamera at the host's current time, with fovScale applied. False,
    // and `sample` unchanged, when no camera accessor attaches to currentCamera.
    bool sampleCamera(CameraSample& sample) const;
    // Object definitions still missing from the stream, then RiFrameBegin through the camera
    // transform; ribState becomes 2. Always success.
    orvane::Status writeFramePrologue(int frame);
    // The name given to the frame's image by RiDisplay; `pass` goes after the base name ("_depth"
    // names the depth picture beside the image).
    orvane::String imageFileName(int frame, const char* pass = "") const;
    // The frame's RiDisplay requests for a display mode of "rgb", "a" and "z" letters.
    void writeDisplays(int frame, const orvane::String& mode);

    // World block.
    orvane::Status writeWorld();
    void writeHierarchy(const orvane::DagPath& current, const orvane::DagPath& previous);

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

    // Fields, in declaration order, with their construction values.
    int ribState = 0;
    orvane::DagPathArray cameras;
    orvane::DagPath currentCamera;
    int startFrame = 1;
    int endFrame = 1;
    int byFrame = 1;
    int xResolution = 0;
    int yResolution = 0;
    int paddingWidth = 4;
    bool motionBlur = false;
    int geometryMotion = 0;
    int cameraMotionBlur = 0;
    int singleFile = 1;
    int extensionPadding = 0;
    int pixelSamples = 1;
    // Output forms of every stream: gzip compression ("compression=gzip"; a name ending in .gz is
    // compressed anyway), the binary encoding ("ribFormat=binary"), and in per-frame mode the
    // unchanged objects in an archive beside the frames ("archives=1").
    bool gzipOutput = false;
    bool binaryOutput = false;
    int archives = 0;
    bool renderAll = false;
    bool ignoreFilmGate = false;
    double fovScale = 0.0;
    int frameXResolution = 0;
    int frameYResolution = 0;
    orvane::String displayDriver = "tiff";
    orvane::String outFormatExt;
    orvane::String imageExtension = "tif";
    int outFormatControl = 1;
    bool animation = false;
    bool useFrameExt = true;
    orvane::String frameNumberFormat = ".%0*d";
    orvane::String baseName;
    orvane::String ribExtension;
    orvane::String imageName;
    CameraSample cameraSamples[2];
    RibObjectTable* objectTable = nullptr;
    int attributeDepth = 0;
    // When the second sample lies, in frames after the frame being written: the time of the
    // second matrix or shape of every motion block. One frame in one-file mode; the frame step
    // in per-frame mode, whose sample ahead is the next file's frame.
    double secondSampleTime = 1.0;

  private:
    // What one camera needs to write one frame in per-frame mode.
    struct CameraFrame {
        orvane::DagPath camera;
        orvane::String imageName;
        int frameXResolution = 0;
        int frameYResolution = 0;
        double fovScale = 0.0;
        CameraSample open;   // at the frame
        CameraSample close;  // at the sample ahead
    };

    void splitFileName(const orvane::String& name);
    // Throws orvane::String when the run can write nothing sound: an empty frame range, or in
    // per-frame mode an output without a file name to number (a folder, standard output, a
    // device).
    void checkRun(const orvane::FileObject& file) const;
    // Throws orvane::String naming the option and its values for a value it does not know.
    void parseOptions(const orvane::String& options);
    // RiBegin of `fileName` with the run's output forms.
    void beginStream(const orvane::String& fileName, bool& streamOpen);
    // frameNumberFormat applied to frame with a field width (negative widths count as 0).
    orvane::String frameNumber(int frame, int width) const;
    // Sets currentCamera and imageName, then computeView.
    void takeUpCamera(const orvane::DagPath& camera);
    void writeSingleFile(const orvane::String& fileName, bool& streamOpen);
    void writeFilePerFrame(const orvane::FileObject& file, bool& streamOpen);
    // Per-frame mode, one file's frame: samples the objects once and every camera at the frame
    // and at the sample ahead, then writes each camera's frame.
    void writeFrameOfCameras(int frame, bool sampleAhead, int aheadFrame);
    // Prologue, world block and frame end of one frame; false when a step failed. The world block
    // is written with the host back at the frame itself, so the hierarchy it reads (local
    // transforms, visibility) belongs to that frame and not to the sample ahead.
    bool writeFrameSteps(int frame);
    // Clears every sample's `emitted`, so that the next file defines its objects again.
    void clearEmitted();
    void deleteTable();
};

// The translator's creator, registered with the host; null when allocation fails.
orvane::FileTranslator* createTranslator();
