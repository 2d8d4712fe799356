// A progress bar on standard error while the plug-in samples frames.
#pragma once

#include "host/scene.h"

namespace orvane::app {

// Watches the scene's time (Scene::setTimeObserver) and draws how far through [start, end] the
// export is, when standard error is a terminal; does nothing otherwise. The bar is cleared and
// the observer removed when this goes away.
class Progress {
  public:
    Progress(Scene& scene, double startFrame, double endFrame);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

  private:
    void draw(double frame);

    Scene& scene_;
    double start_, end_;
    bool active_ = false;
    bool drawn_ = false;
    int lastFilled_ = -1;
    double lastFrame_ = 0;
};

}  // namespace orvane::app
