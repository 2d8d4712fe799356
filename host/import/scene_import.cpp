// Scene import through assimp: maps an aiScene onto the host's node types.
#include "host/import/scene_import.h"

#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <assimp/Importer.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <unordered_map>

#include "host/import/confined_files.h"
#include "host/internal/scene_impl.h"
#include "host/limits.h"

namespace orvane {
namespace {

constexpr double DegreesPerRadian = 180.0 / std::numbers::pi;
// CameraFn converts millimetres to inches with this factor; using it here makes the imported
// field of view read back exactly.
constexpr double InchesPerMillimetre = 0.03937;
constexpr double DefaultFilmAperture = 1.417;  // the camera's default horizontal aperture, inches
// The render globals' default resolution, 640 by 480: the picture a camera is framed for when its
// file gives no aspect ratio.
constexpr double DefaultPictureAspect = 640.0 / 480.0;
constexpr int FilmFitHorizontal = 1;
constexpr int FilmFitVertical = 2;

using Mat3 = std::array<std::array<double, 3>, 3>;  // column-vector convention, [row][col]

std::string extensionOf(const std::string& fileName) {
    const auto slash = fileName.find_last_of("/\\");
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = fileName.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Formats whose cameras and lights need reading in their own terms.
enum class Format { Gltf, Collada, Fbx, ThreeDs, Other };

Format formatOf(const std::string& fileName) {
    const std::string extension = extensionOf(fileName);
    if (extension == "gltf" || extension == "glb") return Format::Gltf;
    if (extension == "dae" || extension == "zae") return Format::Collada;
    if (extension == "fbx") return Format::Fbx;
    if (extension == "3ds") return Format::ThreeDs;
    return Format::Other;
}

std::string trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// Names from files may hold anything; scene paths use '|', plugs use '.', and camera names end up
// in image file names, so only letters, digits and '_' are kept.
std::string nodeName(const aiString& raw, const std::string& fallback) {
    std::string name;
    for (const char c : std::string(raw.C_Str())) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += plain ? c : '_';
    }
    if (name.find_first_not_of('_') == std::string::npos) return fallback;
    if (name[0] >= '0' && name[0] <= '9') name.insert(name.begin(), '_');
    return name;
}

bool finite(double v) { return std::isfinite(v); }
bool finite(const aiVector3D& v) { return finite(v.x) && finite(v.y) && finite(v.z); }
bool finite(const aiColor3D& c) { return finite(c.r) && finite(c.g) && finite(c.b); }
bool finite(const aiQuaternion& q) {
    return finite(q.w) && finite(q.x) && finite(q.y) && finite(q.z);
}
bool finite(const aiMatrix4x4& m) {
    const float* v = &m.a1;
    return std::all_of(v, v + 16, [](float f) { return std::isfinite(f); });
}

// Our matrices take row vectors, assimp's column vectors.
Matrix toMatrix(const aiMatrix4x4& m) {
    Matrix out;
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) out(r, c) = m[c][r];
    return out;
}

Mat3 rotationOf(const aiQuaternion& q) {
    const aiMatrix3x3 m = q.GetMatrix();
    return {{{m.a1, m.a2, m.a3}, {m.b1, m.b2, m.b3}, {m.c1, m.c2, m.c3}}};
}

Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 out{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) out[r][c] += a[r][k] * b[k][c];
    return out;
}

// The host's "rotate" in XYZ order, as column-vector matrices: Rz * Ry * Rx.
Mat3 rotationFromEuler(const Double3& degrees) {
    const double a = degrees[0] / DegreesPerRadian, b = degrees[1] / DegreesPerRadian,
                 c = degrees[2] / DegreesPerRadian;
    const Mat3 rx{{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}};
    const Mat3 ry{{{std::cos(b), 0, std::sin(b)}, {0, 1, 0}, {-std::sin(b), 0, std::cos(b)}}};
    const Mat3 rz{{{std::cos(c), -std::sin(c), 0}, {std::sin(c), std::cos(c), 0}, {0, 0, 1}}};
    return multiply(rz, multiply(ry, rx));
}

Double3 eulerFromRotation(const Mat3& m) {
    // atan2 rather than asin for Y: asin loses half the digits near +-90 degrees.
    const double cosY = std::hypot(m[0][0], m[1][0]);
    const double b = std::atan2(-m[2][0], cosY);
    double a, c;
    if (cosY > 1e-9) {
        a = std::atan2(m[2][1], m[2][2]);
        c = std::atan2(m[1][0], m[0][0]);
    } else {
        // Gimbal lock: only a - c (or a + c) is defined; put it all into X.
        c = 0;
        a = b > 0 ? std::atan2(m[0][1], m[1][1]) : std::atan2(-m[0][1], m[1][1]);
    }
    return {a * DegreesPerRadian, b * DegreesPerRadian, c * DegreesPerRadian};
}

double nearestWrap(double angle, double reference) {
    return angle - 360.0 * std::round((angle - reference) / 360.0);
}

// Of the two Euler triples for one rotation, the one (with whole turns added) nearest `previous`,
// so keyed rotations do not jump by a turn between keys.
Double3 unwrapEuler(const Double3& e, const Double3& previous) {
    const Double3 alternative{e[0] + 180.0, 180.0 - e[1], e[2] + 180.0};
    Double3 best{};
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const Double3& candidate : {e, alternative}) {
        Double3 wrapped;
        double distance = 0;
        for (int i = 0; i < 3; ++i) {
            wrapped[i] = nearestWrap(candidate[i], previous[i]);
            distance += std::abs(wrapped[i] - previous[i]);
        }
        if (distance < bestDistance - 1e-9) {
            bestDistance = distance;
            best = wrapped;
        }
    }
    return best;
}

struct Components {
    Double3 translate{0, 0, 0};
    Double3 rotate{0, 0, 0};
    Double3 scale{1, 1, 1};
};

// Splits a local matrix into translate, XYZ rotation and scale; nothing when it has shear or
// perspective and so needs the "matrix" attribute.
std::optional<Components> decompose(const aiMatrix4x4& m) {
    if (m.d1 != 0 || m.d2 != 0 || m.d3 != 0 || m.d4 != 1) return std::nullopt;
    const Mat3 a{{{m.a1, m.a2, m.a3}, {m.b1, m.b2, m.b3}, {m.c1, m.c2, m.c3}}};
    Components out;
    out.translate = {m.a4, m.b4, m.c4};
    double largest = 0;
    for (int c = 0; c < 3; ++c) {
        out.scale[c] = std::sqrt(a[0][c] * a[0][c] + a[1][c] * a[1][c] + a[2][c] * a[2][c]);
        largest = std::max(largest, out.scale[c]);
        if (out.scale[c] == 0) return std::nullopt;
    }
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (det < 0) out.scale[0] = -out.scale[0];  // a mirror: one negative scale keeps R a rotation
    Mat3 r;
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) r[row][c] = a[row][c] / out.scale[c];
    out.rotate = eulerFromRotation(r);
    const Mat3 back = rotationFromEuler(out.rotate);
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c)
            if (std::abs(back[row][c] * out.scale[c] - a[row][c]) > 1e-5 * largest)
                return std::nullopt;
    for (double& angle : out.rotate)
        if (std::abs(angle) < 1e-9) angle = 0;  // no "-0" in saved scenes
    return out;
}

Double3 toDouble3(const aiVector3D& v) { return {v.x, v.y, v.z}; }

struct Bounds {
    aiVector3D low{std::numeric_limits<float>::max()};
    aiVector3D high{-std::numeric_limits<float>::max()};
    bool empty() const { return low.x > high.x; }
    void add(const aiVector3D& p) {
        low = aiVector3D(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = aiVector3D(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
};

// What a file's perspective camera says of its picture: the full angle across one side, the film
// fit that keeps that angle whatever the resolution, and the picture's proportions.
struct CameraOptics {
    double angle = 0;  // radians
    int fit = FilmFitHorizontal;
    double aspect = DefaultPictureAspect;
};

// Reads the optics each format's reader leaves in aiCamera. Empty, with `why` set, where the reader
// lost what the file said.
std::optional<CameraOptics> opticsOf(const aiCamera& camera, Format format, std::string& why) {
    CameraOptics out;
    if (camera.mAspect > 0) out.aspect = camera.mAspect;
    double angle = camera.mHorizontalFOV;
    switch (format) {
        case Format::Gltf:
            // glTF gives the vertical angle, which assimp multiplies by the aspect ratio.
            out.fit = FilmFitVertical;
            if (camera.mAspect > 0) angle /= camera.mAspect;
            break;
        case Format::Collada: {
            // Without an xfov, and without the aspect ratio that turns a yfov into one, the reader
            // leaves its default of a quarter turn in radians and converts it as degrees.
            const float lost = static_cast<float>(std::numbers::pi / 4 / DegreesPerRadian);
            if (camera.mAspect == 0 && std::abs(camera.mHorizontalFOV - lost) < 1e-7f) {
                why =
                    "assimp reads no horizontal field of view for it (a yfov without an "
                    "aspect_ratio)";
                return std::nullopt;
            }
            break;
        }
        case Format::ThreeDs:
            // 3DS keeps 2400 divided by the horizontal angle in degrees, which the reader takes for
            // the angle in degrees. Its keyframed target cameras aim at a target node that the
            // reader drops, leaving them looking down +Z of the file's Z-up world.
            if (camera.mLookAt == aiVector3D(0, 0, 1)) {
                why = "assimp gives no direction for it (a 3DS target camera without its target)";
                return std::nullopt;
            }
            angle = angle > 0 ? 2400.0 / (angle * DegreesPerRadian) / DegreesPerRadian : 0;
            break;
        default:
            break;
    }
    if (!(angle > 0 && angle < std::numbers::pi)) {
        why = "its field of view is not between 0 and 180 degrees";
        return std::nullopt;
    }
    out.angle = angle;
    return out;
}

// Our point and spot lights give their intensity at unit distance and fall off with the square of
// the distance, as the standard RenderMan light shaders do. Files say it in their own terms:
// - glTF: candela, falling off with the square of the distance, which assimp gives as a quadratic
//   attenuation of 1;
// - Collada: the strength divided by c + l d + q d^2, assimp's three attenuation factors;
// - FBX: the strength up to the decay start, then falling off linearly or with the square of the
//   distance; assimp gives the start as 2 / start (linear) or 2 / start^2 (quadratic) and, for no
//   decay, puts it in the constant term alone;
// - the others: the strength, with no falloff.
// Distances are in the file's units, `fileUnit` of ours each. Where the falloff is not ours, the
// intensity is the one that gives the file's strength `distance` away (in our units), at the model.
double unitDistanceIntensity(const aiLight& light, Format format, double strength, double distance,
                             double fileUnit) {
    const double d = distance / fileUnit;
    const double c = light.mAttenuationConstant, l = light.mAttenuationLinear,
                 q = light.mAttenuationQuadratic;
    double attenuation = 1;
    if (format == Format::Gltf || format == Format::Collada) {
        const double divisor = c + l * d + q * d * d;
        if (divisor > 0) attenuation = 1 / divisor;
    } else if (format == Format::Fbx) {
        // A start of 0 (an infinite factor) is taken as one unit, where the falloff of the
        // square of the distance passes the strength itself.
        if (q > 0)
            attenuation = std::min(1.0, std::max(2 / q, 1.0) / (d * d));
        else if (l > 0)
            attenuation = std::min(1.0, std::max(2 / l, 1.0) / d);
    }
    return strength * distance * distance * attenuation;
}

// The light the import adds where a file has none gives the point of the model's bounds nearest
// to it AddedLightExposure of full scale on a surface that faces it: nothing nearer is lit more,
// and the subject's mean lands near the middle of the scale. A model of dark or half-diffusing
// materials (`reflectance` is the largest share of light one sends back) gets the more light.
// A light nearer than a tenth of their size, or inside them, takes that as its distance.
constexpr double AddedLightExposure = 0.9;

double addedLightIntensity(const Bounds& bounds, const aiVector3D& light, double reflectance) {
    const aiVector3D nearest(std::clamp(light.x, bounds.low.x, bounds.high.x),
                             std::clamp(light.y, bounds.low.y, bounds.high.y),
                             std::clamp(light.z, bounds.low.z, bounds.high.z));
    const double distance =
        std::max<double>((light - nearest).Length(), 0.1 * (bounds.high - bounds.low).Length());
    const double share = reflectance > 0 ? std::clamp(reflectance, 0.1, 1.0) : 1.0;
    return AddedLightExposure / share * distance * distance;
}

struct FrameRate {
    TimeUnit unit = TimeUnit::Film;
    double framesPerTick = 1;
};

// The unit nearest the file's ticks per second. A file that gives no rate keys in frames.
FrameRate frameRateOf(const aiAnimation& animation) {
    static constexpr std::pair<double, TimeUnit> Units[] = {
        {24, TimeUnit::Film}, {25, TimeUnit::Pal},      {30, TimeUnit::Ntsc},
        {48, TimeUnit::Show}, {50, TimeUnit::PalField}, {60, TimeUnit::NtscField}};
    const double tps = animation.mTicksPerSecond;
    if (!(tps > 0) || !std::isfinite(tps)) return {};
    for (const auto& [fps, unit] : Units)
        if (std::abs(tps - fps) <= 0.5) return {unit, fps / tps};
    return {TimeUnit::Film, 24.0 / tps};
}

class SceneImporter {
  public:
    SceneImporter(Scene& scene, const aiScene& ai, const std::string& fileName)
        : scene_(scene), ai_(ai), fileName_(fileName), format_(formatOf(fileName)) {}

    // Everything that can make the file unusable, checked before the scene is touched.
    bool check(std::string& error);
    void build();
    // What the import leaves out or puts in the file's place, one line each.
    const std::vector<std::string>& notes() const { return notes_; }

  private:
    bool usesMesh(unsigned index) const;
    bool placesMesh(const aiNode& node) const;
    bool checkNode(const aiNode& root, std::string& error) const;
    bool checkOwn(const aiNode& node, std::string& error) const;
    bool checkAnimation(std::string& error) const;
    void mapNames(const aiNode& node);
    void buildTransforms(const aiNode& node, Node parent);
    void buildShapes(const aiNode& node, Node transform, const aiMatrix4x4& toWorld);
    void setTransform(Node transform, const aiNode& node);
    void setAnimation(Node transform, const aiNodeAnim& channel, const aiNode& node);
    void addMesh(unsigned index, Node transform, const std::string& name);
    Node placedParent(Node transform, const std::string& name, const aiNode& node,
                      const aiMatrix4x4& toWorld, aiVector3D position, const aiVector3D& forward,
                      aiVector3D up);
    void addCamera(const aiCamera& camera, Node transform, const std::string& name,
                   const aiNode& node, const aiMatrix4x4& toWorld);
    void addLight(const aiLight& light, Node transform, const std::string& name, const aiNode& node,
                  const aiMatrix4x4& toWorld);
    void setLightIntensities();
    struct Sight {
        int fronts = 0, backs = 0;  // rays that meet the front or the back of a surface first
    };
    Sight look(const aiVector3D& from, const std::vector<aiVector3D>& directions) const;
    void leaveOutViewsFromInside();
    Node shadingGroup(unsigned materialIndex);
    Bounds modelBounds() const;
    Bounds animatedBounds();
    void addMissingCameraAndLight();
    void setRenderGlobals();

    Node create(const char* type, const std::string& name, Node parent = Node());
    double frameOf(double ticks) const { return ticks * rate_.framesPerTick; }

    Scene& scene_;
    const aiScene& ai_;
    std::string fileName_;
    Format format_;
    // Our length of one of the file's units: the scale assimp gives the root for a file's unit
    // (Collada's <unit>), in which the file's clipping planes and light distances are.
    double fileUnit_ = 1;
    const aiAnimation* animation_ = nullptr;
    FrameRate rate_;
    std::map<std::string, const aiCamera*> cameras_;
    std::map<std::string, const aiLight*> lights_;
    std::map<std::string, const aiNodeAnim*> channels_;
    std::map<std::string, const aiNode*> firstNodeNamed_;
    std::vector<std::pair<const aiNode*, Node>> transforms_;  // in creation (depth-first) order
    std::vector<Node> meshShapes_;  // by assimp mesh index; null until first used
    std::map<unsigned, Node> shadingGroups_;
    // Names in use. Files repeat names freely, but a saved scene refers to nodes by name and
    // two cameras of one name would write one image file.
    std::set<std::string> names_{"defaultRenderGlobals", "defaultResolution"};
    std::map<std::string, int> suffixes_;
    Bounds bounds_;
    Node firstCamera_;
    std::vector<std::pair<Node, std::string>> perspectiveCameras_;  // shape, name in the file
    bool hasLight_ = false;
    int lightCount_ = 0;
    // The meshes as placed in the world, for looking along rays from a camera or a light.
    std::vector<std::pair<const aiMesh*, aiMatrix4x4>> placedMeshes_;
    // The largest share of light a material sends back, as the export renders it.
    double reflectance_ = 0;
    struct PointedLight {
        const aiLight* light;
        Node shape;
    };
    std::vector<PointedLight> pointedLights_;  // their intensity waits for the whole bounds
    std::vector<std::string> leftOutCameras_;  // "camera 'NAME' is left out: WHY"
    std::vector<std::string> notes_;
    double startFrame_ = std::numeric_limits<double>::infinity();
    double endFrame_ = -std::numeric_limits<double>::infinity();
};

Node SceneImporter::create(const char* type, const std::string& name, Node parent) {
    std::string unique = name;
    // Counting on from the last number given for this name keeps many repeats linear.
    for (int& n = suffixes_[name]; !names_.insert(unique).second;)
        unique = name + std::to_string(++n);
    return scene_.createNode(type, unique, parent);
}

// Meshes worth a shape: with polygons, and not the stand-in skeleton assimp makes for files that
// hold no geometry (it marks those scenes incomplete).
bool SceneImporter::usesMesh(unsigned index) const {
    const aiMesh& mesh = *ai_.mMeshes[index];
    if (!(mesh.mPrimitiveTypes & (aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON)))
        return false;
    if (!(ai_.mFlags & AI_SCENE_FLAGS_INCOMPLETE) || mesh.mMaterialIndex >= ai_.mNumMaterials)
        return true;
    const aiString material = ai_.mMaterials[mesh.mMaterialIndex]->GetName();
    return std::strcmp(material.C_Str(), "SkeletonMaterial") != 0;
}

// Visits `root` and every node below it depth first, each node before its children and children
// in order, with a stack of its own: files nest nodes tens of thousands deep. Stops when `visit`
// returns false, and says whether it did.
template <typename Visit>
bool everyNode(const aiNode& root, Visit&& visit) {
    std::vector<const aiNode*> stack{&root};
    while (!stack.empty()) {
        const aiNode* node = stack.back();
        stack.pop_back();
        if (!visit(*node)) return false;
        for (unsigned i = node->mNumChildren; i-- > 0;)
            if (node->mChildren[i]) stack.push_back(node->mChildren[i]);
    }
    return true;
}

bool SceneImporter::placesMesh(const aiNode& root) const {
    return !everyNode(root, [&](const aiNode& node) {
        for (unsigned i = 0; i < node.mNumMeshes; ++i)
            if (usesMesh(node.mMeshes[i])) return false;
        return true;
    });
}

void SceneImporter::mapNames(const aiNode& root) {
    everyNode(root, [&](const aiNode& node) {
        firstNodeNamed_.emplace(node.mName.C_Str(), &node);
        return true;
    });
}

bool SceneImporter::checkNode(const aiNode& root, std::string& error) const {
    return everyNode(root, [&](const aiNode& node) { return checkOwn(node, error); });
}

bool SceneImporter::checkOwn(const aiNode& node, std::string& error) const {
    const std::string where = fileName_ + ": node '" + node.mName.C_Str() + "'";
    if (!finite(node.mTransformation)) {
        error = where + " has a non-finite transformation";
        return false;
    }
    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
        const unsigned index = node.mMeshes[i];
        if (!usesMesh(index)) continue;
        const aiMesh& mesh = *ai_.mMeshes[index];
        const std::string meshWhere = fileName_ + ": mesh " + std::to_string(index) + " ('" +
                                      mesh.mName.C_Str() + "') vertex ";
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            for (unsigned k = 0; k < face.mNumIndices && face.mNumIndices >= 3; ++k) {
                const unsigned v = face.mIndices[k];
                const char* what = nullptr;
                if (!finite(mesh.mVertices[v]))
                    what = "position";
                else if (mesh.mNormals && !finite(mesh.mNormals[v]))
                    what = "normal";
                else if (mesh.mTextureCoords[0] && !finite(mesh.mTextureCoords[0][v]))
                    what = "UV";
                if (what) {
                    error = meshWhere + std::to_string(v) + " has a non-finite " + what;
                    return false;
                }
            }
        }
    }
    return true;
}

bool SceneImporter::checkAnimation(std::string& error) const {
    if (!animation_) return true;
    for (unsigned i = 0; i < animation_->mNumChannels; ++i) {
        const aiNodeAnim& channel = *animation_->mChannels[i];
        bool ok = true;
        for (unsigned k = 0; k < channel.mNumPositionKeys; ++k)
            ok = ok && finite(channel.mPositionKeys[k].mTime) &&
                 finite(channel.mPositionKeys[k].mValue);
        for (unsigned k = 0; k < channel.mNumRotationKeys; ++k)
            ok = ok && finite(channel.mRotationKeys[k].mTime) &&
                 finite(channel.mRotationKeys[k].mValue);
        for (unsigned k = 0; k < channel.mNumScalingKeys; ++k)
            ok = ok && finite(channel.mScalingKeys[k].mTime) &&
                 finite(channel.mScalingKeys[k].mValue);
        if (!ok) {
            error = fileName_ + ": animation of node '" + channel.mNodeName.C_Str() +
                    "' has a non-finite key";
            return false;
        }
    }
    return true;
}

bool SceneImporter::check(std::string& error) {
    if (!ai_.mRootNode) {
        error = fileName_ + ": holds no mesh, camera or light to export";
        return false;
    }
    mapNames(*ai_.mRootNode);
    for (unsigned i = 0; i < ai_.mNumCameras; ++i)
        if (firstNodeNamed_.count(ai_.mCameras[i]->mName.C_Str()))
            cameras_.emplace(ai_.mCameras[i]->mName.C_Str(), ai_.mCameras[i]);
    for (unsigned i = 0; i < ai_.mNumLights; ++i)
        if (ai_.mLights[i]->mType != aiLightSource_UNDEFINED &&
            firstNodeNamed_.count(ai_.mLights[i]->mName.C_Str()))
            lights_.emplace(ai_.mLights[i]->mName.C_Str(), ai_.mLights[i]);

    if (!placesMesh(*ai_.mRootNode) && cameras_.empty() && lights_.empty()) {
        error = fileName_ + ": holds no mesh, camera or light to export";
        return false;
    }

    for (const auto& [name, camera] : cameras_) {
        const bool ok = finite(camera->mHorizontalFOV) && finite(camera->mAspect) &&
                        finite(camera->mClipPlaneNear) && finite(camera->mClipPlaneFar) &&
                        finite(camera->mOrthographicWidth) && finite(camera->mLookAt) &&
                        finite(camera->mUp);
        if (!ok) {
            error = fileName_ + ": camera '" + name + "' has a non-finite value";
            return false;
        }
    }
    for (const auto& [name, light] : lights_) {
        const bool ok = finite(light->mColorDiffuse) && finite(light->mColorAmbient) &&
                        finite(light->mDirection) && finite(light->mUp) &&
                        finite(light->mAngleInnerCone) && finite(light->mAngleOuterCone);
        if (!ok) {
            error = fileName_ + ": light '" + name + "' has a non-finite value";
            return false;
        }
    }

    for (unsigned i = 0; i < ai_.mNumAnimations && !animation_; ++i)
        if (ai_.mAnimations[i]->mNumChannels > 0) animation_ = ai_.mAnimations[i];
    if (animation_) {
        rate_ = frameRateOf(*animation_);
        for (unsigned i = 0; i < animation_->mNumChannels; ++i)
            channels_.emplace(animation_->mChannels[i]->mNodeName.C_Str(),
                              animation_->mChannels[i]);
    }
    return checkNode(*ai_.mRootNode, error) && checkAnimation(error);
}

void SceneImporter::build() {
    scene_.setTimeUnit(rate_.unit);
    meshShapes_.assign(ai_.mNumMeshes, Node());
    const aiNode& root = *ai_.mRootNode;
    const aiMatrix4x4& m = root.mTransformation;
    const double determinant = m.a1 * (m.b2 * m.c3 - m.b3 * m.c2) -
                               m.a2 * (m.b1 * m.c3 - m.b3 * m.c1) +
                               m.a3 * (m.b1 * m.c2 - m.b2 * m.c1);
    if (determinant != 0) fileUnit_ = std::cbrt(std::abs(determinant));
    // The root usually only holds the file's top nodes; it becomes a transform when it carries
    // something of its own (an axis conversion, a mesh, a camera or light, animation).
    const bool rootCarries = !root.mTransformation.IsIdentity() || root.mNumMeshes > 0 ||
                             cameras_.count(root.mName.C_Str()) ||
                             lights_.count(root.mName.C_Str()) ||
                             channels_.count(root.mName.C_Str());
    if (rootCarries) {
        buildTransforms(root, Node());
    } else {
        for (unsigned i = 0; i < root.mNumChildren; ++i)
            buildTransforms(*root.mChildren[i], Node());
    }
    // Shapes come after every transform, so that a saved scene names an instanced shape's
    // parents before the shape itself.
    std::map<const aiNode*, aiMatrix4x4> toWorld{{nullptr, aiMatrix4x4()}};
    for (const auto& [node, transform] : transforms_) {
        const aiNode* parent = node == &root ? nullptr : node->mParent;
        if (parent == &root && !rootCarries) parent = nullptr;
        const aiMatrix4x4 matrix = toWorld[parent] * node->mTransformation;
        toWorld[node] = matrix;
        buildShapes(*node, transform, matrix);
    }
    setLightIntensities();
    leaveOutViewsFromInside();
    const bool framed = firstCamera_.isNull();
    addMissingCameraAndLight();
    setRenderGlobals();
    for (const std::string& leftOut : leftOutCameras_)
        notes_.push_back(fileName_ + ": " + leftOut +
                         (framed ? "; an added camera frames the model instead" : ""));
}

void SceneImporter::buildTransforms(const aiNode& root, Node rootParent) {
    // Depth first, each node before its children, as everyNode walks them.
    std::vector<std::pair<const aiNode*, Node>> stack{{&root, rootParent}};
    while (!stack.empty()) {
        const auto [node, parent] = stack.back();
        stack.pop_back();
        const Node transform = create("transform", nodeName(node->mName, "node"), parent);
        transforms_.emplace_back(node, transform);
        setTransform(transform, *node);
        for (unsigned i = node->mNumChildren; i-- > 0;)
            if (node->mChildren[i]) stack.emplace_back(node->mChildren[i], transform);
    }
}

void SceneImporter::buildShapes(const aiNode& node, Node transform, const aiMatrix4x4& toWorld) {
    const std::string name = DependNodeFn(transform).name().str();
    std::vector<unsigned> meshes;
    for (unsigned i = 0; i < node.mNumMeshes; ++i)
        if (usesMesh(node.mMeshes[i])) meshes.push_back(node.mMeshes[i]);
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const std::string shapeName =
            name + "Shape" + (meshes.size() > 1 ? std::to_string(i + 1) : std::string());
        addMesh(meshes[i], transform, shapeName);
        const aiMesh& mesh = *ai_.mMeshes[meshes[i]];
        placedMeshes_.emplace_back(&mesh, toWorld);
        for (unsigned f = 0; f < mesh.mNumFaces; ++f)
            if (mesh.mFaces[f].mNumIndices >= 3)
                for (unsigned k = 0; k < mesh.mFaces[f].mNumIndices; ++k)
                    bounds_.add(toWorld * mesh.mVertices[mesh.mFaces[f].mIndices[k]]);
    }
    // Assimp ties a camera or light to the node of the same name; the first such node gets it.
    if (firstNodeNamed_[node.mName.C_Str()] == &node) {
        if (auto it = cameras_.find(node.mName.C_Str()); it != cameras_.end())
            addCamera(*it->second, transform, name, node, toWorld);
        if (auto it = lights_.find(node.mName.C_Str()); it != lights_.end())
            addLight(*it->second, transform, name, node, toWorld);
    }
}

void SceneImporter::setTransform(Node transform, const aiNode& node) {
    const bool owner = firstNodeNamed_[node.mName.C_Str()] == &node;
    if (auto it = channels_.find(node.mName.C_Str()); owner && it != channels_.end()) {
        setAnimation(transform, *it->second, node);
        return;
    }
    if (node.mTransformation.IsIdentity()) return;
    if (const auto parts = decompose(node.mTransformation)) {
        if (parts->translate != Double3{0, 0, 0})
            scene_.set(transform, "translate", parts->translate);
        if (parts->rotate != Double3{0, 0, 0}) scene_.set(transform, "rotate", parts->rotate);
        if (parts->scale != Double3{1, 1, 1}) scene_.set(transform, "scale", parts->scale);
    } else {
        scene_.set(transform, "matrix", toMatrix(node.mTransformation));
    }
}

// A node channel replaces the node's own transformation. An attribute with one key is set
// statically; one with none keeps the node's own value.
void SceneImporter::setAnimation(Node transform, const aiNodeAnim& channel, const aiNode& node) {
    const Components rest = decompose(node.mTransformation).value_or(Components{});
    auto apply = [&](const char* attribute, std::vector<Keyframe> keys, const Double3& fallback) {
        if (keys.size() > 1) {
            for (const Keyframe& key : keys) {
                startFrame_ = std::min(startFrame_, key.frame);
                endFrame_ = std::max(endFrame_, key.frame);
            }
            scene_.setKeys(transform, attribute, std::move(keys));
        } else {
            scene_.set(transform, attribute, keys.empty() ? fallback : keys.front().value);
        }
    };
    std::vector<Keyframe> keys;
    for (unsigned k = 0; k < channel.mNumPositionKeys; ++k)
        keys.push_back(
            {frameOf(channel.mPositionKeys[k].mTime), toDouble3(channel.mPositionKeys[k].mValue)});
    apply("translate", std::move(keys), rest.translate);

    keys.clear();
    Double3 previous = rest.rotate;
    for (unsigned k = 0; k < channel.mNumRotationKeys; ++k) {
        const Double3 euler = eulerFromRotation(rotationOf(channel.mRotationKeys[k].mValue));
        previous = k == 0 ? unwrapEuler(euler, {0, 0, 0}) : unwrapEuler(euler, previous);
        keys.push_back({frameOf(channel.mRotationKeys[k].mTime), previous});
    }
    apply("rotate", std::move(keys), rest.rotate);

    keys.clear();
    for (unsigned k = 0; k < channel.mNumScalingKeys; ++k)
        keys.push_back(
            {frameOf(channel.mScalingKeys[k].mTime), toDouble3(channel.mScalingKeys[k].mValue)});
    apply("scale", std::move(keys), rest.scale);
}

// Faces that meet at a point at a sharper angle than this keep an edge between them.
constexpr double SmoothingLimitDegrees = 60;

// Normals for a mesh whose file gives none: each corner takes the area-weighted mean of the faces
// around its point that lie within the smoothing limit of its own face, so that a box keeps its
// hard edges and a finely divided sphere comes out smooth. (Assimp's smoothing works on the file's
// vertices and gives a vertex that a reader shares between faces, as the PLY reader does, the
// normal of one of them: a face across the grain shades black.) The face normal follows the
// corner order, as the export's orientation does.
void smoothNormals(const PointArray& points, const IntArray& counts, const IntArray& connects,
                   FloatVectorArray& normals, IntArray& normalIds) {
    std::vector<Vector> faceNormals;  // twice the area long
    std::vector<std::size_t> firstCorner;
    std::size_t corner = 0;
    for (const int count : counts) {
        Vector n;
        for (int k = 0; k < count; ++k) {  // Newell's method, sound for non-planar polygons
            const Point& a = points[connects[corner + k]];
            const Point& b = points[connects[corner + (k + 1) % count]];
            n.x += (a.y - b.y) * (a.z + b.z);
            n.y += (a.z - b.z) * (a.x + b.x);
            n.z += (a.x - b.x) * (a.y + b.y);
        }
        faceNormals.push_back(n);
        firstCorner.push_back(corner);
        corner += static_cast<std::size_t>(count);
    }
    std::vector<std::vector<int>> facesAt(points.size());
    for (std::size_t f = 0; f < counts.size(); ++f)
        for (int k = 0; k < counts[f]; ++k)
            facesAt[connects[firstCorner[f] + k]].push_back(static_cast<int>(f));
    auto length = [](const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
    const double limit = std::cos(SmoothingLimitDegrees / DegreesPerRadian);

    struct NormalHash {
        std::size_t operator()(const std::array<float, 3>& n) const {
            return std::hash<float>()(n[0]) * 31 ^ std::hash<float>()(n[1]) * 17 ^
                   std::hash<float>()(n[2]);
        }
    };
    std::unordered_map<std::array<float, 3>, int, NormalHash> known;
    normalIds.assign(connects.size(), 0);
    for (std::size_t f = 0; f < counts.size(); ++f) {
        const Vector& own = faceNormals[f];
        const double ownLength = length(own);
        for (int k = 0; k < counts[f]; ++k) {
            Vector sum;
            for (const int g : facesAt[connects[firstCorner[f] + k]]) {
                const Vector& other = faceNormals[g];
                const double otherLength = length(other);
                // A face without area takes its neighbours' mean.
                const bool smooth =
                    ownLength == 0 ||
                    (otherLength > 0 && (own.x * other.x + own.y * other.y + own.z * other.z) >=
                                            limit * ownLength * otherLength);
                if (!smooth) continue;
                sum.x += other.x;
                sum.y += other.y;
                sum.z += other.z;
            }
            const double l = length(sum);
            const std::array<float, 3> n = l > 0
                                               ? std::array<float, 3>{static_cast<float>(sum.x / l),
                                                                      static_cast<float>(sum.y / l),
                                                                      static_cast<float>(sum.z / l)}
                                               : std::array<float, 3>{0, 0, 1};
            const auto [it, added] = known.emplace(n, static_cast<int>(normals.size()));
            if (added) normals.push_back({n[0], n[1], n[2]});
            normalIds[firstCorner[f] + k] = it->second;
        }
    }
}

// Positions are welded so that faces share corners; normals and UVs stay per assimp vertex and
// are indexed per corner.
void SceneImporter::addMesh(unsigned index, Node transform, const std::string& name) {
    if (!meshShapes_[index].isNull()) {
        scene_.addParent(meshShapes_[index], transform);
        return;
    }
    const aiMesh& mesh = *ai_.mMeshes[index];
    const Node shape = create("mesh", name, transform);
    meshShapes_[index] = shape;

    struct PositionHash {
        std::size_t operator()(const std::array<float, 3>& p) const {
            std::size_t h = 0;
            for (const float f : p) h = h * 1000003u ^ std::hash<float>()(f);
            return h;
        }
    };
    // Points come from polygon corners only: lines and points in the same mesh are left out.
    std::unordered_map<std::array<float, 3>, int, PositionHash> welded;
    PointArray points;
    IntArray counts, connects, corners;
    // Normals and UVs of the assimp vertices that polygons use, in order of first use.
    std::vector<int> cornerOf(mesh.mNumVertices, -1);
    std::vector<unsigned> used;
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices < 3) continue;
        counts.push_back(static_cast<int>(face.mNumIndices));
        for (unsigned k = 0; k < face.mNumIndices; ++k) {
            const unsigned vertex = face.mIndices[k];
            const aiVector3D& p = mesh.mVertices[vertex];
            const auto [it, added] = welded.emplace(std::array<float, 3>{p.x, p.y, p.z},
                                                    static_cast<int>(points.size()));
            if (added) points.push_back(Point{p.x, p.y, p.z, 1});
            connects.push_back(it->second);
            if (cornerOf[vertex] < 0) {
                cornerOf[vertex] = static_cast<int>(used.size());
                used.push_back(vertex);
            }
            corners.push_back(cornerOf[vertex]);
        }
    }
    scene_.set(shape, "points", points);
    scene_.set(shape, "polygonCounts", counts);
    scene_.set(shape, "polygonConnects", connects);
    if (mesh.mNormals) {
        FloatVectorArray normals;
        for (const unsigned v : used)
            normals.push_back({mesh.mNormals[v].x, mesh.mNormals[v].y, mesh.mNormals[v].z});
        scene_.set(shape, "normals", normals);
        scene_.set(shape, "normalIds", corners);
    } else {
        FloatVectorArray normals;
        IntArray normalIds;
        smoothNormals(points, counts, connects, normals, normalIds);
        scene_.set(shape, "normals", normals);
        scene_.set(shape, "normalIds", normalIds);
    }
    if (mesh.mTextureCoords[0]) {
        FloatArray u, v;
        for (const unsigned i : used) {
            u.push_back(mesh.mTextureCoords[0][i].x);
            v.push_back(mesh.mTextureCoords[0][i].y);
        }
        scene_.set(shape, "uValues", u);
        scene_.set(shape, "vValues", v);
        scene_.set(shape, "uvIds", corners);
    }
    scene_.addMember(shadingGroup(mesh.mMaterialIndex), shape);
}

// Our cameras and lights sit at their transform's origin looking down its -Z with +Y up; assimp
// gives each its own position, forward and up in the node's space. Where those differ from ours,
// a transform between the node and the shape turns one into the other. The glTF reader, and the
// 3DS reader for files with keyframes, copy the node's translation into the position, which is
// then not added again. 3DS files without keyframes give the placement in the position alone, and
// an up that the reader takes as +Y of the file's Z-up world; the world's up stands in for it, as
// it does wherever the up given lies along the aim.
Node SceneImporter::placedParent(Node transform, const std::string& name, const aiNode& node,
                                 const aiMatrix4x4& toWorld, aiVector3D position,
                                 const aiVector3D& forward, aiVector3D up) {
    const aiVector3D own(node.mTransformation.a4, node.mTransformation.b4, node.mTransformation.c4);
    if ((position - own).Length() <= 1e-6f * std::max(1.0f, own.Length())) position = aiVector3D();
    aiMatrix3x3 toNode(toWorld);
    if (toNode.Determinant() != 0) toNode.Inverse();
    const aiVector3D worldUp = toNode * aiVector3D(0, 1, 0);
    if (format_ == Format::ThreeDs) up = worldUp;

    aiVector3D z = -forward;
    if (z.Length() == 0) z = aiVector3D(0, 0, 1);
    z.Normalize();
    aiVector3D y = up - z * (up * z);
    if (y.Length() < 1e-6f * up.Length() || y.Length() == 0) y = worldUp - z * (worldUp * z);
    if (y.Length() < 1e-6f * worldUp.Length() || y.Length() == 0) {
        y = std::abs(z.y) < 0.9f ? aiVector3D(0, 1, 0) : aiVector3D(1, 0, 0);
        y = y - z * (y * z);
    }
    y.Normalize();
    const aiVector3D x = y ^ z;
    const bool ours = std::abs(x.x - 1) < 1e-6f && std::abs(y.y - 1) < 1e-6f &&
                      std::abs(z.z - 1) < 1e-6f && position == aiVector3D();
    if (ours) return transform;
    const aiMatrix4x4 frame(x.x, y.x, z.x, position.x, x.y, y.y, z.y, position.y, x.z, y.z, z.z,
                            position.z, 0, 0, 0, 1);
    const Node placed = create("transform", name + "Frame", transform);
    const auto parts = decompose(frame);
    if (position != aiVector3D()) scene_.set(placed, "translate", toDouble3(position));
    if (parts && parts->rotate != Double3{0, 0, 0}) scene_.set(placed, "rotate", parts->rotate);
    return placed;
}

void SceneImporter::addCamera(const aiCamera& camera, Node transform, const std::string& name,
                              const aiNode& node, const aiMatrix4x4& toWorld) {
    std::optional<CameraOptics> optics;
    std::string why;
    if (camera.mOrthographicWidth <= 0) {
        optics = opticsOf(camera, format_, why);
        if (!optics) {
            leftOutCameras_.push_back("camera '" + std::string(camera.mName.C_Str()) +
                                      "' is left out: " + why);
            return;
        }
    }
    const Node parent =
        placedParent(transform, name, node, toWorld, camera.mPosition, camera.mLookAt, camera.mUp);
    const Node shape = create("camera", name + "Shape", parent);
    if (parent != transform) scene_.set(shape, "imageName", std::string(name));
    const double aspect = optics               ? optics->aspect
                          : camera.mAspect > 0 ? static_cast<double>(camera.mAspect)
                                               : DefaultPictureAspect;
    const double horizontal = DefaultFilmAperture, vertical = DefaultFilmAperture / aspect;
    scene_.set(shape, "horizontalFilmAperture", horizontal);
    scene_.set(shape, "verticalFilmAperture", vertical);
    // The fit keeps the file's angle on its side of the picture; a picture of other proportions
    // than the file's is cropped to them, as for any film gate (unless ignoreFilmGate is on).
    scene_.set(shape, "filmFit", optics ? optics->fit : FilmFitHorizontal);
    if (camera.mOrthographicWidth > 0) {
        scene_.set(shape, "orthographic", true);
        scene_.set(shape, "orthographicWidth", 2.0 * camera.mOrthographicWidth * fileUnit_);
    } else {
        const double side = optics->fit == FilmFitVertical ? vertical : horizontal;
        scene_.set(shape, "focalLength",
                   side / (2 * InchesPerMillimetre * std::tan(optics->angle / 2)));
    }
    if (camera.mClipPlaneNear > 0 && camera.mClipPlaneFar > camera.mClipPlaneNear) {
        scene_.set(shape, "nearClipPlane", camera.mClipPlaneNear * fileUnit_);
        scene_.set(shape, "farClipPlane", camera.mClipPlaneFar * fileUnit_);
    }
    if (firstCamera_.isNull()) firstCamera_ = shape;
    if (optics) perspectiveCameras_.emplace_back(shape, camera.mName.C_Str());
}

void SceneImporter::addLight(const aiLight& light, Node transform, const std::string& name,
                             const aiNode& node, const aiMatrix4x4& toWorld) {
    const char* type = "pointLight";
    switch (light.mType) {
        case aiLightSource_AMBIENT:
            type = "ambientLight";
            break;
        case aiLightSource_DIRECTIONAL:
            type = "directionalLight";
            break;
        case aiLightSource_SPOT:
            type = "spotLight";
            break;
        default:
            break;  // point, and area lights as a point at their centre
    }
    const bool aimed =
        light.mType == aiLightSource_DIRECTIONAL || light.mType == aiLightSource_SPOT;
    const Node parent = aimed ? placedParent(transform, name, node, toWorld, light.mPosition,
                                             light.mDirection, light.mUp)
                              : placedParent(transform, name, node, toWorld, light.mPosition,
                                             {0, 0, -1}, {0, 1, 0});
    const Node shape = create(type, name + "Shape", parent);

    aiColor3D color = light.mColorDiffuse;
    if (light.mType == aiLightSource_AMBIENT && color.IsBlack()) color = light.mColorAmbient;
    const double strength = std::max({color.r, color.g, color.b, 0.0f});
    const Double3 normalised =
        strength > 0 ? Double3{color.r / strength, color.g / strength, color.b / strength}
                     : Double3{0, 0, 0};
    scene_.set(shape, "color", normalised);
    scene_.set(shape, "intensity", strength);
    if (light.mType != aiLightSource_AMBIENT && light.mType != aiLightSource_DIRECTIONAL)
        pointedLights_.push_back({&light, shape});

    // Assimp's cone angles are full angles: full strength inside the inner one, none outside the
    // outer one. Our cone is the full-strength part and the penumbra widens it on each side. The
    // glTF reader passes on glTF's angles, which are measured from the axis.
    const double toFull = format_ == Format::Gltf ? 2.0 : 1.0;
    const double inner = toFull * light.mAngleInnerCone * DegreesPerRadian;
    if (light.mType == aiLightSource_SPOT && inner > 0 && inner < 180) {
        const double outer =
            std::clamp(toFull * light.mAngleOuterCone * DegreesPerRadian, inner, 180.0);
        scene_.set(shape, "coneAngle", inner);
        scene_.set(shape, "penumbraAngle", (outer - inner) / 2);
    }
    hasLight_ = true;
    ++lightCount_;
}

// One shader and shading group per material, made when a mesh first uses it.
Node SceneImporter::shadingGroup(unsigned materialIndex) {
    if (auto it = shadingGroups_.find(materialIndex); it != shadingGroups_.end()) return it->second;
    const aiMaterial* material =
        materialIndex < ai_.mNumMaterials ? ai_.mMaterials[materialIndex] : nullptr;
    const std::string fallback = "material" + std::to_string(materialIndex + 1);
    const std::string name = material ? nodeName(material->GetName(), fallback) : fallback;

    int model = 0;
    const char* type = "lambert";
    if (material && material->Get(AI_MATKEY_SHADING_MODEL, model) == AI_SUCCESS) {
        if (model == aiShadingMode_Blinn) type = "blinn";
        if (model == aiShadingMode_Phong) type = "phong";
    }
    const Node shader = create(type, name);
    aiColor3D color;
    double brightest = 0.5;  // the shaders' default colour
    if (material &&
        (material->Get(AI_MATKEY_COLOR_DIFFUSE, color) == AI_SUCCESS ||
         material->Get(AI_MATKEY_BASE_COLOR, color) == AI_SUCCESS) &&
        finite(color)) {
        scene_.set(shader, "color", Double3{color.r, color.g, color.b});
        brightest = std::max({color.r, color.g, color.b, 0.0f});
    }
    // Lambert renders as the standard "matte" (all of the light its colour lets through), Blinn
    // and Phong as "plastic", which diffuses half of it.
    reflectance_ =
        std::max(reflectance_, brightest * (std::strcmp(type, "lambert") == 0 ? 1.0 : 0.5));

    const Node group = create("shadingEngine", DependNodeFn(shader).name().str() + "SG");
    scene_.connect(shader, "outColor", group, "surfaceShader");
    shadingGroups_.emplace(materialIndex, group);
    return group;
}

// The model's bounds in world space, with a unit box around the origin standing in for a file
// without meshes.
Bounds SceneImporter::modelBounds() const {
    if (!bounds_.empty()) return bounds_;
    Bounds unit;
    unit.add(aiVector3D(-1, -1, -1));
    unit.add(aiVector3D(1, 1, 1));
    return unit;
}

// The model's bounds over its animation: the rest pose's with those of its meshes' boxes at whole
// frames of the keyed range (at most about 200 of them), so that an added camera keeps a model in
// frame that moves or unfolds.
Bounds SceneImporter::animatedBounds() {
    Bounds bounds = modelBounds();
    if (!(endFrame_ > startFrame_)) return bounds;
    struct Placed {
        Bounds box;  // in the shape's own space
        DagPathArray paths;
    };
    std::vector<Placed> shapes;
    for (const Node shape : meshShapes_) {
        if (shape.isNull()) continue;
        Placed placed;
        for (const Point& p : MeshFn(shape).points())
            placed.box.add(aiVector3D(static_cast<float>(p.x), static_cast<float>(p.y),
                                      static_cast<float>(p.z)));
        if (placed.box.empty() || !ok(DagNodeFn(shape).getAllPaths(placed.paths))) continue;
        shapes.push_back(std::move(placed));
    }
    const double start = std::floor(startFrame_), end = std::ceil(endFrame_);
    const double step = std::max(1.0, std::ceil((end - start) / 200));
    const double before = scene_.currentFrame();
    // Counted, not stepped: past 2^53 adding the step to a frame may leave it where it was. The
    // step makes it at most about 200 steps.
    const int steps = static_cast<int>(std::floor((end - start) / step));
    for (int k = 0; k <= steps; ++k) {
        const double frame = start + k * step;
        scene_.setCurrentFrame(frame);
        for (const Placed& placed : shapes)
            for (const DagPath& path : placed.paths) {
                const Matrix toWorld = path.inclusiveMatrix();
                for (int i = 0; i < 8; ++i) {
                    const Vector corner =
                        transformPoint({i & 1 ? placed.box.high.x : placed.box.low.x,
                                        i & 2 ? placed.box.high.y : placed.box.low.y,
                                        i & 4 ? placed.box.high.z : placed.box.low.z},
                                       toWorld);
                    bounds.add(aiVector3D(static_cast<float>(corner.x),
                                          static_cast<float>(corner.y),
                                          static_cast<float>(corner.z)));
                }
            }
    }
    scene_.setCurrentFrame(before);
    return bounds;
}

// Point, spot and area lights get the intensity at unit distance that gives the file's strength
// at the model: at its centre, or at its surface for a light inside it.
void SceneImporter::setLightIntensities() {
    const Bounds bounds = modelBounds();
    const aiVector3D centre = (bounds.low + bounds.high) * 0.5f;
    const double radius = 0.5 * (bounds.high - bounds.low).Length();
    for (const PointedLight& pointed : pointedLights_) {
        DagPath path;
        (void)DagNodeFn(pointed.shape).getPath(path);
        const Vector at = transformPoint({0, 0, 0}, path.inclusiveMatrix());
        const aiVector3D position(static_cast<float>(at.x), static_cast<float>(at.y),
                                  static_cast<float>(at.z));
        const double distance = std::max<double>((position - centre).Length(), radius);
        double strength = 0;
        (void)DependNodeFn(pointed.shape).findPlug("intensity").getValue(strength);
        scene_.set(pointed.shape, "intensity",
                   unitDistanceIntensity(*pointed.light, format_, strength, distance, fileUnit_));
    }
}

// What rays from `from` meet first: the front or the back of a surface (its normal, as the file
// gives it or as smoothNormals makes it, facing the ray or turned away), or nothing.
SceneImporter::Sight SceneImporter::look(const aiVector3D& from,
                                         const std::vector<aiVector3D>& directions) const {
    Sight sight;
    for (const aiVector3D& direction : directions) {
        double nearest = std::numeric_limits<double>::infinity();
        bool back = false;
        for (const auto& [mesh, toWorld] : placedMeshes_) {
            aiMatrix4x4 toLocal = toWorld;
            if (toLocal.Determinant() == 0) continue;
            toLocal.Inverse();
            // The ray in the mesh's own space, its direction unnormalised so that distances along
            // it stay the world's.
            const aiVector3D origin = toLocal * from;
            const aiVector3D ray = aiMatrix3x3(toLocal) * direction;
            for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
                const aiFace& face = mesh->mFaces[f];
                for (unsigned k = 1; k + 1 < face.mNumIndices; ++k) {  // a fan of triangles
                    const aiVector3D& a = mesh->mVertices[face.mIndices[0]];
                    const aiVector3D e1 = mesh->mVertices[face.mIndices[k]] - a;
                    const aiVector3D e2 = mesh->mVertices[face.mIndices[k + 1]] - a;
                    // Moller and Trumbore's test.
                    const aiVector3D p = ray ^ e2;
                    const double det = e1 * p;
                    if (std::abs(det) < 1e-12) continue;
                    const aiVector3D s = origin - a;
                    const double u = (s * p) / det;
                    if (u < 0 || u > 1) continue;
                    const aiVector3D q = s ^ e1;
                    const double v = (ray * q) / det;
                    if (v < 0 || u + v > 1) continue;
                    const double t = (e2 * q) / det;
                    if (t <= 1e-6 || t >= nearest) continue;
                    nearest = t;
                    aiVector3D normal = e1 ^ e2;
                    if (mesh->mNormals)
                        normal = mesh->mNormals[face.mIndices[0]] +
                                 mesh->mNormals[face.mIndices[k]] +
                                 mesh->mNormals[face.mIndices[k + 1]];
                    back = ray * normal > 0;
                }
            }
        }
        if (nearest < std::numeric_limits<double>::infinity())
            ++(back ? sight.backs : sight.fronts);
    }
    return sight;
}

// A file's camera or light may sit inside the model, as a modelling program's default camera and
// lamp do in a file whose model is a hundred times their scale. A camera within the model's bounds
// that is not enclosed by surfaces facing it, as the walls of a room are, shows a close view of
// some part or the inside of one; the file's next camera is used instead, or the added one. A
// light that meets the back of most surfaces around it lights only the inside of the model and
// is switched off; the added light comes in when none is left.
void SceneImporter::leaveOutViewsFromInside() {
    if (placedMeshes_.empty()) return;
    auto placeOf = [](Node shape) {
        DagPath path;
        (void)DagNodeFn(shape).getPath(path);
        const Vector at = transformPoint({0, 0, 0}, path.inclusiveMatrix());
        return aiVector3D(static_cast<float>(at.x), static_cast<float>(at.y),
                          static_cast<float>(at.z));
    };
    // Directions spread evenly over the sphere (a Fibonacci lattice).
    std::vector<aiVector3D> around;
    constexpr int Rays = 96;
    for (int i = 0; i < Rays; ++i) {
        const double z = 1 - (2.0 * i + 1) / Rays, r = std::sqrt(1 - z * z);
        const double angle = i * std::numbers::pi * (3 - std::sqrt(5.0));
        around.emplace_back(static_cast<float>(r * std::cos(angle)),
                            static_cast<float>(r * std::sin(angle)), static_cast<float>(z));
    }

    // The camera the export would use is looked at, and the file's next ones stand in for it.
    auto camera = std::find_if(perspectiveCameras_.begin(), perspectiveCameras_.end(),
                               [&](const auto& c) { return c.first == firstCamera_; });
    for (; camera != perspectiveCameras_.end(); ++camera) {
        const aiVector3D eye = placeOf(camera->first);
        const bool within = eye.x > bounds_.low.x && eye.x < bounds_.high.x &&
                            eye.y > bounds_.low.y && eye.y < bounds_.high.y &&
                            eye.z > bounds_.low.z && eye.z < bounds_.high.z;
        if (!within || 2 * look(eye, around).fronts > Rays) {
            firstCamera_ = camera->first;
            break;
        }
        leftOutCameras_.push_back(
            "camera '" + camera->second +
            "' is not used: it sits inside the model, seeing only a part of it "
            "close up or from within");
        firstCamera_ = Node();
    }

    int switchedOff = 0;
    for (const PointedLight& pointed : pointedLights_) {
        if (2 * look(placeOf(pointed.shape), around).backs <= Rays) continue;
        scene_.set(pointed.shape, "visibility", false);
        ++switchedOff;
        notes_.push_back(
            fileName_ + ": light '" + pointed.light->mName.C_Str() +
            "' is switched off: it sits inside the model, whose surfaces it lights from behind");
    }
    if (switchedOff > 0 && switchedOff == lightCount_) hasLight_ = false;
}

// Without a usable camera in the file, one that sees the whole of the model's bounds over its
// animation from above and to the right; without a light, a point light above and to the left of
// the camera, exposed for the model (addedLightIntensity).
void SceneImporter::addMissingCameraAndLight() {
    if (!firstCamera_.isNull() && hasLight_) return;
    const Bounds bounds = animatedBounds();
    const aiVector3D centre = (bounds.low + bounds.high) * 0.5f;
    if (firstCamera_.isNull()) {
        const Double3 rotate{-30, 45, 0};
        const Mat3 r = rotationFromEuler(rotate);
        const aiVector3D right(r[0][0], r[1][0], r[2][0]), up(r[0][1], r[1][1], r[2][1]),
            backward(r[0][2], r[1][2], r[2][2]);
        // The default camera's half angles in a picture of the default proportions (the film
        // fill fit keeps the height of its gate), with a margin.
        const double tanVertical = 0.945 / (2 * 35 * InchesPerMillimetre);
        const double tanHorizontal = tanVertical * DefaultPictureAspect;
        constexpr double Margin = 0.85;
        double distance = 0, nearest = std::numeric_limits<double>::infinity(), farthest = 0;
        std::vector<aiVector3D> corners;
        for (int i = 0; i < 8; ++i)
            corners.emplace_back(i & 1 ? bounds.high.x : bounds.low.x,
                                 i & 2 ? bounds.high.y : bounds.low.y,
                                 i & 4 ? bounds.high.z : bounds.low.z);
        for (const aiVector3D& corner : corners) {
            const aiVector3D v = corner - centre;
            const double x = v * right, y = v * up, z = v * backward;
            distance = std::max({distance, z + std::abs(x) / (Margin * tanHorizontal),
                                 z + std::abs(y) / (Margin * tanVertical)});
        }
        for (const aiVector3D& corner : corners) {
            const double depth = distance - (corner - centre) * backward;
            nearest = std::min(nearest, depth);
            farthest = std::max(farthest, depth);
        }
        const aiVector3D eye = centre + backward * static_cast<float>(distance);
        const Node transform = create("transform", "camera1");
        scene_.set(transform, "translate", toDouble3(eye));
        scene_.set(transform, "rotate", rotate);
        const Node shape = create("camera", "cameraShape1", transform);
        scene_.set(shape, "nearClipPlane", std::max(nearest / 2, distance * 1e-3));
        scene_.set(shape, "farClipPlane", 2 * farthest);
        firstCamera_ = shape;
    }
    if (!hasLight_) {
        DagPath camera;
        (void)DagNodeFn(firstCamera_).getPath(camera);
        const Matrix toWorld = camera.inclusiveMatrix();
        const Vector eye = transformPoint({0, 0, 0}, toWorld);
        const Vector up = transformDirection({0, 1, 0}, toWorld);
        const Vector right = transformDirection({1, 0, 0}, toWorld);
        const aiVector3D at(static_cast<float>(eye.x), static_cast<float>(eye.y),
                            static_cast<float>(eye.z));
        aiVector3D lift(static_cast<float>(up.x - right.x), static_cast<float>(up.y - right.y),
                        static_cast<float>(up.z - right.z));
        if (lift.Length() > 0) lift.Normalize();
        const float away = std::max((at - centre).Length(), 1e-3f);
        const aiVector3D position = at + lift * (0.5f * away);
        const Node transform = create("transform", "pointLight1");
        scene_.set(transform, "translate", toDouble3(position));
        const Node shape = create("pointLight", "pointLightShape1", transform);
        scene_.set(shape, "intensity", addedLightIntensity(bounds, position, reflectance_));
    }
}

void SceneImporter::setRenderGlobals() {
    DagPath camera;
    if (ok(DagNodeFn(firstCamera_).getPath(camera))) scene_.setActiveCamera(camera);
    scene_.set(firstCamera_, "renderable", true);
    scene_.completeDefaults();
    if (endFrame_ > startFrame_) {
        const double start = std::floor(startFrame_), end = std::ceil(endFrame_);
        // Keys far apart (a key at 1e9 seconds) would make a range no export can write.
        const Limit frames = frameLimit();
        if (!frames.error.empty()) throw SceneError{frames.error};
        if (end - start + 1 > static_cast<double>(frames.value)) {
            char range[96];
            std::snprintf(range, sizeof range, "frames %.0f to %.0f", start, end);
            throw SceneError{"the animation's keys span " + std::string(range) +
                             ", more frames than the limit of " + std::to_string(frames.value) +
                             " (set " + frames.setting + " to raise it)"};
        }
        scene_.setPlaybackRange(start, end);
        scene_.setCurrentFrame(start);
        const Node globals = scene_.findNode("defaultRenderGlobals");
        scene_.set(globals, "animation", true);
        scene_.set(globals, "startFrame", Time(start, rate_.unit));
        scene_.set(globals, "endFrame", Time(end, rate_.unit));
    }
}

}  // namespace

bool canImport(const std::string& fileName) {
    const std::string ext = extensionOf(fileName);
    if (ext.empty() || ext == "json") return false;
    return Assimp::Importer().IsExtensionSupported("." + ext);
}

bool importScene(Scene& scene, const std::string& fileName, std::string& error) {
    Scene fresh;
    std::vector<std::string> notes;
    try {
        Assimp::Importer importer;
        auto* const files = new ConfinedFiles(fileName);  // the importer owns it
        importer.SetIOHandler(files);
        // Pivots baked into the node transformations give one node per file node.
        importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
        // Normals the file lacks are made per mesh, after welding (smoothNormals).
        const unsigned steps = aiProcess_ValidateDataStructure | aiProcess_JoinIdenticalVertices;
        const aiScene* ai = importer.ReadFile(fileName, steps);
        if (!files->refused().empty()) {
            error = fileName + ": refers to \"" + quoteCut(files->refused().front()) +
                    "\", which is not a file in the model's folder; a model may read only the "
                    "files beside it and below";
            return false;
        }
        if (!ai) {
            const std::string why = trimmed(importer.GetErrorString());
            if (why.find("bad_alloc") != std::string::npos) throw std::bad_alloc();
            error = fileName + ": " + quoteCut(why, 300);
            return false;
        }
        SceneImporter sceneImporter(fresh, *ai, fileName);
        if (!sceneImporter.check(error)) return false;
        sceneImporter.build();
        notes = sceneImporter.notes();
    } catch (const SceneError& e) {
        error = fileName + ": " + e.message;
        return false;
    } catch (const std::bad_alloc&) {
        const Limit memory = memoryLimit();
        error = fileName + ": the import needs more memory than " +
                (memory.error.empty() ? "the limit of " + sizeText(double(memory.value)) +
                                            " (set " + memory.setting + " to change it)"
                                      : std::string("there is"));
        return false;
    } catch (const std::exception& e) {
        error = fileName + ": " + e.what();
        return false;
    }
    // The observer and the list of written files belong to the session, not to the content.
    std::swap(fresh.impl().observer, scene.impl().observer);
    std::swap(fresh.impl().filesWritten, scene.impl().filesWritten);
    scene.swap(fresh);
    for (const std::string& note : notes) std::cerr << "orvane: " << note << "\n";
    return true;
}

}  // namespace orvane
