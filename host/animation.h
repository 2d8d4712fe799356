// The scene's time as the user drives it (current time, playback range) and the active 3D view.
#pragma once

#include "host/dag.h"
#include "host/strings_time.h"

namespace orvane {

class AnimControl {
  public:
    static Time currentTime();
    static Time minTime();  // playback range
    static Time maxTime();
    static Status setCurrentTime(const Time& time);
    static Status setMinMaxTime(const Time& min, const Time& max);
};

// Sets the current time and re-evaluates the scene; Failure for a time that isn't finite.
Status viewFrame(const Time& time);

// The view the user looks through.
class View3D {
  public:
    static View3D active3dView(Status* status = nullptr);
    // Failure, and `camera` unchanged, when the view has no camera.
    Status getCamera(DagPath& camera) const;
};

}  // namespace orvane
