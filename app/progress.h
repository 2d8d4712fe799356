// Progress bars on standard error: one while the plug-in samples frames, one counting the frames
// of several processes.
#pragma once

#include <optional>
#include <string>

#include "host/scene.h"

namespace orvane::app {

// Watches the scene's time (Scene::setTimeObserver) and draws how far through [start, end] the
// export is, when standard error is a terminal. In a process started with a report channel
// (app/jobs.h) it sends each whole frame it reaches there instead, and when the process is asked
// to stop (stopRequested) it ends the export once the file being written is finished, by throwing
// the message the translator prints. The bar is cleared and the observer removed when this goes
// away.
class Progress {
  public:
    Progress(Scene& scene, double startFrame, double endFrame);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // The whole frame the export was at when it last moved the scene's time: the move back to
    // the time the scene had before the export, which a translator makes at its end, does not
    // count. Nullopt before the first move.
    std::optional<int> lastFrame() const;

  private:
    void seen(double frame);
    void draw(double frame);

    Scene& scene_;
    double start_, end_;
    bool terminal_ = false;
    bool report_ = false;
    bool drawn_ = false;
    bool stopping_ = false;
    std::optional<std::size_t> filesAtStop_;  // files written when the stop was first seen
    int lastFilled_ = -1;
    double lastFrame_ = 0;
    double before_;  // the scene's time when the export began
    std::optional<double> previous_, last_;
};

// "[#####     ] 12 of 240 frames" for work spread over processes, when standard error is a
// terminal; does nothing otherwise. Cleared when this goes away.
class FrameTally {
  public:
    FrameTally(int total, std::string what);
    ~FrameTally();
    FrameTally(const FrameTally&) = delete;
    FrameTally& operator=(const FrameTally&) = delete;

    void update(int done);
    // Clears the bar so that a message can be printed; the next update draws it again.
    void clear();

  private:
    int total_;
    std::string what_;
    bool terminal_ = false;
    bool drawn_ = false;
    int last_ = -1;
};

}  // namespace orvane::app
