// Scene import from interchange files (glTF, FBX, Collada, OBJ, 3DS, PLY and the rest assimp
// reads).
#pragma once

#include <string>

#include "host/scene.h"

namespace orvane {

// Whether importScene handles the file, judged by its extension (any case): every extension assimp
// reads except ".json", which is our own scene format (loadScene).
bool canImport(const std::string& fileName);

// Reads an interchange file into `scene`, replacing its content. What the file gives:
// - its node hierarchy as transforms with their local transformation (translate, rotate in XYZ
//   order and scale when the matrix is one, else the "matrix" attribute);
// - its polygon meshes as "mesh" shapes under the nodes that use them (a mesh that several nodes
//   use is one shape instanced under each), with positions welded, normals and the first UV set;
//   normals a mesh lacks are made per corner, smooth across edges of less than 60 degrees; point
//   and line primitives are left out;
// - cameras (field of view and aspect as focal length and film apertures, clipping, orthographic
//   width) and lights (ambient, directional, point, spot with cone and penumbra; area lights as
//   point lights), colour normalised with its largest component as the intensity;
// - one shader (lambert, or blinn or phong by the material's shading model) with the diffuse colour
//   and one "shadingEngine" per material, holding the meshes that use it;
// - the first animation's node channels as keyed translate, rotate (Euler XYZ degrees, unwrapped)
//   and scale, at the file's frame rate in the nearest of the film, pal, ntsc, show, palf and ntscf
//   units (film when none is near); the playback range and the render globals' animation range
//   ("animation", "startFrame", "endFrame") follow the keys.
// A camera that sits inside the model (within its bounds, not enclosed by surfaces that face it)
// is not used, and a light inside it (lighting the back of most surfaces around it) is hidden,
// each with a message. When the file has no other camera a "camera" framing the meshes' bounds is
// added, and when it has no other light a "pointLight" exposed for the model's materials; the
// first camera becomes the active camera. Render globals come from Scene::completeDefaults.
// Fails, with `error` naming the file, when assimp cannot read it (its message), when it holds no
// mesh, camera or light, or when a value it would place in the scene is not a finite number. The
// scene is left untouched on failure. Like loadScene, success keeps the scene's time observer and
// its list of files written.
[[nodiscard]] bool importScene(Scene& scene, const std::string& fileName, std::string& error);

}  // namespace orvane
