// The "Quillet" file translator: the whole state of an export run and the operations that write it.
//
// The host creates a RibTranslator through createTranslator and calls writer() with the chosen
// file and the options string; everything else runs inside that call. The translator owns its
// strings, paths and camera samples and, during a run only, the object table (null otherwise).
// Operations are implemented across the plug-in: the driver and registration in plugin/, render
// settings, cameras, sampling and the frame prologue in render/, the world block in scene/.
#pragma once

#include "host/host_api.h"
#include "render/camera_sample.h"

class RibObjectTable;

class RibTranslator : public orvane::FileTranslator {
public:
    RibTranslator();
    ~RibTranslator() override;

    // The export: writes the scene as RIB in one of the two file modes, then puts the host's
    // time back. Success exactly when the run ends with ribState 0 and nothing was thrown.
    orvane::Status writer(const orvane::FileObject& file, const orvane::String& options,
                          orvane::FileAccessMode mode) override;
    bool canRead() const override;
    bool canWrite() const override;
    orvane::String fileExtension() const override;
    orvane::FileKind classifyFile(const orvane::FileObject& file, const char* buffer,
                                  short size) const override;

    // Driver steps.
    orvane::Status frameEnd(int frame);
    orvane::Status endRun();

    // Render settings.
    orvane::Status readRenderGlobals();

    // Camera selection and frame options.
    orvane::Status findCameras();
    void computeView(const orvane::CameraFn& camera);
    // Horizontal and vertical angle of the camera's film window, radians.
    void windowAngles(int width, int height, const orvane::CameraFn& camera, double& horizontal,
                      double& vertical) const;

    // Frame sampling and the frame prologue.
    orvane::Status sampleFrame(int frame);
    orvane::Status writeFramePrologue(int frame);

    // World block.
    orvane::Status writeWorld();
    void writeHierarchy(const orvane::DagPath& current, const orvane::DagPath& previous);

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
};

// The translator's creator, registered with the host; null when allocation fails.
orvane::FileTranslator* createTranslator();
