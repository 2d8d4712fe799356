// Small scene files the program tests share.
#pragma once

#include <string>

namespace testkit {

// A camera "persp" looking at a NURBS plane "sheet" and a mesh cube "box", frames 1 to 3.
inline const std::string threeFrameScene = R"({
  "format": "orvane-scene", "version": 1,
  "settings": {"currentTime": 2},
  "nodes": [
    {"type": "transform", "name": "persp", "attributes": {"translate": [0, 0, 10]}},
    {"type": "camera", "name": "perspShape", "parents": ["persp"]},
    {"type": "transform", "name": "sheet"},
    {"type": "nurbsSurface", "name": "sheetShape", "parents": ["sheet"],
     "primitive": {"type": "nurbsPlane"}},
    {"type": "transform", "name": "box", "attributes": {"translate": {"keys": [[1, [0, 0, 0]], [3, [2, 0, 0]]]}}},
    {"type": "mesh", "name": "boxShape", "parents": ["box"], "primitive": {"type": "polyCube"}},
    {"type": "renderGlobals", "name": "defaultRenderGlobals",
     "attributes": {"animation": true, "startFrame": 1, "endFrame": 3}}
  ]
})";

// Frames 1 to 10, the host at frame 3. The surface's "cvCountV" is driven by a connection from
// a stepped integer on another node (a scene file cannot key a surface's counts itself): 4 until
// frame 5, then 1, which leaves the surface with a single row of control points.
inline const std::string illDefinedAtFrame5Scene = R"({
  "format": "orvane-scene", "version": 1,
  "settings": {"currentTime": 3},
  "nodes": [
    {"type": "transform", "name": "persp", "attributes": {"translate": [0, 0, 10]}},
    {"type": "camera", "name": "perspShape", "parents": ["persp"]},
    {"type": "network", "name": "driver",
     "attributes": {"count": {"type": "int", "keys": [[1, 4, "step"], [5, 1]]}}},
    {"type": "transform", "name": "sheet"},
    {"type": "nurbsSurface", "name": "sheetShape", "parents": ["sheet"],
     "primitive": {"type": "nurbsPlane"}},
    {"type": "renderGlobals", "name": "defaultRenderGlobals",
     "attributes": {"animation": true, "startFrame": 1, "endFrame": 10}}
  ],
  "connections": [["driver.count", "sheetShape.cvCountV"]]
})";

}  // namespace testkit
